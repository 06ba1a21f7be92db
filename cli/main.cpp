// kinetrace-track: the automatic run of the colour tracker over whole clips, without a window.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "analysis/Fits.h"
#include "cli/TrackClip.h"
#include "cli/TrackOptions.h"
#include "export/TableExport.h"
#include "export/TextExport.h"
#include "measure/IntText.h"
#include "measure/MeasureTable.h"
#include "measure/PointQuality.h"
#include "measure/RecordedRate.h"
#include "media/ClipReader.h"
#include "media/ClockCheck.h"

namespace {

// Let the reader choose: a second decoding thread for large pictures only (on small ones the
// threads cost more than they give); the scan runs beside the decoding either way.
constexpr int kDecoderThreads = 0;

using namespace kinetrace;

constexpr const char* programName = "kinetrace-track";

constexpr const char* helpText =
    R"(Runs the colour tracker over every frame of each clip, as the automatic run
does in Plots mode from frame 0, and writes the export file that "Save" writes.

Each frame is shown at its own size at the top-left of the 340 x 280 panel; a
pixel of the panel is selected when its red, green and blue are all strictly
greater than the thresholds (the panel outside a smaller frame is never
selected unless the red threshold is below -1, as in the window). Each frame
gives one row: the centre of the selected pixels, counted from 1 and rounded
down, or 0 / 0 when none is selected. T is the frame's time on the clip's own
clock, from its time stamps, in milliseconds from the first frame.

Options:
  --rgb R,G,B     thresholds for red, green and blue (default 100,100,100);
                  any 32-bit integers, as typed into the window
  --origin X,Y    the origin in panel pixels (frame pixels with --whole-frame);
                  required, because the export measures every point from it
                  (X to the right, Y upwards)
  --project FILE  take the thresholds, the origin, the recorded rate and the
                  whole-frame choice from a project file the window saved
                  (File > Save project...), so that the batch runs as the
                  window was set up; an option given beside it wins
  --summary FILE  after the last clip, write FILE (CSV, one line a clip): its
                  status, frames, lost and jump frames, the clock's findings
                  and, with --fit, the fit's parameters +- sigma and reduced
                  chi-squared
  --segments N    read each clip in N parts at once, each from the keyframe
                  before it on a decoder of its own (the rows are the same);
                  default 0: one part a core for clips of 300 frames and more
  --whole-frame   scan every pixel of each frame at full resolution, as the
                  window's View > Whole frame does, instead of the panel's
                  340 x 280 from the top-left; positions are frame pixels
  -o FILE|DIR     with one clip: the export file, or an existing folder to
                  write CLIP.txt into; with several clips: an existing folder.
                  Without -o each clip's export is written beside it, named
                  after the clip with its extension replaced by .txt
                  (run.avi -> run.txt; .csv with --format csv)
  --format tsv|csv
                  tsv (default): the file "Save" writes, T X Y tab-separated;
                  csv: the table "Export..." writes, RFC 4180 with units:
                  frame, t (s), x (px), y (px) from the origin (y upwards),
                  X (px), Y (px), how each point was taken, and the velocities
                  and accelerations vx, vy, ax, ay with their uncertainties u()
                  in px/s and px/s^2 (central differences on the clip's own
                  time axis); with --project, on the project's axes and in
                  metres with its scale; a value that cannot be taken is an
                  empty field
  --smoothing W   with --format csv: the velocities and accelerations by
                  Savitzky-Golay over W frames (odd, 5 or more; 0: none)
  --recorded-fps F
                  the rate the clips were recorded at, in frames/s, for a
                  slow-motion clip (recorded at 240, stored at 30): every time
                  is scaled by the clip's nominal rate / F. Above 0, at most
                  100000; empty: as each clip says
  --fit MODEL     after writing each clip's export, fit line, parabola, sine or
                  damped (a damped sine) to one coordinate of its points
                  against t by least squares (the analysis of the window),
                  and print the parameters +- sigma, what they mean (g of a
                  parabola in y, period and amplitude of a sine) and the
                  reduced chi-squared. Points are the mean of the selected
                  pixels, in pixels from the origin, y upwards; a frame with
                  nothing selected has none
  --of x|y        the coordinate --fit fits (default y)
  --frames A:B    the frames --fit fits, A to B (B empty: to the end)
  --info          print each clip's codec, size, frames, rates and the check
                  of its clock, and track nothing
  -q, --quiet     no progress, no summary and no warning about a clip's
                  clock on standard error
  -h, --help      this text
  --version       the version

A clip whose clock the check doubts (repeated frames, a variable rate, gaps,
a header frame count that differs from the frames found) is tracked all the
same, after a warning for each finding.

A bad threshold, origin or recorded rate is refused before any clip is read: the window
would fail on it at the first frame (or, for green and blue, at the first
frame showing the object) and a batch would end with no usable file.

Exit status: 0 every clip written; 1 some clip failed (each named in one
line; the others are still written, a failed clip writes no file); 2 bad
arguments.
)";

// One line on standard error that follows a long clip: rewritten in place on a terminal every
// half second, otherwise a plain line every five seconds. Short clips print nothing.
class ProgressLine {
  public:
    explicit ProgressLine(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1) {}

    void start(const std::string& clip) {
        clip_ = clip;
        next_ = Clock::now() + std::chrono::milliseconds(500);
        shown_ = false;
    }

    void update(int done, int length) {
        if (quiet_) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now < next_) {
            return;
        }
        next_ = now + (terminal_ ? std::chrono::milliseconds(500) : std::chrono::milliseconds(5000));
        std::fprintf(stderr, "%s%s: '%s' frame %d of %d (%d%%)%s", terminal_ ? "\r" : "", programName,
                     clip_.c_str(), done, length, static_cast<int>(100LL * done / length),
                     terminal_ ? "" : "\n");
        std::fflush(stderr);
        shown_ = true;
    }

    // Clears the line before any other message.
    void finish() {
        if (shown_ && terminal_) {
            std::fputs("\r\033[K", stderr);
        }
        shown_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool quiet_;
    bool terminal_;
    bool shown_ = false;
    std::string clip_;
    Clock::time_point next_;
};

// The reader names a clip by its file name; a batch names it as it was given, so that two clips of
// one name in different folders are told apart.
std::string namedAsGiven(const std::string& message, const std::string& clip) {
    const std::string readerName = "'" + std::filesystem::path(clip).filename().string() + "'";
    if (message.starts_with(readerName)) {
        return "'" + clip + "'" + message.substr(readerName.size());
    }
    return "'" + clip + "': " + message;
}

// One coordinate of every frame's point, in pixels from the origin (y upwards), at the precise
// centre with its sigma; a frame whose point is flagged (nothing selected, a jump) has no point.
analysis::PointSeries pointSeries(const TrackOptions& options, const MeasureTable& table) {
    analysis::PointSeries series;
    series.quantity = std::string(1, options.fit->coordinate);
    series.unit = "px";
    series.timeSeconds = table.rowSeconds();
    for (int row = 1; row <= table.RowCount() - 2; ++row) {
        const std::optional<OriginPoint> point =
            pointFromOrigin(table, row, options.originX, options.originY);
        if (!point) {
            series.points.push_back(std::nullopt);
            continue;
        }
        series.points.push_back(options.fit->coordinate == 'x' ? analysis::Measured{point->x, point->sigmaX}
                                                               : analysis::Measured{point->y, point->sigmaY});
    }
    return series;
}

std::string withSigma(const analysis::FitParameter& p) {
    char text[160];
    std::snprintf(text, sizeof text, "%s = %.7g +- %.2g %s", p.name.c_str(), p.value, p.sigma,
                  p.unit.c_str());
    return text;
}

// --fit: the fit's parameters +- sigma, what they mean, the reduced chi-squared and the method.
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
};

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

void printFit(const TrackJob& job, const TrackOptions& options, const MeasureTable& table,
              ClipSummary& summary) {
    const TrackOptions::Fit& fit = *options.fit;
    analysis::FitRange range{std::size_t(fit.firstFrame), std::nullopt};
    if (fit.lastFrame)
        range.last = std::size_t(*fit.lastFrame);
    analysis::FitResult result;
    summary.fit = fit.model + " of " + fit.coordinate;
    try {
        result =
            analysis::fitSeries(pointSeries(options, table), *analysis::fitModelFromName(fit.model), range);
    } catch (const analysis::AnalysisError& e) {
        throw std::runtime_error("the " + fit.model + " fit of " + fit.coordinate + ": " + e.what());
    }
    std::printf(
        "'%s': %s fit of %c (px, from the origin, y upwards) against t (s), frames %zu to %zu, %d points\n",
        job.clip.c_str(), fit.model.c_str(), fit.coordinate, result.firstIndex, result.lastIndex,
        result.pointsUsed);
    std::printf("  %s\n", result.formula.c_str());
    std::vector<std::string> parameters;
    for (const auto* list : {&result.parameters, &result.derived})
        for (const analysis::FitParameter& p : *list) {
            std::printf("  %s (%s)\n", withSigma(p).c_str(), p.meaning.c_str());
            parameters.push_back(withSigma(p));
        }
    std::printf("  reduced chi-squared = %.4g (%d degrees of freedom)\n", result.reducedChiSquared,
                result.degreesOfFreedom);
    std::printf("  method: %s\n", result.method.c_str());
    std::fflush(stdout);
    summary.parameters = joined(parameters);
    char chi[32];
    std::snprintf(chi, sizeof chi, "%.4g", result.reducedChiSquared);
    summary.reducedChiSquared = chi;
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

// Tracks one clip and writes its export; returns false after naming the failure in one line.
// What went wrong with a clip, in one line that names it as it was given.
template <typename Work>
bool namingFailure(const TrackJob& job, ProgressLine& progress, Work&& work, std::string* said = nullptr) {
    std::string failure;
    try {
        work();
        return true;
    } catch (const FileError& e) {
        failure = "'" + job.clip + "': the export '" + job.output +
                  "' cannot be written: " + std::strerror(e.errorNumber());
    } catch (const ClipError& e) {
        failure = namedAsGiven(e.what(), job.clip);
    } catch (const std::bad_alloc&) {
        failure = "'" + job.clip + "': out of memory";
    } catch (const std::exception& e) {
        failure = namedAsGiven(e.what(), job.clip);
    }
    progress.finish();
    std::fprintf(stderr, "%s: %s\n", programName, failure.c_str());
    if (said)
        *said = failure;
    return false;
}

// Tracks one clip and writes its export; returns false after naming the failure in one line. A clip
// whose clock the check doubts is tracked all the same, after a warning for each finding.
bool runJob(const TrackJob& job, const TrackOptions& options, ProgressLine& progress, ClipSummary& summary) {
    summary.clip = job.clip;
    std::string failure;
    const bool written = namingFailure(
        job, progress,
        [&] {
            ClipReader reader(job.clip, kDecoderThreads);
            const std::vector<std::string> findings = checkClock(reader).findings;
            summary.findings = joined(findings);
            if (!options.quiet) {
                for (const std::string& finding : findings) {
                    std::fprintf(stderr, "%s: '%s': warning: %s\n", programName, job.clip.c_str(),
                                 finding.c_str());
                }
            }
            MeasureTable table;
            table.SetOrigin(options.originX, options.originY);
            progress.start(job.clip);
            trackClip(
                reader, options.thresholds, options.wholeFrame ? ScanArea::wholeFrame : ScanArea::panel,
                timeScale(reader.nominalFrameRate(), options.recordedRate), table,
                [&](int done, int length) { progress.update(done, length); }, options.segments);
            progress.finish();
            if (options.format == TrackOptions::Format::csv)
                saveCsv(table, {options.scale, options.axes.value_or(Axes{})}, job.output,
                        {options.smoothingWindowFrames});
            else
                saveExport(table, job.output);
            if (!options.quiet) {
                std::fprintf(stderr, "%s: '%s': %d frames written to '%s'\n", programName, job.clip.c_str(),
                             table.RowCount() - 2, job.output.c_str());
            }
            summary.frames = table.RowCount() - 2;
            for (int row = 1; row + 1 < table.RowCount(); ++row) {
                const PointFlag flag = table.rowClock(row)->quality.flag;
                summary.lost += flag == PointFlag::lost ? 1 : 0;
                summary.jumps += flag == PointFlag::jump ? 1 : 0;
            }
            if (options.fit)
                printFit(job, options, table, summary);
        },
        &failure);
    if (!written)
        summary.status = "failed: " + failure;
    return written;
}

// --info: the same report as the window's "Clip information...", a blank line between clips.
bool printInformation(const TrackJob& job, ProgressLine& progress, bool first) {
    return namingFailure(job, progress, [&] {
        const ClipReader reader(job.clip);
        std::cout << (first ? "" : "\n") << informationText(checkClock(reader)) << std::flush;
    });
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
        std::cout << trackUsage << "\n\n" << helpText;
        return 0;
    }
    if (request == TrackRequest::version) {
        std::cout << programName << " " << KINETRACE_VERSION << "\n";
        return 0;
    }
    // The decoder's own log would add lines of its own to a failure; each failure is named once, in
    // the tool's words.
    av_log_set_level(AV_LOG_QUIET);
    ProgressLine progress(options.quiet);
    bool allWritten = true;
    if (request == TrackRequest::info) {
        for (std::size_t i = 0; i < options.jobs.size(); ++i) {
            allWritten = printInformation(options.jobs[i], progress, i == 0) && allWritten;
        }
        return allWritten ? 0 : 1;
    }
    std::vector<ClipSummary> summaries(options.jobs.size());
    for (std::size_t i = 0; i < options.jobs.size(); ++i) {
        allWritten = runJob(options.jobs[i], options, progress, summaries[i]) && allWritten;
    }
    if (!options.summary.empty()) {
        try {
            saveTextAtomically(summaryText(summaries), options.summary);
        } catch (const FileError& e) {
            std::fprintf(stderr, "%s: the summary '%s' cannot be written: %s\n", programName,
                         options.summary.c_str(), std::strerror(e.errorNumber()));
            return 1;
        }
    }
    return allWritten ? 0 : 1;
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
