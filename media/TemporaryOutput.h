#pragma once

// The temporary file an encoder writes before it is renamed over its target, shared by the clip
// encoder and the picture encoder. Private to media/.

#include <cstdint>
#include <string>

namespace kinetrace {

// A new file beside `target` (in its folder, so that the rename stays on one file system), named
// ".kinetrace-KIND-PID-N.tmp". Removed when destroyed unless renamed over the target.
class TemporaryOutput {
  public:
    // `byteLimit`: the file takes at most this many bytes and then refuses to grow, as a full disk
    // does (ENOSPC); 0: no limit. Never throws: error() says whether the file could be made.
    TemporaryOutput(const std::string& target, const char* kind, std::int64_t byteLimit = 0);
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    ~TemporaryOutput();

    // The error number of making the file, 0 when it is open.
    int error() const { return openError_; }

    // Appends `size` bytes; returns 0 or the error number of the write that failed.
    int append(const std::uint8_t* data, std::size_t size);

    // FFmpeg's I/O callbacks over the file (opaque: the TemporaryOutput): the bytes written or
    // FFmpeg's error code, and the position (or the size, for AVSEEK_SIZE).
    static int write(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    // Flushes to the disk, closes and renames over `target`; returns the error number of the step
    // that failed, 0 when all went well.
    int finish(const std::string& target);

  private:
    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
    bool renamed_ = false;
    std::int64_t byteLimit_ = 0;
};

} // namespace kinetrace
