// Where the command writes: the export of each clip, the video, the picture, the summary, each
// checked against the others and the inputs.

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

// A picture's kind by its file's extension: ".png" or ".svg", in any case.
bool isPictureName(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".png" || extension == ".svg";
}

} // namespace

namespace options {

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

} // namespace options

std::string exportNameFor(const std::string& clip, const std::string& folder, const std::string& extension) {
    const std::string name = fs::path(clip).stem().string() + extension;
    return folder.empty() ? name : (fs::path(folder) / name).string();
}

} // namespace kinetrace
