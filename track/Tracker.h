#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/ColourScan.h"
#include "media/ClipReader.h"

namespace kinetrace::track {

// A picture as the reader hands it over, without a copy: packed RGB in 32 bits, red in the
// lowest byte, `stride` pixels from the start of one row to the next. Frame pixels: x right and
// y down, the centre of pixel (i, j) at (i, j).
//
// Where the decoded picture behind it is at hand too, `decoded` points to it: the template then
// reads its luma plane as it is, and the colour method converts the part it searches with the
// chroma interpolated at its place (DecodedPicture::convertPartExactly) rather than taken from
// the nearest sample. With `decoded`, `pixels` may be null: the template and the colour method
// then read only the decoded picture; the threshold method needs the pixels.
struct Picture {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    const DecodedPicture* decoded = nullptr;

    bool empty() const { return (pixels == nullptr && decoded == nullptr) || width <= 0 || height <= 0; }
};
inline Picture pictureOf(const RgbFrame& frame, const DecodedPicture* decoded = nullptr) {
    return {frame.pixels.data(), frame.width, frame.height, frame.width, decoded};
}
inline Picture pictureOf(const DecodedPicture& decoded) {
    return {nullptr, decoded.width(), decoded.height(), 0, &decoded};
}

// The object's box in frame pixels: its top-left pixel and its size.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

enum class Method {
    templateMatch, // normalised cross-correlation of the object's patch (the default for a boxed object)
    colour,        // the pixels near the boxed object's colour, in the search area only
    threshold      // the colour scan of the whole frame with the three thresholds
};

// found: the position is the object's. doubtful: a position that may be the object's or not (a
// weak match, a second peak nearly as high); kept with its flag, never used as found. lost: no
// position at all.
enum class Found { found, doubtful, lost };

// What a tracker says of one frame.
struct Point {
    // Frame pixels, sub-pixel; NaN when lost. Template: the boxed patch's centre carried with the
    // object (the box's centre on the frame it was boxed); colour and threshold: the centre of
    // the selected pixels.
    double x = NAN;
    double y = NAN;
    double sigmaX = NAN; // standard uncertainty of x and y, frame pixels
    double sigmaY = NAN;
    double score = NAN;       // the match score (template: the correlation peak, -1..1; colour: the share
                              // of the object's pixels found; threshold: NaN)
    std::int64_t pixels = -1; // colour and threshold: the pixels selected; template: -1
    Box box{};                // the object's box around the point (the matched patch, the selected pixels)
    Box searched{};           // the part of the frame that was searched
    Found flag = Found::lost;
    std::string why; // for doubtful and lost: why, in words ("the best match is 0.41, below 0.6")
};

// The settings of a run; what the user may change.
struct Settings {
    Method method = Method::templateMatch;
    // colour: how far from the object's mean colour a pixel may be, in each of CIELAB's L, a and
    // b, in the object's own spread there (standard deviations).
    double colourTolerance = 3.0;
    // threshold: the three thresholds as typed, as the colour scan takes them.
    ThresholdTexts thresholds{"100", "100", "100"};
};

// A box the tracker cannot start on; the message says why in one line ("the box lies outside the
// frame", "the box holds nothing to match: its pixels are all alike").
class TrackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The mask of the last frame: one value a pixel of `area` (frame pixels), row-major; 255 for a pixel
// selected (colour, threshold) or the best match, down to 0 for none (the template's scores).
struct Mask {
    Box area{};
    std::vector<std::uint8_t> values;
};

// One object followed over frames: started once on a frame with the object's box, then given frame
// after frame, forward or backward through the clip (the frame numbers say which), one at a time.
class Tracker {
  public:
    virtual ~Tracker() = default;

    // Starts on `picture`, frame `frame`, with the object inside `box`, the part of it inside the
    // frame where it reaches beyond (clippedToFrame). Throws TrackError for a box the method
    // cannot start on (of no size, larger than the frame, too little of it inside, of pixels all
    // alike; colour: no object of one colour in it; threshold: a threshold that is not
    // a number); the tracker is then as before.
    virtual void init(const Picture& picture, const Box& box, std::int64_t frame) = 0;
    // The object on frame `frame`.
    virtual Point update(const Picture& picture, std::int64_t frame) = 0;
    // The object's point at `frame` given by hand (a click where the object was lost): the tracker
    // takes its look again there (template: blended with the first patch as far as the two are
    // alike, up to half and half; colour: the mean of the first colour and the one there) and
    // predicts on from it alone; the template keeps the object's own scores of late, so that the
    // points after it are judged as any other. Throws TrackError before init or for a point
    // outside the frame. The threshold method takes no look: it only checks the point.
    virtual void retake(const Picture& picture, double x, double y, std::int64_t frame) = 0;
    // What the last update selected or matched, for the mask.
    virtual const Mask& mask() const = 0;
};

std::unique_ptr<Tracker> makeTracker(const Settings& settings);

// The part of a box inside the frame, which a method starts on where the box reaches beyond the
// frame's edge (an object at the edge, boxed round). Throws TrackError for a box of no size,
// larger than the frame, wholly outside it, or with too little inside to match: less than 3 px
// either way or a quarter of the box.
Box clippedToFrame(const Picture& picture, const Box& box);

// The part of a box inside a frame of width x height pixels (of no size where none is), and
// whether it is enough to match: at least 3 px either way and a quarter of the box.
Box insideFrame(const Box& box, int width, int height);
bool enoughInside(const Box& box, const Box& inside);

// The box of the default size around a clicked point (a click without a drag), inside the frame.
Box defaultBox(const Picture& picture, double x, double y);

} // namespace kinetrace::track
