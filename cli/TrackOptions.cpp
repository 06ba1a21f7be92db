#include "cli/TrackOptions.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "analysis/Fits.h"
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

void planOutputs(TrackOptions& options, const std::string& output, bool outputGiven) {
    auto& jobs = options.jobs;
    const std::string extension = options.format == TrackOptions::Format::csv ? ".csv" : ".txt";
    if (!outputGiven) {
        for (TrackJob& job : jobs) {
            job.output = exportNameFor(job.clip, fs::path(job.clip).parent_path().string(), extension);
        }
    } else if (isFolder(output)) {
        for (TrackJob& job : jobs) {
            job.output = exportNameFor(job.clip, output, extension);
        }
    } else if (jobs.size() > 1) {
        throw UsageError("-o '" + output +
                         "' is not a folder: with several clips, -o names an existing folder");
    } else {
        const fs::path folder = fs::path(output).parent_path();
        if (output.ends_with('/') || (!folder.empty() && !isFolder(folder))) {
            throw UsageError("-o '" + output + "': there is no folder '" +
                             (output.ends_with('/') ? output : folder.string()) + "'");
        }
        jobs.front().output = output;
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

} // namespace

std::string exportNameFor(const std::string& clip, const std::string& folder, const std::string& extension) {
    const std::string name = fs::path(clip).stem().string() + extension;
    return folder.empty() ? name : (fs::path(folder) / name).string();
}

TrackRequest parseTrackArguments(const std::vector<std::string>& args, TrackOptions& options) {
    bool originGiven = false;
    bool outputGiven = false;
    std::string output;
    bool optionsEnded = false;
    bool info = false;
    TrackOptions::Fit fit;
    bool fitGiven = false;
    bool fitDetailGiven = false;
    bool smoothingGiven = false;
    bool rgbGiven = false;
    bool rateGiven = false;
    std::optional<ProjectSettings> project;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.jobs.push_back({arg, ""});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" or "--name value"; the short -o takes the next argument.
        std::string name = arg;
        std::string value;
        bool attached = false;
        if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            attached = true;
        }
        const auto takeValue = [&]() -> const std::string& {
            if (!attached) {
                if (i + 1 >= args.size()) {
                    throw UsageError(name + " needs a value");
                }
                value = args[++i];
            }
            return value;
        };
        if (name == "-h" || name == "--help") {
            return TrackRequest::help;
        } else if (name == "--version") {
            return TrackRequest::version;
        } else if (name == "-q" || name == "--quiet") {
            if (attached) {
                throw UsageError(name + " takes no value");
            }
            options.quiet = true;
        } else if (name == "--rgb") {
            const std::vector<std::string> rgb = optionValues(name, takeValue(), "R,G,B");
            options.thresholds = {rgb[0], rgb[1], rgb[2]};
            rgbGiven = true;
        } else if (name == "--summary") {
            options.summary = takeValue();
            if (options.summary.empty()) {
                throw UsageError(name + " needs a file name");
            }
        } else if (name == "--segments") {
            const std::string count = takeValue();
            try {
                options.segments = StrToInt(count);
            } catch (const ConversionError&) {
                options.segments = -1;
            }
            if (options.segments < 0 || options.segments > 64) {
                throw UsageError("--segments needs a count from 0 (choose) to 64, not '" + count + "'");
            }
        } else if (name == "--project") {
            project = readProjectSettings(takeValue());
        } else if (name == "--whole-frame") {
            if (attached) {
                throw UsageError(name + " takes no value");
            }
            options.wholeFrame = true;
        } else if (name == "--info") {
            if (attached) {
                throw UsageError(name + " takes no value");
            }
            info = true;
        } else if (name == "--recorded-fps") {
            try {
                options.recordedRate = parseRecordedRate(takeValue());
                rateGiven = true;
            } catch (const RateError& e) {
                throw UsageError(name + ": " + e.what());
            }
        } else if (name == "--fit") {
            const std::string model = takeValue();
            if (!analysis::fitModelFromName(model)) {
                throw UsageError("--fit needs line, parabola, sine or damped, not '" + model + "'");
            }
            fit.model = model;
            fitGiven = true;
        } else if (name == "--of") {
            const std::string coordinate = takeValue();
            if (coordinate != "x" && coordinate != "y") {
                throw UsageError("--of needs x or y, not '" + coordinate + "'");
            }
            fit.coordinate = coordinate[0];
            fitDetailGiven = true;
        } else if (name == "--frames") {
            const std::string range = takeValue();
            const std::size_t colon = range.find(':');
            if (colon == std::string::npos) {
                throw UsageError("--frames needs A:B, the first and the last frame, not '" + range + "'");
            }
            try {
                fit.firstFrame = StrToInt(range.substr(0, colon));
                if (colon + 1 < range.size())
                    fit.lastFrame = StrToInt(range.substr(colon + 1));
            } catch (const ConversionError& e) {
                throw UsageError(name + ": " + e.what());
            }
            if (fit.firstFrame < 0 || (fit.lastFrame && *fit.lastFrame < fit.firstFrame)) {
                throw UsageError("--frames '" + range +
                                 "': frames count from 0 and the last comes after the first");
            }
            fitDetailGiven = true;
        } else if (name == "--format") {
            const std::string format = takeValue();
            if (format != "tsv" && format != "csv") {
                throw UsageError("--format needs tsv or csv, not '" + format + "'");
            }
            options.format = format == "csv" ? TrackOptions::Format::csv : TrackOptions::Format::tsv;
        } else if (name == "--smoothing") {
            const std::string window = takeValue();
            try {
                options.smoothingWindowFrames = StrToInt(window);
            } catch (const ConversionError& e) {
                throw UsageError(name + ": " + e.what());
            }
            const int w = options.smoothingWindowFrames;
            if (w != 0 && (w < 5 || w % 2 == 0)) {
                throw UsageError("--smoothing needs 0 (none) or an odd number of frames, 5 or more, not '" +
                                 window + "'");
            }
            smoothingGiven = true;
        } else if (name == "--origin") {
            const std::vector<std::string> xy = optionValues(name, takeValue(), "X,Y");
            options.originX = StrToInt(xy[0]);
            options.originY = StrToInt(xy[1]);
            originGiven = true;
        } else if (name == "-o" || name == "--output") {
            output = takeValue();
            outputGiven = true;
            if (output.empty()) {
                throw UsageError(name + " needs a file or folder name");
            }
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }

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
            originGiven = true;
        }
        if (!rateGiven) {
            options.recordedRate = project->recordedRate;
        }
        options.wholeFrame = options.wholeFrame || project->wholeFrame;
        options.axes = project->axes;
        options.scale = project->scale;
    }
    if (fitDetailGiven && !fitGiven) {
        throw UsageError("--of and --frames go with --fit");
    }
    if (fitGiven) {
        options.fit = fit;
    }
    if (smoothingGiven && options.format != TrackOptions::Format::csv) {
        throw UsageError("--smoothing goes with --format csv");
    }
    if (info) {
        return TrackRequest::info; // nothing is written, so no origin and no export file are needed
    }
    if (!originGiven) {
        // The export measures every point from the origin; without one no file can be written, so
        // the batch is refused before any clip is decoded.
        throw UsageError("--origin X,Y is needed: the export gives every point relative to the origin");
    }
    planOutputs(options, output, outputGiven);
    return TrackRequest::run;
}

} // namespace kinetrace
