#include "tools/Chessboard.h"

#include "tools/ClipWriter.h"
#include "tools/Paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kinetrace::tools {

namespace {

// The camera: 640 x 480 pixels, its matrix in pixels, the lens's distortion besides k1.
struct Camera {
    static constexpr int kWidth = 640, kHeight = 480, kFps = 30;
    static constexpr double kFx = 590, kFy = 588, kCx = 321.5, kCy = 238.5;
    static constexpr double kK2 = 0.0, kP1 = 0.0005, kP2 = -0.0003, kK3 = 0.0;
    static constexpr double kNoiseSigma = 2; // levels per channel, 8-bit
};

// The board: 9 x 6 inner corners (10 x 7 squares of 25 mm) on a sheet with a white margin of one
// square round them.
struct Board {
    static constexpr int kColumns = 9, kRows = 6;
    static constexpr double kSquare = 0.025; // metres
};

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

Matrix inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// The board's pose: the columns of [r1 r2 t] take a point (X, Y) of the board, in metres from its
// first inner corner, to the camera's frame; without distortion (X, Y, 1) lands at M (X, Y, 1).
struct Pose {
    Matrix toCamera{};
    Matrix fromCamera{};
};

Pose boardPose(double tiltX, double tiltY, double turn, double centreX, double centreY, double depth) {
    const double cx = std::cos(tiltX), sx = std::sin(tiltX), cy = std::cos(tiltY), sy = std::sin(tiltY);
    const double cz = std::cos(turn), sz = std::sin(turn);
    const Matrix rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
    const Matrix ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    const Matrix rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
    const Matrix r = multiply(rz, multiply(ry, rx));
    // The board's middle on the camera's ray through (centreX, centreY) at the given depth.
    const double mx = (Board::kColumns - 1) * Board::kSquare / 2,
                 my = (Board::kRows - 1) * Board::kSquare / 2;
    const std::array<double, 3> middle{centreX * depth, centreY * depth, depth};
    Pose pose;
    for (int i = 0; i < 3; ++i) {
        pose.toCamera[i][0] = r[i][0];
        pose.toCamera[i][1] = r[i][1];
        pose.toCamera[i][2] = middle[i] - r[i][0] * mx - r[i][1] * my;
    }
    pose.fromCamera = inverse(pose.toCamera);
    return pose;
}

// A point of the image plane (undistorted, z = 1) moved by the lens: where the picture shows it.
std::array<double, 2> distortedPixel(double x, double y, double k1) {
    const double r2 = x * x + y * y;
    const double radial = 1 + k1 * r2 + Camera::kK2 * r2 * r2 + Camera::kK3 * r2 * r2 * r2;
    const double xd = x * radial + 2 * Camera::kP1 * x * y + Camera::kP2 * (r2 + 2 * x * x);
    const double yd = y * radial + Camera::kP1 * (r2 + 2 * y * y) + 2 * Camera::kP2 * x * y;
    return {Camera::kFx * xd + Camera::kCx, Camera::kFy * yd + Camera::kCy};
}

// The image-plane point the lens moved to frame pixel (u, v): the distortion undone by iteration.
std::array<double, 2> undistortedRay(double u, double v, double k1) {
    const double xd = (u - Camera::kCx) / Camera::kFx, yd = (v - Camera::kCy) / Camera::kFy;
    double x = xd, y = yd;
    for (int i = 0; i < 60; ++i) {
        const double r2 = x * x + y * y;
        const double radial = 1 + k1 * r2 + Camera::kK2 * r2 * r2 + Camera::kK3 * r2 * r2 * r2;
        const double dx = 2 * Camera::kP1 * x * y + Camera::kP2 * (r2 + 2 * x * x);
        const double dy = Camera::kP1 * (r2 + 2 * y * y) + 2 * Camera::kP2 * x * y;
        x = (xd - dx) / radial;
        y = (yd - dy) / radial;
    }
    return {x, y};
}

std::array<double, 2> boardPixel(const Pose& pose, double bx, double by, double k1) {
    const Matrix& m = pose.toCamera;
    const double z = m[2][0] * bx + m[2][1] * by + m[2][2];
    return distortedPixel((m[0][0] * bx + m[0][1] * by + m[0][2]) / z,
                          (m[1][0] * bx + m[1][1] * by + m[1][2]) / z, k1);
}

// Whether the sheet's squares and half its margin are in the picture, a few pixels from its edges.
bool boardInView(const Pose& pose, double k1) {
    const double s = Board::kSquare;
    const double left = -1.5 * s, right = (Board::kColumns + 0.5) * s;
    const double top = -1.5 * s, bottom = (Board::kRows + 0.5) * s;
    for (int i = 0; i <= 20; ++i) {
        const double a = i / 20.0;
        for (const auto& [bx, by] : {std::array<double, 2>{left + a * (right - left), top},
                                     {left + a * (right - left), bottom},
                                     {left, top + a * (bottom - top)},
                                     {right, top + a * (bottom - top)}}) {
            const auto [u, v] = boardPixel(pose, bx, by, k1);
            if (u < 3 || v < 3 || u > Camera::kWidth - 4 || v > Camera::kHeight - 4)
                return false;
        }
    }
    return true;
}

// The sheet's colour at a point of the board: black and white squares (the first inner corner at
// (0, 0), the square before it black), a white margin, and none off the sheet.
std::array<double, 3> sheet(double bx, double by, bool& onSheet) {
    const double s = Board::kSquare;
    const double i = std::floor(bx / s) + 1, j = std::floor(by / s) + 1; // squares 0..9, 0..6
    onSheet = i >= -1 && i <= Board::kColumns + 1 && j >= -1 && j <= Board::kRows + 1;
    const bool square = i >= 0 && i <= Board::kColumns && j >= 0 && j <= Board::kRows;
    // The light falls off a little across the sheet.
    const double light =
        1 - 0.12 * (bx / ((Board::kColumns + 1) * s)) + 0.05 * (by / ((Board::kRows + 1) * s));
    if (square && (int(i) + int(j)) % 2 == 0)
        return {32 * light, 30 * light, 34 * light};
    return {222 * light, 220 * light, 212 * light};
}

// The room behind the board: a dim wall with soft patches and a fine grain.
std::array<double, 3> room(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    const double fine = double(h & 0xFF) / 127.5 - 1;
    const double v =
        96 + 18 * std::sin(0.013 * x + 0.7 * std::sin(0.021 * y)) + 9 * std::cos(0.031 * y) + 4 * fine;
    return {v * 1.05, v, v * 0.9};
}

} // namespace

void writeChessboard(const std::filesystem::path& clip, const ChessboardOptions& options) {
    using C = Camera;
    const double k1 = options.k1;
    const int frames = std::max(1, options.frames);
    ClipWriter writer(clip.string(), ClipFormat{"libx264", 2, 30}, C::kWidth, C::kHeight, Rate{C::kFps, 1});
    std::filesystem::path truthPath = clip;
    truthPath.replace_extension();
    std::ofstream truth(truthPath.string() + "-truth.txt", std::ios::binary);
    char line[256];
    truth << "# Kinetrace chessboard clip: a printed board of " << Board::kColumns << " x " << Board::kRows
          << " inner corners moved and tilted in front of the camera, through a barrel distortion.\n"
          << "# " << C::kWidth << " x " << C::kHeight << " pixels, " << C::kFps << " frames per second, "
          << frames << " frames, libx264, sensor noise " << C::kNoiseSigma << " levels.\n";
    std::snprintf(line, sizeof line, "# camera_matrix_px\t%.4f\t%.4f\t%.4f\t%.4f\n", C::kFx, C::kFy, C::kCx,
                  C::kCy);
    truth << line;
    std::snprintf(line, sizeof line, "# distortion\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\n", k1, C::kK2, C::kP1,
                  C::kP2, C::kK3);
    truth << line;
    truth
        << "# board\t" << Board::kColumns << "\t" << Board::kRows << "\tsquare_m\t" << Board::kSquare << "\n"
        << "# Straight edges across the picture (straight in the world, bent by the lens): where the picture "
           "shows points along each, x_px y_px in turn.\n";
    // Lines of the undistorted picture (the camera's pixels without the lens's bending), from
    // beyond one side to beyond the other: near the picture's edges, where the distortion shows
    // most, and across its middle; each sampled where the picture shows it.
    const std::array<std::array<double, 4>, 5> edges{{{-200, 30, 840, 36},
                                                      {-200, 452, 840, 440},
                                                      {24, -200, 30, 680},
                                                      {616, -200, 608, 680},
                                                      {-200, -150, 840, 630}}};
    for (const auto& [ux0, uy0, ux1, uy1] : edges) {
        truth << "# straight_edge";
        for (int i = 0; i <= 400; ++i) {
            const double a = i / 400.0;
            const double xn = (ux0 + a * (ux1 - ux0) - C::kCx) / C::kFx,
                         yn = (uy0 + a * (uy1 - uy0) - C::kCy) / C::kFy;
            const auto [u, v] = distortedPixel(xn, yn, k1);
            if (u < 0 || v < 0 || u > C::kWidth - 1 || v > C::kHeight - 1)
                continue;
            std::snprintf(line, sizeof line, "\t%.4f\t%.4f", u, v);
            truth << line;
        }
        truth << "\n";
    }
    truth << "# Each row of inner corners in the distorted picture, x right and y down, the centre of pixel "
             "(i, j) "
             "at (i, j), first column to last.\n"
          << "# frame\trow\tx_px\ty_px ...\n";

    // Each pixel sampled 3 x 3 times; where each sample's ray meets the image plane is fixed.
    constexpr int kSamples = 3;
    std::vector<std::array<double, 2>> rays(std::size_t(C::kWidth) * C::kHeight * kSamples * kSamples);
    for (int y = 0; y < C::kHeight; ++y)
        for (int x = 0; x < C::kWidth; ++x)
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i)
                    rays[((std::size_t(y) * C::kWidth + x) * kSamples + j) * kSamples + i] =
                        undistortedRay(x + (i + 0.5) / kSamples - 0.5, y + (j + 0.5) / kSamples - 0.5, k1);

    std::mt19937 sensor(options.seed);
    std::normal_distribution<double> noise(0, C::kNoiseSigma);
    for (int f = 0; f < frames; ++f) {
        // The board wanders over the picture (a Lissajous path that lingers at its edges and
        // corners, as far as the whole sheet stays in view), turning and tilting up to about 35
        // degrees, nearer and farther.
        const double a = 2 * M_PI * f / frames;
        const auto lingering = [](double t) {
            return std::copysign(std::sqrt(std::abs(std::sin(t))), std::sin(t));
        };
        double px = C::kCx + 0.45 * C::kWidth * lingering(2 * a + 0.4);
        double py = C::kCy + 0.45 * C::kHeight * lingering(3 * a);
        const double depth = 0.52 + 0.08 * std::sin(5 * a + 1);
        const double tiltX = 0.55 * std::sin(a + 0.3), tiltY = 0.6 * std::cos(2.5 * a);
        const double turn = 0.35 * std::sin(1.5 * a + 0.8);
        Pose pose = boardPose(tiltX, tiltY, turn, (px - C::kCx) / C::kFx, (py - C::kCy) / C::kFy, depth);
        // Moved towards the middle until the whole sheet is in view.
        for (int step = 0; step < 60 && !boardInView(pose, k1); ++step) {
            px = C::kCx + 0.95 * (px - C::kCx);
            py = C::kCy + 0.95 * (py - C::kCy);
            pose = boardPose(tiltX, tiltY, turn, (px - C::kCx) / C::kFx, (py - C::kCy) / C::kFy,
                             depth * (1 + 0.01 * step));
        }
        const Matrix& back = pose.fromCamera;
        Picture pic(std::size_t(C::kWidth) * C::kHeight);
        for (int y = 0; y < C::kHeight; ++y)
            for (int x = 0; x < C::kWidth; ++x) {
                std::array<double, 3> sum{};
                const std::array<double, 3> behind = room(x, y);
                for (int s = 0; s < kSamples * kSamples; ++s) {
                    const auto [rx, ry] = rays[(std::size_t(y) * C::kWidth + x) * kSamples * kSamples + s];
                    const double w = back[2][0] * rx + back[2][1] * ry + back[2][2];
                    const double bx = (back[0][0] * rx + back[0][1] * ry + back[0][2]) / w;
                    const double by = (back[1][0] * rx + back[1][1] * ry + back[1][2]) / w;
                    bool onSheet = false;
                    const std::array<double, 3> colour = sheet(bx, by, onSheet);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += onSheet && w > 0 ? colour[k] : behind[k];
                }
                std::uint32_t value = 0;
                for (int k = 0; k < 3; ++k) {
                    const double level = sum[k] / (kSamples * kSamples) + noise(sensor);
                    value |= std::uint32_t(std::clamp(std::lround(level), 0L, 255L)) << (8 * k);
                }
                pic[std::size_t(y) * C::kWidth + x] = value;
            }
        writer.write(pic, f);
        for (int r = 0; r < Board::kRows; ++r) {
            truth << f << "\t" << r;
            for (int c = 0; c < Board::kColumns; ++c) {
                const auto [u, v] = boardPixel(pose, c * Board::kSquare, r * Board::kSquare, k1);
                std::snprintf(line, sizeof line, "\t%.4f\t%.4f", u, v);
                truth << line;
            }
            truth << "\n";
        }
    }
    writer.finish();
}

} // namespace kinetrace::tools
