/*
 * Paints anti-aliased discs and lines into a picture of packed pixels, red in the lowest byte, and
 * adds sensor noise. Both shapes work alike: they visit the pixels of a box clipped to the
 * picture, count the sample points of each that fall inside the shape, and blend the colour in by
 * that share.
 */
#include "tools/Paint.h"

#include <algorithm>
#include <cmath>

namespace kinetrace::tools {

// Mixes each channel by coverage, which must lie in 0..1 so that no channel spills into the next:
// 100 under 200 at 0.25 gives 125. The top byte comes out 0.
std::uint32_t blend(std::uint32_t under, std::uint32_t over, double coverage) {
    auto channel = [&](int shift) {
        double a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        return static_cast<std::uint32_t>(std::lround(a + (b - a) * coverage)) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

// Coverage of pixel (px, py) by a disc, sampled 8 x 8; pixel (i, j) has its centre at (i, j).
double discCoverage(int px, int py, double cx, double cy, double r) {
    int inside = 0;
    for (int sy = 0; sy < 8; ++sy)
        for (int sx = 0; sx < 8; ++sx) {
            // Samples sit at the middles of an 8 x 8 grid over the pixel: for px = 10 they run
            // from 9.5625 to 10.4375.
            double x = px - 0.5 + (sx + 0.5) / 8, y = py - 0.5 + (sy + 0.5) / 8;
            inside += (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        }
    return inside / 64.0;
}

void paintDisc(Picture& pic, int w, int h, double cx, double cy, double r, std::uint32_t colour) {
    // The 2 pixels of slack cover rounding and partly covered edges. A disc wholly outside the
    // picture leaves the range empty.
    for (int y = std::max(0, int(cy - r - 2)); y <= std::min(h - 1, int(cy + r + 2)); ++y)
        for (int x = std::max(0, int(cx - r - 2)); x <= std::min(w - 1, int(cx + r + 2)); ++x) {
            double c = discCoverage(x, y, cx, cy, r);
            if (c > 0)
                pic[std::size_t(y) * w + x] = blend(pic[std::size_t(y) * w + x], colour, c);
        }
}

// A line of the given half-width from (x0, y0) to (x1, y1), sampled 4 x 4 per pixel.
void paintLine(Picture& pic, int w, int h, double x0, double y0, double x1, double y1, double halfWidth,
               std::uint32_t colour) {
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // The box reaches 3 pixels past the ends, enough for half-widths up to 2.5.
    int minX = std::max(0, int(std::min(x0, x1) - 3)), maxX = std::min(w - 1, int(std::max(x0, x1) + 3));
    int minY = std::max(0, int(std::min(y0, y1) - 3)), maxY = std::min(h - 1, int(std::max(y0, y1) + 3));
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x - 0.5 + (sx + 0.5) / 4, py = y - 0.5 + (sy + 0.5) / 4;
                    // The nearest point of the segment, held between its ends, which makes the
                    // caps round. From (0, 0) to (10, 0), the point (12, 1) gives t = 1.2, cut to
                    // 1, so its distance is taken from (10, 0). The ends must differ, since len2
                    // divides.
                    double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0);
                    double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
                    inside += ex * ex + ey * ey <= halfWidth * halfWidth;
                }
            if (inside)
                pic[std::size_t(y) * w + x] = blend(pic[std::size_t(y) * w + x], colour, inside / 16.0);
        }
}

// Sensor noise on every channel of every pixel, rounded and kept in 0..255.
void addNoise(Picture& pic, std::normal_distribution<double>& noise, std::mt19937& sensor) {
    for (auto& pixel : pic) {
        std::uint32_t noisy = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            // One draw per channel, red first, so the result depends on the order of pixels and
            // channels as well as on the generator's state.
            const long level = std::lround(double((pixel >> shift) & 0xFF) + noise(sensor));
            noisy |= static_cast<std::uint32_t>(std::clamp(level, 0L, 255L)) << shift;
        }
        pixel = noisy;
    }
}

} // namespace kinetrace::tools
