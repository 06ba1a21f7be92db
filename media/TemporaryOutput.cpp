/*
 * Writes output under a temporary name and gives it the target's name only at the end. The
 * constructor creates the file, append or the two callbacks fill it through one descriptor and its
 * file position, and finish flushes, closes and renames. Until the rename succeeds, the destructor
 * removes the file, so an output given up halfway leaves no temporary behind.
 */
#include "media/TemporaryOutput.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace kinetrace {

TemporaryOutput::TemporaryOutput(const std::string& target, const char* kind, std::int64_t byteLimit)
    : byteLimit_(byteLimit) {
    static std::atomic<unsigned> serial{0};
    // Without a slash rfind gives npos, and npos + 1 is 0: the folder is then empty, meaning the
    // current one. "out/a.png" gives "out/".
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    for (;;) {
        path_ = folder + ".kinetrace-" + kind + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(serial++) + ".tmp";
        // O_EXCL refuses a name that exists, such as a leftover of an earlier process with the
        // same id; the loop then tries the next serial.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        if (errno != EEXIST) {
            openError_ = errno;
            renamed_ = true; // nothing to remove
            return;
        }
    }
}

TemporaryOutput::~TemporaryOutput() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!renamed_)
        ::unlink(path_.c_str());
}

int TemporaryOutput::append(const std::uint8_t* data, std::size_t size) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        return errno;
    // Measured from the current position, not the file's size, so rewriting a header after a seek
    // back is not counted twice. A refused block is not written even in part.
    if (byteLimit_ > 0 && at + off_t(size) > byteLimit_)
        return ENOSPC;
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = ::write(fd_, data + done, size - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += std::size_t(written);
    }
    return 0;
}

int TemporaryOutput::write(void* opaque, std::uint8_t* data, int size) {
    const int error = static_cast<TemporaryOutput*>(opaque)->append(data, std::size_t(size));
    return error ? AVERROR(error) : size;
}

std::int64_t TemporaryOutput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<TemporaryOutput*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(file->fd_, &status) == 0 ? std::int64_t(status.st_size) : AVERROR(errno);
    }
    // FFmpeg may add its force flag to whence, which lseek does not know.
    const off_t at = ::lseek(file->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

int TemporaryOutput::finish(const std::string& target) {
    if (::fsync(fd_) != 0)
        return errno;
    const int fd = fd_;
    fd_ = -1; // never closed twice, even when close fails
    if (::close(fd) != 0)
        return errno;
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return errno;
    renamed_ = true;
    return 0;
}

} // namespace kinetrace
