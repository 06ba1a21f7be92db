#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/Strobe.h"
#include "measure/Calibration.h"
#include "media/ClipReader.h"

namespace kinetrace {

// The stroboscopic picture without a window: its background (the median of the clip's frames with
// each object cut out of its own), and the layout's marks, arrows and keys with the scale bar, the
// axes, the title and the time step drawn into it (PNG) or laid over it as shapes (SVG). The
// window's "Export picture..." takes the background from here too.
//
// Every position is in frame pixels, the centre of pixel (i, j) at (i, j), as in export/Overlay.

// The median of each pixel's red, green and blue over the frames, all of one size: with a moving
// object in few of them, the background it moves over.
RgbFrame medianPicture(const std::vector<RgbFrame>& frames);

// The frames the background is the median of: as many as there are marks, at least 3 and at most
// 15, spread evenly from the first mark's frame to the last one's.
std::vector<int> backgroundFrames(const std::vector<StrobeMark>& marks);

// medianPicture of the backgroundFrames, read with the reader (whole upright frames).
RgbFrame medianBackground(ClipReader& reader, const std::vector<StrobeMark>& marks);

// How near its mark an object is cut out (a square of twice this side, in pixels), and how much a
// pixel must differ from the background to belong to it (the sum of its red, green and blue
// differences).
inline constexpr int kCutOutReach = 40;
inline constexpr int kCutOutDifference = 60;

// Copies into `picture` the pixels of `frame` near `centre` that differ from `background`: the
// object as it was on that frame, over the background.
void cutOut(RgbFrame& picture, const RgbFrame& background, const RgbFrame& frame, FramePoint centre);

// The background with each mark's object cut out of the mark's own frame (read with the reader; a
// mark without a frame is passed over).
RgbFrame cutOutMarks(ClipReader& reader, const RgbFrame& background, const std::vector<StrobeMark>& marks);

// What the picture shows beside the layout.
struct StrobeScene {
    std::vector<std::uint32_t> colours; // each object's, 0xRRGGBB, by StrobeMark::object
    std::optional<Scale> scale;         // its bar and text, where there is one
    FramePoint origin;
    Axes axes;
    std::string title; // the first line at the top-left; none when empty
};

// The sizes and colours of what is drawn, in pixels and 0xRRGGBB.
inline constexpr double kStrobeRingRadius = 12;    // each mark: a black ring under its object's colour
inline constexpr double kStrobeArrowThickness = 2; // each arrow's line and head
inline constexpr double kStrobeScaleThickness = 2; // the scale bar, from one end to the other
inline constexpr double kStrobeAxisLength = 40;    // each axis's arrow from the origin
inline constexpr std::uint32_t kStrobeGuideColour = 0xc800c8; // the scale bar and the axes
inline constexpr std::uint32_t kStrobeTextColour = 0x141414;  // the keys, the title and the step
inline constexpr int kStrobeTextScale = 2;                    // each glyph's pixel as 2 x 2

// Draws into `picture` (the background) each arrow (an acceleration's dashed), each mark's ring,
// the scale bar with its text, the axes, the keys at the bottom-left, the title and the step text
// at the top-left.
void drawStrobe(RgbFrame& picture, const StrobeLayout& layout, const StrobeScene& scene);

// The same as an SVG 1.1 drawing of the background's size: the background embedded as a PNG, the
// rest as shapes and text over it, in frame pixels.
std::string strobeSvg(const RgbFrame& background, const StrobeLayout& layout, const StrobeScene& scene);

// Writes the picture to `path`: an SVG when it ends in ".svg", a PNG otherwise, through a
// temporary file renamed into place. Throws PictureEncodeError naming the file and why.
void saveStrobePicture(const RgbFrame& background, const StrobeLayout& layout, const StrobeScene& scene,
                       const std::string& path);

} // namespace kinetrace
