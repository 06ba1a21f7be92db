#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kinetrace {

// Raised for a clip range that cannot be used; the message says why in one sentence.
class ClipRangeError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
    // The sentence as a clause, to follow what it is about ("--range: the step is ..."): its first
    // letter small and no full stop.
    std::string reason() const;
};

// The frames that marking by hand and the automatic run take: `first` to `last` inclusive, every
// `step`-th, frames counted from 0 (as the export's `frame` column counts them). The default is the
// whole clip, step 1: every frame, as marking has always gone.
struct ClipRange {
    int first = 0;
    std::optional<int> last; // none: to the clip's last frame, whatever its length
    int step = 1;

    bool operator==(const ClipRange&) const = default;
    bool wholeClip() const { return first == 0 && !last && step == 1; }

    // The last frame taken on a clip of `length` frames.
    int lastFrame(int length) const { return last ? *last : length - 1; }
    // Where marking goes after a mark on `position`: `step` frames on while that is within the
    // range, otherwise the position just after its last frame, where a run ends (for the whole
    // clip that is Length, the end position, one frame on as always). Never beyond `length`.
    int next(int position, int length) const;
    // Whether a run still has frames to take from `position`.
    bool goesOnFrom(int position, int length) const { return position <= lastFrame(length); }
};

// The range of three typed texts: the first frame, the last frame (empty: to the clip's end) and
// the step (every Nth frame), checked against a clip of `length` frames. Throws ClipRangeError for
// a text that is no whole number, a first frame below 0 or after the last, a last frame past the
// clip's end or a step below 1.
ClipRange parseClipRange(const std::string& first, const std::string& last, const std::string& step,
                         int length);

// The command line's "A:B" or "A:B:S" (B empty: to the end), checked as far as it can be before a
// clip is open. Throws ClipRangeError.
ClipRange parseRangeText(const std::string& text);

// Throws ClipRangeError for a range that is bad on its own terms, whatever the clip: a first frame
// below 0 or after the last, a step below 1.
void checkRangeTerms(const ClipRange& range);

// Throws ClipRangeError when the range does not fit a clip of `length` frames.
void checkClipRange(const ClipRange& range, int length);

// "frames 185 to 300, every 4th" (or "the whole clip"), for messages and the status line.
std::string rangeText(const ClipRange& range, int length);

} // namespace kinetrace
