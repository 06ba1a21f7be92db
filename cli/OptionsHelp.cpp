// The command's options declared with their help, and the help's layout.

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

namespace {

// Option descriptions are wrapped to fit beside the option column of 80 characters.
constexpr std::size_t kHelpColumn = 20;

// Rearranges the help that CLI::Formatter puts together. The library writes the description, the
// usage, the positionals, the groups and the footer in that order, so the description is emptied
// here and printed from make_usage instead, which puts the usage lines on top. The blank lines
// depend on one another: make_group takes the library's leading newline off, and make_positionals,
// whose base version calls back into make_group, has to put one on again.
class TrackHelpFormat : public CLI::Formatter {
  public:
    TrackHelpFormat() {
        // The hand-made line breaks in the descriptions count on this width: the text starts at
        // column 20, which leaves 60 characters of an 80-character line.
        column_width(kHelpColumn);
        // The library looks its headings up by key, so this alone puts the positionals under
        // "Clips".
        label("Positionals", "Clips");
    }
    // The usage lines first, then what the command does, then the options by group.
    std::string make_usage(const CLI::App* app, std::string) const override {
        // The name handed in is ignored, so what trackHelp passes to app.help() does not show in
        // the usage lines; trackUsage is printed as it stands.
        return std::string(trackUsage) + "\n\n" + app->get_description() + "\n";
    }
    // The base class prints this part before the usage, so returning the text here as well would
    // show the description twice.
    std::string make_description(const CLI::App*) const override { return {}; }
    // One blank line between groups (the groups are put together with one of their own).
    std::string make_group(std::string group, bool positional,
                           std::vector<const CLI::Option*> options) const override {
        // The base text opens with a newline before the group's title, and substr(1) drops that
        // one character. It relies on the text not being empty, since substr(1) of an empty string
        // throws std::out_of_range.
        return CLI::Formatter::make_group(std::move(group), positional, std::move(options)).substr(1);
    }
    std::string make_positionals(const CLI::App* app) const override {
        // The base call goes through the make_group above, so the newline dropped there is given
        // back, and one more sets the list apart from the first group.
        return "\n" + CLI::Formatter::make_positionals(app) + "\n";
    }
};

// A raw string, so its line breaks and quotes reach the terminal as typed. make_usage pastes it in
// whole, past the library's own layout, so new text has to be wrapped by hand.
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

// Printed after the last group. The exit statuses are a contract with the scripts that run
// batches: with three clips of which one fails, the other two are still written and the status is
// 1. A change of that behaviour has to be made in these words too.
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

} // namespace

namespace options {

// Every option of the command, in the groups --help shows them in.
void declareOptions(CLI::App& app, TypedArguments& typed) {
    // The order of the declarations below is the order of the help: the library lists the groups
    // as it first meets them, and the options of a group as they were added.
    app.description(kDescription);
    app.footer(kFooter);
    app.formatter(std::make_shared<TrackHelpFormat>());
    // Without this the library would throw its own ExtrasError; with it, what it does not
    // recognise is kept in app.remaining() for the caller to look through.
    app.allow_extras(); // an unknown option is named in the command's own words
    // Set before any option is added, because the library copies these defaults into each option
    // at that moment. A repeated option takes its last value (--rgb 1,2,3 --rgb 4,5,6 gives
    // 4,5,6), so the options that may be repeated ask for TakeAll themselves. A flag given a
    // contrary value, such as --quiet=false, is refused.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();

    // Adds one option that takes a text. The library keeps a reference to `into` and writes it
    // while parsing, so `typed` must outlive the parse. An option left out leaves its optional
    // empty, which is how the readers tell "not given" from a typed value.
    const auto option = [&](const char* names, std::optional<std::string>& into, const char* type,
                            const char* group, const char* description) {
        // The type name is what the help shows for the value, in place of the library's own TEXT.
        app.add_option(names, into, description)->type_name(type)->group(group);
    };
    // Group titles are matched by their text, so each is held in one variable: a spelling that
    // differed would open a second group.
    const char* tracking = "What is tracked";
    // The defaults named in these descriptions are words only; nothing here sets them. A default
    // changed where the value is read has to be changed here as well.
    option("--rgb", typed.rgb, "R,G,B", tracking,
           "thresholds for red, green and blue (default\n100,100,100); any 32-bit integers, as typed\n"
           "into the window");
    // Not marked required to the library, which would then refuse a line that takes its origin
    // from --project, or one with --info, which tracks nothing.
    option("--origin", typed.origin, "X,Y", tracking,
           "the origin in panel pixels (frame pixels with\n--whole-frame or --object); required, because\n"
           "the export measures every point from it (X to\nthe right, Y upwards)");
    // A plain bool, so false also means "not given": the command line can ask for the whole frame
    // but has no way to switch off a project's choice.
    app.add_flag("--whole-frame", typed.wholeFrame,
                 "scan every pixel of each frame at full\nresolution, as the window's View > Whole frame\n"
                 "does, instead of the panel's 340 x 280 from the\ntop-left; positions are frame pixels")
        ->group(tracking);
    // For the clip of the help's example the factor is 30 / 240 = 0.125: frames stored 33.3 ms
    // apart come out 4.17 ms apart, which is 1/240 s.
    option("--recorded-fps", typed.recordedRate, "F", tracking,
           "the rate the clips were recorded at, in\nframes/s, for a slow-motion clip (recorded at\n"
           "240, stored at 30): every time is scaled by the\nclip's nominal rate / F. Above 0, at most\n"
           "100000; empty: as each clip says");
    // 10:19:5 stands for frames 10 and 15, with frame 10 at T = 0.
    option("--range", typed.range, "A:B[:S]", tracking,
           "the clip range: frames A to B (counted from 0,\nas the CSV's frame column; B empty: to the\n"
           "clip's end), every S-th (default 1); T counts\nfrom frame A. Only the frames from the keyframe\n"
           "before A to B are decoded; a clip that ends\nbefore B (or A) fails");
    // TakeAll overrides the default set above, under which only the last object would be kept. No
    // delimiter is set, so the comma of X,Y stays inside one text and is not taken as the border
    // between two values.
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
    // Read like --object: in "--mass ball=0.2 run.avi" the option takes one value and run.avi
    // stays a clip.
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
    // No list of choices is attached, so any word gets through the parse and has to be refused
    // where it is read. The same holds for --format, --of, --drag and --fit.
    option("--method", typed.method, "M", tracking,
           "how --object follows the object: template\n(default: the box's patch matched frame to\n"
           "frame), colour (the pixels near its colour) or\nthreshold (the colour scan with --rgb)");
    // That an option beside it wins depends on the empty optionals: a value equal to the default,
    // once typed, still counts as given.
    option("--project", typed.project, "FILE", tracking,
           "take the thresholds, the origin, the recorded\nrate, the whole-frame choice, the clip range and\n"
           "the objects (their names, masses and derived\nobjects; each followed from its first marked\n"
           "row, unless --object is given) from a project\nfile the window saved (File > Save project...),\n"
           "so that the batch runs as the window was set\nup; an option given beside it wins (its pivot\n"
           "pixel of the angles is --angle-about's)");

    const char* metres = "Metres";
    // 100,200,300,200=0.5 says that 200 px are 0.5 m, so one pixel is 2.5 mm.
    option("--scale", typed.scale, "X1,Y1,X2,Y2=L", metres,
           "the two ends of an object of known length L\n(metres) in frame pixels: the csv and --fit in\n"
           "metres (over a project's scale); holds only for\na camera straight in front of the motion");
    // The order of the corners carries the axes: x runs along the edge from the fourth to the
    // third, y from the fourth up to the first, so a list begun at another corner would turn them.
    // That --plane-size belongs with it is not declared to the library.
    option("--plane", typed.plane, "X1,Y1,...,X4,Y4", metres,
           "the corners of a rectangle lying in the plane\nof the motion, in frame pixels: top-left,\n"
           "top-right, bottom-right, bottom-left; with\n--plane-size every point is mapped onto the\n"
           "plane (x along the bottom edge, y up the left\none), the csv and --fit in metres, however\n"
           "the camera looks at the plane");
    option("--plane-size", typed.planeSize, "W,H", metres, "the rectangle's width and height in metres");

    const char* output = "What is written";
    // The comma separates the short and the long name of one option. exportNameFor replaces the
    // last extension only (run.1.avi gives run.1.txt), so run.avi and run.mp4 sent to one folder
    // would share run.txt, which planOutputs refuses.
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
    // In E=0.5*m*v0^2:J the name is E and the unit J. The text is stored unsplit, and its parts
    // are taken from it after the parse.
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
    // With 4, a frame 0.5 s after the first is shown at 2 s.
    option("--slow-down", typed.slowDown, "F", output,
           "with --video: every time multiplied by F (above\n0; 4: four times slower)");
    // strobeOptions accepts an existing folder or a name ending in .png or .svg in any case:
    // swing.SVG passes, swing.jpg does not.
    option("--strobe", typed.strobe, "FILE|DIR", output,
           "also write the stroboscopic picture of the rows,\nas File > Export picture... makes it: each\n"
           "object at every N-th of its rows, cut out of its\nown frame, over the median of the frames (the\n"
           "moving objects left out), ringed in its colour\nwith its arrows, their key, the scale bar, the\n"
           "axes, the clip's name and the time step. FILE\nis a .png picture or a .svg drawing (the\n"
           "marks, arrows and text as shapes over the\npicture); with several clips an existing folder,\n"
           "each clip's picture named after it (.png)");
    // One text serves two uses with different defaults, 5 and 1, so no single default could be
    // declared here. For --strobe, strobeOptions takes whole numbers from 1 to 100000.
    option("--every", typed.every, "N", output,
           "with --strobe: every N-th row of each object\n(default 5); with --calibrate-lens: search every\n"
           "N-th frame of the chessboard clip for the board\n(default 1: every frame)");
    // strobeOptions sets the velocity and acceleration switches only when this is given; otherwise
    // those already in the options stay.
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
    // The units of k follow from the drag being an acceleration: 1/m times (m/s)^2, or 1/s times
    // m/s, both give m/s^2.
    option("--drag", typed.drag, "quadratic|linear", fits,
           "with --fit projectile: the air's drag, -k |v| v\n(k in 1/m) or -k v (k in 1/s), k fitted too");
    option("--frames", typed.frames, "A:B", fits, "the frames --fit fits, A to B (B empty: to the end)");
    // Measured from the downward vertical, so an object hanging at rest straight below the pivot
    // has theta = 0.
    option("--angle-about", typed.pivot, "X,Y", fits,
           "the pivot in frame pixels: with --format csv,\neach object's angle about it from the downward\n"
           "vertical (theta in rad and deg, unwrapped) with\nits angular velocity and acceleration and\n"
           "their u(); with --fit pendulum (the exact\nswing at any amplitude) or damped-pendulum, the\n"
           "angle's period, amplitude and phase +- sigma");
    // The length is what turns a period into g: for small swings g = 4 pi^2 L / T^2, so L = 1 m
    // and T = 2.006 s give 9.81 m/s^2.
    option("--length", typed.length, "L", fits,
           "with --fit pendulum: the pendulum's length in\nmetres (pivot to the bob's centre): g +- sigma,\n"
           "and the small-angle formula's g beside it");

    const char* running = "How it runs";
    option("-j,--jobs", typed.clipsAtOnce, "N", running,
           "track N clips at once (default: one a core); the\ncores are shared with the segments of each\n"
           "clip, and the lines of each clip are printed\nwhole, in the order the clips were given");
    // A part has to start from a keyframe because the frames after one are coded as differences
    // from others and cannot be decoded alone.
    option("--segments", typed.segments, "N", running,
           "read each clip in N parts at once, each from the\nkeyframe before it on a decoder of its own\n"
           "(the rows are the same); default 0: one part a\ncore for clips with enough to decode (300\n"
           "frames of 340 x 280, fewer of larger pictures)");
    app.add_flag("-q,--quiet", typed.quiet,
                 "no progress, no summary and no warning about a\nclip's clock on standard error")
        ->group(running);

    const char* lens = "The lens";
    // Shares -o with the tracking run, but there it names the profile to write and not an export.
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
    // Replaces the help flag that the App constructor made, which moves it from the library's
    // default group to the end of this one.
    app.set_help_flag("-h,--help", "this text")->group("Other");
    app.add_flag("--version", typed.version, "the version")->group("Other");
    // A name without dashes makes this a positional, so it takes the arguments no option claimed,
    // in the order typed. The empty type name keeps the library's TEXT out of the help. It is not
    // marked required, so --version alone parses.
    app.add_option("CLIP", typed.clips, "the clips to track")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("");
}

} // namespace options

// Builds the help from the same declarations that the command line is parsed with, so the two
// cannot drift apart. Nothing is parsed here: `typed` is there only because the declarations need
// fields to refer to.
std::string trackHelp() {
    CLI::App app;
    TypedArguments typed;
    declareOptions(app, typed);
    return app.help("kinetrace-track");
}

} // namespace kinetrace
