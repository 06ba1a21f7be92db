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

// A velocity ('v', drawn solid) or acceleration ('a', dashed) arrow of an object on `frame`, from
// its point there.
struct OverlayArrow {
    int frame = 0;
    char quantity = 'v';
    FramePoint from;
    FramePoint to;
};

// An object's marks and arrows, each in frame order, and the colour they are drawn in.
struct OverlayObject {
    std::uint32_t colour = 0xd62728;
    std::vector<OverlayMark> marks;
    std::vector<OverlayArrow> arrows;
};

// The key of one quantity's arrows: an arrow `pixels` long, solid for 'v' and dashed for 'a', and
// what it stands for ("1 m/s").
struct OverlayKey {
    char quantity = 'v';
    double pixels = 0;
    std::string text;
};

// The scale's bar: its two ends, with a short stroke across each, and its length ("1 m") beside it.
struct OverlayScale {
    FramePoint end1;
    FramePoint end2;
    std::string text;
    std::uint32_t colour = 0xc800c8;
};

// A model of an object's motion (a fitted projectile): its path, dashed, and on each frame it gives
// a marker, a ring round where the model puts the object at that frame's time.
struct OverlayModel {
    std::uint32_t colour = 0xd62728;
    std::vector<FramePoint> path;
    std::vector<OverlayMark> markers; // in frame order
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
    // The arrows' keys, drawn in the top-right corner on a black box (none without arrows).
    std::vector<OverlayKey> keys;
    std::optional<OverlayScale> scale;
    std::vector<OverlayModel> models;
};

// The sizes of what drawOverlay draws, in pixels.
inline constexpr int kTrailCrossArm = 3;         // a trail's cross: 7 x 7, one pixel thick
inline constexpr double kPointRadius = 8;        // the current point: a ring of this radius ...
inline constexpr double kPointThickness = 2;     // ... and this thickness
inline constexpr double kAxisLength = 60;        // each axis's arrow
inline constexpr double kArrowHead = 10;         // an arrow's head: two strokes this long back from its tip,
inline constexpr double kArrowSpread = 0.45;     // ... each this many radians off the shaft
inline constexpr int kTimeStampScale = 2;        // each glyph's pixel as 2 x 2
inline constexpr int kLabelScale = 2;            // the keys' and the scale's text, likewise
inline constexpr double kVectorThickness = 3;    // a velocity's or acceleration's arrow
inline constexpr double kModelRadius = 12;       // the model's marker: a ring round the object
inline constexpr double kDash = 8, kDashGap = 6; // a dashed line's dashes and the gaps between

// Draws into `picture` the overlay of frame `frame`, shown at `seconds` on the measurement's clock:
// the scale's bar, the models' paths and their markers of this frame, each object's trail (a small
// cross at each mark before the frame, within trailFrames), its current point (a ring centred on
// its mark of this frame, where it has one) and its arrows of this frame, the axes, the time stamp
// "t = 1.234 s" in the top-left corner on a black box and the arrows' keys in the top-right one.
void drawOverlay(RgbFrame& picture, const Overlay& overlay, int frame, double seconds);

// The pieces drawOverlay is made of.
void drawLine(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness = 1);
// A line from `from` to `to` with a head of two strokes at `to`; a dashed one has its shaft dashed.
void drawArrow(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness = 2,
               bool dashed = false);
// The line through the points of `path` in turn, dashes of kDash px and gaps of kDashGap along it.
void drawDashedPath(RgbFrame& picture, const std::vector<FramePoint>& path, std::uint32_t colour,
                    double thickness = 2);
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
