#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "media/ClipReader.h"

namespace kinetrace {

// Raised for every clip that cannot be written: the message names the file and says why, in one
// line. The file of that name is then as it was before (or still absent), and nothing is left
// beside it.
class ClipEncodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct EncodeSettings {
    // Every time is multiplied by it: 4 plays a clip four times slower. Above 0.
    double slowDown = 1;
    // libx264's preset and constant rate factor.
    std::string preset = "veryfast";
    int crf = 20;
    // The temporary file takes at most this many bytes and then refuses to grow, as a full disk
    // does (ENOSPC); 0: no limit. A seam for the tests of a disk that fills up halfway.
    std::int64_t byteLimit = 0;
};

// Writes RGB pictures into an MP4 clip, H.264 (libx264) in yuv420p, each picture at its own time.
//
// The first picture written is at time 0 in the new clip and every later one at its time minus the
// first's (times the slow-down), in ticks of 1/90000 s: no offset and no edit list, so a player and
// ffprobe give the first picture 0 and every other its source time to the tick. No B-frames, so
// the pictures are stored in the order they are shown. yuv420p needs an even width and height:
// a picture of odd width or height loses its last column or row (outputWidth, outputHeight).
//
// The clip is written to a temporary file in the target's folder and renamed over the target by
// finish() only. An encoder destroyed before finish(), or one whose write() or finish() threw,
// removes its temporary file: a clip left unfinished (an error, a full disk, the user's Cancel)
// leaves an existing file of the target's name as it was.
class ClipEncoder {
  public:
    // Throws ClipEncodeError where the folder cannot be written or the size is below 2 x 2.
    ClipEncoder(const std::string& path, int width, int height, const EncodeSettings& settings = {});
    ~ClipEncoder();
    ClipEncoder(const ClipEncoder&) = delete;
    ClipEncoder& operator=(const ClipEncoder&) = delete;

    // Adds a picture of the size given to the constructor, shown at `seconds` on the source's clock;
    // times must rise. Throws ClipEncodeError (a write error, a time that does not rise).
    void write(const RgbFrame& picture, double seconds);

    // Writes what the encoder still holds and the clip's index, flushes the file to the disk and
    // renames it over the target. Throws ClipEncodeError; the target is then untouched.
    void finish();

    int outputWidth() const;
    int outputHeight() const;
    // 1/90000: the time base of the clip's stream, in seconds a tick.
    static constexpr int ticksPerSecond = 90000;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kinetrace
