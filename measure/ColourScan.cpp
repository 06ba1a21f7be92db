#include "measure/ColourScan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kinetrace {

namespace detail {

void prepareMask(ScanMask& mask, int width, int height) {
    if (mask.width != width || mask.height != height || mask.empty()) {
        mask.width = width;
        mask.height = height;
        mask.pixels.assign(static_cast<std::size_t>(width) * height, maskUnselected);
    }
}

namespace {

struct EdgeRow {
    std::int64_t count = 0, sumX = 0, sumXX = 0;
    int left, right;
};

// Marks one row's edge pixels: selected, with one of the four neighbours not. Byte operations
// without a branch, so that they are vectorised: this runs on every row of the object's height.
__attribute__((target_clones("avx2", "default"))) void markEdge(const std::uint8_t* above,
                                                                const std::uint8_t* here,
                                                                const std::uint8_t* below, int width,
                                                                std::uint8_t* edge) {
    for (int x = 0; x < width; ++x)
        edge[x] =
            static_cast<std::uint8_t>(here[x] & (1 ^ (above[x] & below[x] & here[x - 1] & here[x + 1])));
}

// The sums over a row's edge pixels, read eight at a time: an edge is a few pixels of a long row.
// Its leftmost and rightmost selected pixels are edge pixels, so they give the row's extent too.
EdgeRow edgeSums(const std::uint8_t* edge, int width) {
    EdgeRow row{0, 0, 0, width, -1};
    for (int start = 0; start < width; start += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, edge + start, 8); // the buffer reaches 8 bytes past the row, all 0
        while (word != 0) {
            const int x = start + std::countr_zero(word) / 8;
            word &= word - 1;
            row.count += 1;
            row.sumX += x;
            row.sumXX += std::int64_t{x} * x;
            row.left = std::min(row.left, x);
            row.right = std::max(row.right, x);
        }
    }
    return row;
}

} // namespace

void addShape(ScanResult& result, int width, int top, int bottom,
              const std::function<void(int y, std::uint8_t* row)>& fillRow) {
    if (result.count == 0) {
        result.left = result.top = 0;
        result.right = result.bottom = -1;
        return;
    }
    result.top = top;
    result.bottom = bottom;
    // The row above, this row and the row below, each with an unselected pixel on either side.
    const std::size_t stride = static_cast<std::size_t>(width) + 2;
    // and the row of edge pixels with 8 bytes to spare, for reading it eight at a time.
    std::vector<std::uint8_t> rows(3 * stride + width + 16, 0);
    std::uint8_t* above = rows.data() + 1;
    std::uint8_t* here = above + stride;
    std::uint8_t* below = here + stride;
    std::uint8_t* edge = below + stride;
    fillRow(top, here);
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        if (y < bottom)
            fillRow(y + 1, below);
        else
            std::fill(below, below + width, std::uint8_t{0});
        markEdge(above, here, below, width, edge);
        const EdgeRow sums = edgeSums(edge, width);
        const std::int64_t count = sums.count, sumX = sums.sumX, sumXX = sums.sumXX;
        left = std::min(left, sums.left);
        right = std::max(right, sums.right);
        result.edgeCount += count;
        result.edgeSumX += sumX;
        result.edgeSumXX += sumXX;
        result.edgeSumY += count * y;
        result.edgeSumYY += count * y * y;
        std::uint8_t* spare = above;
        above = here;
        here = below;
        below = spare;
    }
    result.left = left;
    result.right = right;
}

void addShapeFromMask(ScanResult& result, const ScanMask& mask) {
    addShape(result, mask.width, result.top, result.bottom, [&](int y, std::uint8_t* row) {
        const std::uint32_t* pixels = mask.pixels.data() + static_cast<std::size_t>(y) * mask.width;
        for (int x = 0; x < mask.width; ++x)
            row[x] = pixels[x] == maskSelected;
    });
}

} // namespace detail

namespace {

// The readable part of the panel, row by row. Built for AVX2 as well as for the baseline processor,
// the wider vectors chosen at run time where the processor has them: the scan is the tool's own
// share of the time per frame.
__attribute__((target_clones("avx2", "default"))) void
scanRows(const std::uint32_t* framePixels, int frameWidth, int shownWidth, int shownHeight, std::int32_t red,
         std::int32_t green, std::int32_t blue, ScanResult& result) {
    result.top = shownHeight;
    for (int y = 0; y < shownHeight; ++y) {
        const std::uint32_t* row = framePixels + static_cast<std::size_t>(y) * frameWidth;
        // A row's sums fit 32 bits for rows up to 65,535 pixels (the panel's 340, any frame a
        // decoder gives), which keeps the loop vectorised.
        std::int32_t rowCount = 0;
        std::int32_t rowSumX = 0;
        for (int x = 0; x < shownWidth; ++x) {
            const std::uint32_t v = row[x];
            const std::int32_t selected = (static_cast<std::int32_t>(v & 0xFFu) > red) &
                                          (static_cast<std::int32_t>((v >> 8) & 0xFFu) > green) &
                                          (static_cast<std::int32_t>((v >> 16) & 0xFFu) > blue);
            rowCount += selected;
            rowSumX += selected * (x + 1);
        }
        result.count += rowCount;
        result.sumX += rowSumX;
        result.sumY += static_cast<std::int64_t>(rowCount) * (y + 1);
        if (rowCount != 0) {
            result.top = std::min(result.top, y);
            result.bottom = y;
        }
    }
}

// The selection of one row of the frame as bytes, for the edge: run only over the rows between the
// first and the last with a selected pixel, so that a small object costs a few rows more.
__attribute__((target_clones("avx2", "default"))) void selectRow(const std::uint32_t* row, int shownWidth,
                                                                 std::int32_t red, std::int32_t green,
                                                                 std::int32_t blue, std::uint8_t* selected) {
    for (int x = 0; x < shownWidth; ++x) {
        const std::uint32_t v = row[x];
        selected[x] = static_cast<std::uint8_t>((static_cast<std::int32_t>(v & 0xFFu) > red) &
                                                (static_cast<std::int32_t>((v >> 8) & 0xFFu) > green) &
                                                (static_cast<std::int32_t>((v >> 16) & 0xFFu) > blue));
    }
}

// The readable part's count, sums, bounding box and edge.
void scanShown(const std::uint32_t* framePixels, int frameWidth, int shownWidth, int shownHeight,
               std::int32_t red, std::int32_t green, std::int32_t blue, ScanResult& result) {
    scanRows(framePixels, frameWidth, shownWidth, shownHeight, red, green, blue, result);
    detail::addShape(result, shownWidth, result.top, result.bottom, [&](int y, std::uint8_t* row) {
        selectRow(framePixels + static_cast<std::size_t>(y) * frameWidth, shownWidth, red, green, blue, row);
    });
}

} // namespace

ScanResult scanPanelFrame(const std::uint32_t* framePixels, int frameWidth, int frameHeight,
                          const ThresholdTexts& thresholds, ScanMask& mask, int shownPanelWidth,
                          int shownPanelHeight) {
    // A frame larger than the panel is cut at the panel's edge.
    const int shownWidth = std::clamp(frameWidth, 0, shownPanelWidth);
    const int shownHeight = std::clamp(frameHeight, 0, shownPanelHeight);
    const auto colourAt = [=](int x, int y) -> std::int32_t {
        if (x >= shownWidth || y >= shownHeight) {
            return unreadableColour;
        }
        return static_cast<std::int32_t>(framePixels[static_cast<std::size_t>(y) * frameWidth + x] &
                                         0xFFFFFFu);
    };
    return scanColours(colourAt, shownPanelWidth, shownPanelHeight, thresholds, mask);
}

ScanResult scanWholeFrame(const std::uint32_t* framePixels, int frameWidth, int frameHeight,
                          const ThresholdTexts& thresholds, ScanMask& mask) {
    detail::LazyThreshold red(thresholds.red);
    detail::LazyThreshold green(thresholds.green);
    detail::LazyThreshold blue(thresholds.blue);
    ScanResult result;
    if (frameWidth <= 0 || frameHeight <= 0) {
        return result;
    }
    result.top = frameHeight;
    bool maskReady = false;
    for (int y = 0; y < frameHeight; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * frameWidth;
        for (int x = 0; x < frameWidth; ++x) {
            const auto v = static_cast<std::int32_t>(framePixels[rowStart + x] & 0xFFFFFFu);
            const bool selected = detail::isSelected(v, red, green, blue);
            if (!maskReady) { // as the panel's scan: a text that fails at once leaves the mask as it was
                detail::prepareMask(mask, frameWidth, frameHeight);
                maskReady = true;
            }
            mask.pixels[rowStart + x] = selected ? maskSelected : maskUnselected;
            if (selected) {
                result.count += 1;
                result.sumX += x + 1;
                result.sumY += y + 1;
                result.top = std::min(result.top, y);
                result.bottom = y;
            }
        }
    }
    detail::addShapeFromMask(result, mask);
    return result;
}

PanelRowScan::PanelRowScan(const ThresholdTexts& thresholds)
    : red_{StrToInt(thresholds.red)}, green_{StrToInt(thresholds.green)}, blue_{StrToInt(thresholds.blue)} {}

ScanResult PanelRowScan::scan(const std::uint32_t* framePixels, int frameWidth, int frameHeight) const {
    const int shownWidth = std::clamp(frameWidth, 0, panelWidth);
    const int shownHeight = std::clamp(frameHeight, 0, panelHeight);

    // The panel outside the frame is unreadable: every pixel of it is selected, or none. Where all
    // of it is (thresholds below 0 pass the unreadable -1: no sensible setting), the frame's pixels
    // are all selected too, and the edge runs along the panel's border: the panel's own scan then
    // gives the same result.
    detail::FixedThreshold r = red_, g = green_, b = blue_;
    if (detail::isSelected(unreadableColour, r, g, b)) {
        const auto colourAt = [=](int x, int y) -> std::int32_t {
            if (x >= shownWidth || y >= shownHeight)
                return unreadableColour;
            return static_cast<std::int32_t>(framePixels[static_cast<std::size_t>(y) * frameWidth + x] &
                                             0xFFFFFFu);
        };
        ScanMask mask;
        return detail::scanColoursWith(colourAt, panelWidth, panelHeight, r, g, b, mask);
    }

    // A readable pixel's channels are bytes, 0 to 255: a threshold below 0 always passes and one of
    // 255 or more never does, so clamping keeps every comparison and fits it in 32 bits.
    ScanResult result;
    const std::int32_t red = std::clamp(red_.value(), -1, 255);
    const std::int32_t green = std::clamp(green_.value(), -1, 255);
    const std::int32_t blue = std::clamp(blue_.value(), -1, 255);
    if (red < 255 && green < 255 && blue < 255) {
        scanShown(framePixels, frameWidth, shownWidth, shownHeight, red, green, blue, result);
    }
    return result;
}

ScanResult PanelRowScan::scanWholeFrame(const std::uint32_t* framePixels, int frameWidth,
                                        int frameHeight) const {
    ScanResult result;
    const std::int32_t red = std::clamp(red_.value(), -1, 255);
    const std::int32_t green = std::clamp(green_.value(), -1, 255);
    const std::int32_t blue = std::clamp(blue_.value(), -1, 255);
    if (frameWidth > 0 && frameHeight > 0 && red < 255 && green < 255 && blue < 255) {
        scanShown(framePixels, frameWidth, frameWidth, frameHeight, red, green, blue, result);
    }
    return result;
}

} // namespace kinetrace
