#pragma once

// The pieces the command's options are read with, shared by the files that read them by concern:
// the options as typed, and the helpers of each concern that parseTrackArguments calls.

#include "cli/ProjectSettings.h"
#include "cli/TrackOptions.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kinetrace::options {

// The command line as typed: every value a text, converted afterwards with the program's own
// conversions, so that a bad value reads exactly as it would in the window.
struct TypedArguments {
    std::optional<std::string> rgb, origin, project, summary, segments, clipsAtOnce, recordedRate, fit,
        coordinate, frames, format, smoothing, output, range, method, pivot, length, drag, video, slowDown;
    // --strobe with --vectors (and --every, shared with the lens's calibration).
    std::optional<std::string> strobe, vectors;
    // --scale, --plane and --plane-size: metres in the frame or on the plane of the motion.
    std::optional<std::string> scale, plane, planeSize;
    // The lens: --calibrate-lens CLIP with --board, --square and --every; --lens PROFILE.
    std::optional<std::string> calibrateLens, board, square, every, lens;
    std::vector<std::string> objects, masses, columns, constants;
    bool quiet = false, wholeFrame = false, info = false, version = false;
    std::vector<std::string> clips;
};

std::vector<std::string> splitCommas(const std::string& text);

// A decimal number typed for `option` ("12", "-3.5", "1e2"), finite; throws UsageError saying
// what it needs.
double decimalIn(const std::string& option, const std::string& text, const std::string& needs);

int countIn(const std::string& option, const std::string& text, int lowest, int highest,
            const std::string& says);

// Every option of the command, in the groups --help shows them in.
void declareOptions(CLI::App& app, TypedArguments& typed);

void planOutputs(TrackOptions& options, const std::string& output, bool outputGiven);

// --video and --strobe: the file with one clip (or CLIP.mp4, CLIP.png in an existing folder), that
// in the folder with several; none of them a clip, an export or another clip's video or picture.
void planFiles(TrackOptions& options, const std::string& option, const std::string& given,
               const std::string& extension, std::string TrackJob::*file, const std::string& what);

// --strobe with --every and --vectors read and checked; the picture's file is planned with the
// exports.
void strobeOptions(const TypedArguments& typed, TrackOptions& options);

// The objects of the run: those of --object, or else the project's that have a row to start
// from, or else the colour scan's one; each named (as given, or A, B, ... by its place), with its
// colour and its mass (--mass wins over the project's).
void measuredObjects(TrackOptions& options, const ProjectSettings* project,
                     const std::vector<std::string>& masses);

// A number of pixels or metres typed into an option, as a length is read in the window.
double numberIn(const std::string& option, const std::string& text, const char* unit);

// The quantities of --vectors: v, a, or both separated by a comma, each once.
// --vectors: v, a, v,a (or a,v), or none.
std::set<char> vectorsIn(const std::string& text);

std::vector<FramePoint> pixelsIn(const std::string& option, const std::string& text,
                                 const std::string& shape);

// --scale, --plane and --plane-size read and checked.
void readMetres(const TypedArguments& typed, TrackOptions& options);

// --calibrate-lens with its board: the chessboard clip alone, and the profile file to write.
TrackRequest lensCalibrationRequest(const TypedArguments& typed, TrackOptions& options);

// --column and --constant, each formula parsed over the quantities the csv's rows have; without
// them, a project's own formula columns in a csv.
void formulaColumnOptions(const TypedArguments& typed, TrackOptions& options, const ProjectSettings* project);

} // namespace kinetrace::options
