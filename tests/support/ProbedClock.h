#pragma once

// A clip's clock as FFmpeg's own probe reads it, for checking the T column against an independent
// reading: `ffprobe -show_frames` times of the decoded pictures, as whole microseconds (the probe
// prints six decimals). Nothing here asks the program's reader.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace::testing {

// "2.056000" as 2056000; "N/A" and anything else that is no time throws.
inline std::int64_t probedMicroseconds(const std::string& text) {
    const std::size_t point = text.find('.');
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || point == std::string::npos ||
        text.size() < point + 7)
        throw std::runtime_error("the probe gave no time: '" + text + "'");
    return std::stoll(text.substr(0, point)) * 1000000 + std::stoll(text.substr(point + 1, 6));
}

inline std::vector<std::string> probeLines(const std::string& arguments, const std::string& clip) {
    const std::string command =
        "ffprobe -v error -select_streams v:0 " + arguments + " -of csv=p=0 '" + clip + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!text.empty()) // a picture's side data adds an empty line after it
            lines.push_back(text);
    }
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed");
    return lines;
}

// The stream's average frame rate as the probe states it: numerator and denominator.
struct ProbedRate {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

inline ProbedRate probedAverageRate(const std::string& clip) {
    const std::string rate = probeLines("-show_entries stream=avg_frame_rate", clip).at(0);
    const std::size_t slash = rate.find('/');
    return {std::stoll(rate.substr(0, slash)),
            slash == std::string::npos ? 1 : std::stoll(rate.substr(slash + 1))};
}

// The time of every frame of the clip's timeline in microseconds from the first, and one more: where
// the last frame ends. The probe lists pictures only. An AVI's clock is its chunks, one a frame at
// the stream's rate, and an empty (repeat) chunk is a frame that shows the picture before it: where
// two pictures of an AVI lie k chunks apart, the k - 1 frames between them are each one chunk later.
// The last frame ends one chunk after it in an AVI, and elsewhere after its packet's duration (or
// the step before it where the packet gives none).
inline std::vector<std::int64_t> probedFrameTimes(const std::string& clip) {
    std::vector<std::int64_t> pictures;
    for (const std::string& line : probeLines("-show_entries frame=best_effort_timestamp_time", clip))
        pictures.push_back(probedMicroseconds(line));
    const std::int64_t first = pictures.at(0);
    for (std::int64_t& t : pictures)
        t -= first;

    std::vector<std::int64_t> frames;
    const bool avi = clip.size() > 4 && clip.compare(clip.size() - 4, 4, ".avi") == 0;
    if (avi) {
        const ProbedRate rate = probedAverageRate(clip);
        const double chunk = 1e6 * double(rate.den) / double(rate.num);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (i > 0) {
                const auto apart = std::llround(double(pictures[i] - pictures[i - 1]) / chunk);
                for (long long k = 1; k < apart; ++k)
                    frames.push_back(pictures[i - 1] + std::llround(double(k) * chunk));
            }
            frames.push_back(pictures[i]);
        }
        frames.push_back(frames.back() + std::llround(chunk));
        return frames;
    }
    frames = pictures;
    std::int64_t duration = 0;
    std::int64_t lastPts = -1;
    for (const std::string& line : probeLines("-show_entries packet=pts_time,duration_time", clip)) {
        const std::size_t comma = line.find(',');
        const std::int64_t pts = probedMicroseconds(line.substr(0, comma)) - first;
        if (pts >= lastPts) {
            lastPts = pts;
            const std::string given = line.substr(comma + 1);
            duration = given == "N/A" ? 0 : probedMicroseconds(given);
        }
    }
    if (duration <= 0)
        duration = frames.size() > 1 ? frames[frames.size() - 1] - frames[frames.size() - 2] : 40000;
    frames.push_back(frames.back() + duration);
    return frames;
}

// A time in microseconds, scaled by num / den, as whole milliseconds: the nearest, half up.
inline std::int64_t roundedMilliseconds(std::int64_t microseconds, std::int64_t num = 1,
                                        std::int64_t den = 1) {
    const std::int64_t scaled = microseconds * num; // over den * 1000 for milliseconds
    const std::int64_t divisor = den * 1000;
    const std::int64_t shifted = scaled + divisor / 2;
    return shifted >= 0 ? shifted / divisor : -((-shifted + divisor - 1) / divisor); // rounded down
}

} // namespace kinetrace::testing
