#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kinetrace::tools {

// A coarse block code that stamps a frame's own number into its picture and survives lossy
// compression: two rows of eight 8 x 8 blocks carry the 16 bits, two more rows carry their
// complement, so a damaged or foreign picture reads as "no code" rather than a wrong number.
struct FrameCode {
    static constexpr int kBlock = 8;
    static constexpr int kLeft = 8;
    static constexpr int kTop = 8;
    static constexpr int kWidth = 8 * kBlock;
    static constexpr int kHeight = 4 * kBlock;

    // Yellow on dark: no blue, so the code never passes a colour scan's blue threshold, and a
    // step of 180 that coarse quantisers still carry from one frame to the next.
    static constexpr std::uint32_t kOne = 0x00DCDCu;  // R 220, G 220, B 0
    static constexpr std::uint32_t kZero = 0x002828u; // R 40, G 40, B 0

    static bool bitAt(int number, int row, int col) {
        int bit = (row % 2) * 8 + col;
        bool value = (number >> bit) & 1;
        return row >= 2 ? !value : value;
    }

    // Paints the code of `number` into an RGB picture (red in the lowest byte).
    static void stamp(std::vector<std::uint32_t>& rgb, int width, int number) {
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 8; ++col) {
                std::uint32_t colour = bitAt(number, row, col) ? kOne : kZero;
                for (int y = 0; y < kBlock; ++y)
                    for (int x = 0; x < kBlock; ++x)
                        rgb[static_cast<std::size_t>(kTop + row * kBlock + y) * width + kLeft + col * kBlock +
                            x] = colour;
            }
    }

    // Reads the code back through `colourAt(x, y)` (red in the lowest byte); no value when the
    // complement rows disagree.
    template <typename ColourAt> static std::optional<int> read(ColourAt colourAt) {
        int bits[4][8];
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 8; ++col) {
                int sum = 0;
                for (int y = 2; y < kBlock - 2; ++y)
                    for (int x = 2; x < kBlock - 2; ++x) {
                        std::uint32_t c = colourAt(kLeft + col * kBlock + x, kTop + row * kBlock + y);
                        sum += (c & 0xFF) + ((c >> 8) & 0xFF);
                    }
                bits[row][col] = sum > 16 * 2 * 130 ? 1 : 0;
            }
        int number = 0;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 8; ++col) {
                if (bits[row][col] == bits[row + 2][col])
                    return std::nullopt;
                number |= bits[row][col] << (row * 8 + col);
            }
        return number;
    }
};

} // namespace kinetrace::tools
