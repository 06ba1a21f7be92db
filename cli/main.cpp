// kinetrace-track: the automatic run of the colour tracker over whole clips, without a window.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "analysis/Angles.h"
#include "analysis/Fits.h"
#include "analysis/Pendulum.h"
#include "analysis/Projectile.h"
#include "cli/LensCalibration.h"
#include "cli/TrackClip.h"
#include "cli/TrackObject.h"
#include "cli/TrackOptions.h"
#include "export/AngleSeries.h"
#include "export/FormulaColumns.h"
#include "export/ObjectSeries.h"
#include "export/StrobePicture.h"
#include "export/TableExport.h"
#include "export/TablePoints.h"
#include "export/TextExport.h"
#include "export/VideoExport.h"
#include "measure/IntText.h"
#include "measure/MeasureTable.h"
#include "measure/PointQuality.h"
#include "measure/RecordedRate.h"
#include "media/ClipReader.h"
#include "media/ClockCheck.h"
#include "optics/Plane.h"

namespace {

// Let the reader choose: a second decoding thread for large pictures only (on small ones the
// threads cost more than they give); the scan runs beside the decoding either way.
constexpr int kDecoderThreads = 0;

using namespace kinetrace;

constexpr const char* programName = "kinetrace-track";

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

// printf into a string, for the lines a clip says.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(std::size_t(std::max(0, size)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The reader names a clip by its file name; a batch names it as it was given, so that two clips of
// one name in different folders are told apart.
std::string namedAsGiven(const std::string& message, const std::string& clip) {
    const std::string readerName = "'" + std::filesystem::path(clip).filename().string() + "'";
    if (message.starts_with(readerName)) {
        return "'" + clip + "'" + message.substr(readerName.size());
    }
    return "'" + clip + "': " + message;
}

// One coordinate of each frame's point, frames 0 to the last one tracked, in pixels from the origin
// (y upwards), at the precise centre with its sigma: so that the fit's frames are the clip's. A
// frame whose point is flagged (nothing selected, a jump), or that the clip range passes over, has
// no point.
// How the csv and --fit take positions: the scale or the plane of the command line or the
// project, on the project's axes.
Calibration calibrationOf(const TrackOptions& options) {
    std::optional<Plane> plane = options.plane;
    if (plane && options.lens) // the corners were given on the picture taken through the lens
        plane = planeThroughLens(*plane, *options.lens);
    return {options.scale, options.axes.value_or(Axes{}), plane, options.lens};
}

// With --scale or --plane the same, in metres on the axes as the csv gives them (tablePoints).
analysis::PointSeries pointSeriesInMetres(const TrackOptions& options, const MeasureTable& table,
                                          char coordinate) {
    const TablePoints points = tablePoints(table, calibrationOf(options));
    const analysis::PointSeries& from = coordinate == 'x' ? points.x : points.y;
    analysis::PointSeries series;
    series.quantity = from.quantity;
    series.unit = from.unit;
    series.scaleRelativeSigma = from.scaleRelativeSigma;
    const std::vector<double> seconds = table.rowSeconds();
    const std::size_t frames = points.clocks.empty() ? 0 : std::size_t(points.clocks.back()->frame) + 1;
    series.timeSeconds.assign(frames, NAN);
    series.points.assign(frames, std::nullopt);
    for (std::size_t i = 0; i < points.clocks.size(); ++i) {
        const auto frame = std::size_t(points.clocks[i]->frame);
        series.timeSeconds[frame] = seconds[i];
        series.points[frame] = from.points[i];
    }
    return series;
}

analysis::PointSeries pointSeries(const TrackOptions& options, const MeasureTable& table, char coordinate) {
    if (options.metresGiven || options.lens) // the lens's undistortion as the csv takes it
        return pointSeriesInMetres(options, table, coordinate);
    analysis::PointSeries series;
    series.quantity = std::string(1, coordinate);
    series.unit = "px";
    const std::vector<double> seconds = table.rowSeconds();
    const int rows = table.RowCount() - 2;
    const std::size_t frames = rows > 0 ? std::size_t(table.rowClock(rows)->frame) + 1 : 0;
    series.timeSeconds.assign(frames, NAN);
    series.points.assign(frames, std::nullopt);
    for (int row = 1; row <= rows; ++row) {
        const auto frame = std::size_t(table.rowClock(row)->frame);
        series.timeSeconds[frame] = seconds[std::size_t(row) - 1];
        if (const std::optional<OriginPoint> point =
                pointFromOrigin(table, row, options.originX, options.originY))
            series.points[frame] = coordinate == 'x' ? analysis::Measured{point->x, point->sigmaX}
                                                     : analysis::Measured{point->y, point->sigmaY};
    }
    return series;
}

// What --fit's metres are: "m, plane 0.420 x 0.297 m, +-0.37 %" or the scale's text.
std::string metresText(const TrackOptions& options) {
    return "m, " + (options.plane ? planeText(*options.plane) : "scale " + scaleText(*options.scale));
}

std::string withSigma(const analysis::FitParameter& p) {
    char text[160];
    std::snprintf(text, sizeof text, "%s = %.7g +- %.2g %s", p.name.c_str(), p.value, p.sigma,
                  p.unit.c_str());
    return text;
}

// One line of --summary: what became of a clip.
struct ClipSummary {
    std::string clip;
    std::string status = "written";
    int frames = 0;
    int lost = 0;
    int jumps = 0;
    std::string findings;
    std::string fit;
    std::string parameters;
    std::string reducedChiSquared;
    bool objectRefused = false; // the --object does not fit the clip (exit status 2)
};

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

// The series --fit fits, each with what it is called in its lines (nothing for the one object of
// a run): each object's, then each derived object's (derivedPoints, in pixels from the origin, y
// upwards, as the objects'), frame by frame.
std::vector<std::pair<std::string, analysis::PointSeries>>
fittedSeries(const TrackOptions& options, const std::vector<MeasureTable>& tables, char coordinate) {
    std::vector<std::pair<std::string, analysis::PointSeries>> fitted;
    const bool named = tables.size() > 1 || !options.derived.empty();
    std::vector<ObjectTable> objects;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        fitted.emplace_back(named ? "object '" + options.measured[i].name + "'" : "",
                            pointSeries(options, tables[i], coordinate));
        objects.push_back({&options.measured[i], &tables[i]});
    }
    if (options.derived.empty())
        return fitted;
    const std::vector<ObjectKinematics> kinematics = objectKinematics(
        objects, options.metresGiven ? calibrationOf(options) : Calibration{std::nullopt, Axes{}},
        {options.smoothingWindowFrames});
    for (const DerivedObject& derived : options.derived) {
        const DerivedPoints points = derivedPoints(kinematics, derived);
        const analysis::PointSeries& from = coordinate == 'x' ? points.x : points.y;
        analysis::PointSeries series;
        series.quantity = from.quantity;
        series.unit = from.unit;
        const std::size_t frames =
            points.frames.empty()
                ? 0
                : std::size_t(*std::max_element(points.frames.begin(), points.frames.end())) + 1;
        series.timeSeconds.assign(frames, NAN);
        series.points.assign(frames, std::nullopt);
        for (std::size_t i = 0; i < points.frames.size(); ++i) {
            series.timeSeconds[std::size_t(points.frames[i])] = from.timeSeconds[i];
            series.points[std::size_t(points.frames[i])] = from.points[i];
        }
        fitted.emplace_back("derived object '" + derived.name + "'", std::move(series));
    }
    return fitted;
}

// The pendulum fits' series (--angle-about): the angle of each of fittedSeries' points about the
// pivot (in pixels from the origin, y upwards, as the points), from the downward vertical.
std::vector<std::pair<std::string, analysis::PointSeries>>
angleSeries(const TrackOptions& options, const std::vector<MeasureTable>& tables) {
    // The pivot is in frame pixels: the angle is taken on the pixels (a scale does not turn it).
    TrackOptions pixels = options;
    pixels.metresGiven = false;
    auto xs = fittedSeries(pixels, tables, 'x');
    const auto ys = fittedSeries(pixels, tables, 'y');
    const analysis::Pivot pivot{{options.pivot->x - options.originX, 0},
                                {options.originY - options.pivot->y, 0}};
    for (std::size_t i = 0; i < xs.size(); ++i)
        xs[i].second = analysis::angleAbout(xs[i].second, ys[i].second, pivot);
    return xs;
}

// A fit's lines after its formula: each parameter and derived quantity +- sigma with its meaning,
// the parameters' correlation coefficients where given (row by row), the reduced chi-squared and the
// method; the summary takes the parameters and the chi-squared.
std::string fitLines(const std::vector<analysis::FitParameter>& own,
                     const std::vector<analysis::FitParameter>& derived,
                     const std::vector<double>& correlation, double reducedChiSquared, int degreesOfFreedom,
                     const std::string& method, ClipSummary* summary) {
    std::string text;
    std::vector<std::string> parameters;
    for (const auto* list : {&own, &derived})
        for (const analysis::FitParameter& p : *list) {
            text += "  " + withSigma(p) + " (" + p.meaning + ")\n";
            parameters.push_back(withSigma(p));
        }
    if (!correlation.empty()) {
        text += "  correlation of";
        for (const analysis::FitParameter& p : own)
            text += " " + p.name;
        text += ":\n";
        for (std::size_t i = 0; i < own.size(); ++i) {
            text += formatted("    %-6s", own[i].name.c_str());
            for (std::size_t j = 0; j < own.size(); ++j)
                text += formatted(" %+.3f", correlation[i * own.size() + j]);
            text += "\n";
        }
    }
    text += formatted("  reduced chi-squared = %.4g (%d degrees of freedom)\n", reducedChiSquared,
                      degreesOfFreedom);
    text += "  method: " + method + "\n";
    if (summary) {
        summary->parameters = joined(parameters);
        summary->reducedChiSquared = formatted("%.4g", reducedChiSquared);
    }
    return text;
}

// --fit: the fit's parameters +- sigma, what they mean, the reduced chi-squared and the method, of
// the series called `name` (nothing for the one object of a run); the summary takes the first's.
std::string fitText(const TrackJob& job, const TrackOptions& options, const analysis::PointSeries& series,
                    const std::string& name, ClipSummary* summary) {
    const TrackOptions::Fit& fit = *options.fit;
    // From the clip range's first frame at the earliest: the frames before it have no point.
    analysis::FitRange range{std::size_t(std::max(fit.firstFrame, options.range.first)), std::nullopt};
    if (fit.lastFrame)
        range.last = std::size_t(*fit.lastFrame);
    analysis::FitResult result;
    if (summary)
        summary->fit = fit.model + " of " +
                       (series.unit == "rad" ? std::string("theta") : std::string(1, fit.coordinate));
    const std::string of = name.empty() ? "" : name + ": ";
    try {
        result = analysis::fitSeries(series, *analysis::fitModelFromName(fit.model), range);
    } catch (const analysis::AnalysisError& e) {
        throw std::runtime_error(of + "the " + fit.model + " fit of " + series.quantity + ": " + e.what());
    }
    const bool angle = series.unit == "rad";
    std::string text =
        angle ? formatted(
                    "'%s': %s%s fit of theta (rad, about the pivot (%g, %g) px from the downward vertical) "
                    "against t (s), frames %zu to %zu, %d points\n",
                    job.clip.c_str(), of.c_str(), fit.model.c_str(), options.pivot->x, options.pivot->y,
                    result.firstIndex, result.lastIndex, result.pointsUsed)
              : formatted(
                    "'%s': %s%s fit of %c (%s, from the origin, y upwards) against t (s), frames %zu to %zu, "
                    "%d points\n",
                    job.clip.c_str(), of.c_str(), fit.model.c_str(), fit.coordinate,
                    options.metresGiven ? metresText(options).c_str() : "px", result.firstIndex,
                    result.lastIndex, result.pointsUsed);
    if (angle && options.pendulumLength) {
        for (analysis::FitParameter& p : analysis::pendulumGravity(result, *options.pendulumLength))
            result.derived.push_back(std::move(p));
    }
    text += "  " + result.formula + "\n";
    return text + fitLines(result.parameters, result.derived, {}, result.reducedChiSquared,
                           result.degreesOfFreedom, result.method, summary);
}

// --fit projectile: x and y of the series called `name` fitted together, printed as the other fits
// are, with the parameters' correlation coefficients.
std::string projectileText(const TrackJob& job, const TrackOptions& options, const analysis::PointSeries& x,
                           const analysis::PointSeries& y, const std::string& name, ClipSummary* summary,
                           analysis::ProjectileFit* fitted) {
    const TrackOptions::Fit& fit = *options.fit;
    analysis::FitRange range{std::size_t(std::max(fit.firstFrame, options.range.first)), std::nullopt};
    if (fit.lastFrame)
        range.last = std::size_t(*fit.lastFrame);
    const analysis::Drag drag = *analysis::dragFromName(fit.drag);
    const std::string of = name.empty() ? "" : name + ": ";
    const std::string model =
        drag == analysis::Drag::None ? "projectile" : "projectile with " + fit.drag + " drag";
    analysis::ProjectileFit result;
    try {
        result = analysis::fitProjectile(x, y, drag, range);
    } catch (const analysis::AnalysisError& e) {
        throw std::runtime_error(of + "the " + model + " fit: " + e.what());
    }
    if (summary)
        summary->fit = model + " of x and y";
    if (fitted)
        *fitted = result;
    std::string text = formatted(
        "'%s': %s%s fit of x and y (%s, from the origin, y upwards) against t (s), frames "
        "%zu to %zu, %d points\n",
        job.clip.c_str(), of.c_str(), model.c_str(), options.metresGiven ? metresText(options).c_str() : "px",
        result.firstIndex, result.lastIndex, result.pointsUsed);
    text += "  " + result.formula + "\n";
    return text + fitLines(result.parameters, result.derived, result.correlation, result.reducedChiSquared,
                           result.degreesOfFreedom, result.method, summary);
}

// The fitted projectile over the video, in the object's colour: its path over the fitted frames and a
// marker on each of them, back in frame pixels as the fit's points were taken (through the scale,
// the plane, the axes and the lens, or in pixels from the origin).
OverlayModel projectileModel(const TrackOptions& options, const analysis::ProjectileFit& fit,
                             const analysis::PointSeries& series, std::uint32_t colour) {
    std::vector<std::pair<int, double>> frameTimes;
    for (std::size_t frame = fit.firstIndex; frame <= fit.lastIndex && frame < series.timeSeconds.size();
         ++frame)
        if (std::isfinite(series.timeSeconds[frame]))
            frameTimes.emplace_back(int(frame), series.timeSeconds[frame]);
    const Calibration calibration =
        options.metresGiven || options.lens ? calibrationOf(options) : Calibration{std::nullopt, Axes{}};
    return overlayModelOf([&fit](double t) { return fit.at(t); }, frameTimes, calibration,
                          {double(options.originX), double(options.originY)}, colour);
}

std::string summaryText(const std::vector<ClipSummary>& clips) {
    std::string text = "clip,status,frames,lost frames,jump frames,clock findings,fit,fit parameters,"
                       "reduced chi-squared\r\n";
    for (const ClipSummary& c : clips) {
        const std::vector<std::string> fields = {c.clip,
                                                 c.status,
                                                 std::to_string(c.frames),
                                                 std::to_string(c.lost),
                                                 std::to_string(c.jumps),
                                                 c.findings,
                                                 c.fit,
                                                 c.parameters,
                                                 c.reducedChiSquared};
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i ? "," : "") + quotedField(fields[i], ',');
        text += "\r\n";
    }
    return text;
}

// What went wrong with a clip, in one line that names it as it was given; returns false after
// saying it, and sets *objectRefused when it was the --object that does not fit the clip.
template <typename Work>
bool namingFailure(const TrackJob& job, const std::function<void(const std::string&)>& sayError, Work&& work,
                   std::string* said = nullptr, bool* objectRefused = nullptr) {
    std::string failure;
    try {
        work();
        return true;
    } catch (const FileError& e) {
        failure = "'" + job.clip + "': the export '" + job.output +
                  "' cannot be written: " + std::strerror(e.errorNumber());
    } catch (const ClipError& e) {
        failure = namedAsGiven(e.what(), job.clip);
    } catch (const ObjectStartError& e) {
        failure = namedAsGiven(e.what(), job.clip);
        if (objectRefused)
            *objectRefused = true;
    } catch (const LensError& e) {
        // --lens made for pictures of another size: a bad argument for this clip, as an --object
        // that does not fit it.
        failure = "'" + job.clip + "': " + e.what();
        if (objectRefused)
            *objectRefused = true;
    } catch (const std::bad_alloc&) {
        failure = "'" + job.clip + "': out of memory";
    } catch (const std::exception& e) {
        failure = namedAsGiven(e.what(), job.clip);
    }
    sayError(std::string(programName) + ": " + failure + "\n");
    if (said)
        *said = failure;
    return false;
}

// --strobe: the stroboscopic picture of the rows, as the window's "Export picture..." makes it
// (every N-th row of each object over the median of the clip's frames, each cut out of its own
// frame), read by a ClipReader of its own; `objects` are the rows' tables and `calibration` the
// csv's. Returns how many marks it shows.
std::size_t saveStrobe(const TrackJob& job, const TrackOptions& options,
                       const std::vector<ObjectTable>& objects, const Calibration& calibration,
                       int decoderThreads) {
    const FramePoint origin{double(options.originX), double(options.originY)};
    StrobeLayout layout =
        strobeLayout(objectKinematics(objects, calibration, {options.smoothingWindowFrames}), calibration,
                     origin, options.strobe);
    if (layout.marks.empty())
        throw std::runtime_error("the strobe picture '" + job.strobe + "' has no row with a point to show");
    StrobeScene scene;
    for (const MeasuredObject& object : options.measured)
        scene.colours.push_back(object.colour);
    scene.scale = options.plane ? std::nullopt : options.scale;
    scene.origin = origin;
    scene.axes = options.axes.value_or(Axes{});
    scene.title = std::filesystem::path(job.clip).filename().string();
    ClipReader frames(job.clip, decoderThreads);
    const RgbFrame background = cutOutMarks(frames, medianBackground(frames, layout.marks), layout.marks);
    saveStrobePicture(background, layout, scene, job.strobe);
    return layout.marks.size();
}

// Tracks clip `index` and writes its export, on `cores` of the machine; returns false after naming
// the failure in one line. A clip whose clock the check doubts is tracked all the same, after a
// warning for each finding.
bool runJob(std::size_t index, const TrackOptions& options, int cores, BatchOutput& output,
            ClipSummary& summary) {
    const TrackJob& job = options.jobs[index];
    const auto sayError = [&](const std::string& text) { output.say(index, stderr, text); };
    summary.clip = job.clip;
    std::string failure;
    const bool written = namingFailure(
        job, sayError,
        [&] {
            // A clip that has one core to itself decodes on it, beside nothing; a boxed object is
            // decoded on one core and followed on another.
            const bool boxed = !options.objects.empty();
            ClipReader reader(job.clip, cores > 1 && !boxed ? kDecoderThreads : 1);
            if (options.lens)
                checkLensFits(*options.lens, reader.width(), reader.height());
            const std::vector<std::string> findings = checkClock(reader).findings;
            summary.findings = joined(findings);
            if (!options.quiet) {
                for (const std::string& finding : findings) {
                    sayError(
                        formatted("%s: '%s': warning: %s\n", programName, job.clip.c_str(), finding.c_str()));
                }
            }
            // One table an object (the colour scan's rows: one).
            std::vector<MeasureTable> tables(options.measured.size());
            for (MeasureTable& table : tables)
                table.SetOrigin(options.originX, options.originY);
            output.progress(index, 0, reader.length());
            const double scale = timeScale(reader.nominalFrameRate(), options.recordedRate);
            const auto progress = [&](int done, int length) { output.progress(index, done, length); };
            if (boxed) {
                track::Settings settings;
                settings.method = options.method;
                settings.thresholds = options.thresholds;
                if (!options.quiet)
                    for (std::size_t i = 0; i < options.objects.size(); ++i) {
                        const std::string note =
                            boxClippedNote(options.objects[i], reader.width(), reader.height());
                        if (!note.empty())
                            sayError(formatted("%s: '%s': note: %s%s\n", programName, job.clip.c_str(),
                                               options.objects.size() > 1
                                                   ? ("'" + options.measured[i].name + "': ").c_str()
                                                   : "",
                                               note.c_str()));
                    }
                trackObjects(reader, options.objects, settings, scale, tables, progress, options.range);
            } else {
                trackClip(reader, options.thresholds,
                          options.wholeFrame ? ScanArea::wholeFrame : ScanArea::panel, scale, tables.front(),
                          progress, options.segments, cores, options.range);
            }
            const MeasureTable& table = tables.front();
            // The rows of a lost object have no position: the tsv leaves them out.
            const LostRows lostRows = boxed ? LostRows::leftOut : LostRows::kept;
            const bool csv = options.format == TrackOptions::Format::csv;
            std::vector<ObjectTable> objects;
            for (std::size_t i = 0; i < tables.size(); ++i)
                objects.push_back({&options.measured[i], &tables[i]});
            const Calibration calibration = calibrationOf(options);
            if (csv) {
                if (options.pivot || !options.formulas.empty()) {
                    // The angle columns, then the formula columns, after the objects' own.
                    const analysis::DerivativeOptions derivatives{options.smoothingWindowFrames};
                    const auto kinematics = objectKinematics(objects, calibration, derivatives);
                    std::string text = exportObjects(objects, options.derived, calibration, ',', derivatives);
                    std::vector<ObjectAngles> angles;
                    if (options.pivot) {
                        angles = objectAngles(
                            objects, kinematics, calibration,
                            AngleSetting{*options.pivot, {}, analysis::AngleFrom::downwardVertical},
                            derivatives);
                        text = withAngleColumns(text, angles, ',');
                    }
                    if (!options.formulas.empty())
                        text = withFormulaColumns(text, options.columns, options.formulas, kinematics, angles,
                                                  ',');
                    saveTextAtomically(text, job.output);
                } else
                    saveObjectsCsv(objects, options.derived, calibration, job.output,
                                   {options.smoothingWindowFrames});
            } else {
                saveExport(table, job.output, lostRows);
            }
            // --fit before the video, which draws the projectile's models; its lines said last. A fit
            // that cannot be made fails the clip once the video, the picture and the lines about the
            // rows are written, as it did when it came after them.
            std::string fitOutput;
            std::vector<OverlayModel> models;
            std::exception_ptr fitFailure;
            if (options.fit)
                try {
                    const bool pendulum =
                        options.fit->model == "pendulum" || options.fit->model == "damped-pendulum";
                    if (options.fit->model == "projectile") {
                        const auto xs = fittedSeries(options, tables, 'x');
                        const auto ys = fittedSeries(options, tables, 'y');
                        for (std::size_t i = 0; i < xs.size(); ++i) {
                            analysis::ProjectileFit fitted;
                            fitOutput += projectileText(job, options, xs[i].second, ys[i].second, xs[i].first,
                                                        i == 0 ? &summary : nullptr, &fitted);
                            if (!job.video.empty() &&
                                i < tables.size()) // a measured object, not a derived one
                                models.push_back(projectileModel(options, fitted, xs[i].second,
                                                                 options.measured[i].colour));
                        }
                    } else {
                        const auto fitted = pendulum ? angleSeries(options, tables)
                                                     : fittedSeries(options, tables, options.fit->coordinate);
                        for (std::size_t i = 0; i < fitted.size(); ++i)
                            fitOutput += fitText(job, options, fitted[i].second, fitted[i].first,
                                                 i == 0 ? &summary : nullptr);
                    }
                } catch (...) {
                    fitFailure = std::current_exception();
                }
            if (!job.video.empty()) {
                // The clip read again, whole frames, for the pictures the marks are drawn on.
                ClipReader frames(job.clip, cores > 1 ? kDecoderThreads : 1);
                Overlay overlay = overlayOf(objects, options.axes.value_or(Axes{}));
                if (!options.vectors.empty())
                    // The arrows of the csv's own velocities and accelerations.
                    addArrows(overlay,
                              objectKinematics(objects, calibration, {options.smoothingWindowFrames}),
                              calibration, {double(options.originX), double(options.originY)},
                              options.vectors.contains('v'), options.vectors.contains('a'));
                overlay.models = std::move(models);
                VideoSettings settings;
                settings.encode.slowDown = options.videoSlowDown;
                settings.timeScale = scale;
                const int pictures = saveVideo(frames, overlay, options.range, job.video, settings,
                                               [&](int written, int total) {
                                                   output.progress(index, written, total);
                                                   return true;
                                               });
                if (!options.quiet)
                    sayError(formatted("%s: '%s': %d frames with their marks written to '%s'\n", programName,
                                       job.clip.c_str(), pictures, job.video.c_str()));
            }
            if (!job.strobe.empty()) {
                const std::size_t moments =
                    saveStrobe(job, options, objects, calibration, cores > 1 ? kDecoderThreads : 1);
                if (!options.quiet)
                    sayError(formatted("%s: '%s': the strobe picture of %zu marks written to '%s'\n",
                                       programName, job.clip.c_str(), moments, job.strobe.c_str()));
            }
            summary.frames = table.RowCount() - 2;
            for (std::size_t i = 0; i < tables.size(); ++i) {
                int lost = 0;
                for (int row = 1; row + 1 < tables[i].RowCount(); ++row) {
                    const PointFlag flag = tables[i].rowClock(row)->quality.flag;
                    lost += flag == PointFlag::lost ? 1 : 0;
                    summary.jumps += flag == PointFlag::jump ? 1 : 0;
                }
                summary.lost += lost;
                if (!options.quiet && boxed) {
                    // The tsv holds the first object's rows, the csv every object's.
                    const int frames = tables[i].RowCount() - 2;
                    const int written = csv ? frames : i > 0 ? 0 : frames - lost;
                    const std::string& given = options.objects[i].name;
                    const std::string name = given.empty() && tables.size() == 1
                                                 ? std::string("the object")
                                                 : "'" + options.measured[i].name + "'";
                    sayError(formatted("%s: '%s': %s followed over %d frames, lost in %d; %d rows written to "
                                       "'%s'\n",
                                       programName, job.clip.c_str(), name.c_str(), frames, lost, written,
                                       job.output.c_str()));
                }
            }
            if (!options.quiet && !boxed) {
                sayError(formatted("%s: '%s': %d frames written to '%s'\n", programName, job.clip.c_str(),
                                   table.RowCount() - 2, job.output.c_str()));
            }
            if (fitFailure)
                std::rethrow_exception(fitFailure);
            if (options.fit)
                output.say(index, stdout, fitOutput);
        },
        &failure, &summary.objectRefused);
    if (!written)
        summary.status = "failed: " + failure;
    return written;
}

// --calibrate-lens: the profile written to -o, and the reprojection error on standard output. A
// clip without enough frames of the board is a bad argument: one line, nothing written.
int calibrateLensCommand(const TrackOptions::LensCalibration& calibration) {
    try {
        const LensProfile lens = calibrateAndSaveLens(calibration);
        std::printf("%s: lens profile written to '%s': %s\n", programName, calibration.output.c_str(),
                    reprojectionErrorText(lens, calibration.board).c_str());
        return 0;
    } catch (const LensError& e) {
        std::fprintf(stderr, "%s: '%s': %s\n", programName, calibration.clip.c_str(), e.what());
        return 2;
    } catch (const ClipError& e) {
        std::fprintf(stderr, "%s: %s\n", programName, namedAsGiven(e.what(), calibration.clip).c_str());
        return 1;
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s: the lens profile '%s' cannot be written: %s\n", programName,
                     calibration.output.c_str(), std::strerror(e.errorNumber()));
        return 1;
    }
}

// --info: the same report as the window's "Clip information...", a blank line between clips.
bool printInformation(const TrackJob& job, bool first) {
    const auto sayError = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
    return namingFailure(job, sayError, [&] {
        const ClipReader reader(job.clip);
        std::cout << (first ? "" : "\n") << informationText(checkClock(reader)) << std::flush;
    });
}

// Tracks every clip, `clipsAtOnce` at a time (0: one a core), each on its share of the cores: a clip
// started while others run gets the cores they leave, so one clip alone is read in segments on
// all of them. Returns whether every clip was written.
bool trackAll(const TrackOptions& options, std::vector<ClipSummary>& summaries) {
    const std::size_t clips = options.jobs.size();
    const int cores = availableCores();
    const int atOnce =
        int(std::min<std::size_t>(clips, std::size_t(options.clipsAtOnce > 0 ? options.clipsAtOnce : cores)));
    BatchOutput output(options.jobs, options.quiet);
    std::atomic<std::size_t> next{0};
    std::atomic<int> unfinished{int(clips)};
    std::atomic<bool> allWritten{true};
    const auto work = [&] {
        for (std::size_t index = next++; index < clips; index = next++) {
            const int sharing = std::max(1, std::min(atOnce, unfinished.load()));
            if (!runJob(index, options, std::max(1, cores / sharing), output, summaries[index]))
                allWritten = false;
            --unfinished;
            output.finish(index);
        }
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < atOnce; ++k)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    output.close();
    return allWritten;
}

int run(int argc, char** argv) {
    TrackOptions options;
    TrackRequest request;
    try {
        request = parseTrackArguments(std::vector<std::string>(argv + 1, argv + argc), options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s\n", programName, e.what(), trackUsage);
        return 2;
    }
    if (request == TrackRequest::help) {
        std::cout << trackHelp();
        return 0;
    }
    if (request == TrackRequest::version) {
        std::cout << programName << " " << KINETRACE_VERSION << "\n";
        return 0;
    }
    // The decoder's own log would add lines of its own to a failure; each failure is named once, in
    // the tool's words.
    av_log_set_level(AV_LOG_QUIET);
    if (request == TrackRequest::calibrateLens)
        return calibrateLensCommand(*options.lensCalibration);
    if (request == TrackRequest::info) {
        bool allRead = true;
        for (std::size_t i = 0; i < options.jobs.size(); ++i) {
            allRead = printInformation(options.jobs[i], i == 0) && allRead;
        }
        return allRead ? 0 : 1;
    }
    std::vector<ClipSummary> summaries(options.jobs.size());
    const bool allWritten = trackAll(options, summaries);
    if (!options.summary.empty()) {
        try {
            saveTextAtomically(summaryText(summaries), options.summary);
        } catch (const FileError& e) {
            std::fprintf(stderr, "%s: the summary '%s' cannot be written: %s\n", programName,
                         options.summary.c_str(), std::strerror(e.errorNumber()));
            return 1;
        }
    }
    // An --object that does not fit a clip is a bad argument for that clip.
    const bool objectRefused =
        std::any_of(summaries.begin(), summaries.end(), [](const ClipSummary& s) { return s.objectRefused; });
    return objectRefused ? 2 : allWritten ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", programName, e.what());
        return 1;
    }
}
