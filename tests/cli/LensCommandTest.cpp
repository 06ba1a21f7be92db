// kinetrace-track --calibrate-lens and --lens as a user runs them: the real binary on the
// generator's chessboard clip, the profile it writes read back against the clip's truth, and the
// inputs it must refuse with one line and nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "optics/Lens.h"

namespace {

namespace fs = std::filesystem;

// These tests start the real program through the shell, each in a folder of its own under the
// system's temporary directory, and judge it by exit status, printed text and the files it leaves.
// One test calibrates from the chessboard clip, reads the profile back through the library, then
// hands that profile to two tracking runs, one on a clip of the same size and one on a smaller
// clip. The other test is a table of refused inputs, whose placeholders are replaced by real paths
// before the run. Both rely on the folder holding nothing but what the test or the program put
// there.
const std::string trackProgram = KINETRACE_TRACK;
const std::string chessboardClip = std::string(KINETRACE_LENS_CLIPS) + "/chessboard.mp4";
const std::string clipWithoutBoard = std::string(KINETRACE_TEST_CLIPS) + "/mjpeg.avi"; // 160 x 120

// A file that can't be opened gives an empty string, not an error. Binary mode keeps the bytes as
// the program wrote them.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class LensCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // For a parameterised test the name holds a slash, as in
        // WithOneLineAndNothingWritten/LensMissing, so the path is two levels deep and needs
        // create_directories, which makes the parent too.
        folder_ = fs::temp_directory_path() /
                  ("kinetrace-lens-cli-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an interrupted run would otherwise be listed by filesWritten and taken for
        // the program's output.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The command with its arguments (none holds a space or a quote), its output kept apart.
    Outcome run(const std::string& arguments) const {
        // The shell splits the arguments, which is why they go in unquoted. The program's path and
        // the two redirection targets are quoted and may hold spaces.
        const std::string command = "'" + trackProgram + "' " + arguments + " >'" +
                                    (folder_ / "out").string() + "' 2>'" + (folder_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        Outcome result;
        // std::system returns a packed wait status, so the exit code has to be extracted from it.
        // Anything but a normal exit becomes -1, which no test expects.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(folder_ / "out");
        result.err = readFile(folder_ / "err");
        // The captured streams lie in the folder that filesWritten lists, so they must be gone
        // before run returns.
        fs::remove(folder_ / "out");
        fs::remove(folder_ / "err");
        return result;
    }

    // Names only, without descending into subfolders and in no promised order. The comparisons
    // hold because the lists compared have at most one name.
    std::vector<std::string> filesWritten() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder_;
};

TEST_F(LensCommand, CalibrateLensWritesTheProfileAndPrintsTheReprojectionError) {
    const fs::path profile = folder_ / "phone.lens.json";
    const Outcome r =
        run("--calibrate-lens " + chessboardClip + " --board 9x6 --square 0.025 -o " + profile.string());
    // An ASSERT, since everything below needs the profile this run writes.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One line on standard output: the file and the reprojection error with its unit and method.
    EXPECT_NE(r.out.find("written to '" + profile.string() + "'"), std::string::npos) << r.out;
    // The leading "0." is the check that the printed error is below one pixel.
    EXPECT_NE(r.out.find("reprojection error 0."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" px (RMS over "), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // Exactly the file named, no temporary file left beside it.
    EXPECT_EQ(filesWritten(), std::vector<std::string>{"phone.lens.json"});
    const kinetrace::LensProfile lens = kinetrace::readLensProfile(profile.string());
    EXPECT_EQ(lens.width, 640);
    EXPECT_EQ(lens.height, 480);
    EXPECT_NEAR(lens.k1, -0.2, 0.01) << "the clip's lens, k1 = -0.2";
    EXPECT_LT(lens.reprojectionErrorPixels, 0.3);

    // The profile taken for a clip of its size, and the clip tracked as without it.
    const Outcome tracked = run("-q --lens " + profile.string() + " --origin 0,0 -o " +
                                (folder_ / "board.txt").string() + " " + chessboardClip);
    EXPECT_EQ(tracked.status, 0) << tracked.err;
    EXPECT_TRUE(fs::exists(folder_ / "board.txt"));
    // A clip of another size is refused in one line, and nothing is written for it.
    const Outcome refused = run("-q --lens " + profile.string() + " --origin 0,0 -o " +
                                (folder_ / "small.txt").string() + " " + clipWithoutBoard);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("made for pictures of 640 x 480 pixels, not 160 x 120 pixels"),
              std::string::npos)
        << refused.err;
    // A single newline means that no usage text follows the message.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE(fs::exists(folder_ / "small.txt"));
}

struct BadLensInput {
    const char* name;
    std::string
        arguments; // PROFILE: a file in the test's folder; DIR: that folder; CHESSBOARD, PLAIN: the clips
    int status;
    // Text that must occur somewhere in the first line of standard error.
    std::string said;
    std::string damagedProfile; // written to PROFILE first, for --lens
};

// GoogleTest finds this overload by the argument's type and shows a failing case by its name
// instead of a dump of its fields.
void PrintTo(const BadLensInput& c, std::ostream* os) {
    *os << c.name;
}

// LensCommand is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class LensCommandRefuses : public LensCommand, public ::testing::WithParamInterface<BadLensInput> {};

TEST_P(LensCommandRefuses, WithOneLineAndNothingWritten) {
    const BadLensInput& c = GetParam();
    const fs::path profile = folder_ / "lens.json";
    // With no text given, PROFILE names a file that doesn't exist yet. The temporary stream closes
    // at the end of the statement, so the text is on disk before the program runs.
    if (!c.damagedProfile.empty())
        std::ofstream(profile, std::ios::binary) << c.damagedProfile;
    std::string arguments = c.arguments;
    // Each search starts again from the beginning, so no path may contain one of the marks: a
    // value holding its own mark would never let the loop end. "-o DIR/none/lens.json" becomes the
    // test folder's path followed by /none/lens.json.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"PROFILE", profile.string()},
                                      {"DIR", folder_.string()},
                                      {"CHESSBOARD", chessboardClip},
                                      {"PLAIN", clipWithoutBoard}})
        for (std::size_t at = arguments.find(mark); at != std::string::npos; at = arguments.find(mark))
            arguments.replace(at, mark.size(), value);
    // Taken after the damaged profile is written, so that file counts as there before and only
    // additions or removals by the program show.
    const std::vector<std::string> before = filesWritten();
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(first.rfind("kinetrace-track: ", 0), 0u) << r.err;
    EXPECT_NE(first.find(c.said), std::string::npos)
        << "the first line: " << first << "\n  does not say: " << c.said;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(filesWritten(), before) << "nothing written";
}

// Each case reaches its own message: with --every 16 the board is found in all 3 frames searched,
// yet 3 is below 5, and in 2x6 the 2 is below the minimum of 3. Only the missing chessboard clip
// ends with status 1; a missing lens profile gives 2 like the rest. The closing lambda makes each
// case's name part of its test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LensCommandRefuses,
    ::testing::Values(
        BadLensInput{"ClipWithoutTheBoard", "--calibrate-lens PLAIN --board 9x6 --square 0.025 -o PROFILE", 2,
                     "found in 0 of 60 frames; at least 5 are needed", ""},
        BadLensInput{"TooFewFramesSearched",
                     "--calibrate-lens CHESSBOARD --board 9x6 --square 0.025 --every 16 -o PROFILE", 2,
                     "found in 3 of 3 frames; at least 5 are needed", ""},
        BadLensInput{"BoardNotCxR", "--calibrate-lens CHESSBOARD --board 9 --square 0.025 -o PROFILE", 2,
                     "The board needs CxR", ""},
        BadLensInput{"BoardTooSmall", "--calibrate-lens CHESSBOARD --board 2x6 --square 0.025 -o PROFILE", 2,
                     "3 to 100 inner corners", ""},
        BadLensInput{"SquareNotAbove0", "--calibrate-lens CHESSBOARD --board 9x6 --square -0.025 -o PROFILE",
                     2, "The side of a square must be above 0", ""},
        BadLensInput{"SquareNotANumber", "--calibrate-lens CHESSBOARD --board 9x6 --square 25mm -o PROFILE",
                     2, "not '25mm'", ""},
        BadLensInput{"NoBoard", "--calibrate-lens CHESSBOARD --square 0.025 -o PROFILE", 2,
                     "needs --board CxR", ""},
        BadLensInput{"NoProfileFile", "--calibrate-lens CHESSBOARD --board 9x6 --square 0.025", 2,
                     "needs -o PROFILE", ""},
        BadLensInput{"ProfileIntoAFolder", "--calibrate-lens CHESSBOARD --board 9x6 --square 0.025 -o DIR", 2,
                     "is a folder", ""},
        BadLensInput{"ProfileIntoNoFolder",
                     "--calibrate-lens CHESSBOARD --board 9x6 --square 0.025 -o DIR/none/lens.json", 2,
                     "there is no folder", ""},
        BadLensInput{"BoardWithoutCalibration", "--board 9x6 --origin 0,0 PLAIN", 2,
                     "go with --calibrate-lens CLIP", ""},
        BadLensInput{"ClipsBesideTheCalibration",
                     "--calibrate-lens CHESSBOARD --board 9x6 --square 0.025 -o PROFILE PLAIN", 2,
                     "reads only its chessboard clip", ""},
        BadLensInput{"ChessboardClipMissing",
                     "--calibrate-lens DIR/none.mp4 --board 9x6 --square 0.025 -o PROFILE", 1, "none.mp4",
                     ""},
        BadLensInput{"LensNotJson", "--lens PROFILE --origin 0,0 PLAIN", 2, "is not JSON", "{ \"format\": "},
        BadLensInput{"LensFieldMissing", "--lens PROFILE --origin 0,0 PLAIN", 2,
                     "camera_matrix_px is missing",
                     R"({"format": "kinetrace-lens", "version": 1, "width_px": 640, "height_px": 480})"},
        BadLensInput{"LensFocalLengthZero", "--lens PROFILE --origin 0,0 PLAIN", 2,
                     "camera_matrix_px.fx must be above 0 px",
                     R"({"format": "kinetrace-lens", "version": 1, "width_px": 640, "height_px": 480,
                         "camera_matrix_px": {"fx": 0, "fy": 588, "cx": 320, "cy": 240}})"},
        BadLensInput{"LensMissing", "--lens DIR/none.json --origin 0,0 PLAIN", 2, "cannot be read", ""}),
    [](const ::testing::TestParamInfo<BadLensInput>& info) { return std::string(info.param.name); });

} // namespace
