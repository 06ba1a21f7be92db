// Metres and the lens: --scale, --plane with --plane-size, --vectors, --calibrate-lens and --lens.

#include "cli/OptionParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "analysis/Fits.h"
#include "cli/LensCalibration.h"
#include "cli/ProjectSettings.h"
#include "measure/IntText.h"
#include "measure/RecordedRate.h"

#include <CLI/CLI.hpp>

namespace kinetrace {

namespace fs = std::filesystem;
using namespace options;

namespace options {

// A number of pixels or metres typed into an option, as a length is read in the window.
double numberIn(const std::string& option, const std::string& text, const char* unit) {
    try {
        // The parser's own error is replaced by one that names the option and the unit expected.
        return parseLength(text);
    } catch (const CalibrationError&) {
        throw UsageError(option + ": '" + text + "' is not a number of " + unit);
    }
}

// The quantities of --vectors: v, a, or both separated by a comma, each once.
// --vectors: v, a, v,a (or a,v), or none.
std::set<char> vectorsIn(const std::string& text) {
    // insert() reports whether the letter was new, so "v,v" is refused while "a,v" and "v,a" give
    // the same set. "none" counts only as the whole text; inside a list it is refused like any
    // other word.
    std::set<char> quantities;
    if (text == "none")
        return quantities;
    for (const std::string& part : splitCommas(text))
        if ((part != "v" && part != "a") || !quantities.insert(part[0]).second)
            throw UsageError("--vectors needs v, a, v,a or none, not '" + text + "'");
    return quantities;
}

std::vector<FramePoint> pixelsIn(const std::string& option, const std::string& text,
                                 const std::string& shape) {
    // The shape is both the wording of the error and the count to match: "X1,Y1,X2,Y2" has four
    // parts, so four numbers must be typed and two points come back. Callers may therefore index
    // as many points as their shape names.
    const std::vector<std::string> parts = splitCommas(text);
    if (parts.size() != splitCommas(shape).size()) {
        throw UsageError(option + " needs " + shape + ", not '" + text + "'");
    }
    std::vector<FramePoint> points;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        points.push_back({numberIn(option, parts[i], "pixels"), numberIn(option, parts[i + 1], "pixels")});
    return points;
}

// --scale, --plane and --plane-size read and checked.
void readMetres(const TypedArguments& typed, TrackOptions& options) {
    if (typed.scale && typed.plane) {
        throw UsageError("--scale and --plane both give metres: give one of them");
    }
    // Unequal only when exactly one of the two was typed, so below this check a plane always has
    // its size.
    if (typed.plane.has_value() != typed.planeSize.has_value()) {
        throw UsageError(
            "--plane and --plane-size go together: the corners in pixels and the size in metres");
    }
    if (typed.scale) {
        // "10,20,110,20=0.5" gives the ends (10, 20) and (110, 20) and a length of 0.5 metres.
        const std::size_t equals = typed.scale->find('=');
        if (equals == std::string::npos) {
            throw UsageError(
                "--scale needs X1,Y1,X2,Y2=L, the two ends in pixels and the length in metres, not '" +
                *typed.scale + "'");
        }
        const std::vector<FramePoint> ends =
            pixelsIn("--scale", typed.scale->substr(0, equals), "X1,Y1,X2,Y2");
        const double length = numberIn("--scale", typed.scale->substr(equals + 1), "metres");
        try {
            // Ends or a length that makeScale refuses come back as a usage error quoting the whole
            // option.
            options.scale = makeScale(ends[0], ends[1], length);
        } catch (const CalibrationError& e) {
            throw UsageError("--scale " + *typed.scale + ": " + e.what());
        }
        // Set only once the scale has been made; when neither --scale nor --plane is typed, this
        // function leaves the flag as it was.
        options.metresGiven = true;
    }
    if (typed.plane) {
        // Eight numbers make four corners, handed to makePlane in the order they were typed.
        const std::vector<FramePoint> c = pixelsIn("--plane", *typed.plane, "X1,Y1,X2,Y2,X3,Y3,X4,Y4");
        const std::vector<std::string> size = splitCommas(*typed.planeSize);
        // The size is not read through pixelsIn, so its count is checked here before the two parts
        // are indexed.
        if (size.size() != 2) {
            throw UsageError("--plane-size needs W,H, the rectangle's width and height in metres, not '" +
                             *typed.planeSize + "'");
        }
        const double width = numberIn("--plane-size", size[0], "metres");
        const double height = numberIn("--plane-size", size[1], "metres");
        try {
            options.plane = makePlane({c[0], c[1], c[2], c[3]}, width, height);
        } catch (const PlaneError& e) {
            throw UsageError(std::string("--plane: ") + e.what());
        }
        options.metresGiven = true;
    }
}

// --calibrate-lens with its board: the chessboard clip alone, and the profile file to write.
TrackRequest lensCalibrationRequest(const TypedArguments& typed, TrackOptions& options) {
    if (!typed.calibrateLens)
        throw UsageError("--board and --square go with --calibrate-lens CLIP");
    if (typed.calibrateLens->empty())
        throw UsageError("--calibrate-lens needs the chessboard clip");
    if (!typed.board || !typed.square)
        throw UsageError(
            "--calibrate-lens needs --board CxR (the inner corners, 9x6) and --square M (metres)");
    if (!typed.output || typed.output->empty())
        throw UsageError("--calibrate-lens needs -o PROFILE, the lens profile file to write");
    // The chessboard clip is the value of --calibrate-lens itself, so a clip given in the ordinary
    // way has no use here.
    if (!typed.clips.empty())
        throw UsageError("--calibrate-lens reads only its chessboard clip, not '" + typed.clips.front() +
                         "'");
    // Filled in a local and copied to the options at the end, so a refused command line leaves
    // options.lensCalibration untouched.
    TrackOptions::LensCalibration calibration;
    calibration.clip = *typed.calibrateLens;
    calibration.board = parseBoardText(*typed.board, *typed.square);
    // Without --every the step keeps the default of the struct.
    if (typed.every)
        calibration.every = countIn("--every", *typed.every, 1, 1000, "a step of frames from 1 to 1000");
    calibration.output = *typed.output;
    // The output path is checked now because calibrateAndSaveLens writes only after the whole
    // calibration, when a bad path would cost the user that work.
    if (fs::is_directory(calibration.output))
        throw UsageError("-o '" + calibration.output +
                         "' is a folder: --calibrate-lens needs the profile's file name");
    // A bare file name has an empty parent path, meaning the current folder, and needs no check.
    const fs::path folder = fs::path(calibration.output).parent_path();
    if (!folder.empty() && !fs::is_directory(folder))
        throw UsageError("-o '" + calibration.output + "': there is no folder '" + folder.string() + "'");
    options.quiet = typed.quiet;
    options.lensCalibration = calibration;
    return TrackRequest::calibrateLens;
}

} // namespace options

} // namespace kinetrace
