// The check of a clip's clock on generated clips whose clocks are known: even rates, repeat chunks,
// a variable rate with a gap where the camera dropped frames, and a clip cut short whose header
// still declares every frame.

#include "media/ClockCheck.h"
#include "media/ClipReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kinetrace::checkClock;
using kinetrace::ClipReader;

const std::filesystem::path kClips = KINETRACE_TEST_CLIPS;

struct CheckCase {
    const char* name;
    const char* file;
    std::vector<std::string> findings;
    int rotation = 0;
};

class ClockCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ClockCheck, FindsWhatTheGeneratorPutIn) {
    const CheckCase& c = GetParam();
    const ClipReader reader((kClips / c.file).string());
    const kinetrace::ClipInformation info = checkClock(reader);
    EXPECT_EQ(info.findings, c.findings);
    EXPECT_EQ(info.file, c.file);
    EXPECT_EQ(info.frames, 60);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.rotationDegrees, c.rotation);
}

// The generator leaves every fifth AVI chunk empty but the last (11 of 60), and steps the uneven
// clips by 30, 36 and 34 ms in turn with 150 ms between frames 29 and 30: a median step of 34 ms.
const std::string kRepeats = "11 frames repeat the one before; times are taken from the clip's own clock.";
const std::string kVaries =
    "The frame rate varies: the longest step between frames is 150.0 ms, 4.4 times the "
    "usual 34.0 ms; times are taken from the clip's own clock.";
const std::string kGap = "1 gap in the clock, where frames seem to be missing: 150.0 ms after frame 29.";

INSTANTIATE_TEST_SUITE_P(
    Clips, ClockCheck,
    ::testing::Values(CheckCase{"Avi25", "mjpeg.avi", {}}, CheckCase{"AviBFrames", "mpeg4-bframes.avi", {}},
                      CheckCase{"Mp4At30", "h264-30fps.mp4", {}},
                      CheckCase{"AviAt29_97", "mjpeg-29.97fps.avi", {}}, CheckCase{"Mkv", "ffv1.mkv", {}},
                      CheckCase{"RepeatChunks", "repeat.avi", {kRepeats}},
                      CheckCase{"Mp4VariableWithGap", "h264-uneven.mp4", {kVaries, kGap}},
                      CheckCase{"MkvVariableWithGap", "ffv1-uneven.mkv", {kVaries, kGap}},
                      CheckCase{"PortraitPhoneClip", "h264-rotated90.mp4", {}, 90}),
    [](const auto& info) { return std::string(info.param.name); });

// An AVI cut short keeps its header, which still declares all 60 frames.
TEST(ClockCheckOfACutClip, SaysTheHeaderDeclaresMoreFrames) {
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("kinetrace-clock-check-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const auto cut = folder / "cut.avi";
    std::filesystem::copy_file(kClips / "mjpeg.avi", cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);

    const ClipReader reader(cut.string());
    const kinetrace::ClipInformation info = checkClock(reader);
    EXPECT_EQ(info.declaredFrames, 60);
    ASSERT_LT(info.frames, 60);
    EXPECT_EQ(info.findings,
              std::vector<std::string>{"The header declares 60 frames, but " + std::to_string(info.frames) +
                                       " were found; the frames found are used."});
    std::filesystem::remove_all(folder);
}

// What a user reads: every number with its unit, the findings last.
TEST(ClockCheckText, NamesEveryNumbersUnit) {
    const ClipReader reader((kClips / "repeat.avi").string());
    EXPECT_EQ(kinetrace::informationText(checkClock(reader)), "File: repeat.avi\n"
                                                              "Codec: mjpeg\n"
                                                              "Size: 160 x 120 pixels\n"
                                                              "Rotation: 0\u00b0\n"
                                                              "Frames: 60\n"
                                                              "Keyframes: 49\n"
                                                              "Nominal rate: 25.00 frames/s\n"
                                                              "Mean rate: 25.00 frames/s\n"
                                                              "Clock: " +
                                                                  kRepeats + "\n");
}

} // namespace
