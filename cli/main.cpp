// kinetrace-track: the automatic run of the colour tracker over whole clips, without a window.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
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

#include "cli/BatchOutput.h"
#include "cli/FitRun.h"
#include "cli/LensCalibration.h"
#include "cli/Summary.h"
#include "cli/TrackClip.h"
#include "cli/TrackObject.h"
#include "cli/TrackOptions.h"
#include "export/StrobePicture.h"
#include "export/TableExport.h"
#include "export/TextExport.h"
#include "export/VideoExport.h"
#include "measure/MeasureTable.h"
#include "measure/RecordedRate.h"
#include "media/ClipReader.h"
#include "media/ClockCheck.h"

namespace {

// Let the reader choose: a second decoding thread for large pictures only (on small ones the
// threads cost more than they give); the scan runs beside the decoding either way.
constexpr int kDecoderThreads = 0;

using namespace kinetrace;

constexpr const char* programName = "kinetrace-track";

// The reader names a clip by its file name; a batch names it as it was given, so that two clips of
// one name in different folders are told apart.
std::string namedAsGiven(const std::string& message, const std::string& clip) {
    const std::string readerName = "'" + std::filesystem::path(clip).filename().string() + "'";
    if (message.starts_with(readerName)) {
        return "'" + clip + "'" + message.substr(readerName.size());
    }
    return "'" + clip + "': " + message;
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
