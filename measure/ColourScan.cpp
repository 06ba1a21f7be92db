#include "measure/ColourScan.h"

#include <algorithm>

namespace kinetrace {

namespace detail {

void prepareMask(ScanMask& mask, int width, int height) {
    if (mask.width != width || mask.height != height || mask.empty()) {
        mask.width = width;
        mask.height = height;
        mask.pixels.assign(static_cast<std::size_t>(width) * height, maskUnselected);
    }
}

} // namespace detail

namespace {

// The sum of x + 1 for x from 0 to n - 1.
constexpr std::int64_t countedFrom1(std::int64_t n) {
    return n * (n + 1) / 2;
}

// The readable part of the panel, row by row. Built for AVX2 as well as for the baseline processor,
// the wider vectors chosen at run time where the processor has them: the scan is the tool's own
// share of the time per frame.
__attribute__((target_clones("avx2", "default"))) void
scanRows(const std::uint32_t* framePixels, int frameWidth, int shownWidth, int shownHeight, std::int32_t red,
         std::int32_t green, std::int32_t blue, ScanResult& result) {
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
    }
}

} // namespace

ScanResult scanPanelFrame(const std::uint32_t* framePixels, int frameWidth, int frameHeight,
                          const ThresholdTexts& thresholds, ScanMask& mask) {
    // A frame larger than the panel is cut at the panel's edge.
    const int shownWidth = std::clamp(frameWidth, 0, panelWidth);
    const int shownHeight = std::clamp(frameHeight, 0, panelHeight);
    const auto colourAt = [=](int x, int y) -> std::int32_t {
        if (x >= shownWidth || y >= shownHeight) {
            return unreadableColour;
        }
        return static_cast<std::int32_t>(framePixels[static_cast<std::size_t>(y) * frameWidth + x] &
                                         0xFFFFFFu);
    };
    return scanColours(colourAt, panelWidth, panelHeight, thresholds, mask);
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
            }
        }
    }
    return result;
}

PanelRowScan::PanelRowScan(const ThresholdTexts& thresholds)
    : red_{StrToInt(thresholds.red)}, green_{StrToInt(thresholds.green)}, blue_{StrToInt(thresholds.blue)} {}

ScanResult PanelRowScan::scan(const std::uint32_t* framePixels, int frameWidth, int frameHeight) const {
    const int shownWidth = std::clamp(frameWidth, 0, panelWidth);
    const int shownHeight = std::clamp(frameHeight, 0, panelHeight);
    ScanResult result;

    // A readable pixel's channels are bytes, 0 to 255: a threshold below 0 always passes and one of
    // 255 or more never does, so clamping keeps every comparison and fits it in 32 bits.
    const std::int32_t red = std::clamp(red_.value(), -1, 255);
    const std::int32_t green = std::clamp(green_.value(), -1, 255);
    const std::int32_t blue = std::clamp(blue_.value(), -1, 255);
    if (red < 255 && green < 255 && blue < 255) {
        scanRows(framePixels, frameWidth, shownWidth, shownHeight, red, green, blue, result);
    }

    // The panel outside the frame is unreadable: every pixel of it is selected, or none.
    detail::FixedThreshold r = red_, g = green_, b = blue_;
    if (detail::isSelected(unreadableColour, r, g, b)) {
        result.count += std::int64_t{panelWidth} * panelHeight - std::int64_t{shownWidth} * shownHeight;
        result.sumX += panelHeight * countedFrom1(panelWidth) - shownHeight * countedFrom1(shownWidth);
        result.sumY += panelWidth * countedFrom1(panelHeight) - shownWidth * countedFrom1(shownHeight);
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
        scanRows(framePixels, frameWidth, frameWidth, frameHeight, red, green, blue, result);
    }
    return result;
}

} // namespace kinetrace
