#pragma once

// The generator's paint: discs and lines with their edges covered to a fraction of a pixel, and
// sensor noise, on pictures of 32-bit colour values (red in the lowest byte).

#include <cstdint>
#include <random>
#include <vector>

namespace kinetrace::tools {

using Picture = std::vector<std::uint32_t>;

constexpr std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b) << 16;
}

// `over` laid on `under` with the given coverage, 0 to 1.
std::uint32_t blend(std::uint32_t under, std::uint32_t over, double coverage);

// Coverage of pixel (px, py) by a disc, sampled 8 x 8; pixel (i, j) has its centre at (i, j).
double discCoverage(int px, int py, double cx, double cy, double r);

void paintDisc(Picture& pic, int w, int h, double cx, double cy, double r, std::uint32_t colour);

// A line of the given half-width from (x0, y0) to (x1, y1), sampled 4 x 4 per pixel.
void paintLine(Picture& pic, int w, int h, double x0, double y0, double x1, double y1, double halfWidth,
               std::uint32_t colour);

// Sensor noise on every channel of every pixel, rounded and kept in 0..255.
void addNoise(Picture& pic, std::normal_distribution<double>& noise, std::mt19937& sensor);

} // namespace kinetrace::tools
