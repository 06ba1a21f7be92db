#include "export/TextExport.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kinetrace {

FileError::FileError(const std::string& fileName, int errorNumber)
    : std::runtime_error(fileName + ": " + std::strerror(errorNumber)), fileName_(fileName),
      errorNumber_(errorNumber) {}

namespace {

// Cells and the origin are 32-bit, yet their difference can need 33 bits (x = 2147483647 against
// x0 = -1). The values are worked out in 64 bits and written exactly: a file never holds a wrapped,
// wrong number. Marks on the panel stay far inside 32 bits, so real files are unaffected.
void appendLine(std::string& text, std::int64_t t, std::int64_t x, std::int64_t y) {
    text += std::to_string(t);
    text += '\t';
    text += std::to_string(x);
    text += '\t';
    text += std::to_string(y);
    text += "\r\n";
}

// Closes the descriptor on every path out of saveExport and removes the temporary file unless it
// has been renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& target) {
        static std::atomic<unsigned> serial{0};
        // Same folder as the target, so that the rename stays on one file system; a short name of
        // its own, so that a target name near the length limit still leaves room. O_EXCL with a name
        // unique to this process and call, retried on the rare leftover of an earlier run.
        const std::string folder = target.substr(0, target.rfind('/') + 1);
        for (;;) {
            path_ = folder + ".kinetrace-save-" + std::to_string(::getpid()) + "-" +
                    std::to_string(serial++) + ".tmp";
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                return;
            }
            if (errno != EEXIST) {
                throw FileError(target, errno);
            }
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
    }

    int fd() const { return fd_; }

    // Flushes to disk and closes; a delayed write error can surface at either step.
    void finish(const std::string& target) {
        if (::fsync(fd_) != 0) {
            throw FileError(target, errno);
        }
        const int fd = fd_;
        fd_ = -1; // never closed twice, even when close fails
        if (::close(fd) != 0) {
            throw FileError(target, errno);
        }
    }

    void renameOver(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            throw FileError(target, errno);
        }
        renamed_ = true;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

} // namespace

std::int64_t exportMilliseconds(double seconds) {
    // Half a millisecond rounds up. A clip's times come from integer time stamps times a time base,
    // so an exact half (frame 15 of 29.97 frames/s is at 500.5 ms) may arrive a hair below it; the
    // allowance, far below any real difference of times, keeps such a half a half.
    return static_cast<std::int64_t>(std::floor(seconds * 1000 + 0.5 + 1e-6));
}

std::string exportText(const MeasureTable& table, LostRows lost) {
    std::string text = "T\tX\tY\r\n";
    const std::vector<double> seconds = table.rowSeconds();
    for (int n = 1; n <= table.RowCount() - 2; ++n) {
        const std::optional<RowClock>& clock = table.rowClock(n);
        if (lost == LostRows::leftOut && clock && clock->quality.flag == PointFlag::lost)
            continue;
        const std::int64_t t = exportMilliseconds(seconds[n - 1] - seconds[0]);
        const std::int64_t x0 = table.ReadOrigin(0);
        const std::int64_t x = table.ReadValue(0, n) - x0;
        const std::int64_t y0 = table.ReadOrigin(1);
        const std::int64_t y = y0 - table.ReadValue(1, n);
        appendLine(text, t, x, y);
    }
    return text;
}

void writeText(int fd, std::string_view text, const std::string& fileName) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(fileName, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void saveExport(const MeasureTable& table, const std::string& path, LostRows lost) {
    saveTextAtomically(exportText(table, lost), path);
}

void saveTextAtomically(const std::string& text, const std::string& path) {
    TemporaryFile file(path);
    writeText(file.fd(), text, path);
    file.finish(path);
    file.renameOver(path);
}

} // namespace kinetrace
