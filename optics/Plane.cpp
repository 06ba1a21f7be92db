// The plane of the motion: a homography from frame pixels to metres on it.
#include "optics/Plane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/core.hpp>

namespace kinetrace {

namespace {

// The homography that takes each pixel to its point in metres: the 8 x 8 system of
// getPerspectiveTransform (the last element 1), solved in double precision (getPerspectiveTransform
// takes its points in float).
Homography homographyOf(const std::array<FramePoint, 4>& pixels, const std::array<FramePoint, 4>& metres) {
    cv::Matx<double, 8, 8> a;
    cv::Matx<double, 8, 1> b;
    for (int i = 0; i < 4; ++i) {
        const double x = pixels[std::size_t(i)].x, y = pixels[std::size_t(i)].y;
        const double u = metres[std::size_t(i)].x, v = metres[std::size_t(i)].y;
        const double rowU[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
        const double rowV[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
        for (int k = 0; k < 8; ++k) {
            a(2 * i, k) = rowU[k];
            a(2 * i + 1, k) = rowV[k];
        }
        b(2 * i) = u;
        b(2 * i + 1) = v;
    }
    cv::Matx<double, 8, 1> h;
    if (!cv::solve(a, b, h, cv::DECOMP_LU)) {
        throw PlaneError("The four corners make no plane: click the four corners of the rectangle.");
    }
    return {h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1};
}

// [a, b, w] = H [x, y, 1].
std::array<double, 3> apply(const Homography& h, FramePoint p) {
    return {h[0] * p.x + h[1] * p.y + h[2], h[3] * p.x + h[4] * p.y + h[5], h[6] * p.x + h[7] * p.y + h[8]};
}

double distance(FramePoint a, FramePoint b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The distance of p from the line through a and b.
double offLine(FramePoint p, FramePoint a, FramePoint b) {
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return std::abs(cross) / distance(a, b);
}

// The corners as the frame shows them: in turn round their mean, clockwise on the screen (y
// downwards), from the one nearest the top-left.
std::array<FramePoint, 4> sortedCorners(std::array<FramePoint, 4> c) {
    const double cx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4, cy = (c[0].y + c[1].y + c[2].y + c[3].y) / 4;
    std::sort(c.begin(), c.end(), [&](FramePoint a, FramePoint b) {
        return std::atan2(a.y - cy, a.x - cx) < std::atan2(b.y - cy, b.x - cx);
    });
    const auto topLeft = std::min_element(c.begin(), c.end(),
                                          [](FramePoint a, FramePoint b) { return a.x + a.y < b.x + b.y; });
    std::rotate(c.begin(), topLeft, c.end());
    return c;
}

constexpr double kNearPixels = 2; // corners closer than this to each other or to a line are refused

void checkCorners(const std::array<FramePoint, 4>& c) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (!(distance(c[std::size_t(i)], c[std::size_t(j)]) >= kNearPixels)) {
                throw PlaneError("Two corners of the plane are the same pixel (less than 2 px apart): "
                                 "click the four corners of the rectangle.");
            }
    for (int skip = 0; skip < 4; ++skip) {
        std::array<FramePoint, 3> t;
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != skip)
                t[std::size_t(k++)] = c[std::size_t(i)];
        for (int k = 0; k < 3; ++k)
            if (offLine(t[std::size_t(k)], t[std::size_t((k + 1) % 3)], t[std::size_t((k + 2) % 3)]) <
                kNearPixels) {
                throw PlaneError("Three corners of the plane are on one line (or within 2 px of it): "
                                 "click the four corners of the rectangle.");
            }
    }
    // Seen in perspective a rectangle stays a four-sided figure without a dent: every turn from one
    // edge to the next goes the same way.
    int clockwise = 0;
    for (int i = 0; i < 4; ++i) {
        const FramePoint a = c[std::size_t(i)], b = c[std::size_t((i + 1) % 4)],
                         d = c[std::size_t((i + 2) % 4)];
        clockwise += (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x) > 0 ? 1 : 0;
    }
    if (clockwise != 4) {
        throw PlaneError("The four corners make a figure with a dent, which no rectangle seen in "
                         "perspective does: click the four corners of the rectangle.");
    }
}

} // namespace

FramePoint Plane::metres(FramePoint pixel) const {
    const std::array<double, 3> p = apply(toMetres, pixel);
    return {p[0] / p[2], p[1] / p[2]};
}

std::optional<FramePoint> Plane::pixel(FramePoint metres) const {
    const Homography& h = toMetres;
    // The inverse by the adjugate: its scale cancels in the division by w.
    const Homography inverse{h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
                             h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
                             h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
    const std::array<double, 3> p = apply(inverse, metres);
    // A pixel seen in the picture lies on the same side of the horizon as the rectangle's centre.
    const std::array<double, 3> centre = apply(inverse, {widthMetres / 2, heightMetres / 2});
    if (!(p[2] * centre[2] > 0) || std::abs(p[2]) < 1e-12 * std::abs(centre[2])) {
        return std::nullopt;
    }
    return FramePoint{p[0] / p[2], p[1] / p[2]};
}

std::array<double, 4> Plane::jacobian(FramePoint pixel) const {
    const std::array<double, 3> p = apply(toMetres, pixel);
    const Homography& h = toMetres;
    const double w2 = p[2] * p[2];
    return {(h[0] * p[2] - p[0] * h[6]) / w2, (h[1] * p[2] - p[0] * h[7]) / w2,
            (h[3] * p[2] - p[1] * h[6]) / w2, (h[4] * p[2] - p[1] * h[7]) / w2};
}

std::array<double, 3> Plane::cornerCovariance(FramePoint pixel, FramePoint from) const {
    // How metres(q) moves with corner coordinate k: the homography's derivative dH, through the
    // quotient rule.
    const auto moved = [&](const Homography& dh, FramePoint q) {
        const std::array<double, 3> p = apply(toMetres, q);
        const std::array<double, 3> d = apply(dh, q);
        return FramePoint{(d[0] * p[2] - p[0] * d[2]) / (p[2] * p[2]),
                          (d[1] * p[2] - p[1] * d[2]) / (p[2] * p[2])};
    };
    std::array<double, 3> cov{0, 0, 0};
    for (const Homography& dh : byCorner) {
        const FramePoint a = moved(dh, pixel), b = moved(dh, from);
        const double gx = a.x - b.x, gy = a.y - b.y;
        cov[0] += gx * gx;
        cov[1] += gx * gy;
        cov[2] += gy * gy;
    }
    return cov;
}

double Plane::relativeUncertainty() const {
    // The width: bottom-right from bottom-left along x; the height: top-left from bottom-left along y.
    const double width = std::sqrt(cornerCovariance(corners[2], corners[3])[0]) / widthMetres;
    const double height = std::sqrt(cornerCovariance(corners[0], corners[3])[2]) / heightMetres;
    return std::max(width, height);
}

Plane makePlane(std::array<FramePoint, 4> corners, double widthMetres, double heightMetres) {
    if (!std::isfinite(widthMetres) || !std::isfinite(heightMetres)) {
        throw PlaneError("The rectangle's width and height must be numbers, in metres.");
    }
    if (!(widthMetres > 0) || !(heightMetres > 0)) {
        throw PlaneError("The rectangle's width and height must be above zero.");
    }
    for (const FramePoint& c : corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
            throw PlaneError("The corners of the plane must be numbers, in frame pixels.");
        }
    Plane plane;
    plane.corners = sortedCorners(corners);
    checkCorners(plane.corners);
    plane.widthMetres = widthMetres;
    plane.heightMetres = heightMetres;
    const std::array<FramePoint, 4> metres = {FramePoint{0, heightMetres},
                                              FramePoint{widthMetres, heightMetres},
                                              FramePoint{widthMetres, 0}, FramePoint{0, 0}};
    plane.toMetres = homographyOf(plane.corners, metres);
    // Central differences of a hundredth of a pixel: the homography is smooth in its corners, and
    // the step is far above double precision's rounding.
    constexpr double step = 0.01;
    for (std::size_t k = 0; k < 8; ++k) {
        std::array<FramePoint, 4> plus = plane.corners, minus = plane.corners;
        double& p = k % 2 == 0 ? plus[k / 2].x : plus[k / 2].y;
        double& m = k % 2 == 0 ? minus[k / 2].x : minus[k / 2].y;
        p += step;
        m -= step;
        const Homography hp = homographyOf(plus, metres), hm = homographyOf(minus, metres);
        for (std::size_t i = 0; i < 9; ++i)
            plane.byCorner[k][i] = (hp[i] - hm[i]) / (2 * step);
    }
    return plane;
}

std::string planeText(const Plane& plane) {
    char text[96];
    std::snprintf(text, sizeof text, "plane %.3f x %.3f m, +-%.2g %%", plane.widthMetres, plane.heightMetres,
                  100 * plane.relativeUncertainty());
    return text;
}

} // namespace kinetrace
