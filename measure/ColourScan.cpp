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

} // namespace kinetrace
