#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "measure/IntText.h"

namespace kinetrace {

// The display panel the colour scan reads, in pixels.
inline constexpr int panelWidth = 340;
inline constexpr int panelHeight = 280;

// Colour values: a 24-bit RGB colour in a 32-bit signed integer, red in the lowest byte.
inline constexpr std::int32_t unreadableColour = -1;
inline constexpr std::uint32_t maskSelected = 0;          // black
inline constexpr std::uint32_t maskUnselected = 16777215; // white

// The black-on-white picture of the last scan, one pixel per pixel of the scan area, row-major.
// It is empty until a scan first writes a pixel; a scan then makes it the size of its area, white.
struct ScanMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The threshold texts as typed; each is converted only when the scan first needs it.
struct ThresholdTexts {
    std::string red;
    std::string green;
    std::string blue;
};

// What a scan found. Coordinates are pixels of the scan's area from 0 (x right, y down) unless said.
struct ScanResult {
    std::int64_t count = 0;
    std::int64_t sumX = 0; // sum of x + 1 over the selected pixels
    std::int64_t sumY = 0; // sum of y + 1

    // The bounding box of the selected pixels, inclusive; left > right while none is selected.
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    // The selected pixels on the object's edge: those with at least one of their four neighbours
    // unselected (a pixel beyond the area counts as unselected), with the sums of x, x^2, y and y^2
    // over them (x, y from 0). They are what the uncertainty of the centre comes from
    // (measure/PointQuality.h).
    std::int64_t edgeCount = 0;
    std::int64_t edgeSumX = 0;
    std::int64_t edgeSumXX = 0;
    std::int64_t edgeSumY = 0;
    std::int64_t edgeSumYY = 0;

    // The centre counts pixels from 1 and rounds towards zero; no selected pixel gives 0 / 0.
    std::int64_t centreX() const { return count != 0 ? sumX / count : 0; }
    std::int64_t centreY() const { return count != 0 ? sumY / count : 0; }
};

namespace detail {

// A threshold converted on first use and then held for the rest of one scan, so that a text that
// is not a number fails exactly where its test is first reached, and is never converted per pixel.
class LazyThreshold {
  public:
    explicit LazyThreshold(const std::string& text) : text_(text) {}
    std::int32_t value() {
        if (!converted_) {
            value_ = StrToInt(text_);
            converted_ = true;
        }
        return value_;
    }

  private:
    const std::string& text_;
    std::int32_t value_ = 0;
    bool converted_ = false;
};

// A threshold already converted, for the scan that converts all three before it starts.
struct FixedThreshold {
    std::int32_t threshold;
    std::int32_t value() const { return threshold; }
};

// The selection rule, shared by both entry points: a pixel is selected when its red, then green,
// then blue channel is strictly greater than its threshold. The channels come from truncating
// division with a remainder that takes the sign of the dividend, so the unreadable -1 splits into
// red -1, green 0, blue 0. A channel's threshold is asked for only when its test is reached.
template <typename Threshold>
bool isSelected(std::int32_t v, Threshold& red, Threshold& green, Threshold& blue) {
    return v % 256 > red.value() && (v / 256) % 256 > green.value() && ((v / 256) / 256) % 256 > blue.value();
}

void prepareMask(ScanMask& mask, int width, int height);

// Adds the bounding box's columns and the edge sums to `result`, whose selected pixels all lie in
// rows top to bottom of an area `width` pixels wide. fillRow(y, row) writes 1 for every selected
// pixel of row y and 0 for the others (`width` bytes). Each row is filled once.
void addShape(ScanResult& result, int width, int top, int bottom,
              const std::function<void(int y, std::uint8_t* row)>& fillRow);

// addShape over a painted mask of the scan's area.
void addShapeFromMask(ScanResult& result, const ScanMask& mask);

} // namespace detail

namespace detail {

// scanColours with thresholds of either kind (converted on first use, or before the scan).
template <typename ColourSource, typename Threshold>
ScanResult scanColoursWith(ColourSource&& colourAt, int width, int height, Threshold& red, Threshold& green,
                           Threshold& blue, ScanMask& mask) {
    ScanResult result;
    result.top = height;
    bool maskReady = false;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const std::int32_t v = colourAt(x, y);
            const bool selected = isSelected(v, red, green, blue);
            if (!maskReady) {
                prepareMask(mask, width, height);
                maskReady = true;
            }
            mask.pixels[static_cast<std::size_t>(y) * width + x] = selected ? maskSelected : maskUnselected;
            if (selected) {
                result.count += 1;
                result.sumX += x + 1;
                result.sumY += y + 1;
                result.top = std::min(result.top, y);
                result.bottom = std::max(result.bottom, y);
            }
        }
    }
    addShapeFromMask(result, mask);
    return result;
}

} // namespace detail

// The colour scan over an area of width x height pixels, column by column (x outer, y inner).
// colourAt(x, y) gives the colour value of a pixel, or unreadableColour; selection follows
// detail::isSelected. Selected pixels are painted black in the mask, the others white.
// A threshold text that is not a number throws ConversionError at the first pixel that reaches its
// test; the mask then keeps what was written before that pixel. The bounding box's columns and
// the edge are read off the finished mask.
// A template so that the pixel source is inlined into the loop.
template <typename ColourSource>
ScanResult scanColours(ColourSource&& colourAt, int width, int height, const ThresholdTexts& thresholds,
                       ScanMask& mask) {
    detail::LazyThreshold red(thresholds.red);
    detail::LazyThreshold green(thresholds.green);
    detail::LazyThreshold blue(thresholds.blue);
    return detail::scanColoursWith(colourAt, width, height, red, green, blue, mask);
}

// The scan of the display panel showing a frame of frameWidth x frameHeight pixels at its top-left
// corner (row-major, red in the lowest byte; the top byte is ignored). Panel pixels outside the
// frame read as unreadableColour. The panel is the design's 340 x 280 unless a window made larger
// gives it more room.
ScanResult scanPanelFrame(const std::uint32_t* framePixels, int frameWidth, int frameHeight,
                          const ThresholdTexts& thresholds, ScanMask& mask, int shownPanelWidth = panelWidth,
                          int shownPanelHeight = panelHeight);

// The colour scan of a whole frame at full resolution, for the whole-frame view: every pixel of the
// frame (row-major, red in the lowest byte), with the same selection rule, the same centre rule
// (pixels counted from 1, in frame pixels) and the same threshold conversion on first use as the
// panel's scan; the mask is the frame's size. Visited row by row, the order the pixels lie in
// memory: the sums do not depend on the order, and a large frame read column by column would miss
// the cache at every pixel. A threshold text that is not a number throws ConversionError at the
// first pixel that reaches its test, the mask keeping what was written before it.
ScanResult scanWholeFrame(const std::uint32_t* framePixels, int frameWidth, int frameHeight,
                          const ThresholdTexts& thresholds, ScanMask& mask);

// The same scan of the panel for a batch, which shows no mask: the same count and sums as
// scanPanelFrame, without painting the mask. The sums do not depend on the order the pixels are
// visited in, so the frame is read row by row, the order its pixels lie in memory, and the panel
// outside the frame is counted in one step. This is what lets a batch keep up with the decoder:
// the column-by-column scan with its mask costs about as much as decoding a small frame.
class PanelRowScan {
  public:
    // Converts the three threshold texts at once; a text that is not a number throws
    // ConversionError with the window's message.
    explicit PanelRowScan(const ThresholdTexts& thresholds);

    ScanResult scan(const std::uint32_t* framePixels, int frameWidth, int frameHeight) const;
    // The same count and sums as scanWholeFrame: every pixel of the frame, no panel around it.
    ScanResult scanWholeFrame(const std::uint32_t* framePixels, int frameWidth, int frameHeight) const;

  private:
    detail::FixedThreshold red_;
    detail::FixedThreshold green_;
    detail::FixedThreshold blue_;
};

} // namespace kinetrace
