#pragma once

#include "cli/TrackOptions.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kinetrace {

// What the clips say, in the order they were given: the clip first in that order speaks at once,
// the others' lines wait until the clips before them are done, so that clips tracked side by side
// never mix their lines. On a terminal (and not with -q) a bar follows the clips in flight; it is
// never written to a pipe or a file.
class BatchOutput {
  public:
    BatchOutput(const std::vector<TrackJob>& jobs, bool quiet)
        : jobs_(jobs), waiting_(jobs.size()), lengths_(jobs.size(), 0), done_(jobs.size(), 0),
          finished_(jobs.size(), false), bar_(!quiet && ::isatty(STDERR_FILENO) == 1),
          started_(Clock::now()) {}

    void say(std::size_t clip, FILE* stream, const std::string& text) {
        std::lock_guard lock(mutex_);
        if (clip == next_) {
            clearBar();
            write(stream, text);
        } else {
            waiting_[clip].push_back({stream, text});
        }
    }

    void progress(std::size_t clip, int done, int length) {
        std::lock_guard lock(mutex_);
        lengths_[clip] = length;
        done_[clip] = done;
        maybeDrawBar();
    }

    void finish(std::size_t clip) {
        std::lock_guard lock(mutex_);
        finished_[clip] = true;
        while (next_ < finished_.size() && finished_[next_]) {
            ++next_;
            if (next_ < waiting_.size()) {
                clearBar();
                for (const auto& [stream, text] : std::exchange(waiting_[next_], {}))
                    write(stream, text);
            }
        }
        maybeDrawBar();
    }

    // Clears the bar before the program's last words.
    void close() {
        std::lock_guard lock(mutex_);
        clearBar();
    }

  private:
    using Clock = std::chrono::steady_clock;

    static void write(FILE* stream, const std::string& text) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
    }

    void clearBar() {
        if (barShown_) {
            std::fputs("\r\033[K", stderr);
            barShown_ = false;
        }
    }

    // Half a second into the batch, and then five times a second at most.
    void maybeDrawBar() {
        const Clock::time_point now = Clock::now();
        if (bar_ && now - started_ > std::chrono::milliseconds(500) && now >= nextBar_) {
            nextBar_ = now + std::chrono::milliseconds(200);
            drawBar();
        }
    }

    // "[#####-----]  48%  2 of 6 clips done: 'a.avi' 31%, 'b.avi' 64%": the batch, each clip done
    // counting one and each clip in flight its part; cut to the terminal's width so that it never
    // wraps (a wrapped line could not be written over).
    void drawBar() {
        double part = 0;
        std::string flight;
        std::size_t finished = 0;
        for (std::size_t clip = 0; clip < finished_.size(); ++clip) {
            if (finished_[clip]) {
                ++finished;
                part += 1;
            } else if (lengths_[clip] > 0) {
                part += double(done_[clip]) / lengths_[clip];
                flight += std::string(flight.empty() ? "" : ", ") + "'" +
                          std::filesystem::path(jobs_[clip].clip).filename().string() + "' " +
                          std::to_string(100LL * done_[clip] / lengths_[clip]) + "%";
            }
        }
        constexpr int kWidth = 24;
        const double fraction = part / double(finished_.size());
        const int filled = int(kWidth * fraction);
        std::string line =
            "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kWidth - filled), '-') +
            "] " + std::to_string(int(100 * fraction)) + "%  " + std::to_string(finished) + " of " +
            std::to_string(finished_.size()) + " clips done" + (flight.empty() ? "" : ": ") + flight;
        winsize size{};
        const std::size_t columns =
            ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
        if (line.size() > columns)
            line.resize(columns);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        barShown_ = true;
    }

    const std::vector<TrackJob>& jobs_;
    std::mutex mutex_;
    std::vector<std::vector<std::pair<FILE*, std::string>>> waiting_;
    std::vector<int> lengths_, done_;
    std::vector<bool> finished_;
    std::size_t next_ = 0;
    bool bar_;
    bool barShown_ = false;
    Clock::time_point started_;
    Clock::time_point nextBar_;
};

} // namespace kinetrace
