// The clip reader against clips whose every frame carries its own number.

#include "platform/ClipReader.h"
#include "tools/FrameCode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using kinetrace::ClipError;
using kinetrace::ClipReader;
using kinetrace::RgbFrame;
using kinetrace::tools::FrameCode;

namespace {

const std::filesystem::path kClips = KINETRACE_TEST_CLIPS;

std::optional<int> codeOf(const RgbFrame& f) {
    return FrameCode::read([&](int x, int y) { return f.at(x, y); });
}

struct MatrixClip {
    const char* file;
    int repeatEvery; // every k-th slot repeats the picture before it
};

// What frame n must show.
int expectedCode(const MatrixClip& clip, int n) {
    if (clip.repeatEvery > 0 && n % clip.repeatEvery == clip.repeatEvery - 1 && n + 1 < 60)
        return n - 1;
    return n;
}

class ReaderMatrix : public ::testing::TestWithParam<MatrixClip> {};

TEST_P(ReaderMatrix, EveryFrameExactInEveryOrder) {
    const MatrixClip clip = GetParam();
    ClipReader reader((kClips / clip.file).string());
    ASSERT_EQ(reader.length(), 60);
    EXPECT_EQ(reader.width(), 160);
    EXPECT_EQ(reader.height(), 120);
    EXPECT_NEAR(reader.frameRate(), 25.0, 1e-9);

    // Forwards, one step at a time: no seek after the first.
    for (int n = 0; n < reader.length(); ++n)
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "forward, frame " << n;
    const long seeksForward = reader.seekCount();
    EXPECT_LE(seeksForward, 2);

    // Backwards, both ends, and at random.
    for (int n = reader.length() - 1; n >= 0; --n)
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "backward, frame " << n;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, reader.length() - 1);
    for (int i = 0; i < 200; ++i) {
        int n = i % 17 == 0 ? 0 : i % 17 == 1 ? reader.length() - 1 : pick(rng);
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "random seek " << i << ", frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReaderMatrix,
                         ::testing::Values(MatrixClip{"mjpeg.avi", 0}, MatrixClip{"mpeg4-bframes.avi", 0},
                                           MatrixClip{"h264-bframes.avi", 0},
                                           MatrixClip{"h264-bframes.mp4", 0}, MatrixClip{"ffv1.mkv", 0},
                                           MatrixClip{"rawrgb.avi", 0}, MatrixClip{"msmpeg4v3.avi", 0},
                                           MatrixClip{"cinepak.avi", 0}, MatrixClip{"repeat.avi", 5}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (auto& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
