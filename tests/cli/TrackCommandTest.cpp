// kinetrace-track as a user runs it: the real binary on clips from the project's generator, its
// export files and messages read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/Series.h"
#include "cli/ProjectSettings.h"
#include "cli/TrackClip.h"
#include "measure/ColourScan.h"
#include "media/ClipReader.h"
#include "optics/Plane.h"
#include "tests/support/ProbedClock.h"
#include "tools/CodedDisc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kinetrace::ClipReader;
namespace analysis = kinetrace::analysis;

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
    Outcome track(const std::vector<std::string>& args) const { return spawnTrack(args, false); }

    // The same with its standard error on a terminal: a pseudo-terminal, read as the program writes
    // to it; `err` is what the terminal showed.
    Outcome trackOnTerminal(const std::vector<std::string>& args) const { return spawnTrack(args, true); }

    // Runs kinetrace-track quietly with the arguments on `clip`, writing NAME in the test's folder,
    // and returns what it wrote.
    std::string written(std::vector<std::string> args, const std::string& name,
                        const std::string& clip) const {
        args.insert(args.begin(), "-q");
        args.insert(args.end(), {"-o", (dir_ / name).string(), clip});
        const Outcome outcome = track(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A copy of a clip in the test's folder, under a name of the test's choice.
    std::string copyClip(const std::string& from, const std::string& name) const {
        fs::create_directories((dir_ / name).parent_path());
        fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
        return (dir_ / name).string();
    }

  private:
    Outcome spawnTrack(const std::vector<std::string>& args, bool onTerminal) const {
        const std::string outFile = (dir_ / "run" / "stdout").string();
        const std::string errFile = (dir_ / "run" / "stderr").string();
        int terminal = -1, program = -1;
        if (onTerminal && ::openpty(&terminal, &program, nullptr, nullptr, nullptr) != 0) {
            return {};
        }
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
        if (onTerminal) {
            posix_spawn_file_actions_adddup2(&actions, program, STDERR_FILENO);
            posix_spawn_file_actions_addclose(&actions, terminal);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        pid_t pid = 0;
        Outcome outcome;
        const bool started =
            posix_spawn(&pid, trackProgram.c_str(), &actions, nullptr, cargs.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (onTerminal) {
            ::close(program);
            // Read until the program has closed the terminal (reading then fails with EIO).
            for (char buffer[4096];;) {
                const ssize_t got = ::read(terminal, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                outcome.err.append(buffer, std::size_t(got));
            }
            ::close(terminal);
        }
        if (started) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A crash shows as a code no run returns.
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        outcome.out = readFile(outFile);
        if (!onTerminal) {
            outcome.err = readFile(errFile);
        }
        return outcome;
    }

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
                      // A portrait phone clip stored turned: rows in the upright picture.
                      RowsCase{"Rotated90", testClips + "/h264-rotated90.mp4", {"200", "200", "180"}, 0, 0},
                      RowsCase{"Hevc10Bit", testClips + "/hevc-10bit.mov", {"200", "200", "180"}, 0, 0},
                      RowsCase{"Sample", sampleDir + "/ingaora.avi", {"100", "100", "100"}, 170, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The whole frame ---------------------------------------------------------------------------

struct WholeFrameCase {
    const char* name;
    std::string clip;
    int width; // upright
    int height;
};

void PrintTo(const WholeFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackWholeFrame : public TrackCommand, public ::testing::WithParamInterface<WholeFrameCase> {};

// --whole-frame scans every pixel of the upright frame at full resolution: each row is the centre of
// the selected pixels counted here, pixel by pixel, on the decoded frame (no panel around it), and
// that centre is the disc where the generator painted it.
TEST_P(TrackWholeFrame, RowsAreTheCentreOfTheSelectedPixelsOfTheWholeFrame) {
    const WholeFrameCase& c = GetParam();
    const fs::path output = dir() / "rows.txt";
    const Outcome run = track(
        {"-q", "--whole-frame", "--rgb", "200,200,180", "--origin", "0,0", "-o", output.string(), c.clip});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    ClipReader reader(c.clip);
    ASSERT_EQ(reader.width(), c.width);
    ASSERT_EQ(reader.height(), c.height);
    std::string expected = "T\tX\tY\r\n";
    for (int n = 0; n < reader.length(); ++n) {
        const kinetrace::RgbFrame& frame = reader.frameAt(n);
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        std::int64_t count = 0, sumX = 0, sumY = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const std::uint32_t v = frame.at(x, y);
                if ((v & 0xFF) > 200 && ((v >> 8) & 0xFF) > 200 && ((v >> 16) & 0xFF) > 180) {
                    count += 1;
                    sumX += x + 1;
                    sumY += y + 1;
                }
            }
        }
        ASSERT_GT(count, 0) << "frame " << n;
        EXPECT_NEAR(double(sumX) / count - 1, kinetrace::tools::CodedDisc::x(n, c.width), 1.0)
            << "frame " << n;
        EXPECT_NEAR(double(sumY) / count - 1, kinetrace::tools::CodedDisc::y(n, c.height), 1.0)
            << "frame " << n;
        expected += std::to_string(40 * n) + "\t" + std::to_string(sumX / count) + "\t" +
                    std::to_string(-(sumY / count)) + "\r\n";
    }
    EXPECT_EQ(readFile(output), expected);
}

INSTANTIATE_TEST_SUITE_P(Phones, TrackWholeFrame,
                         ::testing::Values(WholeFrameCase{"Landscape1080p", KINETRACE_1080P_CLIP, 1920, 1080},
                                           WholeFrameCase{"Portrait1080p", KINETRACE_PORTRAIT_CLIP, 1080,
                                                          1920}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a clip no larger than the panel the whole frame is what the panel shows, and the grey beyond
// it is never selected with thresholds of 0 and up: both scans give the same rows.
TEST_F(TrackWholeFrame, SameRowsAsThePanelOnASmallClip) {
    const std::string clip = testClips + "/h264-bframes.mp4";
    const Outcome panel = track({"-q", "--origin", "30,40", "-o", (dir() / "panel.txt").string(), clip});
    const Outcome whole =
        track({"-q", "--whole-frame", "--origin", "30,40", "-o", (dir() / "whole.txt").string(), clip});
    ASSERT_EQ(panel.exitCode, 0) << panel.err;
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(readFile(dir() / "whole.txt"), readFile(dir() / "panel.txt"));
}

// ---- Segments -----------------------------------------------------------------------------------

// The clips of the matrix the generator writes.
std::vector<fs::path> matrixClips() {
    std::vector<fs::path> clips;
    for (const auto& entry : fs::directory_iterator(testClips)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".avi" || extension == ".mp4" || extension == ".mkv" || extension == ".mov") {
            clips.push_back(entry.path());
        }
    }
    std::sort(clips.begin(), clips.end());
    return clips;
}

// Reading a clip in several parts at once, each from the keyframe before it on a decoder of its own,
// gives the file and the fit of one pass, byte for byte, on every clip of the matrix (B-frames,
// open GOPs, repeat chunks, placeholders, rotated and 10-bit clips, uneven rates): for the whole
// clip and for clip ranges that start between keyframes, with steps that leave some segments no
// frame to take.
TEST_F(TrackCommand, SegmentsGiveTheRowsOfOnePass) {
    const std::vector<fs::path> clips = matrixClips();
    ASSERT_GE(clips.size(), 15u);
    for (const fs::path& clip : clips) {
        for (const std::string range : {"", "7::3", "2:33:11"}) {
            SCOPED_TRACE(clip.filename().string() + " " + range);
            const auto run = [&](const std::string& segments) {
                const fs::path output = dir() / ("segments-" + segments + ".txt");
                std::vector<std::string> args = {"-q",    "--segments", segments,        "--origin",
                                                 "10,20", "--fit",      "line",          "--of",
                                                 "x",     "-o",         output.string(), clip.string()};
                if (!range.empty())
                    args.insert(args.begin(), {"--range", range});
                const Outcome outcome = track(args);
                return std::to_string(outcome.exitCode) + "\n" + outcome.out + "\n" + readFile(output);
            };
            const std::string onePass = run("1");
            EXPECT_NE(onePass.find("\nT\tX\tY\r\n"), std::string::npos) << onePass; // written
            EXPECT_EQ(run("3"), onePass);
            EXPECT_EQ(run("7"), onePass);
        }
    }
}

// ---- Several clips at once ----------------------------------------------------------------------

// -j: clips tracked side by side write the files of one clip at a time, byte for byte, and say the
// same lines in the same order (each clip's lines whole, in the order the clips were given), a
// failed clip among them named as before and the run ending with 1.
TEST_F(TrackCommand, ClipsSideBySideSayAndWriteWhatOneAtATimeDoes) {
    std::vector<std::string> clips;
    for (const fs::path& clip : matrixClips()) {
        // Named apart: the matrix has clips of one name in two containers.
        const std::string extension = clip.extension().string();
        clips.push_back(
            copyClip(clip.string(), "clips/" + clip.stem().string() + "-" + extension.substr(1) + extension));
    }
    std::sort(clips.begin(), clips.end());
    ASSERT_GE(clips.size(), 15u);
    const std::string broken = (dir() / "clips" / "broken.avi").string();
    std::ofstream(broken) << "no clip";
    clips.insert(clips.begin() + 3, broken);

    const auto run = [&](const std::string& atOnce) {
        const fs::path folder = dir() / ("out-" + atOnce);
        fs::create_directories(folder);
        std::vector<std::string> args = {"-j",   atOnce, "--origin", "10,20", "--fit",
                                         "line", "--of", "x",        "-o",    folder.string()};
        args.insert(args.end(), clips.begin(), clips.end());
        Outcome outcome = track(args);
        std::string files;
        for (const std::string& clip : clips) {
            const fs::path written = folder / (fs::path(clip).stem().string() + ".txt");
            files += written.filename().string() +
                     (fs::exists(written) ? "\n" + readFile(written) : " none") + "\n";
        }
        outcome.out += "\n" + files;
        return outcome;
    };
    const Outcome one = run("1");
    const Outcome three = run("3");
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(three.exitCode, 1);
    std::string threeSaid = three.err;
    for (auto at = threeSaid.find("/out-3/"); at != std::string::npos; at = threeSaid.find("/out-3/", at))
        threeSaid.replace(at, 7, "/out-1/");
    EXPECT_EQ(threeSaid, one.err);
    EXPECT_EQ(three.out, one.out);
    EXPECT_NE(one.err.find("kinetrace-track: '" + broken + "'"), std::string::npos) << one.err;
    // Each clip's lines together, in the order the clips were given.
    std::size_t clip = 0;
    for (const std::string& line : lines(three.err)) {
        while (clip < clips.size() && line.find("'" + clips[clip] + "'") == std::string::npos)
            ++clip;
        ASSERT_LT(clip, clips.size()) << "out of order: " << line;
    }
}

// The progress bar follows the batch on a terminal only: it is written over in place, cleared
// before each clip's line and at the end, and never reaches a file, nor a terminal with -q.
TEST_F(TrackCommand, ProgressBarOnlyOnATerminal) {
    constexpr int kClips = 24;
    std::vector<std::string> args = {"-j", "1", "--origin", "170,24", "-o", dir().string()};
    // Long enough a batch for the bar, which waits half a second before it shows.
    for (int k = 0; k < kClips; ++k) {
        args.push_back(copyClip(sampleDir + "/ingaora.avi", "run" + std::to_string(k) + ".avi"));
    }
    const Outcome shown = trackOnTerminal(args);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("\r["), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" of 24 clips done: 'run"), std::string::npos) << shown.err;
    // What stays on the screen: each bar is cleared before the line after it.
    std::string screen;
    for (std::size_t at = 0; at < shown.err.size();) {
        const std::size_t bar = shown.err.find("\r[", at);
        screen += shown.err.substr(at, bar - at);
        if (bar == std::string::npos) {
            break;
        }
        const std::size_t cleared = shown.err.find("\r\033[K", bar + 1);
        ASSERT_NE(cleared, std::string::npos) << "a bar left on the screen";
        at = cleared + 4;
    }
    std::vector<std::string> expected;
    for (int k = 0; k < kClips; ++k) {
        const std::string name = (dir() / ("run" + std::to_string(k))).string();
        expected.push_back("kinetrace-track: '" + name + ".avi': 250 frames written to '" + name + ".txt'\r");
    }
    EXPECT_EQ(lines(screen), expected); // the terminal ends lines with CR LF

    args.insert(args.begin(), "-q");
    EXPECT_EQ(trackOnTerminal(args).err, "");
    args.erase(args.begin());
    const Outcome logged = track(args);
    EXPECT_EQ(logged.err.find('['), std::string::npos) << logged.err;
    EXPECT_EQ(lines(logged.err).size(), std::size_t(kClips)) << logged.err;
}

// The cores a batch uses are those the process may run on (a Slurm task's share, taskset's), not
// every core of the machine: one allowed core, one segment, however long the clip.
TEST(TrackCores, AreThoseTheProcessMayRunOn) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int cores = kinetrace::availableCores();
    const int segments = kinetrace::segmentsFor(100000, 0);
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, 1);
    EXPECT_EQ(segments, 1);
    EXPECT_EQ(kinetrace::availableCores(), CPU_COUNT(&before));
    // A clip's share of the cores bounds its segments; a number asked for is taken as it is.
    EXPECT_LE(kinetrace::segmentsFor(100000, 0, 2), 2);
    EXPECT_EQ(kinetrace::segmentsFor(100000, 5, 1), 5);
}

// How many segments a clip is read in, by the work in it (frames times pixels) and the cores it
// may use: a 250-frame 1080p clip is split over two cores, the 250-frame sample is not.
TEST(TrackSegments, ChosenByTheWorkInTheClip) {
    struct Case {
        int length, requested, cores;
        std::int64_t pixels;
        int segments;
    };
    const Case cases[] = {
        {250, 0, 2, 340 * 280, 1},   // the sample
        {10000, 0, 2, 340 * 280, 2}, // the long MJPEG clip
        {10000, 0, 8, 340 * 280, 8}, // one a core
        {250, 0, 2, 1920 * 1080, 2}, // a phone's short 1080p clip
        {250, 0, 1, 1920 * 1080, 1}, // a clip given one core of the machine
        {8, 0, 2, 1920 * 1080, 1},   // too little work to open the clip again
        {1000, 0, 2, 160 * 120, 2},  // small pictures count as the panel's size
        {299, 0, 2, 0, 1},           // no size given: 150 frames a segment at least
        {300, 0, 2, 0, 2},
        {60, 3, 2, 160 * 120, 3}, // asked for
        {2, 7, 2, 0, 2},          // never more than one a frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kinetrace::segmentsFor(c.length, c.requested, c.cores, c.pixels), c.segments)
            << c.length << " frames of " << c.pixels << " pixels, " << c.requested << " asked for, "
            << c.cores << " cores";
    }
}

// ---- The summary ----------------------------------------------------------------------------------

// --summary: one CSV line a clip, failures included, with the frames the analysis leaves out and the
// fit; the other clips are still written and the run ends with 1.
TEST_F(TrackCommand, SummaryHasALineForEveryClip) {
    const std::string good = copyClip(testClips + "/lost.avi", "lost.avi");
    const std::string bad = (dir() / "not-a-clip.avi").string();
    std::ofstream(bad) << "no clip";
    const fs::path summary = dir() / "summary.csv";
    const Outcome run = track({"-q", "--origin", "0,0", "--fit", "line", "--of", "x", "--summary",
                               summary.string(), "-o", dir().string(), good, bad});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> rows = lines(readFile(summary));
    ASSERT_EQ(rows.size(), 3u) << readFile(summary);
    EXPECT_EQ(rows[0], "clip,status,frames,lost frames,jump frames,clock findings,fit,fit parameters,"
                       "reduced chi-squared\r");
    // The ball is hidden in 4 frames and a second ball pulls the centre away in 4 more.
    EXPECT_EQ(rows[1].rfind(good + ",written,40,4,4,,line of x,b = ", 0), 0u) << rows[1];
    EXPECT_NE(rows[1].find(" px/s; c = "), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2].rfind(bad + ",failed: '" + bad + "' cannot be opened", 0), 0u) << rows[2];
    EXPECT_TRUE(fs::exists(dir() / "lost.txt"));
}

// ---- A project's set-up ------------------------------------------------------------------------

// A project file as the window writes it (the fields a batch reads, and others it passes by); of
// format 2 or later with its one object, A.
std::string projectText(const std::string& version, const std::string& lengthMetres, const std::string& trail,
                        const std::string& range = "") {
    const std::string objects =
        version == "1" ? "" : R"(, "objects": [{"name": "A", "colour": "#d62728", "mass": null}],
 "selectedObject": 0, "everyObjectOnEachFrame": false, "derived": [])";
    return R"({"format": "kinetrace-project", "version": )" + version + objects + R"(,
 "clip": {"path": "x.mp4", "bytes": 1, "frames": 8, "width": 1920, "height": 1080, "pictureHash": ""},
 "recordedRate": 50, "scale": {"end1": [0, 0], "end2": [100, 0], "lengthMetres": )" +
           lengthMetres + R"(},
 "axes": {"angleRadians": 0.5}, "thresholds": {"red": "200", "green": "200", "blue": "+180"},
 "view": {"auto": true, "centre": false, "wholeFrame": true, "trail": )" +
           trail + R"(, "position": 0},
 "table": {"origin": [960, 540], "topRow": 1, "clipNumber": 1, "rows": []})" +
           (range.empty() ? "" : ", \"range\": " + range) + "}";
}

// `text`, a project, with the field `name` set to `value` (JSON), after the others.
std::string withFields(std::string text, const std::string& name, const std::string& value) {
    return text.insert(text.rfind('}'), ", \"" + name + "\": " + value);
}

// A project of the format with several objects: A and B (their masses `massA`, `massB`: null or a
// mass object), A's rows in the table's, B's in its own, each given as a JSON list, and the derived
// objects; no scale, no recorded rate, the axes unturned.
std::string objectsProject(const std::string& massA, const std::string& massB,
                           const std::string& rowsA = "[]", const std::string& rowsB = "[]",
                           const std::string& derived = "[]") {
    return R"({"format": "kinetrace-project", "version": 2,
 "clip": {"path": "x.mp4", "bytes": 1, "frames": 8, "width": 640, "height": 480, "pictureHash": ""},
 "recordedRate": null, "scale": null, "axes": {"angleRadians": 0},
 "thresholds": {"red": "100", "green": "100", "blue": "100"},
 "view": {"auto": false, "centre": false, "wholeFrame": true, "trail": false, "position": 0},
 "table": {"origin": [0, 0], "topRow": 1, "clipNumber": 1, "rows": )" +
           rowsA + R"(},
 "objects": [{"name": "A", "colour": "#d62728", "mass": )" +
           massA + R"(},
             {"name": "B", "colour": "#1f77b4", "mass": )" +
           massB + R"(, "topRow": 1, "rows": )" + rowsB + R"(}],
 "selectedObject": 0, "everyObjectOnEachFrame": true, "derived": )" +
           derived + "}";
}

// --project runs the batch as the window was set up: the same file as the same settings given as
// options; an option given beside it wins.
TEST_F(TrackCommand, ProjectGivesTheWindowsSetUp) {
    const fs::path project = dir() / "lesson.kinetrace";
    std::ofstream(project) << projectText("1", "0.2", "false");
    const std::string clip = KINETRACE_1080P_CLIP;
    const auto run = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), "-q");
        args.insert(args.end(), {"-o", (dir() / name).string(), clip});
        const Outcome outcome = track(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return readFile(dir() / name);
    };
    const std::string byOptions =
        run({"--rgb", "200,200,+180", "--origin", "960,540", "--recorded-fps", "50", "--whole-frame"},
            "options.txt");
    EXPECT_EQ(run({"--project", project.string()}, "project.txt"), byOptions);
    EXPECT_NE(run({"--project", project.string(), "--origin", "0,0"}, "beside.txt"), byOptions);
    EXPECT_EQ(readFile(dir() / "beside.txt"),
              run({"--rgb", "200,200,+180", "--origin", "0,0", "--recorded-fps", "50", "--whole-frame"},
                  "same.txt"));

    // The project's clip range (frames 2, 4 and 6 of the clip's 8) as --range gives it; a --range
    // beside it wins.
    const fs::path ranged = dir() / "ranged.kinetrace";
    std::ofstream(ranged) << projectText("1", "0.2", "false", R"({"first": 2, "last": 6, "step": 2})");
    const std::vector<std::string> setUp = {"--rgb",          "200,200,+180", "--origin",     "960,540",
                                            "--recorded-fps", "50",           "--whole-frame"};
    const auto withRange = [&](const std::string& range) {
        std::vector<std::string> args = setUp;
        args.insert(args.end(), {"--range", range});
        return args;
    };
    const std::string rangeByOption = run(withRange("2:6:2"), "range-options.txt");
    EXPECT_EQ(lines(rangeByOption).size(), 4u) << rangeByOption;
    EXPECT_EQ(run({"--project", ranged.string()}, "range-project.txt"), rangeByOption);
    EXPECT_EQ(run({"--project", ranged.string(), "--range", "1::3"}, "range-beside.txt"),
              run(withRange("1::3"), "range-same.txt"));
    EXPECT_EQ(lines(readFile(dir() / "range-beside.txt")).size(), 4u); // frames 1, 4 and 7
    EXPECT_NE(readFile(dir() / "range-beside.txt"), rangeByOption);
}

// --format csv with --project: the table on the project's axes (0.5 rad) and in metres with its
// scale (0.2 m over 100 px), the positions those of the TSV file turned and scaled.
TEST_F(TrackCommand, CsvWithAProjectIsInMetresOnItsAxes) {
    const fs::path project = dir() / "lesson.kinetrace";
    std::ofstream(project) << projectText("1", "0.2", "false");
    const std::string clip = KINETRACE_1080P_CLIP;
    const Outcome tsv =
        track({"-q", "--project", project.string(), "-o", (dir() / "run.txt").string(), clip});
    const Outcome csv = track(
        {"-q", "--project", project.string(), "--format", "csv", "-o", (dir() / "run.csv").string(), clip});
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> saved = lines(readFile(dir() / "run.txt"));
    const std::string table = readFile(dir() / "run.csv");
    std::vector<std::string> records = lines(table);
    ASSERT_EQ(records.size(), saved.size());
    EXPECT_EQ(records[0].substr(0, records[0].find(",X (px)")), "object,frame,t (s),x (m),y (m)");
    EXPECT_NE(records[0].find("vx (m/s),u(vx) (m/s)"), std::string::npos) << records[0];
    const double c = std::cos(0.5), s = std::sin(0.5), metresPerPixel = 0.002;
    for (std::size_t row = 1; row < records.size(); ++row) {
        int t = 0, dx = 0, dy = 0;
        ASSERT_EQ(std::sscanf(saved[row].c_str(), "%d\t%d\t%d", &t, &dx, &dy), 3);
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(records[row].c_str(), "A,%*[^,],%*[^,],%lf,%lf", &x, &y), 2) << records[row];
        // The CSV has the precise centre, within a pixel on each side of the file's rounded one
        // (dx - 1 to dx, dy to dy + 1): turned and scaled, at most sqrt(2) px apart.
        const double px = dx - 0.5, py = dy + 0.5;
        EXPECT_NEAR(x, (px * c + py * s) * metresPerPixel, 0.71 * metresPerPixel) << "row " << row;
        EXPECT_NEAR(y, (-px * s + py * c) * metresPerPixel, 0.71 * metresPerPixel) << "row " << row;
    }
}

// A project's formula columns (format 4) are its csv's, as --column and --constant give them; a
// --column beside it wins, and a project's formula that does not parse is refused naming it.
TEST_F(TrackCommand, ProjectsFormulaColumnsAreItsCsvs) {
    const auto project = [&](const std::string& formula) {
        std::string text = projectText("4", "0.2", "false");
        text.insert(text.size() - 1, R"(, "columns": [{"name": "r", "formula": ")" + formula +
                                         R"(", "unit": "1"}], "constants": [{"name": "L", "value": 0.5}])");
        const fs::path path = dir() / "columns.kinetrace";
        std::ofstream(path, std::ios::trunc) << text;
        return path.string();
    };
    const auto run = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), {"-q", "--format", "csv"});
        args.insert(args.end(), {"-o", (dir() / name).string(), KINETRACE_1080P_CLIP});
        const Outcome outcome = track(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return readFile(dir() / name);
    };
    const std::string byProject = run({"--project", project("sqrt(x^2+y^2)/L")}, "project.csv");
    EXPECT_NE(lines(byProject).at(0).find(",r (1),u(r) (1)"), std::string::npos) << byProject;
    EXPECT_EQ(byProject,
              run({"--project", project("0"), "--column", "r=sqrt(x^2+y^2)/L:1", "--constant", "L=0.5"},
                  "options.csv"));
    const Outcome bad = track({"--project", project("x*("), "--format", "csv", "-o",
                               (dir() / "bad.csv").string(), KINETRACE_1080P_CLIP});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(lines(bad.err).at(0).rfind("kinetrace-track: --project: the column 'r': ", 0), 0u) << bad.err;
    EXPECT_FALSE(fs::exists(dir() / "bad.csv"));
}

// The window's files of formats 1 to 4 (kept beside the project file's own test) as --project reads
// them: every object with its colour and mass, each followed from its first row with a point (but
// in format 1, whose rows never said how they were taken), the derived objects, the plane, the lens,
// the angle's pivot (a pixel, an object), the formula columns, the constants and the user's model.
TEST_F(TrackCommand, ProjectFilesOfEachFormatGiveEveryField) {
    const auto fixture = [](int format) {
        return std::string(KINETRACE_PROJECT_FIXTURES) + "/format-" + std::to_string(format) + ".kinetrace";
    };
    const kinetrace::MeasuredObject cart{"Wagen ä", 0xd62728, kinetrace::Mass{0.5, 0.01, "kg"}};
    const kinetrace::MeasuredObject ball{"Kugel β", 0x1f77b4, kinetrace::Mass{57.3, 0.1, "g"}};
    const kinetrace::MeasuredObject pivot{"pivot", 0x2ca02c, std::nullopt};
    const std::vector<kinetrace::DerivedObject> derived = {
        {kinetrace::DerivedObject::Kind::centreOfMass, "Schwerpunkt ä+β", {"Wagen ä", "Kugel β"}},
        {kinetrace::DerivedObject::Kind::relative, "β from pivot", {"Kugel β", "pivot"}}};

    for (int format = 1; format <= 4; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const kinetrace::ProjectSettings s = kinetrace::readProjectSettings(fixture(format));
        EXPECT_EQ(s.originX, 170);
        EXPECT_EQ(s.originY, -24);
        EXPECT_EQ(s.recordedRate, 239.76);
        EXPECT_EQ(s.thresholds.blue, "x7 ü");
        EXPECT_TRUE(s.wholeFrame);
        EXPECT_EQ(s.axes.angleRadians, -0.125);
        ASSERT_TRUE(s.scale);
        EXPECT_EQ(s.scale->lengthMetres, 0.1);
        EXPECT_EQ(s.range, format == 1   ? (kinetrace::ClipRange{10, 200, 4})
                           : format == 4 ? kinetrace::ClipRange{}
                                         : (kinetrace::ClipRange{5, std::nullopt, 2}));
        if (format == 1) {
            ASSERT_EQ(s.objects.size(), 1u);
            EXPECT_EQ(s.objects[0].object, kinetrace::MeasuredObject{});
            EXPECT_FALSE(s.objects[0].start);
            EXPECT_TRUE(s.derived.empty());
        } else {
            ASSERT_EQ(s.objects.size(), 3u);
            EXPECT_EQ(s.objects[0].object, cart);
            EXPECT_EQ(s.objects[1].object, ball);
            EXPECT_EQ(s.objects[2].object, pivot);
            // The first rows with a point: the table's first (frame 10, its box 330..352 x 30..57) and
            // the ball's first (frame 11, 30..50 x 31..52); the pivot has no row.
            ASSERT_TRUE(s.objects[0].start && s.objects[1].start);
            const kinetrace::ObjectStart& a = *s.objects[0].start;
            EXPECT_EQ(std::tie(a.name, a.x, a.y, a.frame, a.boxWidth, a.boxHeight),
                      std::make_tuple(std::string("Wagen ä"), 341.25, 43.5, 10, 23, 28));
            const kinetrace::ObjectStart& b = *s.objects[1].start;
            EXPECT_EQ(std::tie(b.name, b.x, b.y, b.frame, b.boxWidth, b.boxHeight),
                      std::make_tuple(std::string("Kugel β"), 40.25, 41.75, 11, 21, 22));
            EXPECT_FALSE(s.objects[2].start);
            EXPECT_EQ(s.derived, derived);
        }
        EXPECT_EQ(s.plane.has_value(), format == 3);
        EXPECT_EQ(s.lens.has_value(), format == 3);
        if (format == 3) {
            EXPECT_EQ(s.plane->widthMetres, 0.42);
            EXPECT_EQ(s.plane->heightMetres, 0.297);
            EXPECT_EQ(s.plane->corners[1].x, 1420);
            EXPECT_EQ(s.plane->corners[1].y, 130.25);
            EXPECT_EQ(s.lens->name, "Handy, 1080p, Hauptkamera – ü");
            EXPECT_EQ(s.lens->width, 1920);
            EXPECT_EQ(s.lens->fx, 1512.3456789);
            EXPECT_EQ(s.lens->p1, 1e-7);
            EXPECT_EQ(s.lens->framesUsed, 24);
        }
        ASSERT_EQ(s.angle.has_value(), format >= 3);
        if (format == 3) {
            ASSERT_TRUE(s.angle->pivotPixel);
            EXPECT_EQ(s.angle->pivotPixel->x, 960.5);
            EXPECT_EQ(s.angle->pivotPixel->y, -40);
            EXPECT_EQ(s.angle->from, kinetrace::analysis::AngleFrom::downwardVertical);
        }
        if (format == 4) {
            EXPECT_FALSE(s.angle->pivotPixel);
            EXPECT_EQ(s.angle->pivotObject, "pivot");
            EXPECT_EQ(s.angle->from, kinetrace::analysis::AngleFrom::plusX);
        }
        if (format == 4) {
            EXPECT_EQ(s.columns,
                      (std::vector<kinetrace::FormulaColumn>{{"E", "0.5*m*(vx^2+vy^2) + m*g*y", "J"},
                                                             {"ω²", "omega^2", "rad²/s²"},
                                                             {"rate", "1/t", ""}}));
            std::vector<std::pair<std::string, double>> constants;
            for (const auto& c : s.constants)
                constants.emplace_back(c.name, c.value);
            EXPECT_EQ(constants, (std::vector<std::pair<std::string, double>>{
                                     {"g", 9.81}, {"L", 0.1}, {"tiny", -1e-7}, {"big", 12345678.9}}));
            EXPECT_EQ(s.model, (kinetrace::Project::Model{"Kugel β", "v0*t", "-g*t^2/2 + L"}));
        } else {
            EXPECT_TRUE(s.columns.empty() && s.constants.empty() && !s.model);
        }
    }
}

// A project's pivot pixel, its angles from the downward vertical, is --angle-about's default: the
// csv's angle columns as --angle-about gives them, which wins beside it; a tsv without a fit, where
// --angle-about does not go, runs as before. A pivot that is an object, or angles from +x, the
// command has no option for: its csv has no angle columns.
TEST_F(TrackCommand, ProjectsPivotPixelIsAngleAboutsDefault) {
    const auto project = [&](const std::string& angle, const std::string& name) {
        std::string text = projectText("3", "0.2", "false");
        text.insert(text.size() - 1, ", \"angle\": " + angle);
        const fs::path path = dir() / name;
        std::ofstream(path) << text;
        return path.string();
    };
    const std::string pixel =
        project(R"({"pivot": [960, 100], "pivotObject": "", "from": "downwardVertical"})", "pixel.kinetrace");
    const std::string fromX =
        project(R"({"pivot": [960, 100], "pivotObject": "", "from": "+x"})", "from-x.kinetrace");
    const auto run = [&](const std::vector<std::string>& args, const std::string& name) {
        return written(args, name, KINETRACE_1080P_CLIP);
    };
    const std::string byProject = run({"--project", pixel, "--format", "csv"}, "project.csv");
    EXPECT_NE(lines(byProject).at(0).find(",theta (rad),"), std::string::npos) << byProject;
    EXPECT_EQ(byProject,
              run({"--project", fromX, "--format", "csv", "--angle-about", "960,100"}, "option.csv"));
    EXPECT_NE(run({"--project", pixel, "--format", "csv", "--angle-about", "100,100"}, "beside.csv"),
              byProject);
    EXPECT_EQ(lines(run({"--project", fromX, "--format", "csv"}, "from-x.csv")).at(0).find("theta"),
              std::string::npos);
    EXPECT_EQ(run({"--project", pixel}, "project.txt"), run({"--project", fromX}, "plain.txt"));
}

// A project file that cannot be used is a bad argument: one line naming it with the window's reason,
// nothing written.
TEST_F(TrackCommand, BadProjectIsRefusedBeforeAnyClip) {
    struct Bad {
        std::string text;
        std::string says;
    };
    const std::vector<Bad> cases = {
        {projectText("1", "0.2", "false").substr(0, 200), "it is not a complete JSON file ("},
        {projectText("5", "0.2", "false"),
         "it was written by a newer Kinetrace (format 5; this one reads up to 4)"},
        {projectText("4", "0.2", "false"), "columns is missing"},
        {objectsProject(R"({"value": 0.2, "sigma": 0, "unit": "lb"})", "null"),
         "objects[0]: The mass of A must be in kg or g"},
        {objectsProject("null", "null", "[]", "[]",
                        R"([{"kind": "centreOfMass", "name": "AC", "of": ["A", "C"]}])"),
         "derived[0].of names \"C\", which is no object of the measurement"},
        {projectText("1", "0", "false"), "its scale is impossible"},
        {projectText("1", "\"long\"", "false"), "scale.lengthMetres is not a number"},
        {"[1, 2]", "it is not a Kinetrace project"},
        {projectText("1", "0.2", "false", R"({"first": 4, "last": 2, "step": 1})"),
         "range: the first frame (4) is after the last (2)"},
        {projectText("1", "0.2", "false", R"({"first": 0, "step": 0})"),
         "range: the step is every Nth frame, 1 or more, not 0"},
        {projectText("1", "0.2", "false", R"({"first": "0", "last": null, "step": 1})"),
         "range.first is not a number"},
        {projectText("1", "0.2", "false", R"({"first": 0, "last": 5})"), "range.step is missing"},
        {projectText("1", "0.2", "false", R"("2:6")"), "range is not an object"},
        // What the window's reader takes but a batch cannot use: a first point left of the frame, a
        // plane of corners on one line, a lens profile cut short.
        {objectsProject("null", "null", R"([{"x": -5, "y": 1, "clock": {"clipSeconds": 0, "scale": 1,
 "clip": 1, "frameSeconds": 0.04, "frame": 0, "selectedPixels": 0, "quality": {"x": -5.5, "y": 1,
 "sigmaX": 0.1, "sigmaY": 0.1, "box": [0, 0, -1, -1], "flag": "none"}}}])"),
         "table.rows[0]: its point or frame is below 0"},
        {withFields(
             projectText("3", "0.2", "false"), "plane",
             R"({"corners": [[0, 0], [10, 0], [20, 0], [30, 0]], "widthMetres": 1, "heightMetres": 1})"),
         "its plane cannot be used: "},
        {withFields(projectText("3", "0.2", "false"), "lens",
                    R"({"file": "phone.json", "profile": {"format": "kinetrace-lens"}})"),
         "the lens profile 'its lens': "},
    };
    const fs::path project = dir() / "bad.kinetrace";
    for (const Bad& c : cases) {
        std::ofstream(project, std::ios::trunc) << c.text;
        const Outcome run =
            track({"--project", project.string(), "-o", (dir() / "out.txt").string(), KINETRACE_1080P_CLIP});
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_EQ(
            lines(run.err).at(0).rfind("kinetrace-track: --project '" + project.string() + "': " + c.says, 0),
            0u)
            << run.err;
        EXPECT_FALSE(fs::exists(dir() / "out.txt"));
    }
}

// ---- Time ------------------------------------------------------------------------------------

// The T column of an export file, one value a data line.
std::vector<std::int64_t> timeColumn(const std::string& exportText) {
    std::vector<std::int64_t> times;
    const std::vector<std::string> all = lines(exportText);
    for (std::size_t i = 1; i < all.size(); ++i)
        times.push_back(std::stoll(all[i].substr(0, all[i].find('\t'))));
    return times;
}

struct ClockCase {
    const char* name;
    std::string clip;
    const char* recorded; // --recorded-fps, or nullptr
    std::int64_t recordedRate;
};

class TrackClock : public TrackCommand, public ::testing::WithParamInterface<ClockCase> {};

// Every row's T is the probe's time of its frame from the first, in milliseconds rounded half up;
// with a recorded rate scaled by the clip's average rate over it.
TEST_P(TrackClock, TIsTheProbesTimeOfEachFrame) {
    const ClockCase& c = GetParam();
    const std::string& clip = c.clip;
    const fs::path output = dir() / "clock.txt";
    std::vector<std::string> args = {"-q", "--origin", "0,0", "-o", output.string(), clip};
    if (c.recorded)
        args.insert(args.begin(), {"--recorded-fps", c.recorded});
    const Outcome run = track(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::int64_t> probed = kinetrace::testing::probedFrameTimes(clip);
    const kinetrace::testing::ProbedRate rate = kinetrace::testing::probedAverageRate(clip);
    std::vector<std::int64_t> expected;
    for (std::size_t n = 0; n + 1 < probed.size(); ++n)
        expected.push_back(c.recorded ? kinetrace::testing::roundedMilliseconds(probed[n], rate.num,
                                                                                rate.den * c.recordedRate)
                                      : kinetrace::testing::roundedMilliseconds(probed[n]));
    EXPECT_EQ(timeColumn(readFile(output)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, TrackClock,
    ::testing::Values(ClockCase{"AviAt25", testClips + "/mjpeg.avi", nullptr, 0},
                      ClockCase{"Mp4At25", testClips + "/h264-bframes.mp4", nullptr, 0},
                      ClockCase{"Mp4At30", testClips + "/h264-30fps.mp4", nullptr, 0},
                      ClockCase{"AviAt30", KINETRACE_AVI_30_CLIP, nullptr, 0},
                      ClockCase{"AviAt29_97", testClips + "/mjpeg-29.97fps.avi", nullptr, 0},
                      ClockCase{"Mp4At29_97", KINETRACE_MP4_2997_CLIP, nullptr, 0},
                      ClockCase{"Mp4VariableWithGap", testClips + "/h264-uneven.mp4", nullptr, 0},
                      ClockCase{"MkvVariableWithGap", testClips + "/ffv1-uneven.mkv", nullptr, 0},
                      ClockCase{"AviRepeatChunks", testClips + "/repeat.avi", nullptr, 0},
                      ClockCase{"SlowMotion8x", testClips + "/h264-30fps.mp4", "240", 240},
                      ClockCase{"SlowMotion4xAvi", testClips + "/mjpeg-29.97fps.avi", "120", 120}),
    [](const auto& info) { return std::string(info.param.name); });

// --info prints what "Clip information..." shows; a clip whose check found something is tracked
// all the same, after a warning on standard error for each finding, and -q silences the warnings.
struct InfoCase {
    const char* name;
    const char* clip;
    std::vector<std::string> expectedLines; // among the report's lines
    std::vector<std::string> warnings;      // the findings, as warned while tracking
};

class TrackInfo : public TrackCommand, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(TrackInfo, ReportsTheClockAndWarnsWhileTracking) {
    const InfoCase& c = GetParam();
    const std::string clip = testClips + "/" + c.clip;
    const Outcome info = track({"--info", clip});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "");
    const std::vector<std::string> report = lines(info.out);
    for (const std::string& line : c.expectedLines)
        EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line << "\n" << info.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1)
        << "--info wrote a file";

    const Outcome loud = track({"--origin", "0,0", "-o", (dir() / "loud.txt").string(), clip});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    std::vector<std::string> warned;
    for (const std::string& line : lines(loud.err))
        if (line.find(": warning: ") != std::string::npos)
            warned.push_back(line);
    std::vector<std::string> expectedWarnings;
    for (const std::string& finding : c.warnings)
        expectedWarnings.push_back("kinetrace-track: '" + clip + "': warning: " + finding);
    EXPECT_EQ(warned, expectedWarnings);

    const Outcome quiet = track({"-q", "--origin", "0,0", "-o", (dir() / "quiet.txt").string(), clip});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(readFile(dir() / "quiet.txt"), readFile(dir() / "loud.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, TrackInfo,
    ::testing::Values(
        InfoCase{"EvenClock",
                 "mjpeg-29.97fps.avi",
                 {"File: mjpeg-29.97fps.avi", "Codec: mjpeg", "Size: 160 x 120 pixels", "Rotation: 0\u00b0",
                  "Frames: 60", "Keyframes: 60", "Nominal rate: 29.97 frames/s", "Mean rate: 29.97 frames/s",
                  "Clock: no finding; the clip's times are even."},
                 {}},
        InfoCase{"RepeatChunks",
                 "repeat.avi",
                 {"Frames: 60", "Keyframes: 49",
                  "Clock: 11 frames repeat the one before; times are taken from the clip's own clock."},
                 {"11 frames repeat the one before; times are taken from the clip's own clock."}},
        InfoCase{"VariableRateWithGap",
                 "h264-uneven.mp4",
                 {"Codec: h264", "Frames: 60",
                  "Clock: 1 gap in the clock, where frames seem to be missing: 150.0 ms after frame 29."},
                 {"The frame rate varies: the longest step between frames is 150.0 ms, 4.4 times the usual "
                  "34.0 ms; times are taken from the clip's own clock.",
                  "1 gap in the clock, where frames seem to be missing: 150.0 ms after frame 29."}}),
    [](const auto& info) { return std::string(info.param.name); });

// A recorded rate that no camera has is refused before any clip is read, with the reason.
struct RateCase {
    const char* name;
    const char* value;
    const char* message;
};

class TrackRecordedRate : public TrackCommand, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TrackRecordedRate, IsRefusedWhenNoCameraHasIt) {
    const RateCase& c = GetParam();
    const Outcome run = track({"--recorded-fps", c.value, "--origin", "0,0", "-o",
                               (dir() / "never.txt").string(), testClips + "/h264-30fps.mp4"});
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_FALSE(lines(run.err).empty());
    EXPECT_EQ(lines(run.err)[0], std::string("kinetrace-track: --recorded-fps: ") + c.message);
    EXPECT_FALSE(fs::exists(dir() / "never.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, TrackRecordedRate,
    ::testing::Values(
        RateCase{"NoNumber", "fast",
                 "'fast' is not a frame rate: type the frames per second the clip was recorded "
                 "at, such as 240, or leave the field empty."},
        RateCase{"Zero", "0", "'0' frames/s cannot be: a recorded rate is above 0 frames/s."},
        RateCase{"Negative", "-240", "'-240' frames/s cannot be: a recorded rate is above 0 frames/s."},
        RateCase{"AboveAnyCamera", "100000.5",
                 "'100000.5' frames/s is more than any camera records: a recorded rate is at most "
                 "100000 frames/s."}),
    [](const auto& info) { return std::string(info.param.name); });

// The generator's truth of the sample, frame by frame: its time and the bob's centre in frame
// pixels (y downwards).
struct TruthFrame {
    double seconds = 0;
    double x = 0;
    double y = 0;
};

std::vector<TruthFrame> sampleTruth() {
    std::vector<TruthFrame> frames;
    std::ifstream truth(sampleDir + "/ingaora-truth.txt");
    for (std::string line; std::getline(truth, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        int frame = 0;
        TruthFrame at;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf", &frame, &at.seconds, &at.x, &at.y), 4) << line;
        EXPECT_EQ(frame, int(frames.size())) << line;
        frames.push_back(at);
    }
    return frames;
}

// The pendulum's bob against the clip's own ground truth: the scan counts pixels from 1 and rounds
// down, so the recorded centre lies between the bob's centre and one pixel past it, give or take
// the compression's blur of the bob's edge.
TEST_F(TrackCommand, SampleFollowsThePendulumBob) {
    const fs::path output = dir() / "ingaora.txt";
    ASSERT_EQ(track({"-q", "--origin", "0,0", "-o", output.string(), sampleDir + "/ingaora.avi"}).exitCode,
              0);
    const std::vector<std::string> rows = lines(readFile(output));
    const std::vector<TruthFrame> truth = sampleTruth();
    ASSERT_EQ(truth.size(), 250u);
    ASSERT_EQ(rows.size(), 251u);
    for (std::size_t frame = 0; frame < truth.size(); ++frame) {
        long t = 0, rowX = 0, rowY = 0;
        ASSERT_EQ(std::sscanf(rows[frame + 1].c_str(), "%ld\t%ld\t%ld", &t, &rowX, &rowY), 3);
        EXPECT_EQ(t, 40L * long(frame));
        EXPECT_NEAR(rowX, truth[frame].x + 0.5, 0.6) << "frame " << frame;
        EXPECT_NEAR(-rowY, truth[frame].y + 0.5, 0.6) << "frame " << frame;
    }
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
    std::ofstream(dir() / "objects.kinetrace") << objectsProject("null", "null");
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
    EXPECT_EQ(
        lines(run.err),
        (std::vector<std::string>{
            "kinetrace-track: " + message,
            "usage: kinetrace-track [-q] [--project FILE] [--rgb R,G,B] [--recorded-fps F] [--whole-frame]",
            "                       [--range A:B[:S]] --origin X,Y [-o FILE|DIR]",
            "                       [--object [NAME=]X,Y@F[:WxH]... [--method template|colour|threshold]]",
            "                       [--mass NAME=M...]",
            "                       [--scale X1,Y1,X2,Y2=L | --plane X1,Y1,...,X4,Y4 --plane-size W,H]",
            "                       [--lens PROFILE] [--angle-about X,Y]",
            "                       [--format tsv|csv [--smoothing W]",
            "                        [--column NAME=FORMULA[:UNIT]... [--constant NAME=VALUE...]]]",
            "                       [--video FILE|DIR [--slow-down F]]",
            "                       [--strobe FILE|DIR [--every N]] [--vectors v|a|v,a|none]",
            "                       [--fit line|parabola|sine|damped|pendulum|damped-pendulum|projectile",
            "                        [--of x|y] [--drag quadratic|linear] [--frames A:B] [--length L]] "
            "CLIP...",
            "       kinetrace-track --calibrate-lens CLIP --board WxH --square S [--every N] -o PROFILE",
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
        UsageCase{"FlagWithValue", {"--quiet=yes", "--origin", "0,0", "CLIP"}, "--quiet takes no value"},
        UsageCase{"NoClipsAtOnce",
                  {"-j", "0", "--origin", "0,0", "CLIP"},
                  "-j needs a number of clips from 1 to 64, not '0'"},
        UsageCase{"ClipsAtOnceWithoutCount", {"--origin", "0,0", "CLIP", "--jobs"}, "--jobs needs a value"},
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
        UsageCase{"UnknownFit",
                  {"--origin", "0,0", "--fit", "spline", "CLIP"},
                  "--fit needs line, parabola, sine, damped, pendulum, damped-pendulum or projectile, not "
                  "'spline'"},
        UsageCase{"FitOfZ",
                  {"--origin", "0,0", "--fit", "line", "--of", "z", "CLIP"},
                  "--of needs x or y, not 'z'"},
        UsageCase{"FramesWithoutColon",
                  {"--origin", "0,0", "--fit", "line", "--frames", "5", "CLIP"},
                  "--frames needs A:B, the first and the last frame, not '5'"},
        UsageCase{"FramesReversed",
                  {"--origin", "0,0", "--fit", "line", "--frames", "10:5", "CLIP"},
                  "--frames '10:5': frames count from 0 and the last comes after the first"},
        UsageCase{"FramesNotANumber",
                  {"--origin", "0,0", "--fit", "line", "--frames", "a:5", "CLIP"},
                  "--frames: 'a' is not a valid integer value"},
        UsageCase{
            "OfWithoutFit", {"--origin", "0,0", "--of", "x", "CLIP"}, "--of and --frames go with --fit"},
        UsageCase{"RangeWithoutColon",
                  {"--origin", "0,0", "--range", "10", "CLIP"},
                  "--range: a clip range is A:B or A:B:S (the first frame, the last, every Sth), not '10'"},
        UsageCase{"RangeReversed",
                  {"--origin", "0,0", "--range", "50:10", "CLIP"},
                  "--range: the first frame (50) is after the last (10)"},
        UsageCase{"RangeStepZero",
                  {"--origin", "0,0", "--range", "10:50:0", "CLIP"},
                  "--range: the step is every Nth frame, 1 or more, not 0"},
        UsageCase{"RangeStepNegative",
                  {"--origin", "0,0", "--range=10::-4", "CLIP"},
                  "--range: the step is every Nth frame, 1 or more, not -4"},
        UsageCase{"RangeFirstNegative",
                  {"--origin", "0,0", "--range", "-3:5", "CLIP"},
                  "--range: frames count from 0: the first frame cannot be -3"},
        UsageCase{"RangeNotANumber",
                  {"--origin", "0,0", "--range", "ten:50", "CLIP"},
                  "--range: the first frame: 'ten' is not a valid integer value"},
        UsageCase{"RangeStepNotANumber",
                  {"--origin", "0,0", "--range", "10:50:", "CLIP"},
                  "--range: the step: '' is not a valid integer value"},
        UsageCase{"RangeOfFourParts",
                  {"--origin", "0,0", "--range", "1:2:3:4", "CLIP"},
                  "--range: the step: '3:4' is not a valid integer value"},
        UsageCase{"RangeWithoutValue", {"--origin", "0,0", "CLIP", "--range"}, "--range needs a value"},
        UsageCase{"UnknownFormat",
                  {"--origin", "0,0", "--format", "xlsx", "CLIP"},
                  "--format needs tsv or csv, not 'xlsx'"},
        UsageCase{"SmoothingEven",
                  {"--origin", "0,0", "--format", "csv", "--smoothing", "4", "CLIP"},
                  "--smoothing needs 0 (none) or an odd number of frames, 5 or more, not '4'"},
        UsageCase{"SmoothingNotANumber",
                  {"--origin", "0,0", "--format", "csv", "--smoothing=five", "CLIP"},
                  "--smoothing: 'five' is not a valid integer value"},
        UsageCase{"SmoothingWithoutCsv",
                  {"--origin", "0,0", "--smoothing", "5", "CLIP"},
                  "--smoothing goes with --format csv"},
        UsageCase{"TwoClipsOneCsv",
                  {"--origin", "0,0", "--format", "csv", "-o", "DIR", "CLIP", "DIR/other/clip.avi"},
                  "'DIR/clip.avi' and 'DIR/other/clip.avi' would both write 'DIR/clip.csv'"},
        UsageCase{"ExportOverClip",
                  {"--origin", "0,0", "DIR/named.txt"},
                  "the export of 'DIR/named.txt' would replace the clip itself; name it with -o"},
        UsageCase{"ObjectWithoutFrame",
                  {"--origin", "0,0", "--object", "12,40", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '12,40': no '@' and frame number"},
        UsageCase{"ObjectWithoutY",
                  {"--origin", "0,0", "--object", "12@3", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '12@3': no ',' between X and Y"},
        UsageCase{"ObjectNegative",
                  {"--origin", "0,0", "--object=-5,40@3", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '-5,40@3': X and Y are frame pixels, numbers from 0 "
                  "(\"12\" or \"40.5\")"},
        UsageCase{"ObjectFrameNotANumber",
                  {"--origin", "0,0", "--object", "12,40@three", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '12,40@three': F is a frame number, counted from 0"},
        UsageCase{"ObjectBoxWithoutSize",
                  {"--origin", "0,0", "--object", "12,40@3:", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '12,40@3:': no box size W x H after ':'"},
        UsageCase{"ObjectBoxOneSide",
                  {"--origin", "0,0", "--object", "12,40@3:20", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '12,40@3:20': the box is W x H, whole numbers of "
                  "pixels (\"40x30\")"},
        UsageCase{
            "ObjectBoxOfNoPixel",
            {"--origin", "0,0", "--object", "12,40@3:0x20", "CLIP"},
            "--object: expected X,Y@F[:WxH], got '12,40@3:0x20': the box of 0 x 20 pixels holds no pixel"},
        UsageCase{"ObjectNameEmpty",
                  {"--origin", "0,0", "--object", "=12,40@3", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got '=12,40@3': the name before '=' is empty"},
        UsageCase{"ObjectNameWithASlash",
                  {"--origin", "0,0", "--object", "ball/2=12,40@3", "CLIP"},
                  "--object: expected X,Y@F[:WxH], got 'ball/2=12,40@3': a name holds letters, digits, "
                  "spaces, '-' and '_' only"},
        UsageCase{"TwoObjectsOfOneName",
                  {"--origin", "0,0", "--object", "A=12,40@3", "--object", "A=50,60@3", "CLIP"},
                  "--object: There is already an object named \"A\"."},
        UsageCase{"OneNamedAsTheOthersDefaultName",
                  {"--origin", "0,0", "--object", "12,40@3", "--object", "A=50,60@3", "CLIP"},
                  "--object: There is already an object named \"A\"."},
        UsageCase{"MassOfNoObject",
                  {"--origin", "0,0", "--object", "12,40@3", "--mass", "C=0.2", "CLIP"},
                  "--mass C=0.2: there is no object 'C' (the objects: A)"},
        UsageCase{"MassOfNoObjectOfTheProject",
                  {"--origin", "0,0", "--project", "DIR/objects.kinetrace", "--mass", "C=0.2", "CLIP"},
                  "--mass C=0.2: there is no object 'C' (the objects: A, B)"},
        UsageCase{"MassNotANumber",
                  {"--origin", "0,0", "--object", "12,40@3", "--mass", "A=abc", "CLIP"},
                  "--mass A=abc: The mass of A must be a number greater than 0 kg (typed \"abc\")."},
        UsageCase{"MassZero",
                  {"--origin", "0,0", "--object", "12,40@3", "--mass", "A=0", "CLIP"},
                  "--mass A=0: The mass of A must be a number greater than 0 kg (typed \"0\")."},
        UsageCase{"MassNegative",
                  {"--origin", "0,0", "--object", "12,40@3", "--mass", "A=-1", "CLIP"},
                  "--mass A=-1: The mass of A must be a number greater than 0 kg (typed \"-1\")."},
        UsageCase{"MassWithoutName",
                  {"--origin", "0,0", "--object", "12,40@3", "--mass", "0.2", "CLIP"},
                  "--mass needs NAME=M, the object's name and its mass in kg, not '0.2'"},
        UsageCase{"MassTwice",
                  {"--origin", "0,0", "--object", "12,40@3", "--mass", "A=1", "--mass", "A=2", "CLIP"},
                  "--mass A=2: the mass of 'A' is given twice"},
        UsageCase{"MethodWithoutObject",
                  {"--origin", "0,0", "--method", "colour", "CLIP"},
                  "--method goes with --object"},
        UsageCase{"UnknownMethod",
                  {"--origin", "0,0", "--object", "12,40@3", "--method", "optical-flow", "CLIP"},
                  "--method needs template, colour or threshold, not 'optical-flow'"},
        UsageCase{"ObjectInSegments",
                  {"--origin", "0,0", "--object", "12,40@3", "--segments", "2", "CLIP"},
                  "--segments goes with the colour scan: a boxed object is followed frame after frame"}),
    [](const auto& info) { return std::string(info.param.name); });

// The sine fit of the pendulum sample's x against the true period the generator computed from its
// simulation (its amplitude is large: not 2 pi sqrt(L / g)); the export is written as without --fit.
TEST_F(TrackCommand, FitOfThePendulumGivesItsTruePeriod) {
    const fs::path output = dir() / "pendulum.txt";
    const Outcome run = track({"-q", "--origin", "170,24", "--fit", "sine", "--of", "x", "-o",
                               output.string(), sampleDir + "/ingaora.avi"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(output));
    const std::string truth = readFile(sampleDir + "/ingaora-truth.txt");
    const auto at = truth.find("# True period: ");
    ASSERT_NE(at, std::string::npos);
    const double truePeriod = std::stod(truth.substr(at + 15));
    const auto line = run.out.find("\n  T = ");
    ASSERT_NE(line, std::string::npos) << run.out;
    double period = 0, sigma = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str() + line, "\n  T = %lf +- %lf s", &period, &sigma), 2) << run.out;
    EXPECT_NEAR(period, truePeriod, 0.002 * truePeriod);
    EXPECT_LT(std::abs(period - truePeriod), 2 * sigma + 1e-6);
    EXPECT_NE(run.out.find("reduced chi-squared = "), std::string::npos);
    EXPECT_NE(run.out.find("method: Levenberg-Marquardt"), std::string::npos);
}

// A fit that cannot be made fails that clip with one line; its export is still written.
TEST_F(TrackCommand, FitOfTooFewPointsFailsTheClipWithAMessage) {
    const fs::path output = dir() / "one.txt";
    const Outcome run = track({"-q", "--origin", "170,24", "--fit", "parabola", "--frames", "3:4", "-o",
                               output.string(), sampleDir + "/ingaora.avi"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{"kinetrace-track: '" + sampleDir +
                                        "/ingaora.avi': the parabola fit of y: a parabola fit "
                                        "needs more than 3 points, frames 3 to 4 have 2"}));
    EXPECT_TRUE(fs::exists(output));
}

// The ball rolling at 2 px a frame (25 frames/s: 50 px/s) is hidden in 4 frames and a second
// ball pulls the centre away in 4 more: the line through x leaves those 8 frames out, is weighted by
// each point's sigma, and finds the true speed. The export still has a row for every frame.
TEST_F(TrackCommand, FitSkipsFlaggedFramesAndIsWeightedByThePointsSigmas) {
    const fs::path output = dir() / "lost.txt";
    const Outcome run = track({"-q", "--origin", "0,0", "--fit", "line", "--of", "x", "-o", output.string(),
                               testClips + "/lost.avi"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(readFile(output.string())).size(), 41u);
    EXPECT_NE(run.out.find("frames 0 to 39, 32 points"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("QR of the weighted design matrix"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("weighted by the points' sigmas"), std::string::npos) << run.out;
    const auto line = run.out.find("\n  b = ");
    ASSERT_NE(line, std::string::npos) << run.out;
    double speed = 0, sigma = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str() + line, "\n  b = %lf +- %lf px/s", &speed, &sigma), 2) << run.out;
    EXPECT_GT(sigma, 0);
    EXPECT_LT(std::abs(speed - 50), 4 * sigma + 0.05) << run.out;
}

// The comma-separated fields of each line (the command's CSV quotes nothing: no field holds a comma).
std::vector<std::vector<std::string>> csvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    for (std::string line : lines(text)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "a line ends CR LF";
        line.pop_back();
        records.emplace_back();
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            records.back().push_back(line.substr(start, comma - start));
        records.back().push_back(line.substr(start));
    }
    return records;
}

// The records of a one-object export: its object column first, "object" over the one object's name
// "A" on every row, then the table "Export..." writes; the records without that column.
std::vector<std::vector<std::string>> oneObjectRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records = csvRecords(text);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].at(0), i == 0 ? "object" : "A") << "line " << i;
        records[i].erase(records[i].begin());
    }
    return records;
}

// --format csv on the pendulum: the precise positions beside the TSV file's, each frame's number and count of
// selected pixels, and velocities and accelerations that are the central differences of those
// positions on the clip's 25 frames/s, empty at both ends.
TEST_F(TrackCommand, CsvHoldsThePositionsWithTheirCentralDifferences) {
    const std::string clip = copyClip(sampleDir + "/ingaora.avi", "pendulum.avi");
    const Outcome tsv = track({"-q", "--origin", "170,24", clip});
    const Outcome csv = track({"-q", "--origin", "170,24", "--format", "csv", clip});
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> saved = lines(readFile(dir() / "pendulum.txt"));
    const auto records = oneObjectRecords(readFile(dir() / "pendulum.csv"));
    ASSERT_EQ(records.size(), 251u);
    ASSERT_EQ(saved.size(), 251u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"frame", "t (s)", "x (px)", "y (px)", "X (px)", "Y (px)",
                                                    "taken", "selected pixels", "vx (px/s)", "u(vx) (px/s)",
                                                    "vy (px/s)", "u(vy) (px/s)", "ax (px/s^2)",
                                                    "u(ax) (px/s^2)", "ay (px/s^2)", "u(ay) (px/s^2)"}));
    std::vector<double> x, y;
    for (std::size_t row = 1; row < records.size(); ++row) {
        const auto& r = records[row];
        ASSERT_EQ(r.size(), 16u) << "row " << row;
        EXPECT_EQ(r[0], std::to_string(row - 1));
        EXPECT_NEAR(std::stod(r[1]), 0.04 * double(row - 1), 1e-9);
        EXPECT_EQ(r[6], "colour scan");
        EXPECT_GT(std::stoll(r[7]), 0);
        int savedT = 0, savedX = 0, savedY = 0;
        ASSERT_EQ(std::sscanf(saved[row].c_str(), "%d\t%d\t%d", &savedT, &savedX, &savedY), 3);
        x.push_back(std::stod(r[2]));
        y.push_back(std::stod(r[3]));
        // The precise centre (the mean of the pixels' centres, from 0) beside the file's rounded one
        // (counted from 1, rounded down; y turned upwards).
        EXPECT_GE(x.back(), savedX - 1.0) << "row " << row;
        EXPECT_LT(x.back(), double(savedX)) << "row " << row;
        EXPECT_GT(y.back(), double(savedY)) << "row " << row;
        EXPECT_LE(y.back(), savedY + 1.0) << "row " << row;
    }
    for (std::size_t row = 1; row < records.size(); ++row) {
        const auto& r = records[row];
        const std::size_t i = row - 1;
        if (i == 0 || i + 1 == x.size()) {
            for (std::size_t field = 8; field < 16; ++field)
                EXPECT_EQ(r[field], "") << "row " << row;
            continue;
        }
        // Positions are written to 0.001 px: differences of them are that far from the exact ones
        // (2 x 0.0005 / 0.08 s for a velocity, 4 x 0.0005 / 0.0016 s^2 for an acceleration).
        EXPECT_NEAR(std::stod(r[8]), (x[i + 1] - x[i - 1]) / 0.08, 0.0135) << "row " << row;
        EXPECT_GT(std::stod(r[9]), 0) << "row " << row; // the points' sigmas carried through
        EXPECT_NEAR(std::stod(r[10]), (y[i + 1] - y[i - 1]) / 0.08, 0.0135) << "row " << row;
        EXPECT_NEAR(std::stod(r[12]), (x[i + 1] - 2 * x[i] + x[i - 1]) / 0.0016, 1.26) << "row " << row;
        EXPECT_NEAR(std::stod(r[14]), (y[i + 1] - 2 * y[i] + y[i - 1]) / 0.0016, 1.26) << "row " << row;
    }
}

// ---- The clip range ----------------------------------------------------------------------------

// --range 10:50:4 on the pendulum: the rows of frames 10, 14, ..., 50 and of no other, each with the
// bob where the generator put it on that frame and that frame's time (T from frame 10's), in the
// "Save" file as in the CSV; the CSV's velocities and accelerations are the central differences
// over those rows' own times, 0.16 s apart (not a frame's 0.04 s), and empty at both ends.
TEST_F(TrackCommand, RangeTakesEveryStepthFrameAtItsOwnTime) {
    const std::string clip = copyClip(sampleDir + "/ingaora.avi", "pendulum.avi");
    for (const char* format : {"tsv", "csv"}) {
        const Outcome run = track({"-q", "--origin", "0,0", "--range", "10:50:4", "--format", format, clip});
        ASSERT_EQ(run.exitCode, 0) << format << ": " << run.err;
    }
    const std::vector<TruthFrame> truth = sampleTruth();
    ASSERT_EQ(truth.size(), 250u);
    const std::vector<std::string> saved = lines(readFile(dir() / "pendulum.txt"));
    const auto records = oneObjectRecords(readFile(dir() / "pendulum.csv"));
    ASSERT_EQ(saved.size(), 12u);
    ASSERT_EQ(records.size(), 12u);
    std::vector<double> t, x, y;
    for (std::size_t i = 0; i < 11; ++i) {
        const int frame = 10 + 4 * int(i);
        const TruthFrame& at = truth[std::size_t(frame)];
        const double since = at.seconds - truth[10].seconds;
        long rowT = 0, rowX = 0, rowY = 0;
        ASSERT_EQ(std::sscanf(saved[i + 1].c_str(), "%ld\t%ld\t%ld", &rowT, &rowX, &rowY), 3);
        EXPECT_EQ(rowT, std::lround(1000 * since)) << "frame " << frame;
        EXPECT_NEAR(rowX, at.x + 0.5, 0.6) << "frame " << frame;
        EXPECT_NEAR(-rowY, at.y + 0.5, 0.6) << "frame " << frame;
        const std::vector<std::string>& r = records[i + 1];
        ASSERT_EQ(r.size(), 16u);
        EXPECT_EQ(r[0], std::to_string(frame));
        t.push_back(std::stod(r[1]));
        x.push_back(std::stod(r[2]));
        y.push_back(std::stod(r[3]));
        EXPECT_NEAR(t.back(), since, 1e-6) << "frame " << frame;
        // The precise centre (from 0) within the pixel the file's rounded one (from 1) counts.
        EXPECT_GE(x.back(), rowX - 1.0) << "frame " << frame;
        EXPECT_LT(x.back(), double(rowX)) << "frame " << frame;
        EXPECT_GT(y.back(), double(rowY)) << "frame " << frame;
        EXPECT_LE(y.back(), rowY + 1.0) << "frame " << frame;
    }
    for (std::size_t i = 0; i < 11; ++i) {
        const std::vector<std::string>& r = records[i + 1];
        if (i == 0 || i == 10) {
            for (std::size_t field = 8; field < 16; ++field)
                EXPECT_EQ(r[field], "") << "row " << i + 1;
            continue;
        }
        // Positions to 0.001 px and times to 1 us: 2 x 0.0005 / 0.32 s for a velocity, 4 x 0.0005 /
        // 0.0256 s^2 for an acceleration.
        const double span = t[i + 1] - t[i - 1], step = t[i] - t[i - 1];
        EXPECT_NEAR(span, 0.32, 1e-6);
        EXPECT_NEAR(std::stod(r[8]), (x[i + 1] - x[i - 1]) / span, 0.004) << "row " << i + 1;
        EXPECT_NEAR(std::stod(r[10]), (y[i + 1] - y[i - 1]) / span, 0.004) << "row " << i + 1;
        EXPECT_NEAR(std::stod(r[12]), (x[i + 1] - 2 * x[i] + x[i - 1]) / (step * step), 0.08)
            << "row " << i + 1;
        EXPECT_NEAR(std::stod(r[14]), (y[i + 1] - 2 * y[i] + y[i - 1]) / (step * step), 0.08)
            << "row " << i + 1;
    }
}

// A clip range past a clip's end fails that clip with one line naming it, and it writes no file; the
// other clips are written with the range's rows, which are all that --summary and --fit see (frames
// 10 to 98, every 4th: 23 rows).
TEST_F(TrackCommand, RangePastAClipsEndFailsThatClip) {
    const std::string pendulum = copyClip(sampleDir + "/ingaora.avi", "pendulum.avi");
    const std::string shorter = copyClip(testClips + "/mjpeg.avi", "short.avi"); // 60 frames
    const fs::path summary = dir() / "summary.csv";
    const Outcome run = track({"-q", "--origin", "170,24", "--range", "10:100:4", "--fit", "line", "--of",
                               "x", "--summary", summary.string(), shorter, pendulum});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{"kinetrace-track: '" + shorter +
                                                        "': the clip range does not fit: frame 100 is past "
                                                        "the clip's end: its frames are 0 to 59."}));
    EXPECT_FALSE(fs::exists(dir() / "short.txt"));
    EXPECT_EQ(lines(readFile(dir() / "pendulum.txt")).size(), 24u);
    EXPECT_NE(run.out.find("'" + pendulum +
                           "': line fit of x (px, from the origin, y upwards) against t (s), "
                           "frames 10 to 98, 23 points"),
              std::string::npos)
        << run.out;
    const std::vector<std::string> rows = lines(readFile(summary));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].rfind(shorter + ",failed: '" + shorter + "': the clip range does not fit", 0), 0u)
        << rows[1];
    EXPECT_EQ(rows[2].rfind(pendulum + ",written,23,", 0), 0u) << rows[2];
}

TEST_F(TrackCommand, HelpAndVersionGoToStandardOutput) {
    const Outcome help = track({"--origin", "0,0", "--help", "--bogus"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: kinetrace-track ", 0), 0u);
    EXPECT_NE(help.out.find("--origin X,Y"), std::string::npos);
    // The options in groups, each under its heading.
    for (const char* group : {"\nClips:\n  CLIP ...", "\nWhat is tracked:\n  --rgb R,G,B",
                              "\nWhat is written:\n  -o,--output FILE|DIR", "\nFits:\n  --fit MODEL",
                              "\nHow it runs:\n  -j,--jobs N", "\nOther:\n  --info"}) {
        EXPECT_NE(help.out.find(group), std::string::npos) << group;
    }
    const std::size_t range = help.out.find("\n  --range A:B[:S] ");
    EXPECT_GT(range, help.out.find("\nWhat is tracked:\n"));
    EXPECT_LT(range, help.out.find("\nWhat is written:\n"));
    EXPECT_EQ(help.err, "");
    const Outcome version = track({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("kinetrace-track ", 0), 0u);
}

// ---- A boxed object -----------------------------------------------------------------------------

// One row of the CSV of an --object run with the origin at 0,0: its frame, the precise centre in
// frame pixels (y down again; none for a lost frame), how it was taken and its match score.
struct ObjectRow {
    int frame = -1;
    std::optional<double> x, y;
    std::string taken;
    std::string score;
};

std::vector<ObjectRow> objectRows(const std::string& csv) {
    const auto records = csvRecords(csv);
    std::vector<ObjectRow> rows;
    if (records.empty()) {
        ADD_FAILURE() << "no header";
        return rows;
    }
    const auto column = [&](const std::string& name) {
        const auto at = std::find(records[0].begin(), records[0].end(), name);
        EXPECT_NE(at, records[0].end()) << "no column '" << name << "'";
        return std::size_t(at - records[0].begin());
    };
    const std::size_t frame = column("frame"), x = column("x (px)"), y = column("y (px)"),
                      taken = column("taken"), score = column("match score");
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string>& r = records[i];
        const auto field = [&](std::size_t k) { return k < r.size() ? r[k] : std::string(); };
        ObjectRow row;
        row.frame = std::stoi(field(frame));
        if (!field(x).empty() && !field(y).empty()) {
            row.x = std::stod(field(x));
            row.y = -std::stod(field(y));
        }
        row.taken = field(taken);
        row.score = field(score);
        rows.push_back(row);
    }
    return rows;
}

struct ObjectCase {
    const char* name;
    std::string clip;
    int width;
    int height;
    int start;                     // the frame the object is given on
    std::vector<std::string> args; // --method, --range, the box
    int first = 0;                 // the rows' frames: first, first + step, ... up to last
    int last = 59;
    int step = 1;
};

void PrintTo(const ObjectCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackObject : public TrackCommand, public ::testing::WithParamInterface<ObjectCase> {};

// --object on the generator's moving disc, given at its true centre on one frame: a row for every
// frame of the clip (or of --range), forward and backward from that frame, in frame order, each
// with the disc where the generator painted it and its match score; the tsv's integer rows are the
// csv's centres to the nearest pixel, at the frames' times.
TEST_P(TrackObject, FollowsTheDiscForwardAndBackward) {
    using kinetrace::tools::CodedDisc;
    const ObjectCase& c = GetParam();
    char object[64];
    std::snprintf(object, sizeof object, "disc=%.3f,%.3f@%d", CodedDisc::x(c.start, c.width),
                  CodedDisc::y(c.start, c.height), c.start);
    std::string typed = object;
    std::vector<std::string> args = {"-q", "--origin", "0,0"};
    for (const std::string& arg : c.args)
        if (arg.starts_with(":"))
            typed += arg; // the box's size
        else
            args.push_back(arg);
    args.insert(args.end(), {"--object", typed});
    std::vector<std::string> csvArgs = args, tsvArgs = args;
    csvArgs.insert(csvArgs.end(), {"--format", "csv", "-o", (dir() / "rows.csv").string(), c.clip});
    tsvArgs.insert(tsvArgs.end(), {"-o", (dir() / "rows.txt").string(), c.clip});
    const Outcome csv = track(csvArgs);
    const Outcome tsv = track(tsvArgs);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;

    // How the rows say they were taken, and whether the method has a match score (the threshold
    // method selects pixels and has none).
    const bool byColour = std::find(c.args.begin(), c.args.end(), "colour") != c.args.end();
    const bool byThreshold = std::find(c.args.begin(), c.args.end(), "threshold") != c.args.end();
    const std::string taken = byColour ? "colour" : byThreshold ? "colour scan" : "template";

    const std::vector<ObjectRow> rows = objectRows(readFile(dir() / "rows.csv"));
    const std::vector<std::string> saved = lines(readFile(dir() / "rows.txt"));
    ASSERT_EQ(rows.size(), std::size_t((c.last - c.first) / c.step + 1));
    ASSERT_EQ(saved.size(), rows.size() + 1) << "the disc is never lost";
    EXPECT_EQ(saved[0], "T\tX\tY\r");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ObjectRow& row = rows[i];
        const int n = c.first + int(i) * c.step;
        ASSERT_EQ(row.frame, n);
        ASSERT_TRUE(row.x && row.y) << "frame " << n << " is lost";
        EXPECT_EQ(row.taken, taken) << "frame " << n;
        if (byThreshold) {
            EXPECT_EQ(row.score, "") << "frame " << n;
        } else {
            ASSERT_FALSE(row.score.empty()) << "frame " << n;
            // The template's correlation peak, at most 1; the colour's pixels against the first
            // frame's, about 1.
            EXPECT_GT(std::stod(row.score), 0.5) << "frame " << n;
            EXPECT_LE(std::stod(row.score), byColour ? 1.5 : 1.0) << "frame " << n;
        }
        EXPECT_NEAR(*row.x, CodedDisc::x(n, c.width), 1.0) << "frame " << n;
        EXPECT_NEAR(*row.y, CodedDisc::y(n, c.height), 1.0) << "frame " << n;
        long long t = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(saved[i + 1].c_str(), "%lld\t%lld\t%lld", &t, &x, &y), 3) << saved[i + 1];
        EXPECT_EQ(t, 40LL * (n - c.first)) << "frame " << n;
        // The tsv's pixel is the csv's centre (written to 0.001 px) to the nearest pixel.
        EXPECT_LE(std::abs(*row.x - double(x)), 0.5005) << "frame " << n;
        EXPECT_LE(std::abs(*row.y - double(-y)), 0.5005) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    MovingDisc, TrackObject,
    ::testing::Values(
        ObjectCase{"TemplateOnH264FromTheMiddle", KINETRACE_DISC_CLIP, 320, 240, 30, {}},
        ObjectCase{"TemplateOnMjpegFromTheLastFrame", testClips + "/mjpeg.avi", 160, 120, 59, {}},
        ObjectCase{"TemplateOnOneLongKeyframeInterval", KINETRACE_ONE_KEY_CLIP, 320, 240, 190, {}, 0, 199},
        ObjectCase{"TemplateWithItsBoxOverARange",
                   KINETRACE_DISC_CLIP,
                   320,
                   240,
                   31,
                   {"--range", "20:45", ":40x40"},
                   20,
                   45},
        ObjectCase{"TemplateOnEveryThirdFrame",
                   KINETRACE_DISC_CLIP,
                   320,
                   240,
                   31,
                   {"--range", "10:50:3"},
                   10,
                   49,
                   3},
        ObjectCase{"Colour", KINETRACE_DISC_CLIP, 320, 240, 30, {"--method", "colour"}},
        ObjectCase{"Threshold",
                   KINETRACE_DISC_CLIP,
                   320,
                   240,
                   30,
                   {"--method", "threshold", "--rgb", "200,200,180"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The threshold method is the colour scan of the whole frame: on every frame it gives the centre
// that --whole-frame's colour scan gives on that frame, whichever way and in whichever pass the
// frame was decoded (forward, backward in keyframe intervals, a long interval in stretches, the
// frames of a clip range).
TEST_F(TrackCommand, ThresholdMethodGivesTheColourScansCentreOnEveryFrame) {
    const struct {
        std::string clip;
        std::string object;
        std::string range;
    } cases[] = {{KINETRACE_DISC_CLIP, "256,88@30", "0:"},
                 {KINETRACE_DISC_CLIP, "253.5,93.5@31", "10:50:3"},
                 {KINETRACE_ONE_KEY_CLIP, "103.4,190.4@190", "0:"}};
    for (const auto& c : cases) {
        const std::vector<std::string> common = {"-q",      "--origin", "0,0",      "--rgb", "200,200,180",
                                                 "--range", c.range,    "--format", "csv"};
        std::vector<std::string> object = common, scan = common;
        object.insert(object.end(), {"--object", c.object, "--method", "threshold", "-o",
                                     (dir() / "object.csv").string(), c.clip});
        scan.insert(scan.end(), {"--whole-frame", "-o", (dir() / "scan.csv").string(), c.clip});
        ASSERT_EQ(track(object).exitCode, 0) << c.clip;
        ASSERT_EQ(track(scan).exitCode, 0) << c.clip;
        const auto objectRecords = csvRecords(readFile(dir() / "object.csv"));
        const auto scanRecords = csvRecords(readFile(dir() / "scan.csv"));
        ASSERT_EQ(objectRecords.size(), scanRecords.size()) << c.clip << " " << c.range;
        for (std::size_t i = 1; i < objectRecords.size(); ++i) {
            // frame, t, x and y; the pixel columns round the centre each in its own way.
            EXPECT_EQ(std::vector<std::string>(objectRecords[i].begin(), objectRecords[i].begin() + 4),
                      std::vector<std::string>(scanRecords[i].begin(), scanRecords[i].begin() + 4))
                << c.clip << " " << c.range << ", row " << i;
        }
    }
}

// The ball of the generator's clip lost.avi hides in frames 12 to 15: those frames are lost, with no
// row in the tsv (the others at their own times) and a row taken "lost" with no position in the
// csv; every frame where the ball is seen alone is found where it is.
TEST_F(TrackCommand, FramesWhereTheObjectIsLostHaveNoPosition) {
    const std::string clip = copyClip(testClips + "/lost.avi", "lost.avi");
    std::vector<std::array<double, 2>> truth;
    std::vector<std::string> seen;
    for (const std::string& line : lines(readFile(testClips + "/lost-truth.txt"))) {
        int frame = 0;
        double x = 0, y = 0;
        char what[16] = {};
        if (std::sscanf(line.c_str(), "%d\t%lf\t%lf\t%15s", &frame, &x, &y, what) == 4) {
            truth.push_back({x, y});
            seen.push_back(what);
        }
    }
    ASSERT_EQ(truth.size(), 40u);
    const std::string object =
        "ball=" + std::to_string(truth[5][0]) + "," + std::to_string(truth[5][1]) + "@5";
    const Outcome tsv = track({"--origin", "0,0", "--object", object, clip});
    const Outcome csv = track({"-q", "--origin", "0,0", "--object", object, "--format", "csv", clip});
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    ASSERT_EQ(csv.exitCode, 0) << csv.err;

    const std::vector<ObjectRow> rows = objectRows(readFile(dir() / "lost.csv"));
    ASSERT_EQ(rows.size(), 40u);
    std::vector<int> lostFrames;
    for (const ObjectRow& row : rows) {
        const auto n = std::size_t(row.frame);
        if (row.taken == "lost") {
            EXPECT_FALSE(row.x || row.y) << "frame " << n << ": a lost frame has no position";
            EXPECT_EQ(row.score.empty(), false) << "frame " << n << ": the best match is said";
            lostFrames.push_back(row.frame);
        } else if (seen[n] == "alone") {
            ASSERT_TRUE(row.x && row.y) << "frame " << n << ": a found frame has its position";
        }
        if (seen[n] == "alone") {
            EXPECT_NE(row.taken, "lost") << "frame " << n << ": the ball is in view, alone";
            if (!row.x || !row.y)
                continue;
            EXPECT_NEAR(*row.x, truth[n][0], 1.0) << "frame " << n;
            EXPECT_NEAR(*row.y, truth[n][1], 1.0) << "frame " << n;
        }
        if (seen[n] == "hidden") {
            EXPECT_EQ(row.taken, "lost") << "frame " << n << ": the ball is hidden";
        }
    }
    // The tsv: every frame but the lost ones, T from frame 0 all the same.
    std::vector<std::int64_t> expectedT;
    for (const ObjectRow& row : rows)
        if (row.taken != "lost")
            expectedT.push_back(40 * row.frame);
    EXPECT_EQ(timeColumn(readFile(dir() / "lost.txt")), expectedT);
    EXPECT_NE(tsv.err.find("'" + clip + "': 'ball' followed over 40 frames, lost in " +
                           std::to_string(lostFrames.size()) + "; " + std::to_string(40 - lostFrames.size()) +
                           " rows written to '" + (dir() / "lost.txt").string() + "'"),
              std::string::npos)
        << tsv.err;
}

// A ball whose centre is 5 px inside the frame's left edge, boxed round it: the box reaches
// beyond the edge, is clipped to it (a note says so) and the ball is followed in from the edge.
// The boxed centre comes back as the same numbers on its frame, in the frame's pixels with the
// top-left pixel's centre at 0,0, as the generator's truth has it.
TEST_F(TrackCommand, BoxReachingBeyondTheEdgeIsClippedAndFollowed) {
    const std::string scenes = testClips + "/scenes";
    const std::string clip = copyClip(scenes + "/edge.mp4", "edge.mp4");
    std::vector<std::array<double, 2>> truth;
    for (const std::string& line : lines(readFile(scenes + "/edge-truth.txt"))) {
        int frame = 0, visible = 0;
        double x = 0, y = 0;
        if (line[0] != '#' && std::sscanf(line.c_str(), "%d\t%d\t%lf\t%lf", &frame, &visible, &x, &y) == 4)
            truth.push_back({x, y});
    }
    ASSERT_EQ(truth.size(), 90u);
    const Outcome run = track({"--origin", "0,0", "--format", "csv", "--object", "ball=5,120@0:27x27", clip});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(
        run.err.find("note: the box of 27 x 27 pixels around 5,120 reaches beyond the frame's edge; it is "
                     "clipped to x 0 to 18, y 107 to 133"),
        std::string::npos)
        << run.err;
    const std::vector<ObjectRow> rows = objectRows(readFile(dir() / "edge.csv"));
    ASSERT_EQ(rows.size(), 90u);
    ASSERT_TRUE(rows[0].x && rows[0].y);
    EXPECT_NEAR(*rows[0].x, 5.0, 1e-3);
    EXPECT_NEAR(*rows[0].y, 120.0, 1e-3);
    for (const ObjectRow& row : rows) {
        ASSERT_EQ(row.taken, "template") << "frame " << row.frame;
        ASSERT_TRUE(row.x && row.y) << "frame " << row.frame;
        EXPECT_NEAR(*row.x, truth[std::size_t(row.frame)][0], 1.0) << "frame " << row.frame;
        EXPECT_NEAR(*row.y, truth[std::size_t(row.frame)][1], 1.0) << "frame " << row.frame;
    }
}

struct RefusedObjectCase {
    const char* name;
    std::string clip;
    std::vector<std::string> args;
    std::string message; // what follows "kinetrace-track: 'CLIP': "; a prefix when it ends in "..."
};

void PrintTo(const RefusedObjectCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackRefusedObject : public TrackCommand, public ::testing::WithParamInterface<RefusedObjectCase> {};

// An --object that does not fit the clip: one line naming the clip and what is wrong, no file
// written, the exit status of bad arguments.
TEST_P(TrackRefusedObject, IsNamedAndWritesNothing) {
    const RefusedObjectCase& c = GetParam();
    const std::string clip = copyClip(c.clip, "clip" + fs::path(c.clip).extension().string());
    std::vector<std::string> args = {"--origin", "0,0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(clip);
    const auto before = std::distance(fs::directory_iterator(dir()), fs::directory_iterator());

    const Outcome run = track(args);

    EXPECT_EQ(run.exitCode, 2);
    const std::vector<std::string> said = lines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    const std::string expected = "kinetrace-track: '" + clip + "': " + c.message;
    if (expected.ends_with("..."))
        EXPECT_EQ(said[0].rfind(expected.substr(0, expected.size() - 3), 0), 0u) << said[0];
    else
        EXPECT_EQ(said[0], expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), before)
        << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(
    OnTheClip, TrackRefusedObject,
    ::testing::Values(
        RefusedObjectCase{
            "FramePastTheEnd",
            KINETRACE_DISC_CLIP,
            {"--object", "100,100@60"},
            "the object's frame 60 is past the clip's end: its frames are 0 to 59 (60 frames)."},
        RefusedObjectCase{"FrameOutsideTheRange",
                          KINETRACE_DISC_CLIP,
                          {"--range", "10:20", "--object", "100,100@30"},
                          "the object's frame 30 is outside the clip range, frames 10 to 20."},
        RefusedObjectCase{
            "CentreOutsideTheFrame",
            KINETRACE_DISC_CLIP,
            {"--object", "320,100@0"},
            "the object's centre 320,100 lies outside the frame of 320 x 240 pixels (x 0 to 319, "
            "y 0 to 239)."},
        RefusedObjectCase{
            "BoxMostlyOutside",
            KINETRACE_DISC_CLIP,
            {"--object", "0,100.5@0:3x20"},
            "the box of 3 x 20 pixels around 0,100.5 lies mostly outside the frame of 320 x 240 "
            "pixels: it spans x -1 to 1, y 91 to 110, too little inside to match."},
        RefusedObjectCase{"BoxLargerThanTheFrame",
                          KINETRACE_DISC_CLIP,
                          {"--object", "160,120@0:321x20"},
                          "the box of 321 x 20 pixels is larger than the frame of 320 x 240 pixels."},
        // An 8 x 8 block of the frame's code, lossless: every pixel of the box alike.
        RefusedObjectCase{"BoxOnAUniformPatch",
                          testClips + "/rawrgb.avi",
                          {"--object", "12,12@0:4x4"},
                          "the box holds nothing to match: its pixels are all alike..."}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch goes on past a clip the object does not fit (too short for its frame), as past a clip
// that cannot be read, and ends with the exit status of bad arguments.
TEST_F(TrackCommand, BatchGoesOnPastAClipTheObjectDoesNotFit) {
    using kinetrace::tools::CodedDisc;
    const std::string shorter = copyClip(KINETRACE_WIDE_CLIP, "short.avi"); // 40 frames of 480 x 320
    const std::string longer = copyClip(KINETRACE_DISC_CLIP, "long.mp4");   // 60 frames of 320 x 240
    const std::string object =
        std::to_string(CodedDisc::x(45, 320)) + "," + std::to_string(CodedDisc::y(45, 240)) + "@45";
    const Outcome run = track({"-q", "--origin", "0,0", "--object", object, shorter, longer});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{"kinetrace-track: '" + shorter +
                                        "': the object's frame 45 is past the clip's end: its "
                                        "frames are 0 to 39 (40 frames)."}));
    EXPECT_FALSE(fs::exists(dir() / "short.txt"));
    EXPECT_EQ(lines(readFile(dir() / "long.txt")).size(), 61u);
}

// ---- Several objects ----------------------------------------------------------------------------

// One object without a mass writes the files it wrote before there were several: the tsv, and the
// csv with the object column first. A second object, started on another frame and followed in the
// same pass, leaves the first one's rows as they were, and has the rows a run of its own gives it.
TEST_F(TrackCommand, EachObjectOfOnePassHasTheRowsOfARunOfItsOwn) {
    using kinetrace::tools::CodedDisc;
    const std::string clip = KINETRACE_DISC_CLIP;
    const auto at = [](int n) {
        return std::to_string(CodedDisc::x(n, 320)) + "," + std::to_string(CodedDisc::y(n, 240)) + "@" +
               std::to_string(n);
    };
    const auto run = [&](const std::vector<std::string>& objects, const std::string& name) {
        for (const char* format : {"tsv", "csv"}) {
            std::vector<std::string> args = {
                "-q", "--origin", "0,0", "--format", format, "-o", (dir() / (name + "." + format)).string()};
            for (const std::string& object : objects)
                args.insert(args.end(), {"--object", object});
            args.push_back(clip);
            const Outcome outcome = track(args);
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        }
    };
    run({at(30)}, "one");
    run({at(30), "B=" + at(10)}, "two");
    run({"B=" + at(10)}, "b");
    EXPECT_EQ(readFile(dir() / "two.tsv"), readFile(dir() / "one.tsv"));
    const std::vector<std::string> one = lines(readFile(dir() / "one.csv"));
    const std::vector<std::string> two = lines(readFile(dir() / "two.csv"));
    const std::vector<std::string> b = lines(readFile(dir() / "b.csv"));
    ASSERT_EQ(one.size(), 61u);
    EXPECT_EQ(one[0], "object,frame,t (s),x (px),y (px),X (px),Y (px),taken,selected pixels,vx (px/s),u(vx) "
                      "(px/s),vy (px/s),u(vy) (px/s),ax (px/s^2),u(ax) (px/s^2),ay (px/s^2),u(ay) (px/s^2),"
                      "match score\r");
    for (std::size_t i = 1; i < one.size(); ++i)
        EXPECT_EQ(one[i].rfind("A,", 0), 0u) << one[i];
    ASSERT_EQ(two.size(), 121u);
    ASSERT_EQ(b.size(), 61u);
    EXPECT_EQ(std::vector<std::string>(two.begin(), two.begin() + 61), one);
    for (std::size_t i = 1; i < b.size(); ++i)
        EXPECT_EQ(two[60 + i], b[i]) << "B's row " << i;
}

// The generator's truth of the collision: each puck's mass, start, box and velocities before and
// after (px/s, y down), and when they touch.
struct CollisionTruth {
    struct Puck {
        double mass = 0;
        int box = 0;
        double x0 = 0, y0 = 0;
        std::array<double, 2> before{}, after{};
    };
    std::array<Puck, 2> pucks;
    double contactSeconds = 0;
};

CollisionTruth collisionTruth() {
    const std::string clip = KINETRACE_COLLISION_CLIP;
    std::ifstream in(clip.substr(0, clip.rfind('.')) + "-truth.txt");
    CollisionTruth truth;
    bool first = true;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word, unit;
        int which = 0;
        fields >> word;
        if (word == "#") {
            fields >> word;
            if (word == "contact") {
                fields >> truth.contactSeconds;
            } else if (word == "object") {
                fields >> which >> unit >> truth.pucks.at(std::size_t(which - 1)).mass >> unit >> unit >>
                    unit >> truth.pucks.at(std::size_t(which - 1)).box;
            } else if (word == "velocity_px_per_s") {
                CollisionTruth::Puck& p = truth.pucks.at((fields >> which, std::size_t(which - 1)));
                fields >> unit >> p.before[0] >> p.before[1] >> unit >> p.after[0] >> p.after[1];
            }
        } else if (first && !word.empty()) {
            int visible = 0;
            double shown = 0;
            fields >> visible >> truth.pucks[0].x0 >> truth.pucks[0].y0 >> shown >> truth.pucks[1].x0 >>
                truth.pucks[1].y0;
            first = false;
        }
    }
    return truth;
}

struct FittedLine {
    double slope = NAN, sigma = NAN, reducedChiSquared = NAN;
};

// The line fits --fit printed, by what each is called ("object 'A'", "derived object 'AB'").
std::map<std::string, FittedLine> fittedLines(const std::string& out) {
    std::map<std::string, FittedLine> fits;
    std::string name;
    for (const std::string& line : lines(out)) {
        const std::size_t fit = line.find(": line fit of ");
        if (fit != std::string::npos) {
            const std::size_t from = line.find("': ") + 3;
            name = line.substr(from, fit - from);
        } else if (line.rfind("  b = ", 0) == 0) {
            std::sscanf(line.c_str(), "  b = %lf +- %lf", &fits[name].slope, &fits[name].sigma);
        } else if (line.rfind("  reduced chi-squared = ", 0) == 0) {
            fits[name].reducedChiSquared = std::stod(line.substr(24));
        }
    }
    return fits;
}

// Two pucks meeting in an elastic collision, followed in one run with their masses: each one's
// velocity before and after (a line through its positions away from the touch) is the generator's
// within 0.5 %, the total momentum and the kinetic energy before are those after within twice
// their uncertainty, and the centre of mass moves on one straight line at the generator's velocity
// through the collision, its points scattered about it as their sigmas say. The project's own
// objects (their first rows, their masses) give the same fits as --object and --mass.
TEST_F(TrackCommand, CollisionKeepsMomentumAndEnergy) {
    const CollisionTruth truth = collisionTruth();
    ASSERT_GT(truth.contactSeconds, 0);
    const CollisionTruth::Puck &a = truth.pucks[0], &b = truth.pucks[1];
    const auto box = [](const CollisionTruth::Puck& p) {
        const int half = p.box / 2;
        return "[" + std::to_string(int(p.x0) - half) + ", " + std::to_string(int(p.y0) - half) + ", " +
               std::to_string(int(p.x0) + half) + ", " + std::to_string(int(p.y0) + half) + "]";
    };
    const auto row = [&](const CollisionTruth::Puck& p) {
        return R"([{"x": 1, "y": 1, "clock": {"clipSeconds": 0, "scale": 1, "clip": 1, "frameSeconds": 0.0166667,
 "frame": 0, "selectedPixels": 0, "quality": {"x": )" +
               std::to_string(p.x0) + R"(, "y": )" + std::to_string(p.y0) +
               R"(, "sigmaX": 0.1, "sigmaY": 0.1, "box": )" + box(p) + R"(, "flag": "none"}}}])";
    };
    const auto mass = [](double kg) {
        return R"({"value": )" + std::to_string(kg) + R"(, "sigma": 0, "unit": "kg"})";
    };
    const std::string derived = R"([{"kind": "centreOfMass", "name": "AB", "of": ["A", "B"]}])";
    std::ofstream(dir() / "set-up.kinetrace") << objectsProject("null", "null", "[]", "[]", derived);
    std::ofstream(dir() / "marked.kinetrace")
        << objectsProject(mass(a.mass), mass(b.mass), row(a), row(b), derived);
    const auto start = [](const std::string& name, const CollisionTruth::Puck& p) {
        return name + "=" + std::to_string(p.x0) + "," + std::to_string(p.y0) +
               "@0:" + std::to_string(p.box) + "x" + std::to_string(p.box);
    };
    // The frames 60 a second away from the touch: four frames round it left out.
    const int touch = int(std::lround(truth.contactSeconds * 60));
    const std::string before = "0:" + std::to_string(touch - 3), after = std::to_string(touch + 2) + ":149";
    const auto fits = [&](const std::vector<std::string>& objects, char coordinate,
                          const std::string& frames) {
        std::vector<std::string> args = {"-q",
                                         "--fit",
                                         "line",
                                         "--of",
                                         std::string(1, coordinate),
                                         "--frames",
                                         frames,
                                         "-o",
                                         (dir() / "collision.txt").string()};
        args.insert(args.end(), objects.begin(), objects.end());
        args.push_back(KINETRACE_COLLISION_CLIP);
        const Outcome run = track(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    };
    const std::vector<std::string> byOptions = {"--project", (dir() / "set-up.kinetrace").string(),
                                                "--object",  start("A", a),
                                                "--object",  start("B", b),
                                                "--mass",    "A=" + std::to_string(a.mass),
                                                "--mass",    "B=" + std::to_string(b.mass)};
    const std::vector<std::string> byProject = {"--project", (dir() / "marked.kinetrace").string()};
    // Each puck's velocity (px/s, y upwards as the fits are) before and after, with its sigma.
    std::array<std::array<analysis::Measured, 2>, 2> v[2]; // [when][puck][coordinate]
    for (int when = 0; when < 2; ++when)
        for (int k = 0; k < 2; ++k) {
            const char coordinate = k == 0 ? 'x' : 'y';
            const std::string out = fits(byOptions, coordinate, when == 0 ? before : after);
            EXPECT_EQ(fits(byProject, coordinate, when == 0 ? before : after), out);
            const std::map<std::string, FittedLine> fitted = fittedLines(out);
            for (int puck = 0; puck < 2; ++puck) {
                const FittedLine& line = fitted.at(puck == 0 ? "object 'A'" : "object 'B'");
                v[when][std::size_t(puck)][std::size_t(k)] = {line.slope, line.sigma};
            }
        }
    const double sign[2] = {1, -1}; // the truth's y is downwards
    for (int when = 0; when < 2; ++when)
        for (int puck = 0; puck < 2; ++puck) {
            const auto& exact =
                when == 0 ? truth.pucks[std::size_t(puck)].before : truth.pucks[std::size_t(puck)].after;
            const auto& got = v[when][std::size_t(puck)];
            const double off = std::hypot(got[0].value - exact[0], got[1].value - sign[1] * exact[1]);
            EXPECT_LE(off, 0.005 * std::hypot(exact[0], exact[1]))
                << "puck " << puck << (when == 0 ? " before" : " after") << ": " << got[0].value << ", "
                << got[1].value;
        }
    const double m[2] = {a.mass, b.mass};
    for (int k = 0; k < 2; ++k) {
        analysis::Measured p[2];
        for (int when = 0; when < 2; ++when) {
            double variance = 0;
            for (int puck = 0; puck < 2; ++puck) {
                const analysis::Measured& vk = v[when][std::size_t(puck)][std::size_t(k)];
                p[when].value += m[puck] * vk.value;
                variance += m[puck] * m[puck] * vk.sigma * vk.sigma;
            }
            p[when].sigma = std::sqrt(variance);
        }
        EXPECT_LE(std::abs(p[0].value - p[1].value), 2 * std::hypot(p[0].sigma, p[1].sigma))
            << "momentum along " << (k == 0 ? "x" : "y") << ": " << p[0].value << " +- " << p[0].sigma
            << " before, " << p[1].value << " +- " << p[1].sigma << " after (kg px/s)";
    }
    analysis::Measured energy[2];
    for (int when = 0; when < 2; ++when) {
        double variance = 0;
        for (int puck = 0; puck < 2; ++puck)
            for (int k = 0; k < 2; ++k) {
                const analysis::Measured& vk = v[when][std::size_t(puck)][std::size_t(k)];
                energy[when].value += m[puck] * vk.value * vk.value / 2;
                variance += std::pow(m[puck] * vk.value * vk.sigma, 2);
            }
        energy[when].sigma = std::sqrt(variance);
    }
    EXPECT_LE(std::abs(energy[0].value - energy[1].value), 2 * std::hypot(energy[0].sigma, energy[1].sigma))
        << "kinetic energy: " << energy[0].value << " +- " << energy[0].sigma << " before, "
        << energy[1].value << " +- " << energy[1].sigma << " after (kg px^2/s^2)";
    // The centre of mass over every frame.
    for (int k = 0; k < 2; ++k) {
        const char coordinate = k == 0 ? 'x' : 'y';
        const std::string out = fits(byOptions, coordinate, "0:149");
        EXPECT_EQ(fits(byProject, coordinate, "0:149"), out);
        const FittedLine centre = fittedLines(out).at("derived object 'AB'");
        const double exact = sign[k] *
                             (a.mass * a.before[std::size_t(k)] + b.mass * b.before[std::size_t(k)]) /
                             (a.mass + b.mass);
        EXPECT_LE(std::abs(centre.slope - exact), 2 * centre.sigma)
            << coordinate << ": " << centre.slope << " +- " << centre.sigma << " px/s, truth " << exact;
        EXPECT_GE(centre.reducedChiSquared, 0.5) << coordinate << "\n" << out;
        EXPECT_LE(centre.reducedChiSquared, 2.0) << coordinate << "\n" << out;
    }
}

// ---- Metres on the plane of the motion -------------------------------------------------------

// The plane scene's truth: the sheet's size and corners in frame pixels (top-left, top-right,
// bottom-right, bottom-left), and the puck's centre each frame in pixels and in metres on the table.
struct PlaneTruth {
    double width = 0, height = 0;
    std::array<kinetrace::FramePoint, 4> corners;
    std::vector<kinetrace::FramePoint> pixels, metres;
};

PlaneTruth planeTruth() {
    const std::string clip = KINETRACE_PLANE_CLIP;
    std::ifstream in(clip.substr(0, clip.rfind('.')) + "-truth.txt");
    PlaneTruth truth;
    const std::vector<std::string> names = {"top-left", "top-right", "bottom-right", "bottom-left"};
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word, unit;
        fields >> word;
        if (word == "#") {
            fields >> word;
            if (word == "sheet") {
                fields >> unit >> truth.width >> unit >> truth.height;
            } else if (word == "corner") {
                fields >> word;
                const auto at = std::find(names.begin(), names.end(), word) - names.begin();
                fields >> truth.corners.at(std::size_t(at)).x >> truth.corners.at(std::size_t(at)).y;
            }
        } else if (!word.empty()) {
            int visible = 0;
            double shown = 0;
            kinetrace::FramePoint pixel, metres;
            fields >> visible >> pixel.x >> pixel.y >> shown >> metres.x >> metres.y;
            truth.pixels.push_back(pixel);
            truth.metres.push_back(metres);
        }
    }
    return truth;
}

std::string decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The puck on the table filmed 35 degrees off its normal, followed by its colour over the whole
// picture, with the sheet's four corners and its size: every position in metres within 0.2 % of
// the motion's extent (the diagonal of the box round its path on the table) of the truth, each
// frame's. With a scale along the sheet's bottom edge instead (what a scale would be clicked on)
// the far parts of the table are off by far more; and --fit of y gives the table's slope in m/s^2.
TEST_F(TrackCommand, PlaneGivesMetresOnTheTableSeenInPerspective) {
    const PlaneTruth truth = planeTruth();
    ASSERT_EQ(truth.metres.size(), 60u);
    std::string corners;
    for (const kinetrace::FramePoint& c : truth.corners)
        corners += (corners.empty() ? "" : ",") + decimals(c.x) + "," + decimals(c.y);
    const kinetrace::FramePoint bottomLeft = truth.corners[3], bottomRight = truth.corners[2];
    const int originX = int(std::lround(bottomLeft.x)), originY = int(std::lround(bottomLeft.y));
    // Where the origin's pixel lies on the table: the positions are measured from it.
    const kinetrace::FramePoint origin = kinetrace::makePlane(truth.corners, truth.width, truth.height)
                                             .metres({double(originX), double(originY)});
    double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
    for (const kinetrace::FramePoint& m : truth.metres) {
        left = std::min(left, m.x), right = std::max(right, m.x);
        bottom = std::min(bottom, m.y), top = std::max(top, m.y);
    }
    const double extent = std::hypot(right - left, top - bottom);
    const std::string object = decimals(truth.pixels[0].x) + "," + decimals(truth.pixels[0].y) + "@0";

    // The largest distance from the truth over the frames, in metres, for these metres.
    const auto largestError = [&](const std::vector<std::string>& metres, const std::string& name) {
        std::vector<std::string> args = {"-q",
                                         "--object",
                                         object,
                                         "--method",
                                         "colour",
                                         "--origin",
                                         std::to_string(originX) + "," + std::to_string(originY),
                                         "--format",
                                         "csv",
                                         "-o",
                                         (dir() / (name + ".csv")).string(),
                                         "--fit",
                                         "parabola",
                                         "--of",
                                         "y"};
        args.insert(args.end(), metres.begin(), metres.end());
        args.push_back(KINETRACE_PLANE_CLIP);
        const Outcome run = track(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::vector<std::string>> records =
            oneObjectRecords(readFile(dir() / (name + ".csv")));
        EXPECT_EQ(records.size(), truth.metres.size() + 1);
        EXPECT_EQ(records.at(0).at(2), "x (m)");
        EXPECT_EQ(records.at(0).at(3), "y (m)");
        double largest = 0;
        for (std::size_t i = 1; i < records.size(); ++i) {
            const auto frame = std::size_t(std::stoi(records[i].at(0)));
            const kinetrace::FramePoint& m = truth.metres.at(frame);
            EXPECT_FALSE(records[i].at(2).empty()) << name << ": frame " << frame << " has no position";
            if (records[i].at(2).empty())
                continue;
            largest = std::max(largest, std::hypot(std::stod(records[i].at(2)) - (m.x - origin.x),
                                                   std::stod(records[i].at(3)) - (m.y - origin.y)));
        }
        return std::pair{largest, run.out};
    };

    const auto [onPlane, planeFit] = largestError(
        {"--plane", corners, "--plane-size", decimals(truth.width) + "," + decimals(truth.height)}, "plane");
    const auto [scaled, scaleFit] = largestError(
        {"--scale", decimals(bottomLeft.x) + "," + decimals(bottomLeft.y) + "," + decimals(bottomRight.x) +
                        "," + decimals(bottomRight.y) + "=" + decimals(truth.width)},
        "scale");
    std::printf("the plane scene, motion's extent %.3f m: largest error %.2f mm (%.3f %%) on the plane, "
                "%.1f mm (%.2f %%) with a scale along the sheet's bottom edge\n",
                extent, 1000 * onPlane, 100 * onPlane / extent, 1000 * scaled, 100 * scaled / extent);
    EXPECT_LT(onPlane, 0.002 * extent);
    EXPECT_LT(onPlane, scaled);

    // y = a t^2 + ...: the acceleration 2a is the table's slope, -1.7 m/s^2.
    EXPECT_NE(planeFit.find("parabola fit of y (m, plane 0.420 x 0.297 m, +-"), std::string::npos)
        << planeFit;
    const std::size_t at = planeFit.find("  acceleration = ");
    ASSERT_NE(at, std::string::npos) << planeFit;
    double acceleration = 0, sigma = 0;
    ASSERT_EQ(std::sscanf(planeFit.c_str() + at, "  acceleration = %lf +- %lf m/s^2", &acceleration, &sigma),
              2);
    EXPECT_NEAR(acceleration, -1.7, 0.01 * 1.7) << planeFit;
}

// --scale, --plane and --plane-size refused as the other options are: one line, nothing written.
INSTANTIATE_TEST_SUITE_P(
    MetresCommandLines, TrackUsage,
    ::testing::Values(
        UsageCase{"ScaleWithoutLength",
                  {"--origin", "0,0", "--scale", "10,10,110,10", "CLIP"},
                  "--scale needs X1,Y1,X2,Y2=L, the two ends in pixels and the length in metres, not "
                  "'10,10,110,10'"},
        UsageCase{"ScaleOfThreeNumbers",
                  {"--origin", "0,0", "--scale", "10,10,110=0.5", "CLIP"},
                  "--scale needs X1,Y1,X2,Y2, not '10,10,110'"},
        UsageCase{"ScaleEndNotANumber",
                  {"--origin", "0,0", "--scale", "10,ten,110,10=0.5", "CLIP"},
                  "--scale: 'ten' is not a number of pixels"},
        UsageCase{"ScaleLengthZero",
                  {"--origin", "0,0", "--scale", "10,10,110,10=0", "CLIP"},
                  "--scale 10,10,110,10=0: The length of the scale must be a number above zero."},
        UsageCase{"ScaleOnOnePixel",
                  {"--origin", "0,0", "--scale", "10,10,10,10=0.5", "CLIP"},
                  "--scale 10,10,10,10=0.5: The two ends of the scale are the same pixel: click the two ends "
                  "of an object of known length."},
        UsageCase{"PlaneWithoutSize",
                  {"--origin", "0,0", "--plane", "10,10,110,10,110,90,10,90", "CLIP"},
                  "--plane and --plane-size go together: the corners in pixels and the size in metres"},
        UsageCase{"PlaneOfThreeCorners",
                  {"--origin", "0,0", "--plane", "10,10,110,10,110,90", "--plane-size", "0.3,0.2", "CLIP"},
                  "--plane needs X1,Y1,X2,Y2,X3,Y3,X4,Y4, not '10,10,110,10,110,90'"},
        UsageCase{"PlaneSizeOfOneNumber",
                  {"--origin", "0,0", "--plane", "10,10,110,10,110,90,10,90", "--plane-size", "0.3", "CLIP"},
                  "--plane-size needs W,H, the rectangle's width and height in metres, not '0.3'"},
        UsageCase{
            "PlaneSizeNotANumber",
            {"--origin", "0,0", "--plane", "10,10,110,10,110,90,10,90", "--plane-size", "0.3,A4", "CLIP"},
            "--plane-size: 'A4' is not a number of metres"},
        UsageCase{
            "PlaneSizeNegative",
            {"--origin", "0,0", "--plane", "10,10,110,10,110,90,10,90", "--plane-size", "0.3,-0.2", "CLIP"},
            "--plane: The rectangle's width and height must be above zero."},
        UsageCase{
            "PlaneCornersOnALine",
            {"--origin", "0,0", "--plane", "10,10,110,10,210,10,310,10", "--plane-size", "0.3,0.2", "CLIP"},
            "--plane: Three corners of the plane are on one line (or within 2 px of it): click the four "
            "corners of the rectangle."},
        UsageCase{"ScaleAndPlane",
                  {"--origin", "0,0", "--scale", "10,10,110,10=0.5", "--plane", "10,10,110,10,110,90,10,90",
                   "--plane-size", "0.3,0.2", "CLIP"},
                  "--scale and --plane both give metres: give one of them"}),
    [](const auto& info) { return std::string(info.param.name); });

// --column and --constant refused as the other options are: one line, nothing written. A formula is
// parsed when the command line is read, so a batch never stops on one.
INSTANTIATE_TEST_SUITE_P(
    FormulaCommandLines, TrackUsage,
    ::testing::Values(
        UsageCase{"ColumnWithoutCsv",
                  {"--origin", "0,0", "--column", "E=x", "CLIP"},
                  "--column goes with --format csv"},
        UsageCase{"ConstantWithoutColumn",
                  {"--origin", "0,0", "--format", "csv", "--constant", "g=9.81", "CLIP"},
                  "--constant goes with --column"},
        UsageCase{"ColumnWithoutName",
                  {"--origin", "0,0", "--format", "csv", "--column", "E", "CLIP"},
                  "--column needs NAME=FORMULA[:UNIT], such as E=0.5*m*(vx^2+vy^2)+m*g*y:J, not 'E'"},
        UsageCase{"ColumnWithoutFormula",
                  {"--origin", "0,0", "--format", "csv", "--column", "E=:J", "CLIP"},
                  "--column E=:J: the column 'E' has no formula"},
        UsageCase{"FormulaUnfinished",
                  {"--origin", "0,0", "--format", "csv", "--column", "E=0.5*(vx^2+:J", "CLIP"},
                  "--column: the column 'E': the formula '0.5*(vx^2+' does not parse: unexpected end of "
                  "expression at its end"},
        UsageCase{"FormulaOperatorTwice",
                  {"--origin", "0,0", "--format", "csv", "--column", "P=x+*y", "CLIP"},
                  "--column: the column 'P': the formula 'x+*y' does not parse: unexpected operator \"*\" at "
                  "character 3"},
        UsageCase{
            "UnknownQuantity",
            {"--origin", "0,0", "--format", "csv", "--column", "v=sqrt(vx^2+vz^2)", "CLIP"},
            "--column: the column 'v': the formula 'sqrt(vx^2+vz^2)' uses 'vz', which is unknown: it may "
            "use t, x, y, vx, vy, ax, ay"},
        UsageCase{
            "MassWithoutMass",
            {"--origin", "0,0", "--format", "csv", "--constant", "g=9.81", "--column", "U=m*g*y:J", "CLIP"},
            "--column: the column 'U': the formula 'm*g*y' uses 'm', which is unknown: it may use t, x, "
            "y, vx, vy, ax, ay and the constants g (m comes with --mass)"},
        UsageCase{
            "AngleWithoutPivot",
            {"--origin", "0,0", "--format", "csv", "--column", "w2=omega^2", "CLIP"},
            "--column: the column 'w2': the formula 'omega^2' uses 'omega', which is unknown: it may use "
            "t, x, y, vx, vy, ax, ay (the angles come with --angle-about)"},
        UsageCase{
            "NameNotPlain",
            {"--origin", "0,0", "--format", "csv", "--column", "E kin=x", "CLIP"},
            "--column: the column 'E kin' needs a plain name: a letter or _ first, then letters, digits "
            "or _"},
        UsageCase{"NameOfAQuantity",
                  {"--origin", "0,0", "--format", "csv", "--column", "vx=x", "CLIP"},
                  "--column: the column 'vx' has the name of a quantity of the row: call it otherwise"},
        UsageCase{"NameTwice",
                  {"--origin", "0,0", "--format", "csv", "--column", "E=x", "--column", "E=y", "CLIP"},
                  "--column: the column 'E' is given twice"},
        UsageCase{"ConstantNoNumber",
                  {"--origin", "0,0", "--format", "csv", "--constant", "g=nine", "--column", "E=g*y", "CLIP"},
                  "--constant g needs a number, not 'nine'"},
        UsageCase{"ConstantOfAQuantity",
                  {"--origin", "0,0", "--format", "csv", "--constant", "t=2", "--column", "E=t", "CLIP"},
                  "--constant: the constant 't' has the name of a quantity of the row"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
