#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/FormulaColumns.h"
#include "export/Strobe.h"
#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "measure/ColourScan.h"
#include "measure/MeasuredObject.h"
#include "optics/Lens.h"
#include "optics/Plane.h"
#include "track/Tracker.h"

namespace kinetrace {

// A command line that cannot be run: the message says what is wrong in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// --object: a boxed object that is followed instead of the colour scan's rows, as typed
// [NAME=]X,Y@F[:WxH]: its centre (x, y) in frame pixels on frame `frame`, and its box.
struct ObjectStart {
    // Letters, digits, spaces, '-' and '_'; empty when none is given (the measured object's name is
    // then the default one of its place: A, B, ...).
    std::string name;
    double x = 0;
    double y = 0;
    int frame = 0;
    // The box's size in pixels; 0 x 0: track::defaultBox, chosen from the picture around the centre.
    int boxWidth = 0;
    int boxHeight = 0;
};

// One clip to track and the export file it writes.
struct TrackJob {
    std::string clip;
    std::string output;
    // --video: the clip range re-encoded with what was tracked drawn on it; empty: none.
    std::string video;
    // --strobe: the stroboscopic picture of the rows, a PNG or an SVG by its extension; empty: none.
    std::string strobe;
};

struct TrackOptions {
    ThresholdTexts thresholds{"100", "100", "100"};
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    // The rate the clips were recorded at (a slow-motion clip), or none: as each clip says.
    std::optional<double> recordedRate;
    bool quiet = false;
    // What each clip's file holds: the file "Save" writes (T, X, Y; tab-separated) or the table with
    // its units, velocities and accelerations as "Export..." writes it (CSV).
    enum class Format { tsv, csv };
    Format format = Format::tsv;
    // The Savitzky-Golay window of the CSV's velocities and accelerations, in frames; 0: central
    // differences.
    int smoothingWindowFrames = 0;
    // --summary: a CSV file with one line per clip (frames, lost and jump frames, the clock's
    // findings, the fit), written once every clip is done.
    std::string summary;
    // --whole-frame: the scan reads every pixel of each frame, as the window's "Whole frame" view
    // does, and the origin is in frame pixels; otherwise the panel's 340 x 280 from the top-left.
    bool wholeFrame = false;
    // --range (or the project's): the frames of each clip that are tracked, every step-th from the
    // first to the last; a clip it does not fit fails.
    ClipRange range;
    // --segments: each clip read in this many parts at once; 0 chooses (one a core, long clips).
    int segments = 0;
    // -j: how many clips are tracked at once; 0: one a core.
    int clipsAtOnce = 0;
    // --project: the axes and scale of the window's set-up (for the table with units); the
    // thresholds, origin, recorded rate, whole-frame choice and clip range go into the fields above.
    std::optional<Axes> axes;
    std::optional<Scale> scale;
    // --scale (over the project's) or --plane with --plane-size: positions in metres in the csv and
    // --fit; with the plane every pixel is mapped onto the plane of the motion instead of scaled.
    std::optional<Plane> plane;
    bool metresGiven = false; // --scale or --plane: --fit in metres too
    // --fit: the model fitted to one coordinate of each clip's points, over frames first .. last.
    struct Fit {
        std::string model; // "line", "parabola", "sine", "damped", ..., "projectile"
        char coordinate = 'y';
        std::string drag = "none"; // the projectile's: "none", "linear", "quadratic"
        int firstFrame = 0;
        std::optional<int> lastFrame;
    };
    std::optional<Fit> fit;
    // --angle-about: the pivot, in frame pixels, each object's angle is taken about (from the
    // downward vertical of the user's axes): angle columns in the CSV, and what a pendulum fit
    // fits. --length: the pendulum's length in metres, for g from a pendulum fit.
    std::optional<FramePoint> pivot;
    std::optional<double> pendulumLength;
    // --object (or a project's objects) and --method: the boxed objects followed forward and
    // backward from each one's frame over each clip (or its clip range), on the whole frame, in one
    // pass over the clip; none: the colour scan's rows.
    std::vector<ObjectStart> objects;
    track::Method method = track::Method::templateMatch;
    // The measured objects, named, coloured and with their masses (--mass, or the project's): one
    // a followed object, in their order; the colour scan's rows are one object, "A" unless a
    // project names it otherwise.
    std::vector<MeasuredObject> measured;
    // A project's derived objects (a centre of mass, a relative position), in the CSV after the
    // measured ones.
    std::vector<DerivedObject> derived;
    // --column NAME=FORMULA[:UNIT] and --constant NAME=VALUE: the csv's formula columns after its
    // own, each parsed (formulas, in the columns' order) over the row's quantities and the constants
    // when the command line is read.
    std::vector<FormulaColumn> columns;
    std::vector<analysis::NamedValue> constants;
    std::vector<analysis::Formula> formulas;
    // --video with --slow-down: each clip's frames written again with its trail, current points,
    // axes and time stamp drawn on them (job.video), every time multiplied by the slow-down.
    double videoSlowDown = 1;
    // --vectors: the quantities whose arrows are drawn at each object's point ('v' velocity, 'a'
    // acceleration), from the csv's velocities and accelerations, with one key each; none: no arrows.
    std::set<char> vectors;
    // --strobe with --every and --vectors: which rows of each object the picture shows, and with
    // which arrows (job.strobe).
    StrobeOptions strobe;
    std::vector<TrackJob> jobs;
    // --lens: the camera profile the clips were filmed with, read and checked when the command line
    // is read; each clip must be of the picture size it was made for. lensFile names it.
    std::optional<LensProfile> lens;
    std::string lensFile;
    // --calibrate-lens: the chessboard clip, its board and the profile file to write.
    struct LensCalibration {
        std::string clip;
        Chessboard board;
        int every = 1;
        std::string output;
    };
    std::optional<LensCalibration> lensCalibration;
};

// info: print each clip's information and the check of its clock, track nothing.
// calibrateLens: write the lens profile of --calibrate-lens, track nothing.
enum class TrackRequest { run, info, help, version, calibrateLens };

inline constexpr const char* trackUsage =
    "usage: kinetrace-track [-q] [--project FILE] [--rgb R,G,B] [--recorded-fps F] [--whole-frame]\n"
    "                       [--range A:B[:S]] --origin X,Y [-o FILE|DIR]\n"
    "                       [--object [NAME=]X,Y@F[:WxH]... [--method template|colour|threshold]]\n"
    "                       [--mass NAME=M...]\n"
    "                       [--scale X1,Y1,X2,Y2=L | --plane X1,Y1,...,X4,Y4 --plane-size W,H]\n"
    "                       [--lens PROFILE] [--angle-about X,Y]\n"
    "                       [--format tsv|csv [--smoothing W]\n"
    "                        [--column NAME=FORMULA[:UNIT]... [--constant NAME=VALUE...]]]\n"
    "                       [--video FILE|DIR [--slow-down F]]\n"
    "                       [--strobe FILE|DIR [--every N]] [--vectors v|a|v,a|none]\n"
    "                       [--fit line|parabola|sine|damped|pendulum|damped-pendulum|projectile\n"
    "                        [--of x|y] [--drag quadratic|linear] [--frames A:B] [--length L]] CLIP...\n"
    "       kinetrace-track --calibrate-lens CLIP --board WxH --square S [--every N] -o PROFILE\n"
    "       kinetrace-track --info CLIP...";

// Reads the arguments after the program name (with CLI11). --help and --version win over every
// other argument before a "--". Everything that can be known before a clip is opened is checked here, so that
// a long batch never stops on a mistake in its command line: throws UsageError.
TrackRequest parseTrackArguments(const std::vector<std::string>& args, TrackOptions& options);

// What --help prints: the usage lines, what the command does, the options by group, the exit status.
std::string trackHelp();

// The text of --column read, NAME=FORMULA[:UNIT] (the unit after the last ':'), and of --constant,
// NAME=VALUE: throw UsageError saying what is wrong with it. The names and the formula are checked
// against the row's quantities by formulaColumns (export/FormulaColumns).
FormulaColumn parseColumnText(const std::string& text);
analysis::NamedValue parseConstantText(const std::string& text);

// The text of --object read: throws UsageError saying what is wrong with it.
ObjectStart parseObjectText(const std::string& text);

// The export file of a clip when no -o is given, or when -o names a folder: the clip's name with
// its extension replaced by `extension` (".txt", ".csv"), in that folder (beside the clip by default).
std::string exportNameFor(const std::string& clip, const std::string& folder,
                          const std::string& extension = ".txt");

} // namespace kinetrace
