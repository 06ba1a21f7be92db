#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/Calibration.h"
#include "media/ClipReader.h"

namespace kinetrace {

// What is measured, drawn into a picture without a window: for the exported clip, and for any
// front end that wants the picture with its marks rather than marks over a picture.
//
// Every position is in frame pixels, the centre of pixel (i, j) at (i, j); colours are 0xRRGGBB, as
// a MeasuredObject's. Whatever falls outside the picture is left out.

// One mark of an object: where it was on `frame`.
struct OverlayMark {
    int frame = 0;
    double x = 0;
    double y = 0;
};

// An object's marks, in frame order, and the colour they are drawn in.
struct OverlayObject {
    std::uint32_t colour = 0xd62728;
    std::vector<OverlayMark> marks;
};

struct Overlay {
    std::vector<OverlayObject> objects;
    // The origin and the axes: two arrows from it, +x and +y (upwards), where they are set.
    std::optional<FramePoint> origin;
    Axes axes;
    std::uint32_t axesColour = 0xffd700;
    // How many frames of marks the trail shows before the frame drawn (0: every mark up to it).
    int trailFrames = 0;
    bool timeStamp = true;
};

// The sizes of what drawOverlay draws, in pixels.
inline constexpr int kTrailCrossArm = 3;     // a trail's cross: 7 x 7, one pixel thick
inline constexpr double kPointRadius = 8;    // the current point: a ring of this radius ...
inline constexpr double kPointThickness = 2; // ... and this thickness
inline constexpr double kAxisLength = 60;    // each axis's arrow
inline constexpr int kTimeStampScale = 2;    // each glyph's pixel as 2 x 2

// Draws into `picture` the overlay of frame `frame`, shown at `seconds` on the measurement's clock:
// each object's trail (a small cross at each mark before the frame, within trailFrames), its
// current point (a ring centred on its mark of this frame, where it has one), the axes, and the
// time stamp "t = 1.234 s" in the top-left corner on a black box.
void drawOverlay(RgbFrame& picture, const Overlay& overlay, int frame, double seconds);

// The pieces drawOverlay is made of.
void drawLine(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness = 1);
void drawArrow(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness = 2);
void drawCross(RgbFrame& picture, FramePoint centre, int arm, std::uint32_t colour);
// Every pixel whose centre is within thickness / 2 of the circle of `radius` about `centre`.
void drawRing(RgbFrame& picture, FramePoint centre, double radius, double thickness, std::uint32_t colour);
void fillBox(RgbFrame& picture, int left, int top, int width, int height, std::uint32_t colour);
// Text in a 5 x 7 font of printable ASCII (another character is a blank), each glyph pixel
// `scale` x `scale`, its top-left corner at (left, top); returns the width drawn.
int drawText(RgbFrame& picture, int left, int top, std::string_view text, std::uint32_t colour,
             int scale = 1);
int textWidth(std::string_view text, int scale = 1);

// The time stamp's text: "t = 1.234 s" (milliseconds; a minus sign before the first frame).
std::string timeStampText(double seconds);

} // namespace kinetrace
