// The lens calibrated from the generator's chessboard clip (H.264, sensor noise, a barrel
// distortion of known k1) against the clip's truth, and the profiles and clips it must refuse.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/LensCalibration.h"
#include "optics/Lens.h"

namespace {

namespace fs = std::filesystem;
using kinetrace::Chessboard;
using kinetrace::FramePoint;
using kinetrace::LensError;
using kinetrace::LensProfile;

const std::string lensClips = KINETRACE_LENS_CLIPS;
const std::string chessboardClip = lensClips + "/chessboard.mp4";
const Chessboard board{9, 6, 0.025};

// The clip's truth: the camera, the lens and each row of inner corners where the picture shows it.
struct Truth {
    double fx = 0, fy = 0, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
    std::vector<std::vector<FramePoint>> rows;  // every row of every frame
    std::vector<std::vector<FramePoint>> edges; // straight edges across the picture
};

std::vector<FramePoint> pointsIn(std::istringstream& fields) {
    std::vector<FramePoint> points;
    FramePoint p;
    while (fields >> p.x >> p.y)
        points.push_back(p);
    return points;
}

Truth readTruth() {
    std::ifstream in(lensClips + "/chessboard-truth.txt");
    Truth truth;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        if (line.rfind("# camera_matrix_px", 0) == 0)
            fields >> key >> key >> truth.fx >> truth.fy >> truth.cx >> truth.cy;
        else if (line.rfind("# distortion", 0) == 0)
            fields >> key >> key >> truth.k1 >> truth.k2 >> truth.p1 >> truth.p2 >> truth.k3;
        else if (line.rfind("# straight_edge", 0) == 0) {
            fields >> key >> key;
            truth.edges.push_back(pointsIn(fields));
        } else if (!line.empty() && line[0] != '#') {
            int frame = 0, row = 0;
            fields >> frame >> row;
            truth.rows.push_back(pointsIn(fields));
        }
    }
    return truth;
}

// How far the points stray from the straight line that fits them best (total least squares), in
// pixels: the largest distance of a point from it.
double straightness(const std::vector<FramePoint>& points) {
    double mx = 0, my = 0;
    for (const FramePoint& p : points) {
        mx += p.x / points.size();
        my += p.y / points.size();
    }
    double sxx = 0, sxy = 0, syy = 0;
    for (const FramePoint& p : points) {
        sxx += (p.x - mx) * (p.x - mx);
        sxy += (p.x - mx) * (p.y - my);
        syy += (p.y - my) * (p.y - my);
    }
    // The line's normal is the direction of least spread.
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    const double nx = -std::sin(angle), ny = std::cos(angle);
    double worst = 0;
    for (const FramePoint& p : points)
        worst = std::max(worst, std::abs((p.x - mx) * nx + (p.y - my) * ny));
    return worst;
}

class LensFromChessboard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        truth_ = readTruth();
        lens_ = kinetrace::calibrateLensFromClip(chessboardClip, board, 1);
    }
    static Truth truth_;
    static LensProfile lens_;
};
Truth LensFromChessboard::truth_;
LensProfile LensFromChessboard::lens_;

TEST_F(LensFromChessboard, FindsTheCameraAndDistortionOfTheClip) {
    ASSERT_EQ(truth_.rows.size(), 48u * 6) << "the truth has a line for each row of each frame";
    EXPECT_EQ(lens_.width, 640);
    EXPECT_EQ(lens_.height, 480);
    EXPECT_GE(lens_.framesUsed, 40) << "the board is in view, whole, on every frame of the clip";
    EXPECT_NEAR(lens_.k1, truth_.k1, 0.01);
    // k2 and k3 trade off against each other over the picture; each stays small, as in the truth.
    EXPECT_NEAR(lens_.k2, truth_.k2, 0.05);
    EXPECT_NEAR(lens_.k3, truth_.k3, 0.1);
    EXPECT_NEAR(lens_.p1, truth_.p1, 0.0005);
    EXPECT_NEAR(lens_.p2, truth_.p2, 0.0005);
    EXPECT_NEAR(lens_.fx, truth_.fx, 0.005 * truth_.fx);
    EXPECT_NEAR(lens_.fy, truth_.fy, 0.005 * truth_.fy);
    EXPECT_NEAR(lens_.cx, truth_.cx, 2.0);
    EXPECT_NEAR(lens_.cy, truth_.cy, 2.0);
    EXPECT_GT(lens_.reprojectionErrorPixels, 0);
    EXPECT_LT(lens_.reprojectionErrorPixels, 0.3);
}

// How far the points, undistorted with the profile, stray from a straight line, in pixels.
double undistortedStraightness(const LensProfile& lens, const std::vector<FramePoint>& points) {
    std::vector<FramePoint> undistorted;
    for (const FramePoint& p : points)
        undistorted.push_back(kinetrace::undistortedPixel(lens, 640, 480, p));
    return straightness(undistorted);
}

// Straight edges across the picture are bent by the lens (most near the picture's sides) and
// straight again once each point is undistorted with the profile; so is every row of the board's
// corners, straight on the board.
TEST_F(LensFromChessboard, StraightLinesOfTheWorldAreStraightOnceUndistorted) {
    ASSERT_EQ(truth_.edges.size(), 5u);
    for (const std::vector<FramePoint>& edge : truth_.edges) {
        ASSERT_GE(edge.size(), 100u);
        const double bent = straightness(edge), straightened = undistortedStraightness(lens_, edge);
        std::cout << "a straight edge across the picture: " << bent << " px off its line in the picture, "
                  << straightened << " px once undistorted\n";
        EXPECT_LT(straightened, 0.5) << "an edge bent by " << bent << " px";
    }
    EXPECT_GT(straightness(truth_.edges.front()), 5.0) << "the distortion shows near the picture's top";
    double worstRow = 0;
    for (const std::vector<FramePoint>& row : truth_.rows) {
        ASSERT_EQ(row.size(), 9u);
        worstRow = std::max(worstRow, undistortedStraightness(lens_, row));
    }
    EXPECT_LT(worstRow, 0.5) << "the board's rows of corners";
}

// The picture corrected for the screen agrees with the points: a pixel undistorted and distorted
// again comes back to itself, and a bright spot of the picture taken shows, in the corrected
// picture, where its point undistorts to (most moved near the picture's corners).
TEST_F(LensFromChessboard, TheCorrectedPictureShowsEachPointWhereItUndistortsTo) {
    for (const FramePoint p :
         {FramePoint{5, 5}, FramePoint{320, 240}, FramePoint{630, 20}, FramePoint{100, 470}}) {
        const FramePoint back =
            kinetrace::distortedPixel(lens_, kinetrace::undistortedPixel(lens_, 640, 480, p));
        EXPECT_NEAR(back.x, p.x, 1e-6);
        EXPECT_NEAR(back.y, p.y, 1e-6);
    }
    const kinetrace::Undistortion undistortion(lens_);
    for (const FramePoint spot : {FramePoint{90, 80}, FramePoint{320, 240}, FramePoint{560, 410}}) {
        std::vector<std::uint32_t> taken(640 * 480, 0xFF000000u), shown(taken.size());
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (dx * dx + dy * dy <= 9)
                    taken[std::size_t(spot.y + dy) * 640 + std::size_t(spot.x + dx)] = 0xFFFFFFFFu;
        undistortion.apply(taken.data(), shown.data());
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const double w = shown[std::size_t(y) * 640 + x] & 0xFFu;
                sum += w;
                sx += w * x;
                sy += w * y;
            }
        ASSERT_GT(sum, 0);
        const FramePoint expected = kinetrace::undistortedPixel(lens_, 640, 480, spot);
        EXPECT_NEAR(sx / sum, expected.x, 0.5) << "the spot at " << spot.x << ", " << spot.y;
        EXPECT_NEAR(sy / sum, expected.y, 0.5) << "the spot at " << spot.x << ", " << spot.y;
    }
}

TEST_F(LensFromChessboard, ProfileFileKeepsEveryNumber) {
    LensProfile named = lens_;
    named.name = "the generator's camera, 640 x 480";
    const LensProfile read = kinetrace::parseLensProfile(kinetrace::lensProfileText(named), "lens.json");
    EXPECT_EQ(read.name, named.name);
    EXPECT_EQ(read.width, named.width);
    EXPECT_EQ(read.height, named.height);
    for (const auto& [got, wanted] : std::vector<std::pair<double, double>>{
             {read.fx, named.fx},
             {read.fy, named.fy},
             {read.cx, named.cx},
             {read.cy, named.cy},
             {read.k1, named.k1},
             {read.k2, named.k2},
             {read.p1, named.p1},
             {read.p2, named.p2},
             {read.k3, named.k3},
             {read.reprojectionErrorPixels, named.reprojectionErrorPixels}})
        EXPECT_EQ(got, wanted);
    EXPECT_EQ(read.framesUsed, named.framesUsed);
}

// ---- What the lens refuses ---------------------------------------------------------------------

// A profile file's text as the program writes it, with one change made to its JSON.
std::string profileText(const std::function<void(nlohmann::json&)>& change) {
    LensProfile lens;
    lens.width = 640;
    lens.height = 480;
    lens.fx = 590;
    lens.fy = 588;
    lens.cx = 321.5;
    lens.cy = 238.5;
    lens.k1 = -0.2;
    lens.reprojectionErrorPixels = 0.1;
    lens.framesUsed = 48;
    nlohmann::json json = nlohmann::json::parse(kinetrace::lensProfileText(lens));
    change(json);
    return json.dump(2);
}

struct Refusal {
    const char* name;
    std::function<void()> attempt;
    std::vector<std::string> said; // what the message must name
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class LensRefuses : public ::testing::TestWithParam<Refusal> {};

// The file at `name` in a folder of the test's own, holding `text`; read back as a profile.
std::function<void()> readingFile(const std::string& name, const std::string& text) {
    return [=] {
        const fs::path folder = fs::temp_directory_path() / "kinetrace-lens-test";
        fs::create_directories(folder);
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        kinetrace::readLensProfile(path.string());
    };
}

TEST_P(LensRefuses, WithAMessageNamingWhatIsWrong) {
    const Refusal& refusal = GetParam();
    try {
        refusal.attempt();
        FAIL() << "no LensError";
    } catch (const LensError& e) {
        const std::string message = e.what();
        for (const std::string& part : refusal.said)
            EXPECT_NE(message.find(part), std::string::npos) << message << "\n  does not say: " << part;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
    }
}

LensProfile profile640() {
    return kinetrace::parseLensProfile(profileText([](nlohmann::json&) {}), "lens.json");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LensRefuses,
    ::testing::Values(
        // Every 16th frame of 48: three frames with the board, five are needed.
        Refusal{"TooFewFramesWithTheBoard",
                [] { kinetrace::calibrateLensFromClip(chessboardClip, board, 16); },
                {"found in 3 of 3 frames", "at least 5 are needed"}},
        Refusal{"AClipWithoutTheBoard",
                [] {
                    kinetrace::calibrateLensFromClip(std::string(KINETRACE_TEST_CLIPS) + "/mjpeg.avi", board,
                                                     1);
                },
                {"9 x 6 inner corners", "found in 0 of 60 frames", "at least 5"}},
        Refusal{"AProfileForAnotherPictureSize",
                [] {
                    kinetrace::undistortedPixel(profile640(), 1280, 720, {10, 10});
                },
                {"640 x 480 pixels", "1280 x 720 pixels"}},
        Refusal{"NotJson",
                readingFile("not-json.json", "{ \"format\": \"kinetrace-lens\", "),
                {"not-json.json", "is not JSON"}},
        Refusal{"AFieldMissing",
                readingFile("no-fy.json",
                            profileText([](nlohmann::json& j) { j["camera_matrix_px"].erase("fy"); })),
                {"no-fy.json", "camera_matrix_px.fy is missing"}},
        Refusal{"AFieldOfTheWrongType",
                readingFile("k1-text.json",
                            profileText([](nlohmann::json& j) { j["distortion"]["k1"] = "-0.2"; })),
                {"k1-text.json", "distortion.k1 is not a number"}},
        Refusal{"AFocalLengthOfZero",
                readingFile("fx-zero.json",
                            profileText([](nlohmann::json& j) { j["camera_matrix_px"]["fx"] = 0; })),
                {"fx-zero.json", "camera_matrix_px.fx must be above 0 px"}},
        Refusal{"AFocalLengthBelowZero",
                readingFile("fx-negative.json",
                            profileText([](nlohmann::json& j) { j["camera_matrix_px"]["fx"] = -590; })),
                {"fx-negative.json", "camera_matrix_px.fx must be above 0 px"}},
        Refusal{"ACentreOutsideThePicture",
                readingFile("cx-outside.json",
                            profileText([](nlohmann::json& j) { j["camera_matrix_px"]["cx"] = 700; })),
                {"cx-outside.json", "camera_matrix_px.cx must be in the picture, 0 to 640 px"}},
        Refusal{"ASizeOfZero",
                readingFile("width-zero.json", profileText([](nlohmann::json& j) { j["width_px"] = 0; })),
                {"width-zero.json", "width_px must be 1 to 1000000"}},
        Refusal{"AnotherFormat",
                readingFile("project.json",
                            profileText([](nlohmann::json& j) { j["format"] = "kinetrace-project"; })),
                {"project.json", "format is not \"kinetrace-lens\""}},
        Refusal{"ANewerVersion",
                readingFile("version-2.json", profileText([](nlohmann::json& j) { j["version"] = 2; })),
                {"version-2.json", "version is not 1"}},
        Refusal{"AMissingFile",
                [] { kinetrace::readLensProfile("no-such-lens.json"); },
                {"no-such-lens.json", "cannot be read"}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
