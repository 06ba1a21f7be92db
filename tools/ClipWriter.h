#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kinetrace::tools {

// What the generators can write. Each entry is one codec in one container.
struct ClipFormat {
    std::string
        codec; // FFmpeg encoder name: mjpeg, mpeg4, libx264, libx265, ffv1, rawvideo, msmpeg4, cinepak
    int maxBFrames = 0;  // B-frames between references, where the codec has them
    int gopSize = 12;    // keyframe distance
    int rotation = 0;    // clockwise degrees a player turns the stored pictures (a display matrix)
    bool tenBit = false; // 10 bits a sample (yuv420p10), for HEVC
};

// A frame rate as a fraction: 25/1, 30000/1001.
struct Rate {
    int num = 25;
    int den = 1;
};

// Writes RGB pictures (red in the lowest byte) into a clip, deterministically: the same
// pictures give the same bytes on every run.
class ClipWriter {
  public:
    // `ticksPerSecond` 0: every slot is one frame of `rate`. Otherwise the slots passed to write()
    // are time stamps in ticks of 1 / ticksPerSecond (a clip with uneven times; not for AVI).
    ClipWriter(const std::string& path, const ClipFormat& format, int width, int height, Rate rate,
               int ticksPerSecond = 0);
    ~ClipWriter();
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;

    // Adds the picture for timeline slot `slot` (or time stamp, in ticks). Slots must rise; a
    // skipped slot becomes an empty repeat chunk in AVI (the previous picture shown again).
    void write(const std::vector<std::uint32_t>& rgb, std::int64_t slot);
    // Adds a 1-byte chunk flagged as a keyframe at slot `slot`, as some DivX and Xvid writers do for
    // a dropped frame: it decodes to no picture (AVI without B-frames only).
    void writePlaceholder(std::int64_t slot);
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kinetrace::tools
