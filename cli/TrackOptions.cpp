/*
 * Turns the command line into a filled TrackOptions and the kind of run to do, refusing with a
 * UsageError what does not fit. CLI11 sorts the arguments into a TypedArguments, which keeps what
 * was typed apart from what was not; each value is then converted by small helpers, the project's
 * settings are laid under the typed ones, and the rules on which options go together come mostly
 * after that. The order matters, because those later rules look at merged values, such as a pivot
 * that came from the project. The output files are planned last, when the origin is known.
 */
#include "cli/TrackOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "analysis/Fits.h"
#include "cli/LensCalibration.h"
#include "cli/OptionParts.h"
#include "cli/ProjectSettings.h"
#include "measure/IntText.h"
#include "measure/RecordedRate.h"

#include <CLI/CLI.hpp>

namespace kinetrace {

namespace fs = std::filesystem;
using namespace options;

namespace {

// The values of one option, split at commas and converted with the program's one conversion, so
// that a bad value reads exactly as it would in the window.
std::vector<std::string> optionValues(const std::string& option, const std::string& text,
                                      const std::string& shape) {
    std::vector<std::string> parts = splitCommas(text);
    // The example in the message also sets the count: "R,G,B" splits into three parts, so "10,20"
    // is refused and "10,20,30" goes on.
    if (parts.size() != splitCommas(shape).size()) {
        throw UsageError(option + " needs " + shape + ", not '" + text + "'");
    }
    for (const std::string& part : parts) {
        try {
            // The number is thrown away: the call only proves that the text converts, and the
            // caller gets the parts as text.
            StrToInt(part);
        } catch (const ConversionError& e) {
            throw UsageError(option + ": " + e.what());
        }
    }
    return parts;
}

// The options of the command that take a value, and the flags that take none.
bool takesValue(const CLI::App& app, const std::string& name) {
    const CLI::Option* option = app.get_option_no_throw(name);
    // An unknown name gives a null option and so false; a positional such as the clip list is no
    // option that needs a value after it.
    return option && option->get_expected_max() > 0 && !option->get_positional();
}

// A value missing, or given to a flag: said in the command's own words, naming the option as typed.
std::optional<std::string> misplacedValue(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only a long option is split at "=", so "--rgb=1,2,3" is looked up as "--rgb", while a
        // short option or a clip name holding "=" is looked up whole. With no "=", npos makes
        // substr keep the whole argument.
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        if (!app.get_option_no_throw(name) || name == "CLIP") {
            continue;
        }
        // A value is missing when the option comes last or the next argument is itself an option:
        // in "--rgb --origin=1,2" the second one is looked up as "--origin", so the answer is
        // "--rgb needs a value".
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

} // namespace

namespace options {

// Empty parts are kept, so the callers' counts see them: "1,,2" gives three parts, "1," gives two
// with the last one empty, and an empty text gives one empty part.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the length is npos less start, which substr cuts down to the
        // rest of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// A decimal number typed for `option` ("12", "-3.5", "1e2"), finite; throws UsageError saying
// what it needs.
double decimalIn(const std::string& option, const std::string& text, const std::string& needs) {
    // stod stops at the first character it cannot use and stores how many it took: "12px" leaves 2
    // of 4, which the test below refuses. After an exception the count is 0 and the value still
    // NAN, so it is refused there too.
    std::size_t used = 0;
    double value = NAN;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The empty test comes first, so that text[0] is a real character. The space test is needed
    // because stod skips leading blanks and counts them as used, and isfinite because it also
    // reads "inf" and "nan".
    if (text.empty() || used != text.size() || !std::isfinite(value) ||
        std::isspace((unsigned char)text[0])) {
        throw UsageError(option + " needs " + needs + ", not '" + text + "'");
    }
    return value;
}

int countIn(const std::string& option, const std::string& text, int lowest, int highest,
            const std::string& says) {
    // Starts just below the range, so text that does not convert fails the same range test as a
    // number out of it: for 1 to 64 the count stays 0 and is refused with the same message.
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

} // namespace options

// Returns what kind of run is asked for and fills `options` step by step, so after a throw it may
// be partly filled and must not be used. The help and version answers return before anything is
// parsed and leave it untouched.
TrackRequest parseTrackArguments(const std::vector<std::string>& args, TrackOptions& options) {
    // --help and --version win over every other argument (before a "--").
    for (const std::string& arg : args) {
        // Stops the search, so that in "-- --help" the second argument stays a clip name.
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
        // CLI11 takes a vector of arguments in reverse order and works from its back, hence the
        // reverse iterators.
        app.parse(std::vector<std::string>(beforeEnd.rbegin(), beforeEnd.rend()));
    } catch (const CLI::ParseError& e) {
        // The parser's own message is used only when misplacedValue finds no missing or unwanted
        // value to explain the failure.
        throw UsageError(misplacedValue(app, beforeEnd).value_or(e.what()));
    }
    if (!app.remaining().empty()) {
        throw UsageError("unknown option '" + app.remaining().front() + "'");
    }
    if (optionsEnd != args.end()) {
        // These clips follow the ones named before the "--", which is itself skipped by the + 1.
        typed.clips.insert(typed.clips.end(), optionsEnd + 1, args.end());
    }

    if (typed.every && !typed.strobe && !typed.calibrateLens)
        throw UsageError("--every goes with --strobe (or --calibrate-lens)");
    // Any one of the three makes this a calibration run: it returns here, and nothing below is
    // read or checked.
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
        // Cannot throw here: optionValues has already converted both parts once.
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
    // Gathered apart from the options and copied into them only if --fit was typed. --of and
    // --frames may fill it without --fit, and are refused for that further down.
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
        // Looks at the model set just above, so this block has to stay after the one for --fit.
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
            // "10:" sets no last frame here, "10:50" sets both. Equal ends pass the test below, so
            // "20:20" is accepted and "20:19" is not.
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
        // decimalIn has already refused text that is no finite number, so only zero and negative
        // lengths are left for the test below.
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
    // Held back until the project has been merged, because the project's range overwrites
    // options.range; assigning it after that lets the typed range win.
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
        // 5 and 7 pass; 3 is too short, 6 is even, and negative numbers fall under the test for
        // less than 5.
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
    // Unlike originGiven, this also becomes true when the project brings the origin, and it is
    // what the export's check near the end asks for.
    bool originSet = originGiven;
    const bool info = typed.info;

    if (options.jobs.empty()) {
        throw UsageError("no clip given");
    }
    // The project's set-up, where the command line does not say otherwise.
    if (project) {
        if (!rgbGiven) {
            // Joined with commas so that the project's values go through the same check as a typed
            // --rgb; a value with a comma of its own would give four parts and be refused.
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
        // Either side can switch this on; a project that asks for the whole frame cannot be
        // overruled from the command line.
        options.wholeFrame = options.wholeFrame || project->wholeFrame;
        options.range = project->range;
        options.axes = project->axes;
        options.scale = project->scale;
        options.derived = project->derived;
    }
    // Called after the project's axes and scale are in `options`, so it works on the merged
    // values.
    readMetres(typed, options);
    // A typed --scale or --plane keeps the project's plane out altogether.
    if (project && project->plane && !typed.scale && !typed.plane) {
        options.plane = project->plane;
        options.scale.reset(); // the plane maps every pixel
        options.metresGiven = true;
    }
    if (project && project->lens && !typed.lens) {
        options.lens = project->lens;
    }
    // The two checks that follow ask options.objects, not what was typed, so they must stay behind
    // this call, which also gets the project.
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
        // The conditions above also keep a project's pivot from tripping the checks below: with a
        // plane, or in a tsv run without a pendulum fit, it is left out, whereas a typed
        // --angle-about is refused there.
        options.pivot = project->angle->pivotPixel;
    }
    // Comes after the project's pivot has been taken over, so a pendulum fit may get its pivot
    // from either place.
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
        // Written as !(x > 0) so that a NaN would be refused as well; 1000 itself is accepted.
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
    // The checks above have already run, so options that do not go together are refused for this
    // request too.
    if (info) {
        return TrackRequest::info; // nothing is written, so no origin and no export file are needed
    }
    if (!originSet) {
        // The export measures every point from the origin; without one no file can be written, so
        // the batch is refused before any clip is decoded.
        throw UsageError("--origin X,Y is needed: the export gives every point relative to the origin");
    }
    // From here each job gets its file names. planFiles serves both the video and the strobe
    // picture: the pointer to member tells it which field of the job to fill.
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
