// The clip reader against clips whose every frame carries its own number.

#include "media/ClipReader.h"
#include "tools/CodedDisc.h"
#include "tools/FrameCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

using kinetrace::ClipError;
using kinetrace::ClipReader;
using kinetrace::RgbFrame;
using kinetrace::tools::CodedDisc;
using kinetrace::tools::FrameCode;

namespace {

const std::filesystem::path kClips = KINETRACE_TEST_CLIPS;

std::optional<int> codeOf(const RgbFrame& f) {
    return FrameCode::read([&](int x, int y) { return f.at(x, y); });
}

struct MatrixClip {
    const char* file;
    int repeatEvery;          // every k-th slot repeats the picture before it
    double nominalRate;       // as the header states it; 0 where the container states only a mean
    int placeholderEvery = 0; // every k-th slot is a 1-byte chunk flagged as a keyframe
};

// What frame n must show.
int expectedCode(const MatrixClip& clip, int n) {
    if (clip.repeatEvery > 0 && n % clip.repeatEvery == clip.repeatEvery - 1 && n + 1 < 60)
        return n - 1;
    // A placeholder decodes to no picture: the one before it shows.
    if (clip.placeholderEvery > 0 && n % clip.placeholderEvery == clip.placeholderEvery - 1)
        return n - 1;
    return n;
}

const MatrixClip kMatrix[] = {
    {"mjpeg.avi", 0, 25},
    {"mpeg4-bframes.avi", 0, 25},
    {"h264-bframes.avi", 0, 25},
    {"h264-bframes.mp4", 0, 25},
    {"ffv1.mkv", 0, 25},
    {"rawrgb.avi", 0, 25},
    {"msmpeg4v3.avi", 0, 25},
    {"cinepak.avi", 0, 25},
    {"repeat.avi", 5, 25},
    {"h264-30fps.mp4", 0, 30},
    {"mjpeg-29.97fps.avi", 0, 30000.0 / 1001},
    {"h264-uneven.mp4", 0, 0},
    {"ffv1-uneven.mkv", 0, 30},
    {"mpeg4-placeholders.avi", 0, 25, 7},
    {"msmpeg4v3-placeholders.avi", 0, 25, 7},
    {"hevc-bframes.mp4", 0, 25},
    {"hevc-10bit.mov", 0, 25},
    {"h264-rotated90.mp4", 0, 25},
    {"h264-rotated180.mp4", 0, 25},
    {"hevc-rotated270.mov", 0, 25},
};

std::string matrixName(const MatrixClip& clip) {
    std::string name = clip.file;
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class ReaderMatrix : public ::testing::TestWithParam<std::tuple<MatrixClip, int>> {};

TEST_P(ReaderMatrix, EveryFrameExactInEveryOrder) {
    const auto [clip, threads] = GetParam();
    ClipReader reader((kClips / clip.file).string(), threads);
    // With two threads the cache holds only a few pictures, so that pictures leave it all the time.
    if (threads == 2)
        reader.limitCache(256 << 10);
    ASSERT_EQ(reader.length(), 60);
    EXPECT_EQ(reader.width(), 160);
    EXPECT_EQ(reader.height(), 120);
    if (clip.nominalRate > 0) {
        EXPECT_NEAR(reader.nominalFrameRate(), clip.nominalRate, 1e-9);
    }

    // Forwards, one step at a time: no seek after the first.
    std::vector<std::vector<std::uint32_t>> decodedInOrder;
    for (int n = 0; n < reader.length(); ++n) {
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "forward, frame " << n;
        decodedInOrder.push_back(reader.frameAt(n).pixels);
    }
    const long seeksForward = reader.seekCount();
    EXPECT_LE(seeksForward, 2);

    // Backwards, both ends, and at random: the same code, and every pixel as a decode in order
    // gave it (a seek that started decoding at the wrong place gives a smeared picture).
    for (int n = reader.length() - 1; n >= 0; --n) {
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "backward, frame " << n;
        ASSERT_TRUE(reader.frameAt(n).pixels == decodedInOrder[std::size_t(n)]) << "backward, frame " << n;
    }
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, reader.length() - 1);
    for (int i = 0; i < 200; ++i) {
        int n = i % 17 == 0 ? 0 : i % 17 == 1 ? reader.length() - 1 : pick(rng);
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "random seek " << i << ", frame " << n;
        ASSERT_TRUE(reader.frameAt(n).pixels == decodedInOrder[std::size_t(n)])
            << "random seek " << i << ", frame " << n;
    }
}

// A second reader made with the first one's index (as each segment of kinetrace-track is) has the
// first one's timeline and clock and gives every frame with every pixel as the first gives it, read
// forwards from the middle, and at random.
TEST_P(ReaderMatrix, SameClipReadsAsTheReaderItWasMadeWith) {
    const auto [clip, threads] = GetParam();
    ClipReader reader((kClips / clip.file).string(), threads);
    reader.limitConversion(150, 100);
    const std::unique_ptr<ClipReader> again = reader.sameClip(1);
    ASSERT_EQ(again->length(), reader.length());
    EXPECT_EQ(again->decoderThreads(), 1);
    EXPECT_EQ(again->width(), reader.width());
    EXPECT_EQ(again->height(), reader.height());
    EXPECT_EQ(again->rotation(), reader.rotation());
    EXPECT_EQ(again->keyframeCount(), reader.keyframeCount());
    EXPECT_EQ(again->nominalFrameRate(), reader.nominalFrameRate());
    for (int n = 0; n <= reader.length(); ++n) {
        EXPECT_EQ(again->frameTime(n), reader.frameTime(n)) << "frame " << n;
        EXPECT_EQ(again->isRepeatSlot(n), reader.isRepeatSlot(n)) << "frame " << n;
    }
    std::vector<int> order;
    for (int n = reader.length() / 2; n < reader.length(); ++n)
        order.push_back(n);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, reader.length() - 1);
    for (int i = 0; i < 40; ++i)
        order.push_back(pick(rng));
    for (const int n : order) {
        const RgbFrame& seen = again->frameAt(n);
        EXPECT_EQ(seen.width, 150);
        ASSERT_EQ(codeOf(seen), expectedCode(clip, n)) << "frame " << n;
        ASSERT_TRUE(seen.pixels == reader.frameAt(n).pixels) << "frame " << n;
    }
}

// A reader that changes its count of decoding threads midway (as kinetrace-track's first segment
// does) goes on giving every frame with every pixel as before, whatever it had decoded and kept.
TEST_P(ReaderMatrix, OtherDecodingThreadsGiveTheSameFrames) {
    const auto [clip, threads] = GetParam();
    ClipReader reader((kClips / clip.file).string(), threads);
    std::vector<std::vector<std::uint32_t>> decodedInOrder;
    for (int n = 0; n < reader.length(); ++n)
        decodedInOrder.push_back(reader.frameAt(n).pixels);
    reader.setDecoderThreads(3 - threads);
    // As many as a reader opened with that count uses (a decoder without threads uses one).
    EXPECT_EQ(reader.decoderThreads(),
              ClipReader((kClips / clip.file).string(), 3 - threads).decoderThreads());
    for (const int n : {reader.length() - 1, 0, 1, reader.length() / 2, reader.length() / 2 + 1, 7}) {
        ASSERT_EQ(codeOf(reader.frameAt(n)), expectedCode(clip, n)) << "frame " << n;
        ASSERT_TRUE(reader.frameAt(n).pixels == decodedInOrder[std::size_t(n)]) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReaderMatrix,
                         ::testing::Combine(::testing::ValuesIn(kMatrix),
                                            // One decoding thread, and two decoding pictures at once.
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return matrixName(std::get<0>(info.param)) + "_threads" +
                                    std::to_string(std::get<1>(info.param));
                         });

struct UprightClip {
    const char* file;
    int rotation;
};

class ReaderUpright : public ::testing::TestWithParam<UprightClip> {};

// A clip stored turned, as a phone stores a portrait clip, reads upright: the disc where the
// generator put it in the upright picture, in its own colour (10-bit HEVC included).
TEST_P(ReaderUpright, DiscWhereAndAsTheGeneratorPaintedIt) {
    const UprightClip& clip = GetParam();
    ClipReader reader((kClips / clip.file).string());
    EXPECT_EQ(reader.rotation(), clip.rotation);
    ASSERT_EQ(reader.width(), 160);
    ASSERT_EQ(reader.height(), 120);
    for (int n = 0; n < reader.length(); n += 7) {
        const RgbFrame& f = reader.frameAt(n);
        ASSERT_EQ(f.width, 160);
        ASSERT_EQ(f.height, 120);
        const double cx = CodedDisc::x(n, 160), cy = CodedDisc::y(n, 120), r = CodedDisc::radius(120);
        double sumX = 0, sumY = 0, count = 0, red = 0, green = 0, blue = 0, inner = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint32_t v = f.at(x, y);
                const int R = v & 0xFF, G = (v >> 8) & 0xFF, B = (v >> 16) & 0xFF;
                if (R > 150 && G > 150 && B > 130) {
                    sumX += x;
                    sumY += y;
                    count += 1;
                }
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < (r - 2) * (r - 2)) {
                    red += R;
                    green += G;
                    blue += B;
                    inner += 1;
                }
            }
        ASSERT_GT(count, 0) << "frame " << n;
        EXPECT_NEAR(sumX / count, cx, 0.5) << "frame " << n;
        EXPECT_NEAR(sumY / count, cy, 0.5) << "frame " << n;
        EXPECT_NEAR(red / inner, 240, 12) << "frame " << n;
        EXPECT_NEAR(green / inner, 235, 12) << "frame " << n;
        EXPECT_NEAR(blue / inner, 220, 12) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phones, ReaderUpright,
    ::testing::Values(UprightClip{"h264-bframes.mp4", 0}, UprightClip{"hevc-bframes.mp4", 0},
                      UprightClip{"hevc-10bit.mov", 0}, UprightClip{"h264-rotated90.mp4", 90},
                      UprightClip{"h264-rotated180.mp4", 180}, UprightClip{"hevc-rotated270.mov", 270}),
    [](const auto& info) {
        return matrixName({info.param.file, 0, 0});
    });

// The presentation times of a clip's decoded pictures by FFmpeg's own probe, in seconds from the
// first: an independent reading of the clip's clock.
std::vector<double> probedTimes(const std::filesystem::path& clip) {
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries "
                                "frame=best_effort_timestamp_time -of csv=p=0 '" +
                                clip.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::vector<double> times;
    if (!pipe)
        return times;
    char line[256];
    // One line a picture; a picture's side data adds an empty line after it. The probe has no time
    // for the last reference picture of an AVI with B-frames: "N/A", kept as NaN.
    while (std::fgets(line, sizeof line, pipe)) {
        if (line[0] == '\n')
            continue;
        times.push_back(std::isdigit(static_cast<unsigned char>(line[0])) ? std::strtod(line, nullptr) : NAN);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    for (std::size_t i = times.size(); i-- > 0;)
        times[i] -= times[0];
    return times;
}

class ReaderClock : public ::testing::TestWithParam<MatrixClip> {};

// Every picture at the time the clip's own time stamps give it; a repeat slot between two pictures
// at the time of its slot.
TEST_P(ReaderClock, FrameTimesAreTheProbesTimeStamps) {
    const MatrixClip& clip = GetParam();
    ClipReader reader((kClips / clip.file).string());
    const std::vector<double> probed = probedTimes(kClips / clip.file);
    std::vector<double> ours;
    std::optional<int> previous;
    for (int n = 0; n < reader.length(); ++n) {
        const std::optional<int> code = codeOf(reader.frameAt(n));
        // A placeholder chunk is a picture that decodes to nothing, not a repeat slot.
        EXPECT_EQ(reader.isRepeatSlot(n), clip.repeatEvery > 0 && n > 0 && code == previous) << "frame " << n;
        if (n == 0 || code != previous)
            ours.push_back(reader.frameTime(n));
        else
            EXPECT_NEAR(reader.frameTime(n) - reader.frameTime(n - 1), 1 / reader.nominalFrameRate(), 1e-9)
                << "repeat slot " << n;
        previous = code;
    }
    ASSERT_EQ(ours.size(), probed.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!std::isnan(probed[i])) {
            EXPECT_NEAR(ours[i], probed[i], 1e-6) << "picture " << i;
        }
    }

    const int last = reader.length() - 1;
    EXPECT_EQ(reader.frameTime(0), 0.0);
    EXPECT_GT(reader.frameTime(last + 1), reader.frameTime(last));
    EXPECT_LT(reader.frameTime(last + 1) - reader.frameTime(last), 0.2);
    EXPECT_NEAR(reader.meanFrameRate(), last / reader.frameTime(last), 1e-9);
    EXPECT_THROW(reader.frameTime(last + 2), ClipError);
    EXPECT_THROW(reader.frameTime(-1), ClipError);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReaderClock, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return matrixName(info.param); });

} // namespace

namespace {

std::filesystem::path scratchDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("kinetrace-reader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A second of silence as a WAV file: a clip with no video.
std::string wavOfSilence() {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    const std::uint32_t rate = 8000, bytes = rate * 2;
    return "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
           le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(bytes, 4) + std::string(bytes, '\0');
}

// The clip with the picture size in its stream format header replaced.
std::string withClaimedSize(std::string avi, std::uint32_t w, std::uint32_t h) {
    auto at = avi.find("strf");
    for (int i = 0; i < 4; ++i) {
        avi[at + 12 + i] = char((w >> (8 * i)) & 0xFF);
        avi[at + 16 + i] = char((h >> (8 * i)) & 0xFF);
    }
    return avi;
}

struct BadClip {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& dir)> make;
    const char* says; // part of the message
};

class ReaderRefuses : public ::testing::TestWithParam<BadClip> {};

TEST_P(ReaderRefuses, WithAMessageNamingTheFile) {
    const auto dir = scratchDir();
    const auto path = GetParam().make(dir);
    try {
        ClipReader reader(path.string());
        FAIL() << "opened " << path;
    } catch (const ClipError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("'" + path.filename().string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(BadFiles, ReaderRefuses,
                         ::testing::Values(BadClip{"Missing", [](auto& d) { return d / "nothing-here.avi"; },
                                                   "does not exist"},
                                           BadClip{"Folder",
                                                   [](auto& d) {
                                                       std::filesystem::create_directory(d / "clips.avi");
                                                       return d / "clips.avi";
                                                   },
                                                   "folder"},
                                           BadClip{"ZeroBytes",
                                                   [](auto& d) {
                                                       spit(d / "empty.avi", "");
                                                       return d / "empty.avi";
                                                   },
                                                   "cannot be opened"},
                                           BadClip{"TextNamedAvi",
                                                   [](auto& d) {
                                                       spit(d / "notes.avi",
                                                            "These are my lab notes, not a clip.\n");
                                                       return d / "notes.avi";
                                                   },
                                                   "not a clip"},
                                           BadClip{"AudioOnly",
                                                   [](auto& d) {
                                                       spit(d / "sound.avi", wavOfSilence());
                                                       return d / "sound.avi";
                                                   },
                                                   "no video"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderDamage, TruncatedClipOpensWithTheFramesThatDecode) {
    for (const char* file : {"mjpeg.avi", "mpeg4-bframes.avi", "h264-bframes.mp4", "h264-bframes.avi"}) {
        SCOPED_TRACE(file);
        const auto dir = scratchDir();
        std::string bytes = slurp(kClips / file);
        spit(dir / file, bytes.substr(0, bytes.size() / 2));
        try {
            ClipReader reader((dir / file).string());
            ASSERT_GT(reader.length(), 0);
            ASSERT_LT(reader.length(), 60);
            // Every frame of the shortened timeline is itself, backwards too.
            for (int n = reader.length() - 1; n >= 0; --n)
                ASSERT_EQ(codeOf(reader.frameAt(n)), n) << "frame " << n;
        } catch (const ClipError& e) {
            // An MP4 cut in half may lose its index (moov at the end): refused, not crashed.
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
}

TEST(ReaderDamage, GarbageOverTheMiddleNeverCrashesOrHangs) {
    for (const char* file : {"mjpeg.avi", "mpeg4-bframes.avi", "h264-bframes.avi", "msmpeg4v3.avi"}) {
        SCOPED_TRACE(file);
        const auto dir = scratchDir();
        std::string bytes = slurp(kClips / file);
        std::mt19937 rng(1);
        for (std::size_t i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; ++i)
            bytes[i] = char(rng());
        spit(dir / file, bytes);
        try {
            ClipReader reader((dir / file).string());
            int readable = 0;
            for (int n = 0; n < reader.length(); ++n)
                readable += codeOf(reader.frameAt(n)) == n;
            for (int n = reader.length() - 1; n >= 0; n -= 7)
                reader.frameAt(n);
            EXPECT_GT(readable, 0); // the frames before the damage are still themselves
        } catch (const ClipError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
}

// A header claiming 60000 x 60000 pixels: either refused, or read at the size the pictures
// really have; never a huge allocation.
TEST(ReaderDamage, EnormousClaimedPictureIsRefusedOrIgnored) {
    const auto dir = scratchDir();
    spit(dir / "huge.avi", withClaimedSize(slurp(kClips / "mjpeg.avi"), 60000, 60000));
    try {
        ClipReader reader((dir / "huge.avi").string());
        EXPECT_LE(reader.width(), 160);
        EXPECT_EQ(codeOf(reader.frameAt(7)), 7);
    } catch (const ClipError& e) {
        EXPECT_NE(std::string(e.what()).find("huge.avi"), std::string::npos) << e.what();
    }
}

TEST(ReaderDamage, AskingForAFrameOutsideTheClipIsAnError) {
    ClipReader reader((kClips / "mjpeg.avi").string());
    EXPECT_THROW(reader.frameAt(-1), ClipError);
    EXPECT_THROW(reader.frameAt(reader.length()), ClipError);
    EXPECT_EQ(codeOf(reader.frameAt(5)), 5);
}

} // namespace

namespace {

// Inputs the fuzzer once crashed or hung the reader on: each now opens or is refused, quickly.
TEST(ReaderFuzzRegressions, EachOpensOrIsRefused) {
    for (const auto& entry : std::filesystem::directory_iterator(KINETRACE_FUZZ_REGRESSIONS)) {
        SCOPED_TRACE(entry.path().filename().string());
        try {
            ClipReader reader(entry.path().string());
            for (int n = reader.length() - 1; n >= 0; --n)
                reader.frameAt(n);
            for (int n = 0; n < reader.length(); ++n)
                reader.frameAt(n);
        } catch (const ClipError&) {
        }
    }
}

} // namespace

namespace {

int channel(std::uint32_t c, int i) {
    return int((c >> (8 * i)) & 0xFF);
}

// The sample pendulum: the background is the same dark blue-grey across the whole width (a
// conversion that leaves the last columns of a 340-wide row black would show here), and the bob
// reads bright in all three channels at the centre the ground truth gives.
TEST(ReaderColour, SampleClipReadsAsPainted) {
    ClipReader reader(KINETRACE_SAMPLE_DIR "/ingaora.avi");
    ASSERT_EQ(reader.width(), 340);
    ASSERT_EQ(reader.height(), 280);
    ASSERT_EQ(reader.length(), 250);
    std::ifstream truth(KINETRACE_SAMPLE_DIR "/ingaora-truth.txt");
    std::string line;
    int checked = 0;
    while (std::getline(truth, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        int frame;
        double t, x, y;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf", &frame, &t, &x, &y), 4);
        if (frame % 25 != 0)
            continue;
        const RgbFrame& f = reader.frameAt(frame);
        for (int edgeX : {0, 335, 336, 339})
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(channel(f.at(edgeX, 140), i), channel(0x1C1412u, i), 6) << "x " << edgeX;
        const std::uint32_t bob = f.at(int(std::lround(x)), int(std::lround(y)));
        for (int i = 0; i < 3; ++i)
            EXPECT_GT(channel(bob, i), 130) << "frame " << frame << " channel " << i;
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

} // namespace

namespace {

// Every picture of a clip decoded by FFmpeg's own command, as stored (planar 4:2:0): an
// independent decode to hold the reader's pictures against.
std::vector<std::vector<unsigned char>> ffmpegPictures(const std::filesystem::path& clip, int width,
                                                       int height) {
    const std::string command =
        "ffmpeg -v error -threads 1 -i '" + clip.string() + "' -f rawvideo -pix_fmt yuv420p -";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::vector<std::vector<unsigned char>> pictures;
    if (!pipe)
        return pictures;
    const std::size_t size = std::size_t(width) * height * 3 / 2;
    for (std::vector<unsigned char> picture(size); std::fread(picture.data(), 1, size, pipe) == size;)
        pictures.push_back(picture);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return pictures;
}

} // namespace

// A 720p clip's pictures held decoded, all at once and while later ones are decoded, as the
// backward run of a boxed object holds them: each luma plane is FFmpeg's own, read in order and
// read back to front (a seek to each keyframe).
TEST(ClipReader, HeldDecodedPicturesKeepTheirOwnLuma) {
    const std::filesystem::path clip = kClips / "h264-1280x720-held.mp4";
    ClipReader reader(clip.string());
    const int w = reader.width(), h = reader.height();
    const auto expected = ffmpegPictures(clip, w, h);
    ASSERT_EQ(int(expected.size()), reader.length());
    const auto sameLuma = [&](const kinetrace::DecodedPicture& picture, int n) {
        const kinetrace::LumaPlane luma = picture.luma();
        ASSERT_NE(luma.samples, nullptr);
        ASSERT_EQ(luma.width, w);
        ASSERT_EQ(luma.height, h);
        EXPECT_FALSE(luma.fullRange);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(luma.samples + y * luma.stride,
                                  expected[std::size_t(n)].data() + std::size_t(y) * w, std::size_t(w)),
                      0)
                << "frame " << n << ", row " << y;
    };
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "back to front" : "in order");
        std::vector<kinetrace::DecodedPicture> held(std::size_t(reader.length()));
        for (int k = 0; k < reader.length(); ++k) {
            const int n = backward ? reader.length() - 1 - k : k;
            reader.decodeFrame(n, held[std::size_t(n)]);
        }
        for (int n = 0; n < reader.length(); ++n)
            sameLuma(held[std::size_t(n)], n);
    }
    // A part converted exactly: the same pixels as the same place in a larger part (the part's
    // own place in the planes), and near the picture frameAt gives, which takes each pixel's
    // nearest chroma sample instead (a level or two on average).
    kinetrace::DecodedPicture picture;
    reader.decodeFrame(5, picture);
    const RgbFrame& whole = reader.frameAt(5);
    RgbFrame part, larger;
    picture.convertPartExactly(101, 51, 40, 30, part);
    picture.convertPartExactly(90, 40, 80, 60, larger);
    ASSERT_EQ(part.width, 40);
    ASSERT_EQ(part.height, 30);
    double difference = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(part.at(x, y), larger.at(11 + x, 11 + y)) << x << ", " << y;
            for (int shift = 0; shift < 24; shift += 8)
                difference += std::abs(int((part.at(x, y) >> shift) & 0xFFu) -
                                       int((whole.at(101 + x, 51 + y) >> shift) & 0xFFu));
        }
    EXPECT_LT(difference / (40 * 30 * 3), 3.0);
    EXPECT_THROW(picture.convertPartExactly(w - 10, 0, 20, 10, part), std::out_of_range);
}
