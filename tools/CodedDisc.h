#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kinetrace::tools {

// The bright disc that moves through a coded clip: where its centre is in frame n of an upright
// picture of width x height (the centre of pixel (i, j) at (i, j)), its radius and its colour.
struct CodedDisc {
    static constexpr std::uint32_t kColour = 240 | 235 << 8 | 220 << 16;

    static double x(int n, int width) { return width * 0.5 + width * 0.3 * std::cos(n * 0.21); }
    static double y(int n, int height) { return height * 0.6 + height * 0.25 * std::sin(n * 0.17); }
    static double radius(int height) { return std::max(4, height / 16); }
};

} // namespace kinetrace::tools
