#pragma once

#include <cstdint>

#include "measure/ColourScan.h"

namespace kinetrace {

// The colour scan of the panel for a batch: the same count and sums as scanPanelFrame gives for a
// frame shown at the panel's top-left, without painting the mask (a batch shows none). The sums do
// not depend on the order the pixels are visited in, so the frame is read row by row, the order
// its pixels lie in memory, and the panel outside the frame is counted in one step. This is what
// lets a batch keep up with the decoder: the window's column-by-column scan with its mask costs
// about as much as decoding a small frame.
class CentreScan {
  public:
    // Converts the three threshold texts at once; a text that is not a number throws
    // ConversionError with the window's message.
    explicit CentreScan(const ThresholdTexts& thresholds);

    ScanResult scan(const std::uint32_t* framePixels, int frameWidth, int frameHeight) const;

  private:
    std::int32_t red_;
    std::int32_t green_;
    std::int32_t blue_;
};

} // namespace kinetrace
