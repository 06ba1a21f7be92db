#include "export/Overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kinetrace {

namespace {

// 0xRRGGBB as an RgbFrame's pixel: red in the lowest byte.
std::uint32_t pixelOf(std::uint32_t colour) {
    return ((colour >> 16) & 0xff) | (colour & 0xff00) | ((colour & 0xff) << 16);
}

void put(RgbFrame& picture, int x, int y, std::uint32_t pixel) {
    if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
        picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] = pixel;
}

double distanceToSegment(double px, double py, FramePoint a, FramePoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// The 5 x 7 glyphs, a row a byte, the leftmost pixel in bit 4.
struct Glyph {
    char character;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}}, {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}}, {'s', {0x00, 0x00, 0x0e, 0x10, 0x0e, 0x01, 0x1e}},
    {'t', {0x08, 0x08, 0x1c, 0x08, 0x08, 0x09, 0x06}},
};
constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

const Glyph* glyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.character == c)
            return &g;
    return nullptr;
}

} // namespace

void drawLine(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness) {
    const std::uint32_t pixel = pixelOf(colour);
    const double reach = thickness / 2;
    const int left = int(std::floor(std::min(from.x, to.x) - reach)),
              right = int(std::ceil(std::max(from.x, to.x) + reach));
    const int top = int(std::floor(std::min(from.y, to.y) - reach)),
              bottom = int(std::ceil(std::max(from.y, to.y) + reach));
    for (int y = std::max(top, 0); y <= std::min(bottom, picture.height - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, picture.width - 1); ++x)
            if (distanceToSegment(x, y, from, to) <= reach + 1e-9)
                put(picture, x, y, pixel);
}

void drawArrow(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness) {
    drawLine(picture, from, to, colour, thickness);
    const double angle = std::atan2(to.y - from.y, to.x - from.x);
    constexpr double kHead = 10, kSpread = 0.45;
    for (const double side : {-kSpread, kSpread})
        drawLine(picture, to, {to.x - kHead * std::cos(angle + side), to.y - kHead * std::sin(angle + side)},
                 colour, thickness);
}

void drawCross(RgbFrame& picture, FramePoint centre, int arm, std::uint32_t colour) {
    const std::uint32_t pixel = pixelOf(colour);
    const int cx = int(std::lround(centre.x)), cy = int(std::lround(centre.y));
    for (int d = -arm; d <= arm; ++d) {
        put(picture, cx + d, cy, pixel);
        put(picture, cx, cy + d, pixel);
    }
}

void drawRing(RgbFrame& picture, FramePoint centre, double radius, double thickness, std::uint32_t colour) {
    const std::uint32_t pixel = pixelOf(colour);
    const double inner = radius - thickness / 2, outer = radius + thickness / 2;
    const int left = int(std::floor(centre.x - outer)), right = int(std::ceil(centre.x + outer));
    const int top = int(std::floor(centre.y - outer)), bottom = int(std::ceil(centre.y + outer));
    for (int y = std::max(top, 0); y <= std::min(bottom, picture.height - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, picture.width - 1); ++x) {
            const double r = std::hypot(x - centre.x, y - centre.y);
            if (r >= inner && r <= outer)
                put(picture, x, y, pixel);
        }
}

void fillBox(RgbFrame& picture, int left, int top, int width, int height, std::uint32_t colour) {
    const std::uint32_t pixel = pixelOf(colour);
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width); ++x)
            put(picture, x, y, pixel);
}

int textWidth(std::string_view text, int scale) {
    return text.empty() ? 0 : (int(text.size()) * kGlyphAdvance - 1) * scale;
}

int drawText(RgbFrame& picture, int left, int top, std::string_view text, std::uint32_t colour, int scale) {
    const std::uint32_t pixel = pixelOf(colour);
    int x = left;
    for (const char c : text) {
        if (const Glyph* glyph = glyphOf(c))
            for (int row = 0; row < kGlyphHeight; ++row)
                for (int column = 0; column < kGlyphWidth; ++column)
                    if (glyph->rows[std::size_t(row)] & (0x10 >> column))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                put(picture, x + column * scale + dx, top + row * scale + dy, pixel);
        x += kGlyphAdvance * scale;
    }
    return textWidth(text, scale);
}

std::string timeStampText(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "t = %.3f s", seconds);
    return text;
}

void drawOverlay(RgbFrame& picture, const Overlay& overlay, int frame, double seconds) {
    if (overlay.origin) {
        const FramePoint o = *overlay.origin;
        const double c = std::cos(overlay.axes.angleRadians), s = std::sin(overlay.axes.angleRadians);
        // +x along the axes' angle, +y a quarter turn from it, upwards (frame rows grow downwards).
        drawArrow(picture, o, {o.x + kAxisLength * c, o.y - kAxisLength * s}, overlay.axesColour);
        drawArrow(picture, o, {o.x - kAxisLength * s, o.y - kAxisLength * c}, overlay.axesColour);
    }
    for (const OverlayObject& object : overlay.objects) {
        const int from =
            overlay.trailFrames > 0 ? frame - overlay.trailFrames : std::numeric_limits<int>::min();
        for (const OverlayMark& mark : object.marks) {
            if (mark.frame >= frame)
                break;
            if (mark.frame >= from)
                drawCross(picture, {mark.x, mark.y}, kTrailCrossArm, object.colour);
        }
    }
    // The current points over every trail.
    for (const OverlayObject& object : overlay.objects) {
        const auto at = std::lower_bound(object.marks.begin(), object.marks.end(), frame,
                                         [](const OverlayMark& m, int f) { return m.frame < f; });
        if (at != object.marks.end() && at->frame == frame)
            drawRing(picture, {at->x, at->y}, kPointRadius, kPointThickness, object.colour);
    }
    if (overlay.timeStamp) {
        const std::string text = timeStampText(seconds);
        constexpr int kMargin = 4, kAt = 6;
        fillBox(picture, kAt - kMargin, kAt - kMargin, textWidth(text, kTimeStampScale) + 2 * kMargin,
                kGlyphHeight * kTimeStampScale + 2 * kMargin, 0x000000);
        drawText(picture, kAt, kAt, text, 0xffffff, kTimeStampScale);
    }
}

} // namespace kinetrace
