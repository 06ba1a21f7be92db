// kinetrace-track as a user runs it: the real binary on clips from the project's generator, its
// export files and messages read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "measure/ColourScan.h"
#include "media/ClipReader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kinetrace::ClipReader;

const std::string trackProgram = KINETRACE_TRACK;
const std::string testClips = KINETRACE_TEST_CLIPS;
const std::string sampleDir = KINETRACE_SAMPLE_DIR;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A folder of its own for each test, removed afterwards.
class TrackCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        }
        dir_ = fs::temp_directory_path() / ("kinetrace-track-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
    }
    void TearDown() override { fs::remove_all(dir_); }

    const fs::path& dir() const { return dir_; }

    // Runs kinetrace-track with the arguments, its output and errors caught in files.
    Outcome track(const std::vector<std::string>& args) const {
        const std::string outFile = (dir_ / "run" / "stdout").string();
        const std::string errFile = (dir_ / "run" / "stderr").string();
        std::vector<std::string> argv = {trackProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        for (std::string& a : argv) {
            cargs.push_back(a.data());
        }
        cargs.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, trackProgram.c_str(), &actions, nullptr, cargs.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A crash shows as a code no run returns.
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = readFile(outFile);
        outcome.err = readFile(errFile);
        return outcome;
    }

    // A copy of a clip in the test's folder, under a name of the test's choice.
    std::string copyClip(const std::string& from, const std::string& name) const {
        fs::create_directories((dir_ / name).parent_path());
        fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
        return (dir_ / name).string();
    }

  private:
    fs::path dir_;
};

// ---- Rows -----------------------------------------------------------------------------------

// The export a run must give, worked out here: each frame of the clip converted in full (the tool
// converts only the part the panel shows, which must not change a colour), scanned with the
// window's scan of the panel, one line per frame measured from the origin with y turned upwards.
std::string expectedExport(const std::string& clip, const kinetrace::ThresholdTexts& thresholds, int x0,
                           int y0) {
    ClipReader reader(clip);
    kinetrace::ScanMask mask;
    std::string text = "T\tX\tY\r\n";
    for (int n = 0; n < reader.length(); ++n) {
        const kinetrace::RgbFrame& frame = reader.frameAt(n);
        const kinetrace::ScanResult found =
            kinetrace::scanPanelFrame(frame.pixels.data(), frame.width, frame.height, thresholds, mask);
        text += std::to_string(40 * n) + "\t" + std::to_string(found.centreX() - x0) + "\t" +
                std::to_string(y0 - found.centreY()) + "\r\n";
    }
    return text;
}

struct RowsCase {
    const char* name;
    std::string clip;
    kinetrace::ThresholdTexts thresholds;
    int x0;
    int y0;
};

class TrackRows : public TrackCommand, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(TrackRows, MatchTheScanOfEveryFrame) {
    const RowsCase& c = GetParam();
    const fs::path output = dir() / "rows.txt";
    const std::string rgb = c.thresholds.red + "," + c.thresholds.green + "," + c.thresholds.blue;
    const Outcome run =
        track({"-q", "--rgb", rgb, "--origin", std::to_string(c.x0) + "," + std::to_string(c.y0), "-o",
               output.string(), c.clip});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(output), expectedExport(c.clip, c.thresholds, c.x0, c.y0));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, TrackRows,
    ::testing::Values(RowsCase{"Mjpeg", testClips + "/mjpeg.avi", {"100", "100", "100"}, 80, 60},
                      RowsCase{"H264BFrames", testClips + "/h264-bframes.mp4", {"100", "100", "100"}, 0, 0},
                      RowsCase{
                          "PackedBFrames", testClips + "/mpeg4-bframes.avi", {"200", "150", "+120"}, -5, 300},
                      RowsCase{"RepeatChunks", testClips + "/repeat.avi", {"100", "100", "100"}, 10, 10},
                      // Below -1 in every channel the panel outside the small frame is selected too.
                      RowsCase{"BorderSelected", testClips + "/rawrgb.avi", {"-2", "-1", "-1"}, 0, 0},
                      RowsCase{"BorderNotSelected", testClips + "/ffv1.mkv", {"-1", "-1", "-1"}, 0, 0},
                      RowsCase{"NothingSelected", testClips + "/cinepak.avi", {"255", "0", "0"}, 3, 4},
                      RowsCase{"LargerThanPanel", KINETRACE_WIDE_CLIP, {"100", "100", "100"}, 170, 140},
                      RowsCase{"Sample", sampleDir + "/ingaora.avi", {"100", "100", "100"}, 170, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// The pendulum's bob against the clip's own ground truth: the scan counts pixels from 1 and rounds
// down, so the recorded centre lies between the bob's centre and one pixel past it, give or take
// the compression's blur of the bob's edge.
TEST_F(TrackCommand, SampleFollowsThePendulumBob) {
    const fs::path output = dir() / "ingaora.txt";
    ASSERT_EQ(track({"-q", "--origin", "0,0", "-o", output.string(), sampleDir + "/ingaora.avi"}).exitCode,
              0);
    const std::vector<std::string> rows = lines(readFile(output));
    std::ifstream truth(sampleDir + "/ingaora-truth.txt");
    int frames = 0;
    for (std::string line; std::getline(truth, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        int frame = 0;
        double seconds = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf", &frame, &seconds, &x, &y), 4);
        ASSERT_LT(frame + 1, static_cast<int>(rows.size()));
        long t = 0, rowX = 0, rowY = 0;
        ASSERT_EQ(std::sscanf(rows[frame + 1].c_str(), "%ld\t%ld\t%ld", &t, &rowX, &rowY), 3);
        EXPECT_EQ(t, 40L * frame);
        EXPECT_NEAR(rowX, x + 0.5, 0.6) << "frame " << frame;
        EXPECT_NEAR(-rowY, y + 0.5, 0.6) << "frame " << frame;
        ++frames;
    }
    EXPECT_EQ(frames, 250);
    EXPECT_EQ(rows.size(), 251u);
}

// ---- Several clips --------------------------------------------------------------------------

TEST_F(TrackCommand, BrokenClipsAreNamedAndTheOthersWritten) {
    const std::string first = copyClip(testClips + "/mjpeg.avi", "first.avi");
    const std::string second = copyClip(testClips + "/h264-bframes.mp4", "more/second.mp4");
    const std::string notAClip = (dir() / "notes.avi").string();
    std::ofstream(notAClip) << "a text file, not a clip\n";
    const std::string missing = (dir() / "missing.avi").string();

    const Outcome run = track({"-q", "--origin", "0,0", first, notAClip, missing, second});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{
                  "kinetrace-track: '" + notAClip + "' cannot be opened: it is not a clip that can be read.",
                  "kinetrace-track: '" + missing + "' cannot be opened: the file does not exist.",
              }));
    EXPECT_EQ(readFile(dir() / "first.txt"), expectedExport(first, {"100", "100", "100"}, 0, 0));
    EXPECT_EQ(readFile(dir() / "more" / "second.txt"), expectedExport(second, {"100", "100", "100"}, 0, 0));
    EXPECT_FALSE(fs::exists(dir() / "notes.txt"));
    EXPECT_FALSE(fs::exists(dir() / "missing.txt"));
}

TEST_F(TrackCommand, ExportThatCannotBeWrittenFailsThatClip) {
    const std::string clip = copyClip(testClips + "/mjpeg.avi", "clip.avi");
    fs::create_directories(dir() / "clip.txt"); // a folder where the export file would go
    const Outcome run = track({"-q", "--origin", "0,0", clip});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(lines(run.err)[0].rfind("kinetrace-track: '" + clip + "': the export '", 0), 0u) << run.err;
}

TEST_F(TrackCommand, OneClipIntoAFolderIsNamedAfterTheClip) {
    const std::string clip = copyClip(sampleDir + "/ingaora.avi", "pendulum.avi");
    fs::create_directories(dir() / "out");
    const Outcome run = track({"--origin", "170,24", "-o", (dir() / "out").string(), clip});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir() / "out" / "pendulum.txt"), expectedExport(clip, {"100", "100", "100"}, 170, 24));
    // Without -q a finished clip is reported.
    EXPECT_NE(run.err.find("250 frames written to '" + (dir() / "out" / "pendulum.txt").string() + "'"),
              std::string::npos)
        << run.err;
}

// ---- Command lines --------------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args; // "CLIP" and "DIR" stand for a clip and a folder of the test
    std::string message;           // what the first line says after "kinetrace-track: "
};

class TrackUsage : public TrackCommand, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(TrackUsage, IsRefusedBeforeAnyClipIsRead) {
    const std::string clip = copyClip(testClips + "/mjpeg.avi", "clip.avi");
    copyClip(testClips + "/mjpeg.avi", "other/clip.avi");
    copyClip(testClips + "/mjpeg.avi", "named.txt");
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        for (const auto& [word, value] :
             {std::pair<std::string, std::string>{"CLIP", clip}, {"DIR", dir().string()}}) {
            for (auto at = arg.find(word); at != std::string::npos; at = arg.find(word, at + value.size())) {
                arg.replace(at, word.size(), value);
            }
        }
        args.push_back(arg);
    }
    const auto before = std::distance(fs::directory_iterator(dir()), fs::directory_iterator());

    const Outcome run = track(args);

    EXPECT_EQ(run.exitCode, 2);
    std::string message = GetParam().message;
    for (auto at = message.find("DIR"); at != std::string::npos; at = message.find("DIR", at + 1)) {
        message.replace(at, 3, dir().string());
    }
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{"kinetrace-track: " + message,
                                        "usage: kinetrace-track [-q] [--rgb R,G,B] [--recorded-fps F] "
                                        "--origin X,Y [-o FILE|DIR] CLIP...",
                                        "       kinetrace-track --info CLIP..."}));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), before)
        << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, TrackUsage,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--origin", "0,0", "--speed", "CLIP"}, "unknown option '--speed'"},
        UsageCase{
            "TwoThresholds", {"--rgb", "1,2", "--origin", "0,0", "CLIP"}, "--rgb needs R,G,B, not '1,2'"},
        UsageCase{"ThresholdNotANumber",
                  {"--rgb", "100,a,100", "--origin", "0,0", "CLIP"},
                  "--rgb: 'a' is not a valid integer value"},
        UsageCase{"ThresholdWithBlank",
                  {"--rgb=100,100, 100", "--origin", "0,0", "CLIP"},
                  "--rgb: ' 100' is not a valid integer value"},
        UsageCase{"NoOrigin",
                  {"CLIP"},
                  "--origin X,Y is needed: the export gives every point relative to the origin"},
        UsageCase{"OriginOneValue", {"--origin", "5", "CLIP"}, "--origin needs X,Y, not '5'"},
        UsageCase{"OriginEmpty", {"--origin", "5,", "CLIP"}, "--origin: '' is not a valid integer value"},
        UsageCase{"OriginTooLarge",
                  {"--origin", "0,2147483648", "CLIP"},
                  "--origin: '2147483648' is not a valid integer value"},
        UsageCase{"NoClip", {"--origin", "0,0"}, "no clip given"},
        UsageCase{"OutputWithoutName", {"--origin", "0,0", "CLIP", "-o"}, "-o needs a value"},
        UsageCase{"SeveralClipsIntoOneFile",
                  {"--origin", "0,0", "-o", "DIR/all.txt", "CLIP", "DIR/other/clip.avi"},
                  "-o 'DIR/all.txt' is not a folder: with several clips, -o names an existing folder"},
        UsageCase{"OutputFolderMissing",
                  {"--origin", "0,0", "-o", "DIR/none/x.txt", "CLIP"},
                  "-o 'DIR/none/x.txt': there is no folder 'DIR/none'"},
        UsageCase{"TwoClipsOneExport",
                  {"--origin", "0,0", "-o", "DIR", "CLIP", "DIR/other/clip.avi"},
                  "'DIR/clip.avi' and 'DIR/other/clip.avi' would both write 'DIR/clip.txt'"},
        UsageCase{"ExportOverClip",
                  {"--origin", "0,0", "DIR/named.txt"},
                  "the export of 'DIR/named.txt' would replace the clip itself; name it with -o"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackCommand, HelpAndVersionGoToStandardOutput) {
    const Outcome help = track({"--origin", "0,0", "--help", "--bogus"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: kinetrace-track ", 0), 0u);
    EXPECT_NE(help.out.find("--origin X,Y"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Outcome version = track({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("kinetrace-track ", 0), 0u);
}

} // namespace
