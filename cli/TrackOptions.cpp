#include "cli/TrackOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>

#include "analysis/Fits.h"
#include "cli/LensCalibration.h"
#include "cli/ProjectSettings.h"
#include "measure/IntText.h"
#include "measure/RecordedRate.h"

namespace kinetrace {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// The values of one option, split at commas and converted with the program's one conversion, so
// that a bad value reads exactly as it would in the window.
std::vector<std::string> optionValues(const std::string& option, const std::string& text,
                                      const std::string& shape) {
    std::vector<std::string> parts = splitCommas(text);
    if (parts.size() != splitCommas(shape).size()) {
        throw UsageError(option + " needs " + shape + ", not '" + text + "'");
    }
    for (const std::string& part : parts) {
        try {
            StrToInt(part);
        } catch (const ConversionError& e) {
            throw UsageError(option + ": " + e.what());
        }
    }
    return parts;
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The same file, however it is spelled: two clips writing one export, or an export replacing its
// own clip, are caught before any work starts.
std::string fileKey(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

// The file of each clip that an option naming FILE|DIR gives (`option`: "-o", "--video"): with one
// clip the file, or the clip's name with `extension` in an existing folder; with several, that in
// the existing folder it must name.
std::vector<std::string> namedFiles(const std::vector<TrackJob>& jobs, const std::string& option,
                                    const std::string& given, const std::string& extension) {
    std::vector<std::string> files;
    if (isFolder(given)) {
        for (const TrackJob& job : jobs) {
            files.push_back(exportNameFor(job.clip, given, extension));
        }
        return files;
    }
    if (jobs.size() > 1) {
        throw UsageError(option + " '" + given + "' is not a folder: with several clips, " + option +
                         " names an existing folder");
    }
    const fs::path folder = fs::path(given).parent_path();
    if (given.ends_with('/') || (!folder.empty() && !isFolder(folder))) {
        throw UsageError(option + " '" + given + "': there is no folder '" +
                         (given.ends_with('/') ? given : folder.string()) + "'");
    }
    return {given};
}

void planOutputs(TrackOptions& options, const std::string& output, bool outputGiven) {
    auto& jobs = options.jobs;
    const std::string extension = options.format == TrackOptions::Format::csv ? ".csv" : ".txt";
    if (!outputGiven) {
        for (TrackJob& job : jobs) {
            job.output = exportNameFor(job.clip, fs::path(job.clip).parent_path().string(), extension);
        }
    } else {
        const std::vector<std::string> files = namedFiles(jobs, "-o", output, extension);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].output = files[i];
        }
    }

    std::map<std::string, const TrackJob*> writers;
    for (const TrackJob& job : jobs) {
        const std::string key = fileKey(job.output);
        if (key == fileKey(job.clip)) {
            throw UsageError("the export of '" + job.clip +
                             "' would replace the clip itself; name it with -o");
        }
        const auto [place, added] = writers.emplace(key, &job);
        if (!added) {
            throw UsageError("'" + place->second->clip + "' and '" + job.clip + "' would both write '" +
                             job.output + "'");
        }
    }
    for (const TrackJob& job : jobs) {
        if (writers.contains(fileKey(job.clip))) {
            throw UsageError("the export of '" + writers.at(fileKey(job.clip))->clip +
                             "' would replace the clip '" + job.clip + "'");
        }
    }
}

// --video and --strobe: the file with one clip (or CLIP.mp4, CLIP.png in an existing folder), that
// in the folder with several; none of them a clip, an export or another clip's video or picture.
void planFiles(TrackOptions& options, const std::string& option, const std::string& given,
               const std::string& extension, std::string TrackJob::*file, const std::string& what) {
    auto& jobs = options.jobs;
    const std::vector<std::string> files = namedFiles(jobs, option, given, extension);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].*file = files[i];
    }
    std::map<std::string, const TrackJob*> taken;
    for (const TrackJob& job : jobs) {
        for (const std::string* other : {&job.clip, &job.output, &job.video, &job.strobe})
            if (other != &(job.*file) && !other->empty())
                taken.emplace(fileKey(*other), &job);
    }
    for (const TrackJob& job : jobs) {
        const auto [place, added] = taken.emplace(fileKey(job.*file), &job);
        if (!added) {
            throw UsageError("the " + what + " of '" + job.clip + "' would replace '" + job.*file +
                             "'; name it with " + option);
        }
    }
}

// A picture's kind by its file's extension: ".png" or ".svg", in any case.
bool isPictureName(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".png" || extension == ".svg";
}

} // namespace

std::string exportNameFor(const std::string& clip, const std::string& folder, const std::string& extension) {
    const std::string name = fs::path(clip).stem().string() + extension;
    return folder.empty() ? name : (fs::path(folder) / name).string();
}

namespace {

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

// Option descriptions are wrapped to fit beside the option column of 80 characters.
constexpr std::size_t kHelpColumn = 20;

class TrackHelpFormat : public CLI::Formatter {
  public:
    TrackHelpFormat() {
        column_width(kHelpColumn);
        label("Positionals", "Clips");
    }
    // The usage lines first, then what the command does, then the options by group.
    std::string make_usage(const CLI::App* app, std::string) const override {
        return std::string(trackUsage) + "\n\n" + app->get_description() + "\n";
    }
    std::string make_description(const CLI::App*) const override { return {}; }
    // One blank line between groups (the groups are put together with one of their own).
    std::string make_group(std::string group, bool positional,
                           std::vector<const CLI::Option*> options) const override {
        return CLI::Formatter::make_group(std::move(group), positional, std::move(options)).substr(1);
    }
    std::string make_positionals(const CLI::App* app) const override {
        return "\n" + CLI::Formatter::make_positionals(app) + "\n";
    }
};

constexpr const char* kDescription =
    R"(Runs the colour tracker over every frame of each clip (or over the frames of
--range), as the automatic run does in Plots mode, and writes the export file
that "Save" writes.

Each frame is shown at its own size at the top-left of the 340 x 280 panel; a
pixel of the panel is selected when its red, green and blue are all strictly
greater than the thresholds (the panel outside a smaller frame is never
selected unless the red threshold is below -1, as in the window). Each frame
gives one row: the centre of the selected pixels, counted from 1 and rounded
down, or 0 / 0 when none is selected. T is the frame's time on the clip's own
clock, from its time stamps, in milliseconds from the first frame tracked.

With --object the rows are those of boxed objects instead (one --object an
object, all in one pass): each followed from its frame F forward to the clip's
end and backward to its start (or over the frames of --range), on the whole
frame, by matching its patch (or its colour, or the thresholds). Each row is the object's centre in frame pixels, to the nearest
pixel. A frame where it is lost has no row in the tsv, and in the csv a row
taken "lost" with no position; a match the tracker doubts is written in the tsv
and taken "doubtful" in the csv, kept out of x and y. The csv adds each row's
match score: the template's correlation (-1 to 1), or the pixels of the
object's colour found as a share of those in its box on frame F (1: as many).)";

constexpr const char* kFooter =
    R"(A clip whose clock the check doubts (repeated frames, a variable rate, gaps,
a header frame count that differs from the frames found) is tracked all the
same, after a warning for each finding.

A bad threshold, origin or recorded rate is refused before any clip is read:
the window would fail on it at the first frame (or, for green and blue, at the
first frame showing the object) and a batch would end with no usable file.

Clips are independent: to spread a batch over several machines, run one
kinetrace-track a clip (see the README: GNU parallel, a Slurm job array).

Exit status: 0 every clip written; 1 some clip failed (each named in one
line; the others are still written, a failed clip writes no file); 2 bad
arguments, or an --object that does not fit some clip (its frame past the
clip's end, its box outside the frame, larger or with too little inside (a
box reaching beyond the frame's edge is clipped to it, with a note), a box on
a patch with nothing to follow; that clip is named and writes no file, the
others are written).)";

// Every option of the command, in the groups --help shows them in.
void declareOptions(CLI::App& app, TypedArguments& typed) {
    app.description(kDescription);
    app.footer(kFooter);
    app.formatter(std::make_shared<TrackHelpFormat>());
    app.allow_extras(); // an unknown option is named in the command's own words
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();

    const auto option = [&](const char* names, std::optional<std::string>& into, const char* type,
                            const char* group, const char* description) {
        app.add_option(names, into, description)->type_name(type)->group(group);
    };
    const char* tracking = "What is tracked";
    option("--rgb", typed.rgb, "R,G,B", tracking,
           "thresholds for red, green and blue (default\n100,100,100); any 32-bit integers, as typed\n"
           "into the window");
    option("--origin", typed.origin, "X,Y", tracking,
           "the origin in panel pixels (frame pixels with\n--whole-frame or --object); required, because\n"
           "the export measures every point from it (X to\nthe right, Y upwards)");
    app.add_flag("--whole-frame", typed.wholeFrame,
                 "scan every pixel of each frame at full\nresolution, as the window's View > Whole frame\n"
                 "does, instead of the panel's 340 x 280 from the\ntop-left; positions are frame pixels")
        ->group(tracking);
    option("--recorded-fps", typed.recordedRate, "F", tracking,
           "the rate the clips were recorded at, in\nframes/s, for a slow-motion clip (recorded at\n"
           "240, stored at 30): every time is scaled by the\nclip's nominal rate / F. Above 0, at most\n"
           "100000; empty: as each clip says");
    option("--range", typed.range, "A:B[:S]", tracking,
           "the clip range: frames A to B (counted from 0,\nas the CSV's frame column; B empty: to the\n"
           "clip's end), every S-th (default 1); T counts\nfrom frame A. Only the frames from the keyframe\n"
           "before A to B are decoded; a clip that ends\nbefore B (or A) fails");
    app.add_option(
           "--object", typed.objects,
           "follow the boxed object instead of the colour\nscan: its centre X,Y in frame pixels (from the\n"
           "top-left pixel's centre, y down) on frame F and\nits box of W x H pixels (default: a size "
           "chosen\n"
           "from the picture around it), forward and\nbackward from F over the clip (or --range). The\n"
           "whole frame is searched, as with --whole-frame.\nNAME (letters, digits, spaces, - _) names it\n"
           "in the lines said and the csv (default A, B, ...\nin order); a frame where the object is lost\n"
           "has no row in the tsv and an empty one, taken\n\"lost\", in the csv. Give it once an object:\n"
           "all are followed in one pass over the clip, the\ncsv holds every one's rows (its object column\n"
           "first), the tsv the first one's")
        ->type_name("[NAME=]X,Y@F[:WxH]")
        ->group(tracking)
        ->expected(1)
        ->allow_extra_args(false) // one value each time: a clip is never taken for an object
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option(
           "--mass", typed.masses,
           "the mass of object NAME in kg (above 0), once\nan object; the csv then adds each object's\n"
           "mass, momentum px, py (kg px/s, kg m/s with a\nscale) and kinetic energy E with their\n"
           "uncertainties")
        ->type_name("NAME=M")
        ->group(tracking)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    option("--method", typed.method, "M", tracking,
           "how --object follows the object: template\n(default: the box's patch matched frame to\n"
           "frame), colour (the pixels near its colour) or\nthreshold (the colour scan with --rgb)");
    option("--project", typed.project, "FILE", tracking,
           "take the thresholds, the origin, the recorded\nrate, the whole-frame choice, the clip range and\n"
           "the objects (their names, masses and derived\nobjects; each followed from its first marked\n"
           "row, unless --object is given) from a project\nfile the window saved (File > Save project...),\n"
           "so that the batch runs as the window was set\nup; an option given beside it wins (its pivot\n"
           "pixel of the angles is --angle-about's)");

    const char* metres = "Metres";
    option("--scale", typed.scale, "X1,Y1,X2,Y2=L", metres,
           "the two ends of an object of known length L\n(metres) in frame pixels: the csv and --fit in\n"
           "metres (over a project's scale); holds only for\na camera straight in front of the motion");
    option("--plane", typed.plane, "X1,Y1,...,X4,Y4", metres,
           "the corners of a rectangle lying in the plane\nof the motion, in frame pixels: top-left,\n"
           "top-right, bottom-right, bottom-left; with\n--plane-size every point is mapped onto the\n"
           "plane (x along the bottom edge, y up the left\none), the csv and --fit in metres, however\n"
           "the camera looks at the plane");
    option("--plane-size", typed.planeSize, "W,H", metres, "the rectangle's width and height in metres");

    const char* output = "What is written";
    option("-o,--output", typed.output, "FILE|DIR", output,
           "with one clip: the export file, or an existing\nfolder to write CLIP.txt into; with several\n"
           "clips: an existing folder. Without -o each\nclip's export is written beside it, named after\n"
           "the clip with its extension replaced by .txt\n(run.avi -> run.txt; .csv with --format csv)");
    option("--format", typed.format, "tsv|csv", output,
           "tsv (default): the file \"Save\" writes, T X Y\ntab-separated; csv: the table \"Export...\"\n"
           "writes, RFC 4180 with units: frame, t (s),\nx (px), y (px) from the origin (y upwards),\n"
           "X (px), Y (px), how each point was taken, and\nthe velocities and accelerations vx, vy, ax, ay\n"
           "with their uncertainties u() in px/s and\npx/s^2 (central differences on the clip's own\n"
           "time axis); with --project, on the project's\naxes and in metres with its scale; a value that\n"
           "cannot be taken is an empty field");
    option("--smoothing", typed.smoothing, "W", output,
           "with --format csv: the velocities and\naccelerations by Savitzky-Golay over W frames\n"
           "(odd, 5 or more; 0: none)");
    app.add_option(
           "--column", typed.columns,
           "with --format csv: a column of the formula's\nvalue on each row, after the csv's own, headed\n"
           "\"NAME (UNIT)\" and its uncertainty \"u(NAME)\n(UNIT)\". The formula takes the row's t, x, y, "
           "vx,\n"
           "vy, ax, ay (the csv's units), m (with --mass),\ntheta, omega, alpha (with --angle-about) and\n"
           "the constants: 0.5*m*(vx^2+vy^2)+m*g*y:J.\nOperators + - * / ^, sqrt, sin, exp, ln ...;\n"
           "the unit after the last ':'. u() is propagated\nfrom the quantities' own, taken as\n"
           "independent; a row missing a quantity or\nwithout a finite value is empty. Once a column")
        ->type_name("NAME=FORMULA[:UNIT]")
        ->group(output)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--constant", typed.constants,
                   "a named number the formulas of --column may\nuse, such as g=9.81; once a constant")
        ->type_name("NAME=VALUE")
        ->group(output)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    option(
        "--video", typed.video, "FILE|DIR", output,
        "also write the frames tracked (the clip range)\nagain as an MP4 clip (H.264) with each object's\n"
        "trail, its current point, the axes and the time\nstamp drawn on them, each frame at its own time\n"
        "from the first (with --fit projectile each\nobject's fitted model too, dashed, with a ring\n"
        "where it puts the object); with several clips an\nexisting folder, each clip's named after it "
        "(.mp4)");
    option("--slow-down", typed.slowDown, "F", output,
           "with --video: every time multiplied by F (above\n0; 4: four times slower)");
    option("--strobe", typed.strobe, "FILE|DIR", output,
           "also write the stroboscopic picture of the rows,\nas File > Export picture... makes it: each\n"
           "object at every N-th of its rows, cut out of its\nown frame, over the median of the frames (the\n"
           "moving objects left out), ringed in its colour\nwith its arrows, their key, the scale bar, the\n"
           "axes, the clip's name and the time step. FILE\nis a .png picture or a .svg drawing (the\n"
           "marks, arrows and text as shapes over the\npicture); with several clips an existing folder,\n"
           "each clip's picture named after it (.png)");
    option("--every", typed.every, "N", output,
           "with --strobe: every N-th row of each object\n(default 5); with --calibrate-lens: search every\n"
           "N-th frame of the chessboard clip for the board\n(default 1: every frame)");
    option(
        "--vectors", typed.vectors, "v|a|v,a|none", output,
        "with --strobe: the arrows at each row shown, its\nvelocity (v, the default), its acceleration (a,\n"
        "dashed), both, or none; with --video likewise at\neach object's point on each frame (default "
        "none),\n"
        "one key a quantity (\"2 m/s\"), the longest arrow\n80 px");
    option("--summary", typed.summary, "FILE", output,
           "after the last clip, write FILE (CSV, one line\na clip): its status, frames, lost and jump\n"
           "frames, the clock's findings and, with --fit,\nthe fit's parameters +- sigma and reduced\n"
           "chi-squared");

    const char* fits = "Fits";
    option("--fit", typed.fit, "MODEL", fits,
           "after writing each clip's export, fit line,\nparabola, sine or damped (a damped sine) to one\n"
           "coordinate of its points against t by least\nsquares (the analysis of the window), and print\n"
           "the parameters +- sigma, what they mean (g of a\nparabola in y, period and amplitude of a sine)\n"
           "and the reduced chi-squared. Points are the\nmean of the selected pixels, in pixels from the\n"
           "origin, y upwards; a frame with nothing\nselected has none. pendulum and damped-pendulum\n"
           "(with --angle-about) fit the exact swing to the\nangle about the pivot; projectile fits x and y\n"
           "together: launch speed, angle and g");
    option("--of", typed.coordinate, "x|y", fits, "the coordinate --fit fits (default y)");
    option("--drag", typed.drag, "quadratic|linear", fits,
           "with --fit projectile: the air's drag, -k |v| v\n(k in 1/m) or -k v (k in 1/s), k fitted too");
    option("--frames", typed.frames, "A:B", fits, "the frames --fit fits, A to B (B empty: to the end)");
    option("--angle-about", typed.pivot, "X,Y", fits,
           "the pivot in frame pixels: with --format csv,\neach object's angle about it from the downward\n"
           "vertical (theta in rad and deg, unwrapped) with\nits angular velocity and acceleration and\n"
           "their u(); with --fit pendulum (the exact\nswing at any amplitude) or damped-pendulum, the\n"
           "angle's period, amplitude and phase +- sigma");
    option("--length", typed.length, "L", fits,
           "with --fit pendulum: the pendulum's length in\nmetres (pivot to the bob's centre): g +- sigma,\n"
           "and the small-angle formula's g beside it");

    const char* running = "How it runs";
    option("-j,--jobs", typed.clipsAtOnce, "N", running,
           "track N clips at once (default: one a core); the\ncores are shared with the segments of each\n"
           "clip, and the lines of each clip are printed\nwhole, in the order the clips were given");
    option("--segments", typed.segments, "N", running,
           "read each clip in N parts at once, each from the\nkeyframe before it on a decoder of its own\n"
           "(the rows are the same); default 0: one part a\ncore for clips with enough to decode (300\n"
           "frames of 340 x 280, fewer of larger pictures)");
    app.add_flag("-q,--quiet", typed.quiet,
                 "no progress, no summary and no warning about a\nclip's clock on standard error")
        ->group(running);

    const char* lens = "The lens";
    option("--calibrate-lens", typed.calibrateLens, "CLIP", lens,
           "calibrate the camera's lens from CLIP, a\nchessboard filmed moving and tilted over the\n"
           "whole picture, and write its profile (JSON) to\n-o; prints the reprojection error in px.\n"
           "Tracks nothing");
    option("--board", typed.board, "CxR", lens,
           "the chessboard's inner corners across and down\n(9x6 for a board of 10 x 7 squares)");
    option("--square", typed.square, "M", lens, "the side of one square of the board, in metres");
    option("--lens", typed.lens, "PROFILE", lens,
           "the lens profile the clips were filmed with\n(from --calibrate-lens); each clip must be of\n"
           "the picture size it was made for");

    app.add_flag(
           "--info", typed.info,
           "print each clip's codec, size, frames, rates\nand the check of its clock, and track nothing")
        ->group("Other");
    app.set_help_flag("-h,--help", "this text")->group("Other");
    app.add_flag("--version", typed.version, "the version")->group("Other");
    app.add_option("CLIP", typed.clips, "the clips to track")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("");
}

// The options of the command that take a value, and the flags that take none.
bool takesValue(const CLI::App& app, const std::string& name) {
    const CLI::Option* option = app.get_option_no_throw(name);
    return option && option->get_expected_max() > 0 && !option->get_positional();
}

// A value missing, or given to a flag: said in the command's own words, naming the option as typed.
std::optional<std::string> misplacedValue(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        if (!app.get_option_no_throw(name) || name == "CLIP") {
            continue;
        }
        if (!takesValue(app, name)) {
            if (equals != std::string::npos)
                return name + " takes no value";
        } else if (equals == std::string::npos &&
                   (i + 1 >= args.size() ||
                    app.get_option_no_throw(args[i + 1].substr(0, args[i + 1].find('='))))) {
            return name + " needs a value";
        } else if (equals == std::string::npos) {
            ++i; // its value
        }
    }
    return std::nullopt;
}

// A decimal number typed for `option` ("12", "-3.5", "1e2"), finite; throws UsageError saying
// what it needs.
double decimalIn(const std::string& option, const std::string& text, const std::string& needs) {
    std::size_t used = 0;
    double value = NAN;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || !std::isfinite(value) ||
        std::isspace((unsigned char)text[0])) {
        throw UsageError(option + " needs " + needs + ", not '" + text + "'");
    }
    return value;
}

int countIn(const std::string& option, const std::string& text, int lowest, int highest,
            const std::string& says) {
    int count = lowest - 1;
    try {
        count = StrToInt(text);
    } catch (const ConversionError&) {
    }
    if (count < lowest || count > highest) {
        throw UsageError(option + " needs " + says + ", not '" + text + "'");
    }
    return count;
}

} // namespace

namespace {

// A coordinate of --object: a decimal number of frame pixels, 0 or more ("12", "40.5").
std::optional<double> pixelsIn(const std::string& text) {
    const bool digitsOnly = !text.empty() && text.front() != '.' && text.back() != '.' &&
                            std::count(text.begin(), text.end(), '.') <= 1 &&
                            std::all_of(text.begin(), text.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
                            });
    if (!digitsOnly || text.size() > 12)
        return std::nullopt;
    return std::stod(text);
}

// A whole number of --object, 0 or more, within 32 bits.
std::optional<int> wholeIn(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    try {
        return StrToInt(text);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

bool nameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_';
}

} // namespace

ObjectStart parseObjectText(const std::string& text) {
    const auto refused = [&](const std::string& what) {
        return UsageError("--object: expected X,Y@F[:WxH], got '" + text + "': " + what);
    };
    ObjectStart object;
    std::string rest = text;
    if (const std::size_t equals = rest.find('='); equals != std::string::npos) {
        object.name = rest.substr(0, equals);
        rest = rest.substr(equals + 1);
        if (object.name.empty())
            throw refused("the name before '=' is empty");
        if (!std::all_of(object.name.begin(), object.name.end(), nameCharacter))
            throw refused("a name holds letters, digits, spaces, '-' and '_' only");
    }
    const std::size_t at = rest.find('@');
    if (at == std::string::npos)
        throw refused("no '@' and frame number");
    const std::string point = rest.substr(0, at);
    std::string frame = rest.substr(at + 1), box;
    if (const std::size_t colon = frame.find(':'); colon != std::string::npos) {
        box = frame.substr(colon + 1);
        frame = frame.substr(0, colon);
        if (box.empty())
            throw refused("no box size W x H after ':'");
    }
    const std::size_t comma = point.find(',');
    if (comma == std::string::npos)
        throw refused("no ',' between X and Y");
    const std::optional<double> x = pixelsIn(point.substr(0, comma));
    const std::optional<double> y = pixelsIn(point.substr(comma + 1));
    if (!x || !y)
        throw refused("X and Y are frame pixels, numbers from 0 (\"12\" or \"40.5\")");
    object.x = *x;
    object.y = *y;
    const std::optional<int> f = wholeIn(frame);
    if (!f)
        throw refused("F is a frame number, counted from 0");
    object.frame = *f;
    if (!box.empty()) {
        const std::size_t times = box.find('x');
        const std::optional<int> w =
            times == std::string::npos ? std::nullopt : wholeIn(box.substr(0, times));
        const std::optional<int> h =
            times == std::string::npos ? std::nullopt : wholeIn(box.substr(times + 1));
        if (!w || !h)
            throw refused("the box is W x H, whole numbers of pixels (\"40x30\")");
        if (*w == 0 || *h == 0)
            throw refused("the box of " + std::to_string(*w) + " x " + std::to_string(*h) +
                          " pixels holds no pixel");
        object.boxWidth = *w;
        object.boxHeight = *h;
    }
    return object;
}

namespace {

// The objects of the run: those of --object, or else the project's that have a row to start
// from, or else the colour scan's one; each named (as given, or A, B, ... by its place), with its
// colour and its mass (--mass wins over the project's).
void measuredObjects(TrackOptions& options, const ProjectSettings* project,
                     const std::vector<std::string>& masses) {
    std::vector<MeasuredObject>& measured = options.measured;
    if (!options.objects.empty()) {
        for (std::size_t i = 0; i < options.objects.size(); ++i) {
            MeasuredObject object;
            const std::string& given = options.objects[i].name;
            object.name = given.empty() ? defaultObjectName(int(i)) : given;
            object.colour = defaultObjectColour(int(i));
            // The project's object of that name lends its colour and mass.
            if (project)
                for (const ProjectObject& p : project->objects)
                    if (p.object.name == object.name)
                        object = p.object;
            try {
                checkObjectName(measured, object.name);
            } catch (const ObjectError& e) {
                throw UsageError(std::string("--object: ") + e.what());
            }
            measured.push_back(object);
        }
    } else if (project && !project->objects.empty()) {
        const bool anyStart = std::any_of(project->objects.begin(), project->objects.end(),
                                          [](const ProjectObject& p) { return p.start.has_value(); });
        for (const ProjectObject& p : project->objects) {
            if (anyStart && !p.start)
                continue; // an object with no marked row is not followed
            measured.push_back(p.object);
            if (p.start)
                options.objects.push_back(*p.start);
        }
    } else {
        measured.push_back(MeasuredObject{defaultObjectName(0), defaultObjectColour(0), std::nullopt});
    }
    std::vector<std::string> massGiven;
    for (const std::string& text : masses) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--mass needs NAME=M, the object's name and its mass in kg, not '" + text + "'");
        const std::string name = text.substr(0, equals);
        const auto object = std::find_if(measured.begin(), measured.end(),
                                         [&](const MeasuredObject& m) { return m.name == name; });
        if (object == measured.end()) {
            std::string names;
            for (const MeasuredObject& m : measured)
                names += (names.empty() ? "" : ", ") + m.name;
            throw UsageError("--mass " + text + ": there is no object '" + name + "' (the objects: " + names +
                             ")");
        }
        if (std::find(massGiven.begin(), massGiven.end(), name) != massGiven.end())
            throw UsageError("--mass " + text + ": the mass of '" + name + "' is given twice");
        massGiven.push_back(name);
        try {
            object->mass = parseMass(name, text.substr(equals + 1), "", "kg");
        } catch (const ObjectError& e) {
            throw UsageError("--mass " + text + ": " + e.what());
        }
    }
    // The csv's derived objects take objects of the run, each with a mass for a centre of mass.
    if (options.format != TrackOptions::Format::csv)
        return;
    for (const DerivedObject& derived : options.derived)
        for (const std::string& name : derived.of) {
            const auto object = std::find_if(measured.begin(), measured.end(),
                                             [&](const MeasuredObject& m) { return m.name == name; });
            if (object == measured.end())
                throw UsageError("the project's derived object '" + derived.name + "' takes '" + name +
                                 "', which is not followed (it has no marked row)");
            if (derived.kind == DerivedObject::Kind::centreOfMass && !object->mass)
                throw UsageError("the project's centre of mass '" + derived.name + "' takes '" + name +
                                 "', which has no mass: give it with --mass " + name + "=M");
        }
}

// A number of pixels or metres typed into an option, as a length is read in the window.
double numberIn(const std::string& option, const std::string& text, const char* unit) {
    try {
        return parseLength(text);
    } catch (const CalibrationError&) {
        throw UsageError(option + ": '" + text + "' is not a number of " + unit);
    }
}

// The quantities of --vectors: v, a, or both separated by a comma, each once.
// --vectors: v, a, v,a (or a,v), or none.
std::set<char> vectorsIn(const std::string& text) {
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
    if (typed.plane.has_value() != typed.planeSize.has_value()) {
        throw UsageError(
            "--plane and --plane-size go together: the corners in pixels and the size in metres");
    }
    if (typed.scale) {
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
            options.scale = makeScale(ends[0], ends[1], length);
        } catch (const CalibrationError& e) {
            throw UsageError("--scale " + *typed.scale + ": " + e.what());
        }
        options.metresGiven = true;
    }
    if (typed.plane) {
        const std::vector<FramePoint> c = pixelsIn("--plane", *typed.plane, "X1,Y1,X2,Y2,X3,Y3,X4,Y4");
        const std::vector<std::string> size = splitCommas(*typed.planeSize);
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

} // namespace

std::string trackHelp() {
    CLI::App app;
    TypedArguments typed;
    declareOptions(app, typed);
    return app.help("kinetrace-track");
}

namespace {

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
    if (!typed.clips.empty())
        throw UsageError("--calibrate-lens reads only its chessboard clip, not '" + typed.clips.front() +
                         "'");
    TrackOptions::LensCalibration calibration;
    calibration.clip = *typed.calibrateLens;
    calibration.board = parseBoardText(*typed.board, *typed.square);
    if (typed.every)
        calibration.every = countIn("--every", *typed.every, 1, 1000, "a step of frames from 1 to 1000");
    calibration.output = *typed.output;
    if (fs::is_directory(calibration.output))
        throw UsageError("-o '" + calibration.output +
                         "' is a folder: --calibrate-lens needs the profile's file name");
    const fs::path folder = fs::path(calibration.output).parent_path();
    if (!folder.empty() && !fs::is_directory(folder))
        throw UsageError("-o '" + calibration.output + "': there is no folder '" + folder.string() + "'");
    options.quiet = typed.quiet;
    options.lensCalibration = calibration;
    return TrackRequest::calibrateLens;
}

// --column and --constant, each formula parsed over the quantities the csv's rows have; without
// them, a project's own formula columns in a csv.
void formulaColumnOptions(const TypedArguments& typed, TrackOptions& options,
                          const ProjectSettings* project) {
    std::string source = "--column: ";
    if (typed.columns.empty()) {
        if (!typed.constants.empty())
            throw UsageError("--constant goes with --column");
        if (!project || project->columns.empty() || options.format != TrackOptions::Format::csv)
            return;
        options.columns = project->columns;
        options.constants = project->constants;
        source = "--project: ";
    } else {
        if (options.format != TrackOptions::Format::csv)
            throw UsageError("--column goes with --format csv");
        for (const std::string& text : typed.constants)
            options.constants.push_back(parseConstantText(text));
        for (const std::string& text : typed.columns)
            options.columns.push_back(parseColumnText(text));
    }
    const bool withMass = std::any_of(options.measured.begin(), options.measured.end(),
                                      [](const MeasuredObject& m) { return m.mass.has_value(); });
    try {
        options.formulas = formulaColumns(options.columns, rowQuantities(withMass, options.pivot.has_value()),
                                          options.constants);
    } catch (const analysis::AnalysisError& e) {
        const std::string what = e.what();
        std::string message =
            (source == "--column: " && what.rfind("the constant", 0) == 0 ? "--constant: " : source) + what;
        if (!withMass && message.find("uses 'm'") != std::string::npos)
            message += " (m comes with --mass)";
        if (!options.pivot && (message.find("uses 'theta'") != std::string::npos ||
                               message.find("uses 'omega'") != std::string::npos ||
                               message.find("uses 'alpha'") != std::string::npos))
            message += " (the angles come with --angle-about)";
        throw UsageError(message);
    }
}

// --strobe with --every and --vectors read and checked; the picture's file is planned with the
// exports.
void strobeOptions(const TypedArguments& typed, TrackOptions& options) {
    if (!typed.strobe)
        return;
    const std::string& strobe = *typed.strobe;
    if (strobe.empty())
        throw UsageError("--strobe needs a file or folder name");
    if (!isFolder(strobe) && !isPictureName(strobe))
        throw UsageError("--strobe '" + strobe + "': the picture is a .png or .svg file, or a folder");
    if (typed.every)
        options.strobe.every =
            countIn("--every", *typed.every, 1, 100000, "a whole number of rows from 1 to 100000");
    if (typed.vectors) {
        const std::set<char> vectors = vectorsIn(*typed.vectors);
        options.strobe.velocity = vectors.contains('v');
        options.strobe.acceleration = vectors.contains('a');
    }
}

} // namespace

FormulaColumn parseColumnText(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--column needs NAME=FORMULA[:UNIT], such as E=0.5*m*(vx^2+vy^2)+m*g*y:J, not '" +
                         text + "'");
    FormulaColumn column{text.substr(0, equals), text.substr(equals + 1), ""};
    const std::size_t colon = column.formula.rfind(':');
    if (colon != std::string::npos) {
        column.unit = column.formula.substr(colon + 1);
        column.formula.erase(colon);
    }
    if (column.formula.find_first_not_of(' ') == std::string::npos)
        throw UsageError("--column " + text + ": the column '" + column.name + "' has no formula");
    return column;
}

analysis::NamedValue parseConstantText(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--constant needs NAME=VALUE, such as g=9.81, not '" + text + "'");
    const std::string name = text.substr(0, equals);
    return {name, decimalIn("--constant " + name, text.substr(equals + 1), "a number")};
}

TrackRequest parseTrackArguments(const std::vector<std::string>& args, TrackOptions& options) {
    // --help and --version win over every other argument (before a "--").
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            return TrackRequest::help;
        }
        if (arg == "--version") {
            return TrackRequest::version;
        }
    }
    CLI::App app;
    TypedArguments typed;
    declareOptions(app, typed);
    // Everything after a "--" is a clip, whatever its name.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const std::vector<std::string> beforeEnd(args.begin(), optionsEnd);
    try {
        app.parse(std::vector<std::string>(beforeEnd.rbegin(), beforeEnd.rend()));
    } catch (const CLI::ParseError& e) {
        throw UsageError(misplacedValue(app, beforeEnd).value_or(e.what()));
    }
    if (!app.remaining().empty()) {
        throw UsageError("unknown option '" + app.remaining().front() + "'");
    }
    if (optionsEnd != args.end()) {
        typed.clips.insert(typed.clips.end(), optionsEnd + 1, args.end());
    }

    if (typed.every && !typed.strobe && !typed.calibrateLens)
        throw UsageError("--every goes with --strobe (or --calibrate-lens)");
    if (typed.calibrateLens || typed.board || typed.square)
        return lensCalibrationRequest(typed, options);
    if (typed.lens) {
        options.lensFile = *typed.lens;
        try {
            options.lens = readLensProfile(options.lensFile);
        } catch (const LensError& e) {
            throw UsageError(std::string("--lens: ") + e.what());
        }
    }
    options.quiet = typed.quiet;
    options.wholeFrame = typed.wholeFrame;
    for (const std::string& clip : typed.clips) {
        options.jobs.push_back({clip, "", "", ""});
    }
    const bool originGiven = typed.origin.has_value();
    if (typed.rgb) {
        const std::vector<std::string> rgb = optionValues("--rgb", *typed.rgb, "R,G,B");
        options.thresholds = {rgb[0], rgb[1], rgb[2]};
    }
    if (typed.origin) {
        const std::vector<std::string> xy = optionValues("--origin", *typed.origin, "X,Y");
        options.originX = StrToInt(xy[0]);
        options.originY = StrToInt(xy[1]);
    }
    if (typed.recordedRate) {
        try {
            options.recordedRate = parseRecordedRate(*typed.recordedRate);
        } catch (const RateError& e) {
            throw UsageError(std::string("--recorded-fps: ") + e.what());
        }
    }
    if (typed.summary) {
        options.summary = *typed.summary;
        if (options.summary.empty()) {
            throw UsageError("--summary needs a file name");
        }
    }
    if (typed.segments) {
        options.segments = countIn("--segments", *typed.segments, 0, 64, "a count from 0 (choose) to 64");
    }
    if (typed.clipsAtOnce) {
        options.clipsAtOnce = countIn("-j", *typed.clipsAtOnce, 1, 64, "a number of clips from 1 to 64");
    }
    TrackOptions::Fit fit;
    if (typed.fit) {
        if (!analysis::fitModelFromName(*typed.fit) && *typed.fit != "projectile") {
            throw UsageError(
                "--fit needs line, parabola, sine, damped, pendulum, damped-pendulum or projectile, not '" +
                *typed.fit + "'");
        }
        fit.model = *typed.fit;
    }
    if (typed.drag) {
        if (fit.model != "projectile") {
            throw UsageError("--drag goes with --fit projectile");
        }
        if (*typed.drag != "quadratic" && *typed.drag != "linear") {
            throw UsageError("--drag needs quadratic or linear, not '" + *typed.drag + "'");
        }
        fit.drag = *typed.drag;
    }
    if (typed.coordinate) {
        if (*typed.coordinate != "x" && *typed.coordinate != "y") {
            throw UsageError("--of needs x or y, not '" + *typed.coordinate + "'");
        }
        fit.coordinate = (*typed.coordinate)[0];
    }
    if (typed.frames) {
        const std::string& range = *typed.frames;
        const std::size_t colon = range.find(':');
        if (colon == std::string::npos) {
            throw UsageError("--frames needs A:B, the first and the last frame, not '" + range + "'");
        }
        try {
            fit.firstFrame = StrToInt(range.substr(0, colon));
            if (colon + 1 < range.size())
                fit.lastFrame = StrToInt(range.substr(colon + 1));
        } catch (const ConversionError& e) {
            throw UsageError(std::string("--frames: ") + e.what());
        }
        if (fit.firstFrame < 0 || (fit.lastFrame && *fit.lastFrame < fit.firstFrame)) {
            throw UsageError("--frames '" + range +
                             "': frames count from 0 and the last comes after the first");
        }
    }
    if (typed.pivot) {
        const std::vector<std::string> xy = splitCommas(*typed.pivot);
        if (xy.size() != 2) {
            throw UsageError("--angle-about needs X,Y, the pivot in frame pixels, not '" + *typed.pivot +
                             "'");
        }
        options.pivot = FramePoint{decimalIn("--angle-about", xy[0], "X,Y, the pivot in frame pixels"),
                                   decimalIn("--angle-about", xy[1], "X,Y, the pivot in frame pixels")};
    }
    if (typed.length) {
        const double length =
            decimalIn("--length", *typed.length, "the pendulum's length, a positive number of metres");
        if (!(length > 0)) {
            throw UsageError("--length needs the pendulum's length, a positive number of metres, not '" +
                             *typed.length + "'");
        }
        options.pendulumLength = length;
    }
    for (const std::string& text : typed.objects)
        options.objects.push_back(parseObjectText(text));
    if (typed.method) {
        const std::map<std::string, track::Method> methods = {{"template", track::Method::templateMatch},
                                                              {"colour", track::Method::colour},
                                                              {"threshold", track::Method::threshold}};
        const auto method = methods.find(*typed.method);
        if (method == methods.end()) {
            throw UsageError("--method needs template, colour or threshold, not '" + *typed.method + "'");
        }
        options.method = method->second;
    }
    std::optional<ClipRange> clipRange;
    if (typed.range) {
        try {
            clipRange = parseRangeText(*typed.range);
        } catch (const ClipRangeError& e) {
            throw UsageError("--range: " + e.reason());
        }
    }
    if (typed.format) {
        if (*typed.format != "tsv" && *typed.format != "csv") {
            throw UsageError("--format needs tsv or csv, not '" + *typed.format + "'");
        }
        options.format = *typed.format == "csv" ? TrackOptions::Format::csv : TrackOptions::Format::tsv;
    }
    if (typed.smoothing) {
        try {
            options.smoothingWindowFrames = StrToInt(*typed.smoothing);
        } catch (const ConversionError& e) {
            throw UsageError(std::string("--smoothing: ") + e.what());
        }
        const int w = options.smoothingWindowFrames;
        if (w != 0 && (w < 5 || w % 2 == 0)) {
            throw UsageError("--smoothing needs 0 (none) or an odd number of frames, 5 or more, not '" +
                             *typed.smoothing + "'");
        }
    }
    const bool outputGiven = typed.output.has_value();
    const std::string output = typed.output.value_or("");
    if (outputGiven && output.empty()) {
        throw UsageError("-o needs a file or folder name");
    }
    std::optional<ProjectSettings> project;
    if (typed.project) {
        project = readProjectSettings(*typed.project);
    }
    const bool rgbGiven = typed.rgb.has_value();
    const bool rateGiven = typed.recordedRate.has_value();
    const bool fitGiven = typed.fit.has_value();
    const bool fitDetailGiven = typed.coordinate || typed.frames;
    const bool smoothingGiven = typed.smoothing.has_value();
    bool originSet = originGiven;
    const bool info = typed.info;

    if (options.jobs.empty()) {
        throw UsageError("no clip given");
    }
    // The project's set-up, where the command line does not say otherwise.
    if (project) {
        if (!rgbGiven) {
            const std::string rgb =
                project->thresholds.red + "," + project->thresholds.green + "," + project->thresholds.blue;
            const std::vector<std::string> checked = optionValues("--project's thresholds", rgb, "R,G,B");
            options.thresholds = {checked[0], checked[1], checked[2]};
        }
        if (!originGiven && project->originX) {
            options.originX = *project->originX;
            options.originY = *project->originY;
            originSet = true;
        }
        if (!rateGiven) {
            options.recordedRate = project->recordedRate;
        }
        options.wholeFrame = options.wholeFrame || project->wholeFrame;
        options.range = project->range;
        options.axes = project->axes;
        options.scale = project->scale;
        options.derived = project->derived;
    }
    readMetres(typed, options);
    if (project && project->plane && !typed.scale && !typed.plane) {
        options.plane = project->plane;
        options.scale.reset(); // the plane maps every pixel
        options.metresGiven = true;
    }
    if (project && project->lens && !typed.lens) {
        options.lens = project->lens;
    }
    measuredObjects(options, project ? &*project : nullptr, typed.masses);
    if (typed.method && options.objects.empty()) {
        throw UsageError("--method goes with --object");
    }
    if (!options.objects.empty() && typed.segments) {
        throw UsageError(
            "--segments goes with the colour scan: a boxed object is followed frame after frame");
    }

    if (clipRange) {
        options.range = *clipRange;
    }
    // A boxed object is searched for on the whole frame, and its origin is in frame pixels.
    options.wholeFrame = options.wholeFrame || !options.objects.empty();
    if (fitDetailGiven && !fitGiven) {
        throw UsageError("--of and --frames go with --fit");
    }
    if (fitGiven) {
        options.fit = fit;
    }
    const bool pendulum = fitGiven && (fit.model == "pendulum" || fit.model == "damped-pendulum");
    // The project's pivot pixel, its angles counted from the downward vertical, is --angle-about's
    // default where --angle-about goes: the csv's angle columns or the pendulum fit, without a plane.
    if (project && project->angle && project->angle->pivotPixel &&
        project->angle->from == analysis::AngleFrom::downwardVertical && !typed.pivot && !options.plane &&
        (pendulum || options.format == TrackOptions::Format::csv)) {
        options.pivot = project->angle->pivotPixel;
    }
    if (pendulum && !options.pivot) {
        throw UsageError("--fit " + fit.model + " needs --angle-about X,Y, the pivot in frame pixels");
    }
    if (fitGiven && fit.model == "projectile" && typed.coordinate) {
        throw UsageError("--of goes with the fits of x or y, not with --fit projectile, which fits both");
    }
    if (pendulum && typed.coordinate) {
        throw UsageError("--of goes with the fits of x or y, not with --fit " + fit.model);
    }
    if (options.pendulumLength && !pendulum) {
        throw UsageError("--length goes with --fit pendulum or damped-pendulum");
    }
    if (options.pivot && !pendulum && options.format != TrackOptions::Format::csv) {
        throw UsageError("--angle-about goes with --format csv or --fit pendulum");
    }
    if (options.pivot && options.plane) {
        throw UsageError("--angle-about takes its angle on the frame's pixels, which the plane's perspective "
                         "turns: it does not go with --plane");
    }
    if (typed.slowDown && !typed.video) {
        throw UsageError("--slow-down goes with --video");
    }
    if (typed.slowDown) {
        options.videoSlowDown = numberIn("--slow-down", *typed.slowDown, "times");
        if (!(options.videoSlowDown > 0) || options.videoSlowDown > 1000) {
            throw UsageError("--slow-down needs a factor above 0 and at most 1000, not '" + *typed.slowDown +
                             "'");
        }
    }
    if (typed.vectors && !typed.video && !typed.strobe) {
        throw UsageError("--vectors goes with --video or --strobe");
    }
    if (typed.vectors && typed.video) {
        options.vectors = vectorsIn(*typed.vectors);
    }
    if (typed.video && typed.video->empty()) {
        throw UsageError("--video needs a file or folder name");
    }
    strobeOptions(typed, options);
    if (smoothingGiven && options.format != TrackOptions::Format::csv) {
        throw UsageError("--smoothing goes with --format csv");
    }
    formulaColumnOptions(typed, options, project ? &*project : nullptr);
    if (info) {
        return TrackRequest::info; // nothing is written, so no origin and no export file are needed
    }
    if (!originSet) {
        // The export measures every point from the origin; without one no file can be written, so
        // the batch is refused before any clip is decoded.
        throw UsageError("--origin X,Y is needed: the export gives every point relative to the origin");
    }
    planOutputs(options, output, outputGiven);
    if (typed.video) {
        planFiles(options, "--video", *typed.video, ".mp4", &TrackJob::video, "video");
    }
    if (typed.strobe) {
        planFiles(options, "--strobe", *typed.strobe, ".png", &TrackJob::strobe, "strobe picture");
    }
    return TrackRequest::run;
}

} // namespace kinetrace
