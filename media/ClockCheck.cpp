/*
 * Gathers what a clip says of itself and what its index shows, and puts doubts about its clock
 * into words. checkClock first copies the plain facts from the reader into a ClipInformation, then
 * passes it through three checks, which append sentences to its findings. The declared count is
 * checked against fields filled earlier, so the facts must come first. informationText works from
 * that structure alone and needs no reader.
 */
#include "media/ClockCheck.h"

#include "media/ClipReader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kinetrace {

namespace {

// Takes up to three numbers; a pattern that uses fewer ignores the rest. Text beyond 255
// characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string frames(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

constexpr const char* ownClock = "times are taken from the clip's own clock";

void checkRepeats(const ClipReader& reader, ClipInformation& info) {
    int repeats = 0;
    // Starts at 1, as frame 0 has none before it. A picture shown three times in a row counts as
    // two repeats.
    for (int n = 1; n < reader.length(); ++n) {
        repeats += reader.isRepeatSlot(n) ? 1 : 0;
    }
    if (repeats > 0) {
        info.findings.push_back(frames(repeats) + (repeats == 1 ? " repeats" : " repeat") +
                                " the one before; " + ownClock + ".");
    }
}

void checkSteps(const ClipReader& reader, ClipInformation& info) {
    std::vector<double> steps;
    for (int n = 1; n < reader.length(); ++n) {
        // steps[i] runs from frame i to frame i + 1. The last frame's own duration is not among
        // them, and a clip of one frame has no steps to judge.
        steps.push_back(reader.frameTime(n) - reader.frameTime(n - 1));
    }
    if (steps.empty()) {
        return;
    }
    // nth_element reorders its input, while the gap search below needs the steps in clip order to
    // name their frames.
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // The median stays at the usual step where a mean would follow the gaps: 40, 40, 40 and 200 ms
    // give 40, not 80. For an even count it is the upper of the two middle values.
    const double median = sorted[sorted.size() / 2];
    const double longest = *std::max_element(steps.begin(), steps.end());
    // The ratios below divide by the median and compare against multiples of it, so they mean
    // nothing when it is zero.
    if (!(median > 0)) {
        info.findings.push_back("Most frames share their time with the frame before; " +
                                std::string(ownClock) + ", which cannot tell them apart.");
        return;
    }
    // With a median of 0.040 s, a longest step of 0.100 s that passes the ratio reads as 100.0 ms,
    // 2.5 times the usual 40.0 ms.
    if (longest > variableRateRatio * median) {
        info.findings.push_back(format("The frame rate varies: the longest step between frames is %.1f ms, "
                                       "%.1f times the usual %.1f ms; ",
                                       longest * 1000, longest / median, median * 1000) +
                                ownClock + ".");
    }
    std::vector<std::string> gaps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Measured against the same median as above, so one long step can bring both findings. The
        // index i is the last frame before the gap.
        if (steps[i] >= gapRatio * median) {
            gaps.push_back(format("%.1f ms", steps[i] * 1000) + " after frame " + std::to_string(i));
        }
    }
    if (!gaps.empty()) {
        std::string list;
        constexpr std::size_t shown = 3;
        // Only the first gaps are spelled out, in clip order: of five, three are listed, followed
        // by "and 2 more".
        for (std::size_t i = 0; i < std::min(gaps.size(), shown); ++i) {
            list += (i > 0 ? ", " : "") + gaps[i];
        }
        if (gaps.size() > shown) {
            list += " and " + std::to_string(gaps.size() - shown) + " more";
        }
        info.findings.push_back(std::to_string(gaps.size()) + (gaps.size() == 1 ? " gap" : " gaps") +
                                " in the clock, where frames seem to be missing: " + list + ".");
    }
}

void checkDeclaredCount(ClipInformation& info) {
    // A declared count of 0 means that the header states none, so there is nothing to contradict.
    if (info.declaredFrames > 0 && info.declaredFrames != info.frames) {
        info.findings.push_back("The header declares " + frames(info.declaredFrames) + ", but " +
                                std::to_string(info.frames) + " were found; the frames found are used.");
    }
}

} // namespace

ClipInformation checkClock(const ClipReader& reader) {
    ClipInformation info;
    info.file = std::filesystem::path(reader.path()).filename().string();
    info.codec = reader.codecName();
    info.width = reader.width();
    info.height = reader.height();
    info.rotationDegrees = reader.rotation();
    info.frames = reader.length();
    info.keyframes = reader.keyframeCount();
    info.declaredFrames = reader.declaredFrameCount();
    info.nominalRate = reader.nominalFrameRate();
    info.meanRate = reader.meanFrameRate();
    checkRepeats(reader, info);
    checkSteps(reader, info);
    checkDeclaredCount(info);
    return info;
}

std::string informationText(const ClipInformation& info) {
    std::string text;
    text += "File: " + info.file + "\n";
    text += "Codec: " + info.codec + "\n";
    text += "Size: " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels\n";
    text += "Rotation: " + std::to_string(info.rotationDegrees) + "\u00b0\n";
    text += "Frames: " + std::to_string(info.frames) + "\n";
    text += "Keyframes: " + std::to_string(info.keyframes) + "\n";
    text += format("Nominal rate: %.2f frames/s\n", info.nominalRate);
    text += format("Mean rate: %.2f frames/s\n", info.meanRate);
    // Steps that differ by less than the ratios leave no finding and count as even here, as does a
    // clip of a single frame.
    if (info.findings.empty()) {
        text += "Clock: no finding; the clip's times are even.\n";
    }
    for (const std::string& finding : info.findings) {
        text += "Clock: " + finding + "\n";
    }
    return text;
}

} // namespace kinetrace
