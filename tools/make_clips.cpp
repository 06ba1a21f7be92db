// Writes the clips the program and its tests use: the sample pendulum "ingaora.avi" with its
// ground truth, and small clips whose every frame carries its own number (see FrameCode.h).

#include "tools/Chessboard.h"
#include "tools/ClipWriter.h"
#include "tools/CodedDisc.h"
#include "tools/FrameCode.h"
#include "tools/Paint.h"
#include "tools/Scenes.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

using kinetrace::tools::ClipFormat;
using kinetrace::tools::ClipWriter;
using kinetrace::tools::CodedDisc;
using kinetrace::tools::FrameCode;

namespace {

using kinetrace::tools::addNoise;
using kinetrace::tools::paintDisc;
using kinetrace::tools::paintLine;
using kinetrace::tools::Picture;
using kinetrace::tools::rgb;

// ---- The sample pendulum -------------------------------------------------------------------

struct PendulumSetup {
    static constexpr int kWidth = 340, kHeight = 280, kFps = 25, kFrames = 250;
    static constexpr double kPixelsPerMetre = 400; // the scale bar: 80 px = 0.20 m
    static constexpr double kLength = 0.50;        // metres, pivot to bob centre
    static constexpr double kGravity = 9.81;
    static constexpr double kAmplitude = 25.0 * M_PI / 180;
    static constexpr double kPivotX = 170, kPivotY = 24;
    static constexpr double kBobRadius = 11;
};

// theta'' = -(g / L) sin(theta), integrated with fourth-order Runge-Kutta in small steps.
std::vector<double> pendulumAngles() {
    using S = PendulumSetup;
    const int stepsPerFrame = 200;
    const double dt = 1.0 / S::kFps / stepsPerFrame, k = S::kGravity / S::kLength;
    double theta = S::kAmplitude, omega = 0;
    std::vector<double> angles;
    for (int f = 0; f < S::kFrames; ++f) {
        angles.push_back(theta);
        for (int i = 0; i < stepsPerFrame; ++i) {
            auto acc = [&](double th) { return -k * std::sin(th); };
            double k1t = omega, k1w = acc(theta);
            double k2t = omega + dt / 2 * k1w, k2w = acc(theta + dt / 2 * k1t);
            double k3t = omega + dt / 2 * k2w, k3w = acc(theta + dt / 2 * k2t);
            double k4t = omega + dt * k3w, k4w = acc(theta + dt * k3t);
            theta += dt / 6 * (k1t + 2 * k2t + 2 * k3t + k4t);
            omega += dt / 6 * (k1w + 2 * k2w + 2 * k3w + k4w);
        }
    }
    return angles;
}

// The complete elliptic integral of the first kind K(k) = the integral from 0 to pi/2 of
// 1 / sqrt(1 - k^2 sin^2 x), by the arithmetic-geometric mean: K(k) = pi / (2 AGM(1, sqrt(1 - k^2))).
double ellipticK(double k) {
    double a = 1, b = std::sqrt(1 - k * k);
    for (int i = 0; i < 40 && a - b > 1e-16 * a; ++i) {
        const double mean = (a + b) / 2;
        b = std::sqrt(a * b);
        a = mean;
    }
    return M_PI / (a + b);
}

void writeSample(const std::filesystem::path& dir) {
    using S = PendulumSetup;
    const auto angles = pendulumAngles();
    const auto clipPath = dir / "ingaora.avi";
    ClipWriter writer(clipPath.string(), ClipFormat{"mjpeg", 0, 1}, S::kWidth, S::kHeight,
                      kinetrace::tools::Rate{S::kFps, 1});
    std::ofstream truth(dir / "ingaora-truth.txt", std::ios::binary);
    truth << "# Kinetrace sample clip ingaora.avi: a pendulum, " << S::kWidth << " x " << S::kHeight
          << " pixels, " << S::kFps << " frames per second, " << S::kFrames << " frames.\n"
          << "# Length 0.50 m, g 9.81 m/s^2, amplitude 25 degrees, released at rest at frame 0.\n"
          << "# Scale bar: 80 pixels = 0.20 m (400 pixels per metre), from x 20 to 100 at y 262.\n"
          << "# Bob centre in pixels, x to the right and y downwards, the centre of pixel (i, j) at (i, j).\n"
          << "# frame\ttime_s\tx_px\ty_px\n";
    // At 25 degrees the period is 1.2 % longer than the small-angle 2 pi sqrt(L / g).
    char period[160];
    std::snprintf(
        period, sizeof period,
        "# True period: %.7f s, T = 4 sqrt(L / g) K(sin(amplitude / 2)) (2 pi sqrt(L / g) = %.7f s).\n",
        4 * std::sqrt(S::kLength / S::kGravity) * ellipticK(std::sin(S::kAmplitude / 2)),
        2 * M_PI * std::sqrt(S::kLength / S::kGravity));
    truth << period;
    const double lengthPx = S::kLength * S::kPixelsPerMetre;
    for (int f = 0; f < S::kFrames; ++f) {
        Picture pic(std::size_t(S::kWidth) * S::kHeight, rgb(18, 20, 28));
        // The support beam and the scale bar; both stay below the thresholds in some channel.
        paintLine(pic, S::kWidth, S::kHeight, 110, S::kPivotY - 4, 230, S::kPivotY - 4, 2.5, rgb(70, 70, 80));
        paintLine(pic, S::kWidth, S::kHeight, 20, 262, 100, 262, 2.0, rgb(210, 60, 50));
        paintLine(pic, S::kWidth, S::kHeight, 20, 256, 20, 268, 1.0, rgb(210, 60, 50));
        paintLine(pic, S::kWidth, S::kHeight, 100, 256, 100, 268, 1.0, rgb(210, 60, 50));
        double bx = S::kPivotX + lengthPx * std::sin(angles[f]);
        double by = S::kPivotY + lengthPx * std::cos(angles[f]);
        paintLine(pic, S::kWidth, S::kHeight, S::kPivotX, S::kPivotY, bx, by, 1.0, rgb(95, 90, 85));
        paintDisc(pic, S::kWidth, S::kHeight, S::kPivotX, S::kPivotY, 3, rgb(90, 90, 90));
        paintDisc(pic, S::kWidth, S::kHeight, bx, by, S::kBobRadius, rgb(250, 225, 150));
        writer.write(pic, f);
        char line[96];
        std::snprintf(line, sizeof line, "%d\t%.2f\t%.3f\t%.3f\n", f, f / double(S::kFps), bx, by);
        truth << line;
    }
    writer.finish();
}

// ---- Coded clips for the reader's tests and benchmarks --------------------------------------

struct CodedClip {
    ClipFormat format;
    int width = 160, height = 120, frames = 60;
    int repeatEvery = 0; // every k-th slot (k > 0) is left empty: an AVI repeat chunk
    kinetrace::tools::Rate rate{25, 1};
    bool unevenTimes = false; // frame times of a phone's variable rate, with a gap (MP4, MKV)
    int placeholderEvery = 0; // every k-th slot (k > 0) is a 1-byte chunk flagged as a keyframe
};

// A grey bar of known length from (x1, y1) to (x2, y2), in every frame: a scale to click on.
using Bar = std::optional<std::array<int, 4>>;

// The uneven clock of a variable-rate clip, in milliseconds: steps of 30, 36 and 34 ms in turn
// (about 30 frames a second), and 150 ms between frames 29 and 30, where the camera dropped
// frames. The reader's tests compare with ffprobe's times, not with this schedule.
std::int64_t unevenTimeMs(int n) {
    static constexpr int steps[3] = {30, 36, 34};
    std::int64_t t = 0;
    for (int k = 1; k <= n; ++k)
        t += k == 30 ? 150 : steps[k % 3];
    return t;
}

Picture codedPicture(int n, int w, int h) {
    Picture pic(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pic[std::size_t(y) * w + x] = rgb(20 + (x + n) % 40, 25 + (y * 2 + n) % 30, 40);
    paintDisc(pic, w, h, CodedDisc::x(n, w), CodedDisc::y(n, h), CodedDisc::radius(h), CodedDisc::kColour);
    FrameCode::stamp(pic, w, n);
    return pic;
}

// The coded picture with the clip's bar, grey (no channel above 100, so the scan never selects it).
Picture codedPicture(int n, const CodedClip& clip, const Bar& bar) {
    Picture pic = codedPicture(n, clip.width, clip.height);
    if (bar) {
        const auto [x1, y1, x2, y2] = *bar;
        paintLine(pic, clip.width, clip.height, x1, y1, x2, y2, 1.5, rgb(90, 90, 90));
    }
    return pic;
}

// An upright picture as a phone stores it when the player must turn it clockwise by `rotation`
// degrees to show it: the upright picture turned back the other way.
Picture storedTurned(const Picture& upright, int w, int h, int rotation) {
    if (rotation == 0)
        return upright;
    const bool sideways = rotation == 90 || rotation == 270;
    const int sw = sideways ? h : w, sh = sideways ? w : h;
    Picture stored(upright.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = rotation == 90 ? y : rotation == 180 ? sw - 1 - x : sw - 1 - y;
            const int sy = rotation == 90 ? sh - 1 - x : rotation == 180 ? sh - 1 - y : x;
            stored[std::size_t(sy) * sw + sx] = upright[std::size_t(y) * w + x];
        }
    return stored;
}

void writeCoded(const std::filesystem::path& path, const CodedClip& clip, const Bar& bar = {}) {
    const bool sideways = clip.format.rotation == 90 || clip.format.rotation == 270;
    ClipWriter writer(path.string(), clip.format, sideways ? clip.height : clip.width,
                      sideways ? clip.width : clip.height, clip.rate, clip.unevenTimes ? 1000 : 0);
    for (int slot = 0; slot < clip.frames; ++slot) {
        if (clip.repeatEvery > 0 && slot % clip.repeatEvery == clip.repeatEvery - 1 && slot + 1 < clip.frames)
            continue;
        if (clip.placeholderEvery > 0 && slot % clip.placeholderEvery == clip.placeholderEvery - 1) {
            writer.writePlaceholder(slot);
            continue;
        }
        writer.write(
            storedTurned(codedPicture(slot, clip, bar), clip.width, clip.height, clip.format.rotation),
            clip.unevenTimes ? unevenTimeMs(slot) : slot);
    }
    writer.finish();
}

struct MatrixEntry {
    const char* file;
    CodedClip clip;
};

const std::vector<MatrixEntry>& matrix() {
    static const std::vector<MatrixEntry> entries = {
        {"mjpeg.avi", {{"mjpeg", 0, 1}}},
        {"mpeg4-bframes.avi", {{"mpeg4", 2, 12}}},
        {"h264-bframes.avi", {{"libx264", 3, 12}}},
        {"h264-bframes.mp4", {{"libx264", 3, 12}}},
        {"ffv1.mkv", {{"ffv1", 0, 10}}},
        {"rawrgb.avi", {{"rawvideo", 0, 1}}},
        {"msmpeg4v3.avi", {{"msmpeg4", 0, 12}}},
        {"cinepak.avi", {{"cinepak", 0, 12}}},
        {"repeat.avi", {{"mjpeg", 0, 1}, 160, 120, 60, 5}},
        // Rates of phones and cameras: 30 and 29.97 frames a second, and a variable rate.
        {"h264-30fps.mp4", {{"libx264", 3, 12}, 160, 120, 60, 0, {30, 1}}},
        {"mjpeg-29.97fps.avi", {{"mjpeg", 0, 1}, 160, 120, 60, 0, {30000, 1001}}},
        {"h264-uneven.mp4", {{"libx264", 2, 12}, 160, 120, 60, 0, {30, 1}, true}},
        {"ffv1-uneven.mkv", {{"ffv1", 0, 10}, 160, 120, 60, 0, {30, 1}, true}},
        // DivX-style placeholder chunks flagged as keyframes inside every GOP.
        {"mpeg4-placeholders.avi", {{"mpeg4", 0, 12}, 160, 120, 60, 0, {25, 1}, false, 7}},
        {"msmpeg4v3-placeholders.avi", {{"msmpeg4", 0, 12}, 160, 120, 60, 0, {25, 1}, false, 7}},
        // Phones: HEVC in MP4 and MOV, 10 bits a sample, and portrait clips stored turned.
        {"hevc-bframes.mp4", {{"libx265", 3, 12}}},
        {"hevc-10bit.mov", {{"libx265", 2, 12, 0, true}}},
        {"h264-1280x720-held.mp4", {{"libx264", 2, 8}, 1280, 720, 24}},
        {"h264-rotated90.mp4", {{"libx264", 3, 12, 90}}},
        {"h264-rotated180.mp4", {{"libx264", 3, 12, 180}}},
        {"hevc-rotated270.mov", {{"libx265", 2, 12, 270}}},
    };
    return entries;
}

} // namespace

// x265 keeps a few small allocations of its parameters until the process ends; a sanitized
// build of the generator (the fuzzing and sanitizer builds) would count them as our leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

int usage() {
    std::cerr
        << "usage: kinetrace-make-clips sample DIR\n"
           "       kinetrace-make-clips freefall DIR\n"
           "       kinetrace-make-clips matrix DIR\n"
           "       kinetrace-make-clips precision DIR\n"
           "       kinetrace-make-clips lost DIR\n"
           "       kinetrace-make-clips scene KIND FILE [codec=CODEC] [noise=LEVELS] [frames=N] [seed=N]\n"
           "           KIND: wall, stick, cart, light, blur, noise, turning, post, lookalike, hand, "
           "collision, plane, pendulum, projectile, projectile-drag, edge, fast, beads\n"
           "       kinetrace-make-clips coded FILE CODEC WIDTH HEIGHT FRAMES [BFRAMES [GOP [REPEAT "
           "[RATE]]]]\n"
           "           [rotate=DEGREES] [placeholders=EVERY] [10bit] [bar=X1,Y1,X2,Y2]\n"
           "       kinetrace-make-clips chessboard FILE [k1=K1] [frames=N] [seed=N]\n"
           "RATE: frames a second, as N or N/D (30000/1001), or 'uneven' (a variable rate near 30)\n";
    return 2;
}

void writeFreeFall(const std::filesystem::path& dir);
void writePrecision(const std::filesystem::path& dir);
void writeLostAndFound(const std::filesystem::path& dir);

} // namespace

int main(int argc, char** argv) try {
    av_log_set_level(AV_LOG_ERROR);
    if (argc < 3)
        return usage();
    const std::string what = argv[1];
    if (what == "sample") {
        std::filesystem::create_directories(argv[2]);
        writeSample(argv[2]);
    } else if (what == "freefall") {
        std::filesystem::create_directories(argv[2]);
        writeFreeFall(argv[2]);
    } else if (what == "precision") {
        std::filesystem::create_directories(argv[2]);
        writePrecision(argv[2]);
    } else if (what == "lost") {
        std::filesystem::create_directories(argv[2]);
        writeLostAndFound(argv[2]);
    } else if (what == "scene" && argc >= 4) {
        kinetrace::tools::SceneOptions options;
        for (int i = 4; i < argc; ++i) {
            const std::string option = argv[i];
            const auto value = option.substr(option.find('=') + 1);
            if (option.rfind("codec=", 0) == 0)
                options.codec = value;
            else if (option.rfind("noise=", 0) == 0)
                options.noise = std::atof(value.c_str());
            else if (option.rfind("frames=", 0) == 0)
                options.frames = std::atoi(value.c_str());
            else if (option.rfind("seed=", 0) == 0)
                options.seed = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
            else
                return usage();
        }
        const auto& kinds = kinetrace::tools::sceneKinds();
        if (std::find(kinds.begin(), kinds.end(), argv[2]) == kinds.end())
            return usage();
        kinetrace::tools::writeScene(argv[2], argv[3], options);
    } else if (what == "chessboard") {
        // The lens's calibration clip: a chessboard through a barrel distortion.
        kinetrace::tools::ChessboardOptions options;
        for (int i = 3; i < argc; ++i) {
            const std::string option = argv[i];
            const auto named = [&](const char* name) {
                return option.rfind(std::string(name) + "=", 0) == 0;
            };
            const char* value = option.c_str() + option.find('=') + 1;
            if (named("k1"))
                options.k1 = std::atof(value);
            else if (named("frames"))
                options.frames = std::atoi(value);
            else if (named("seed"))
                options.seed = std::uint32_t(std::strtoul(value, nullptr, 10));
            else
                return usage();
        }
        kinetrace::tools::writeChessboard(argv[2], options);
    } else if (what == "matrix") {
        std::filesystem::create_directories(argv[2]);
        for (const auto& entry : matrix())
            writeCoded(std::filesystem::path(argv[2]) / entry.file, entry.clip);
    } else if (what == "coded" && argc >= 7) {
        CodedClip clip;
        Bar bar;
        clip.format.codec = argv[3];
        clip.width = std::atoi(argv[4]);
        clip.height = std::atoi(argv[5]);
        clip.frames = std::atoi(argv[6]);
        clip.format.maxBFrames = argc > 7 ? std::atoi(argv[7]) : 0;
        clip.format.gopSize = argc > 8 ? std::atoi(argv[8]) : 12;
        clip.repeatEvery = argc > 9 ? std::atoi(argv[9]) : 0;
        if (argc > 10) {
            const std::string rate = argv[10];
            if (rate == "uneven") {
                clip.rate = {30, 1};
                clip.unevenTimes = true;
            } else {
                const auto slash = rate.find('/');
                clip.rate.num = std::atoi(rate.substr(0, slash).c_str());
                clip.rate.den = slash == std::string::npos ? 1 : std::atoi(rate.substr(slash + 1).c_str());
            }
            if (clip.rate.num <= 0 || clip.rate.den <= 0)
                return usage();
        }
        // Options after the positions: rotate=DEGREES, placeholders=EVERY, 10bit, bar=X1,Y1,X2,Y2.
        for (int i = 11; i < argc; ++i) {
            const std::string option = argv[i];
            if (option.rfind("rotate=", 0) == 0)
                clip.format.rotation = std::atoi(option.c_str() + 7);
            else if (option.rfind("placeholders=", 0) == 0)
                clip.placeholderEvery = std::atoi(option.c_str() + 13);
            else if (option == "10bit")
                clip.format.tenBit = true;
            else if (option.rfind("bar=", 0) == 0) {
                std::array<int, 4> ends{};
                if (std::sscanf(option.c_str() + 4, "%d,%d,%d,%d", &ends[0], &ends[1], &ends[2], &ends[3]) !=
                    4)
                    return usage();
                bar = ends;
            } else
                return usage();
        }
        writeCoded(argv[2], clip, bar);
    } else {
        return usage();
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "kinetrace-make-clips: " << e.what() << "\n";
    return 1;
}

// ---- A ball in free fall ---------------------------------------------------------------------

namespace {

// A bright ball thrown gently upwards at frame 0, rising to the top of its path and falling under
// g beside a vertical scale bar, filmed at 60 frames a second by a camera with sensor noise and
// stored with lossy compression (H.264 in MP4): the clip for the accuracy of a fitted g.
struct FreeFallSetup {
    static constexpr int kWidth = 340, kHeight = 280, kFps = 60, kFrames = 34;
    static constexpr double kPixelsPerMetre = 250; // the scale bar: 250 px = 1.00 m
    static constexpr double kGravity = 9.81;       // m/s^2
    static constexpr double kUpwardSpeed = 1.0;    // m/s at frame 0
    static constexpr double kBallX = 200, kStartY = 30, kBallRadius = 7;
    static constexpr double kBarX = 60, kBarTop = 15, kBarBottom = 265;
    static constexpr double kNoiseSigma = 3; // per channel, in 8-bit levels
};

void writeFreeFall(const std::filesystem::path& dir) {
    using S = FreeFallSetup;
    ClipWriter writer((dir / "freefall.mp4").string(), ClipFormat{"libx264", 2, 30}, S::kWidth, S::kHeight,
                      kinetrace::tools::Rate{S::kFps, 1});
    std::ofstream truth(dir / "freefall-truth.txt", std::ios::binary);
    truth
        << "# Kinetrace free-fall clip freefall.mp4: a ball of radius " << S::kBallRadius << " pixels, "
        << S::kWidth << " x " << S::kHeight << " pixels, " << S::kFps << " frames per second, " << S::kFrames
        << " frames.\n"
        << "# Thrown upwards at 1.0 m/s at frame 0 (t = 0 s), then falling freely; H.264, sensor noise of "
        << S::kNoiseSigma << " levels.\n"
        << "# Scale bar: 250 pixels = 1.00 m, from y 15 to 265 at x 60.\n"
        << "# True g: 9.81 m/s^2\n"
        << "# Pixels per metre: 250\n"
        << "# Ball centre in pixels, x to the right and y downwards, the centre of pixel (i, j) at (i, j).\n"
        << "# frame\ttime_s\tx_px\ty_px\n";
    // A fixed seed: the same noise, and the same bytes, on every run.
    std::mt19937 sensor(20240614);
    std::normal_distribution<double> noise(0, S::kNoiseSigma);
    for (int f = 0; f < S::kFrames; ++f) {
        const double t = f / double(S::kFps);
        const double heightMetres = S::kUpwardSpeed * t - S::kGravity * t * t / 2;
        const double by = S::kStartY - heightMetres * S::kPixelsPerMetre;
        Picture pic(std::size_t(S::kWidth) * S::kHeight, rgb(18, 20, 28));
        paintLine(pic, S::kWidth, S::kHeight, S::kBarX, S::kBarTop, S::kBarX, S::kBarBottom, 2.0,
                  rgb(210, 60, 50));
        for (double tick = S::kBarTop; tick <= S::kBarBottom; tick += S::kPixelsPerMetre / 10)
            paintLine(pic, S::kWidth, S::kHeight, S::kBarX - 5, tick, S::kBarX + 5, tick, 1.0,
                      rgb(210, 60, 50));
        paintDisc(pic, S::kWidth, S::kHeight, S::kBallX, by, S::kBallRadius, rgb(250, 240, 200));
        addNoise(pic, noise, sensor);
        writer.write(pic, f);
        char line[96];
        std::snprintf(line, sizeof line, "%d\t%.6f\t%.3f\t%.3f\n", f, t, S::kBallX, by);
        truth << line;
    }
    writer.finish();
}

} // namespace

// ---- Balls at known places, for the uncertainty of the centre -------------------------------

namespace {

constexpr std::uint32_t kBallColour = rgb(250, 240, 200);
constexpr std::uint32_t kDark = rgb(18, 20, 28);

// Clips of one bright ball on a dark ground at a new place in every frame, chosen at random (a
// uniform spread over the frame, so every fraction of a pixel comes up): balls of different sizes,
// sensor noise and lossy codecs. The truth file gives each frame's true centre.
struct PrecisionClip {
    const char* file;
    ClipFormat format;
    double radius;
    double noise;
    int frames;
};

void writePrecision(const std::filesystem::path& dir) {
    static const PrecisionClip clips[] = {
        {"precision-h264-r3.mp4", {"libx264", 2, 30}, 3.0, 3, 300},
        {"precision-h264-r6.mp4", {"libx264", 2, 30}, 6.0, 4, 300},
        {"precision-mjpeg-r9.avi", {"mjpeg", 0, 1}, 9.0, 6, 250},
        {"precision-h264-r14.mp4", {"libx264", 0, 30}, 14.0, 2, 250},
        // Lossless and without noise: only the pixels' own rounding, what edgeFlipVariance is set on.
        {"precision-lossless-r6.mkv", {"ffv1", 0, 10}, 6.0, 0, 300},
    };
    constexpr int kWidth = 160, kHeight = 120;
    std::ofstream truth(dir / "precision-truth.txt", std::ios::binary);
    truth
        << "# Kinetrace precision clips: one ball of colour 250, 240, 200 on 18, 20, 28, " << kWidth << " x "
        << kHeight << " pixels, 25 frames per second, at a random place in every frame.\n"
        << "# Ball centre in pixels, x to the right and y downwards, the centre of pixel (i, j) at (i, j).\n"
        << "# clip\tframe\tx_px\ty_px\tradius_px\tnoise_levels\n";
    std::mt19937 places(20261216), sensor(1216);
    for (const PrecisionClip& clip : clips) {
        ClipWriter writer((dir / clip.file).string(), clip.format, kWidth, kHeight,
                          kinetrace::tools::Rate{25, 1});
        std::uniform_real_distribution<double> x(clip.radius + 3, kWidth - clip.radius - 3);
        std::uniform_real_distribution<double> y(clip.radius + 3, kHeight - clip.radius - 3);
        for (int f = 0; f < clip.frames; ++f) {
            const double bx = x(places), by = y(places);
            Picture pic(std::size_t(kWidth) * kHeight, kDark);
            paintDisc(pic, kWidth, kHeight, bx, by, clip.radius, kBallColour);
            if (clip.noise > 0) {
                std::normal_distribution<double> noise(0, clip.noise);
                addNoise(pic, noise, sensor);
            }
            writer.write(pic, f);
            char line[160];
            std::snprintf(line, sizeof line, "%s\t%d\t%.4f\t%.4f\t%.1f\t%.1f\n", clip.file, f, bx, by,
                          clip.radius, clip.noise);
            truth << line;
        }
        writer.finish();
    }
}

// A ball rolling slowly across the frame that is hidden for some frames and then comes back, and
// a second ball of the same colour that comes into view for some frames far from the first: the
// frames where the tracker must say the object is lost, and where its centre jumps.
void writeLostAndFound(const std::filesystem::path& dir) {
    constexpr int kWidth = 160, kHeight = 120, kFrames = 40;
    constexpr int kHiddenFrom = 12, kHiddenTo = 15, kSecondFrom = 25, kSecondTo = 28;
    ClipWriter writer((dir / "lost.avi").string(), ClipFormat{"mjpeg", 0, 1}, kWidth, kHeight,
                      kinetrace::tools::Rate{25, 1});
    std::ofstream truth(dir / "lost-truth.txt", std::ios::binary);
    truth << "# Kinetrace clip lost.avi: a ball of radius 5 pixels rolling right at 2 pixels a frame, "
          << kWidth << " x " << kHeight << " pixels, " << kFrames << " frames.\n"
          << "# Hidden in frames " << kHiddenFrom << " to " << kHiddenTo
          << "; a second ball at 140, 100 in frames " << kSecondFrom << " to " << kSecondTo << ".\n"
          << "# frame\tx_px\ty_px\tseen\n";
    std::mt19937 sensor(404);
    std::normal_distribution<double> noise(0, 2);
    for (int f = 0; f < kFrames; ++f) {
        const double bx = 20 + 2.0 * f, by = 30 + 0.5 * f;
        Picture pic(std::size_t(kWidth) * kHeight, kDark);
        const bool hidden = f >= kHiddenFrom && f <= kHiddenTo;
        if (!hidden)
            paintDisc(pic, kWidth, kHeight, bx, by, 5, kBallColour);
        if (f >= kSecondFrom && f <= kSecondTo)
            paintDisc(pic, kWidth, kHeight, 140, 100, 5, kBallColour);
        addNoise(pic, noise, sensor);
        writer.write(pic, f);
        char line[96];
        std::snprintf(line, sizeof line, "%d\t%.3f\t%.3f\t%s\n", f, bx, by,
                      hidden                               ? "hidden"
                      : f >= kSecondFrom && f <= kSecondTo ? "second"
                                                           : "alone");
        truth << line;
    }
    writer.finish();
}

} // namespace
