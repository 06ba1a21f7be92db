#include "tools/Scenes.h"

#include "tools/ClipWriter.h"
#include "tools/Paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>

namespace kinetrace::tools {

namespace {

// A colour in floating point, channels 0 to 255: red, green, blue.
using Colour = std::array<double, 3>;

Colour grey(double level) {
    return {level, level, level};
}

// The moving object's place and turn at a time (seconds from frame 0): its centre, what the truth
// gives, in frame pixels, and the angle its look is turned by, radians clockwise.
struct Pose {
    double x = 0;
    double y = 0;
    double angle = 0;
};

// One scene: what is behind the object, what it looks like and how it moves, and what comes in
// front of it.
struct Scene {
    std::string about;
    int width = 320, height = 240, frames = 90, fps = 30;
    double noise = 2;
    std::string codec = "libx264";
    // The background at a frame pixel (fixed over time).
    std::function<Colour(double x, double y)> background;
    // The object's look at a point relative to its centre, unturned; none outside it.
    std::function<std::optional<Colour>(double dx, double dy)> look;
    double reach = 10;  // the look's extent from the centre, pixels
    double radius = 10; // the part whose centre the truth gives (what is counted as shown), pixels
    int box = 25;       // the box a tracker starts on, a square of this side
    std::function<Pose(double t)> motion;
    double exposure = 0;               // the share of the frame's time the shutter is open: motion blur
    double lightFrom = 1, lightTo = 1; // the light on the whole scene, first frame to last
    // What comes in front of the object at time t: the share of a pixel's point it covers (0 or
    // 1) and its colour there.
    std::function<std::optional<Colour>(double x, double y, double t)> front;
    std::optional<Pose> lookAlike; // a second object of the same look, standing still
    // A second moving object with a look and motion of its own (the collision's second disc),
    // and what the truth file says of the two besides their centres.
    struct Second {
        std::function<std::optional<Colour>(double dx, double dy)> look;
        double reach = 10, radius = 10;
        int box = 25;
        std::function<Pose(double t)> motion;
    };
    std::optional<Second> second;
    std::vector<std::string> truthNotes; // comment lines of the truth file, without their '#'
};

// Fixed grain of a wall, -1 to 1 a pixel, from a hash of the pixel.
double grain(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1;
}

// A light plaster wall with soft patches and a grain, slightly warm.
Colour wall(double x, double y) {
    const double v = 188 + 14 * std::sin(0.21 * x + 1.3 * std::sin(0.05 * y)) +
                     10 * std::sin(0.17 * y + 0.9 * std::sin(0.07 * x)) + 6 * std::sin(0.5 * x + 0.43 * y) +
                     6 * grain(int(x), int(y));
    return {v, v * 0.97, v * 0.92};
}

// A wooden bench: grain along x.
Colour bench(double x, double y) {
    const double v = 100 + 14 * std::sin(0.35 * y + 2.2 * std::sin(0.013 * x)) + 5 * grain(int(x), int(y));
    return {v * 1.15, v * 0.85, v * 0.6};
}

// A grey wall with a white metre stick across it: 20 px high at y 100 to 119, a black tick every
// 10 px (one pixel wide), a longer one every 50 px.
Colour stickWall(double x, double y) {
    if (y >= 99.5 && y < 119.5 && x >= 9.5 && x < 310.5) {
        const int ix = int(std::lround(x));
        const bool tick = ix % 10 == 0 && (y < 105.5 || (ix % 50 == 0 && y < 111.5));
        return tick ? grey(25) : Colour{242, 242, 236};
    }
    const double v = 128 + 8 * std::sin(0.09 * x + 0.6 * std::sin(0.04 * y)) + 4 * grain(int(x), int(y));
    return {v, v, v * 1.04};
}

// A dark ball lit from the top left: a soft highlight on it.
std::optional<Colour> darkBall(double dx, double dy, double r) {
    if (dx * dx + dy * dy > r * r)
        return std::nullopt;
    const double hx = dx + 0.35 * r, hy = dy + 0.35 * r;
    const double light = std::max(0.0, 1 - std::sqrt(hx * hx + hy * hy) / (0.55 * r));
    return Colour{48 + 70 * light, 42 + 70 * light, 40 + 66 * light};
}

// A ball half black and half white with a red dot on the white half: it shows which way it has
// turned.
std::optional<Colour> markedBall(double dx, double dy, double r) {
    if (dx * dx + dy * dy > r * r)
        return std::nullopt;
    const double mx = dx - 0.5 * r, my = dy;
    if (mx * mx + my * my < 0.3 * r * 0.3 * r)
        return Colour{215, 30, 35};
    return dx > 0 ? Colour{235, 235, 232} : grey(28);
}

// A grey cart, 70 x 28 px with its wheels below, a blue marker of radius 4.5 px on it, 10 px right
// of the cart's middle and 4 px above it: the centre given is the marker's.
std::optional<Colour> cartWithMarker(double dx, double dy) {
    if (dx * dx + dy * dy <= 4.5 * 4.5)
        return Colour{40, 110, 230};
    const double cx = dx + 10, cy = dy - 4; // from the cart's middle
    for (double wheel : {-22.0, 22.0})
        if ((cx - wheel) * (cx - wheel) + (cy - 14) * (cy - 14) <= 49)
            return grey(30);
    if (std::abs(cx) <= 35 && std::abs(cy) <= 14)
        return std::abs(cx) > 33 || std::abs(cy) > 12 ? grey(95) : Colour{150, 152, 158};
    return std::nullopt;
}

// A wooden post in front of the wall, from x0 to x1.
std::function<std::optional<Colour>(double, double, double)> post(double x0, double x1) {
    return [=](double x, double, double) -> std::optional<Colour> {
        if (x < x0 || x > x1)
            return std::nullopt;
        return Colour{120 + 10 * std::sin(0.8 * x), 86, 58};
    };
}

// A hand passing down in front of the scene from time t0 to t1: a palm and four fingers.
std::function<std::optional<Colour>(double, double, double)> hand(double x0, double t0, double t1,
                                                                  int height) {
    return [=](double x, double y, double t) -> std::optional<Colour> {
        if (t < t0 || t > t1)
            return std::nullopt;
        const double s = (t - t0) / (t1 - t0);
        const double hx = x0 + 40 * s, hy = -70 + (height + 140) * s;
        const double px = (x - hx) / 24, py = (y - hy) / 30;
        const Colour skin{224, 178, 150};
        if (px * px + py * py <= 1)
            return skin;
        for (int finger = 0; finger < 4; ++finger) {
            const double fx = hx - 16 + finger * 10.5, top = hy - 30 - 26 + std::abs(finger - 1.5) * 5;
            if (std::abs(x - fx) <= 4 && y >= top && y <= hy - 20)
                return Colour{218, 170, 142};
        }
        return std::nullopt;
    };
}

Pose ballistic(double t, double x0, double y0, double vx, double vy, double g) {
    return {x0 + vx * t, y0 + vy * t + g * t * t / 2, 0};
}

// A pendulum of `length` px from a pivot, swinging with the small-angle motion
// theta = amplitude cos(2 pi t / period): the formula is the truth, whatever gravity would do.
Pose pendulum(double t, double pivotX, double pivotY, double length, double amplitude, double period) {
    const double theta = amplitude * std::cos(2 * M_PI * t / period);
    return {pivotX + length * std::sin(theta), pivotY + length * std::cos(theta), 0};
}

// A table top seen from above: light grey laminate with a faint grain and soft patches of light.
Colour tableTop(double x, double y) {
    const double v = 176 + 9 * std::sin(0.031 * x + 0.8 * std::sin(0.023 * y)) +
                     7 * std::sin(0.027 * y + 0.6 * std::sin(0.019 * x)) + 4 * std::sin(0.61 * x + 0.37 * y) +
                     5 * grain(int(x), int(y));
    return {v * 0.96, v, v * 0.97};
}

// A puck of radius r seen from above: its colour with a light rim, a darker ring inside the rim
// and a light dot off its centre, which give a template something to hold on to.
std::optional<Colour> puck(double dx, double dy, double r, const Colour& colour) {
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d > r)
        return std::nullopt;
    if (d > 0.82 * r)
        return Colour{232, 230, 224};
    if (d > 0.62 * r && d < 0.7 * r)
        return Colour{colour[0] * 0.6, colour[1] * 0.6, colour[2] * 0.6};
    const double ox = dx - 0.3 * r, oy = dy + 0.25 * r;
    if (ox * ox + oy * oy < 0.16 * r * r)
        return Colour{240, 238, 230};
    return colour;
}

// Two pucks sliding on a level table without friction, meeting in an exactly elastic, slightly
// oblique collision: constant velocities before and after; at the moment they touch, the
// velocities along the line through their centres are exchanged as momentum and energy require,
// the parts across it kept. They never overlap.
void collision(Scene& s) {
    struct Body {
        double x, y, vx, vy, r, mass;
    };
    const Body a{110, 250, 150, -10, 14, 0.20};
    const Body b{520, 215, -90, 5, 18, 0.35};
    s.about = "a red puck (radius 14 px, 0.20 kg) and a blue one (radius 18 px, 0.35 kg) sliding on a "
              "grey table top seen from above, meeting in an elastic, slightly oblique collision";
    s.width = 640;
    s.height = 480;
    s.fps = 60;
    s.frames = 150;
    s.exposure = 0.3;
    s.background = tableTop;
    // When they touch: |(b - a) + (vb - va) t| = ra + rb, the earlier root.
    const double dx = b.x - a.x, dy = b.y - a.y, wx = b.vx - a.vx, wy = b.vy - a.vy, reach = a.r + b.r;
    const double qa = wx * wx + wy * wy, qb = 2 * (dx * wx + dy * wy), qc = dx * dx + dy * dy - reach * reach;
    const double contact = (-qb - std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
    // The line through the centres then, and the exchange along it.
    const double nx = (dx + wx * contact) / reach, ny = (dy + wy * contact) / reach;
    const double closing = (a.vx - b.vx) * nx + (a.vy - b.vy) * ny;
    const double total = a.mass + b.mass;
    const double avx = a.vx - 2 * b.mass / total * closing * nx,
                 avy = a.vy - 2 * b.mass / total * closing * ny;
    const double bvx = b.vx + 2 * a.mass / total * closing * nx,
                 bvy = b.vy + 2 * a.mass / total * closing * ny;
    const auto path = [contact](const Body& body, double vx, double vy) {
        return [=](double t) {
            const double before = std::min(t, contact), after = std::max(0.0, t - contact);
            return Pose{body.x + body.vx * before + vx * after, body.y + body.vy * before + vy * after, 0};
        };
    };
    s.look = [r = a.r](double x, double y) { return puck(x, y, r, Colour{200, 38, 40}); };
    s.reach = s.radius = a.r;
    s.box = 33;
    s.motion = path(a, avx, avy);
    s.second = Scene::Second{[r = b.r](double x, double y) {
                                 return puck(x, y, r, Colour{40, 80, 200});
                             },
                             b.r, b.r, 41, path(b, bvx, bvy)};
    char note[200];
    std::vector<std::string>& notes = s.truthNotes;
    std::snprintf(note, sizeof note, "contact\t%.9f\ts", contact);
    notes.push_back(note);
    std::snprintf(note, sizeof note, "object\t1\tmass_kg\t%.3f\tradius_px\t%.0f\tbox\t%d", a.mass, a.r,
                  s.box);
    notes.push_back(note);
    std::snprintf(note, sizeof note, "object\t2\tmass_kg\t%.3f\tradius_px\t%.0f\tbox\t%d", b.mass, b.r,
                  s.second->box);
    notes.push_back(note);
    std::snprintf(note, sizeof note, "velocity_px_per_s\t1\tbefore\t%.9f\t%.9f\tafter\t%.9f\t%.9f", a.vx,
                  a.vy, avx, avy);
    notes.push_back(note);
    std::snprintf(note, sizeof note, "velocity_px_per_s\t2\tbefore\t%.9f\t%.9f\tafter\t%.9f\t%.9f", b.vx,
                  b.vy, bvx, bvy);
    notes.push_back(note);
}

// A pendulum 0.8 m long seen from the front at 400 pixels a metre, swinging from 40 degrees with
// g = 9.81 m/s^2: the exact motion theta'' = -(g / L) sin(theta), integrated from rest at 40 degrees
// by the classical Runge-Kutta in steps of at most 0.1 ms (far finer than the tracker can see), not
// the small-angle formula. The pivot is a screw on the wall; the bob is the dark ball.
void exactPendulum(Scene& s) {
    constexpr double metres = 0.8, pixelsPerMetre = 400, g = 9.81, amplitude = 40 * M_PI / 180;
    const double length = metres * pixelsPerMetre, w2 = g / metres;
    // The bob's start on a whole pixel, the pivot where that puts it.
    const double startX = 526, startY = 305;
    const double pivotX = startX - length * std::sin(amplitude),
                 pivotY = startY - length * std::cos(amplitude);
    s.about = "a dark ball on a pendulum 0.8 m long swinging from 40 degrees before a light textured wall, "
              "the exact large-angle motion with g = 9.81 m/s^2";
    s.width = 640;
    s.height = 480;
    s.fps = 60;
    s.frames = 300;
    s.background = [pivotX, pivotY](double x, double y) {
        const double dx = x - pivotX, dy = y - pivotY;
        return dx * dx + dy * dy <= 16 ? Colour{70, 68, 66} : wall(x, y);
    };
    s.motion = [=](double t) {
        const int steps = std::max(1, int(std::ceil(t / 1e-4)));
        const double h = t / steps;
        double theta = amplitude, omega = 0;
        for (int k = 0; k < steps; ++k) {
            const double k1t = omega, k1o = -w2 * std::sin(theta);
            const double k2t = omega + h / 2 * k1o, k2o = -w2 * std::sin(theta + h / 2 * k1t);
            const double k3t = omega + h / 2 * k2o, k3o = -w2 * std::sin(theta + h / 2 * k2t);
            const double k4t = omega + h * k3o, k4o = -w2 * std::sin(theta + h * k3t);
            theta += h / 6 * (k1t + 2 * k2t + 2 * k3t + k4t);
            omega += h / 6 * (k1o + 2 * k2o + 2 * k3o + k4o);
        }
        return Pose{pivotX + length * std::sin(theta), pivotY + length * std::cos(theta), 0};
    };
    const double k = std::sin(amplitude / 2);
    const double period = 4 * std::sqrt(metres / g) * std::comp_ellint_1(k);
    char note[200];
    std::snprintf(note, sizeof note, "pivot_px\t%.6f\t%.6f", pivotX, pivotY);
    s.truthNotes.push_back(note);
    std::snprintf(note, sizeof note, "pixels_per_metre\t%.1f\tlength_m\t%.3f\tlength_px\t%.1f",
                  pixelsPerMetre, metres, length);
    s.truthNotes.push_back(note);
    std::snprintf(note, sizeof note, "amplitude_deg\t%.1f\tg_m_per_s2\t%.2f", amplitude * 180 / M_PI, g);
    s.truthNotes.push_back(note);
    std::snprintf(note, sizeof note, "period_s\t%.9f\tsmall_angle_period_s\t%.9f", period,
                  2 * M_PI * std::sqrt(metres / g));
    s.truthNotes.push_back(note);
}

// A ball launched at 3.0 m/s, 40 degrees above the horizontal, filmed from the side at 120 frames a
// second and 500 pixels a metre before a light textured wall with a white metre bar along its
// foot, the light dimming by 15 % over the flight; g = 9.81 m/s^2. With `drag` (1/m) the air slows it by k
// |v| v: the motion then is integrated by the classical Runge-Kutta in steps of at most 0.02 ms from the
// launch.
void projectile(Scene& s, double drag) {
    constexpr double pixelsPerMetre = 500, speed = 3.0, angle = 40 * M_PI / 180, g = 9.81;
    constexpr double startX = 40, startY = 300, barY = 462, barLeft = 60, barRight = 560;
    s.about = drag > 0
                  ? "a dark ball launched at 3.0 m/s, 40 degrees up, slowed by the air (k = 0.05 1/m), "
                    "before a light textured wall with a white 1 m bar"
                  : "a dark ball launched at 3.0 m/s, 40 degrees up, before a light textured wall with a "
                    "white 1 m bar";
    s.width = 640;
    s.height = 480;
    s.fps = 120;
    s.frames = 60;
    s.lightTo = 0.85; // a cloud passing the window
    s.background = [=](double x, double y) {
        if (y >= barY - 3 && y < barY + 3 && x >= barLeft && x < barRight)
            return Colour{240, 240, 234};
        return wall(x, y);
    };
    s.motion = [=](double t) {
        double x = 0, y = 0, vx = speed * std::cos(angle), vy = speed * std::sin(angle);
        if (drag > 0) {
            const int steps = std::max(1, int(std::ceil(t / 2e-5)));
            const double h = t / steps;
            const auto slope = [&](const std::array<double, 4>& z) {
                const double v = std::hypot(z[2], z[3]);
                return std::array<double, 4>{z[2], z[3], -drag * v * z[2], -g - drag * v * z[3]};
            };
            std::array<double, 4> z{0, 0, vx, vy};
            for (int k = 0; k < steps; ++k) {
                const auto add = [](std::array<double, 4> a, const std::array<double, 4>& b, double f) {
                    for (int i = 0; i < 4; ++i)
                        a[i] += f * b[i];
                    return a;
                };
                const auto k1 = slope(z), k2 = slope(add(z, k1, h / 2)), k3 = slope(add(z, k2, h / 2)),
                           k4 = slope(add(z, k3, h));
                for (int i = 0; i < 4; ++i)
                    z[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            }
            x = z[0], y = z[1];
        } else {
            x = vx * t;
            y = vy * t - g * t * t / 2;
        }
        return Pose{startX + pixelsPerMetre * x, startY - pixelsPerMetre * y, 0};
    };
    char note[200];
    std::snprintf(note, sizeof note, "bar_px\t%.1f\t%.1f\t%.1f\t%.1f\tlength_m\t1.0", barLeft, barY, barRight,
                  barY);
    s.truthNotes.push_back(note);
    std::snprintf(note, sizeof note,
                  "launch_speed_m_per_s\t%.3f\tlaunch_angle_deg\t%.1f\tg_m_per_s2\t%.2f\tdrag_per_m\t%.3f",
                  speed, angle * 180 / M_PI, g, drag);
    s.truthNotes.push_back(note);
    std::snprintf(note, sizeof note, "pixels_per_metre\t%.1f", pixelsPerMetre);
    s.truthNotes.push_back(note);
}

Scene sceneOf(const std::string& kind) {
    Scene s;
    const double r = 9;
    s.background = wall;
    s.look = [r](double dx, double dy) { return darkBall(dx, dy, r); };
    s.reach = s.radius = r;
    s.box = 27;
    // Thrown across the frame: 84 px/s to the right, 150 px/s up, 99 px/s^2 down.
    s.motion = [](double t) { return ballistic(t, 40, 200, 84, -150, 99); };
    if (kind == "wall") {
        s.about = "a dark ball thrown across a light textured wall";
    } else if (kind == "stick") {
        s.about = "a red ball rolling past a white metre stick on a grey wall, slowing down";
        s.background = stickWall;
        s.look = [](double dx, double dy) -> std::optional<Colour> {
            if (dx * dx + dy * dy > 64)
                return std::nullopt;
            const double shade = 1 - 0.25 * std::max(0.0, (dx + dy) / 11);
            return Colour{205 * shade, 35 * shade, 32 * shade};
        };
        s.reach = s.radius = 8;
        s.box = 23;
        s.motion = [](double t) { return Pose{30 + 150 * t - 22 * t * t, 109.5, 0}; };
    } else if (kind == "cart") {
        s.about = "a blue marker on a grey cart speeding up along a wooden bench";
        s.background = bench;
        s.look = cartWithMarker;
        s.reach = 50;
        s.radius = 4.5;
        s.box = 17;
        s.motion = [](double t) { return Pose{60 + 20 * t + 15 * t * t, 130, 0}; };
    } else if (kind == "light") {
        s.about = "a dark ball on a pendulum before a light textured wall, the light dimming to 55 %";
        s.lightTo = 0.55;
        s.motion = [](double t) { return pendulum(t, 160, 10, 170, 0.55, 2.0); };
    } else if (kind == "blur") {
        s.about =
            "a dark ball thrown fast across a light textured wall, the shutter open 80 % of the frame time";
        s.exposure = 0.8;
        s.motion = [](double t) { return ballistic(t, 30, 190, 130, -260, 250); };
        s.frames = 60;
    } else if (kind == "noise") {
        s.about = "a dark ball on a pendulum before a light textured wall, with strong sensor noise";
        s.noise = 8;
        s.motion = [](double t) { return pendulum(t, 160, 10, 170, 0.45, 1.6); };
    } else if (kind == "turning") {
        s.about = "a ball marked half black and half white with a red dot, turning as it swings";
        s.look = [](double dx, double dy) { return markedBall(dx, dy, 12); };
        s.reach = s.radius = 12;
        s.box = 33;
        s.motion = [](double t) {
            Pose p = pendulum(t, 160, 10, 170, 0.5, 2.0);
            p.angle = 2.5 * t; // 143 degrees a second
            return p;
        };
    } else if (kind == "post") {
        s.about = "a dark ball rolling right behind a wooden post 44 px wide, slowing down";
        s.front = post(150, 194);
        s.motion = [](double t) { return Pose{30 + 120 * t - 12 * t * t, 140, 0}; };
    } else if (kind == "edge") {
        s.about =
            "a dark ball rolling in from the left edge of the frame, its centre 5 px inside it at first";
        s.motion = [](double t) { return Pose{5 + 70 * t, 120 - 20 * t, 0}; };
    } else if (kind == "fast") {
        s.about = "a dark ball flying 46 px a frame across a light textured wall at 5 frames a second";
        s.width = 640;
        s.fps = 5;
        s.frames = 12;
        s.look = [](double dx, double dy) { return darkBall(dx, dy, 7); };
        s.reach = s.radius = 7;
        s.box = 21;
        s.motion = [](double t) { return ballistic(t, 40, 150, 230, -60, 40); };
    } else if (kind == "beads") {
        s.about = "a row of five dark beads alike, 14 px apart, rolling slowly together across a plain light "
                  "wall; the truth is the middle one's";
        s.background = [](double, double) { return grey(186); };
        s.look = [](double dx, double dy) -> std::optional<Colour> {
            for (double at : {-28.0, -14.0, 0.0, 14.0, 28.0})
                if (auto bead = darkBall(dx - at, dy, 5))
                    return bead;
            return std::nullopt;
        };
        s.reach = 34;
        s.radius = 5;
        s.box = 15;
        s.frames = 40;
        s.motion = [](double t) { return Pose{150 + 30 * t, 120 + 10 * t, 0}; };
    } else if (kind == "lookalike") {
        s.about = "a dark ball thrown across a light textured wall past a second one hanging still";
        s.lookAlike = Pose{150, 115, 0};
    } else if (kind == "hand") {
        s.about = "a dark ball thrown across a light textured wall, a hand passing down in front of it";
        s.front = hand(125, 0.9, 1.6, s.height);
    } else if (kind == "collision") {
        collision(s);
    } else if (kind == "pendulum") {
        exactPendulum(s);
    } else if (kind == "projectile") {
        projectile(s, 0);
    } else if (kind == "projectile-drag") {
        projectile(s, 0.05);
    } else {
        throw std::invalid_argument("no scene '" + kind + "'");
    }
    return s;
}

// A picture in floating point, three channels a pixel.
struct Canvas {
    int width, height;
    std::vector<Colour> pixels;
    Colour& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
};

constexpr int kSamples = 5;    // a pixel's points each way for the object's edge
constexpr int kBlurTimes = 11; // instants over an open shutter

// The object at `poses` (the instants of one exposure) over the canvas: each pixel the mean over
// its points and instants of the object's look where it covers the point, else what was there.
void paintObject(Canvas& canvas, const std::function<std::optional<Colour>(double, double)>& look,
                 double reach, const std::vector<Pose>& poses) {
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const Pose& p : poses) {
        left = std::min(left, p.x - reach), right = std::max(right, p.x + reach);
        top = std::min(top, p.y - reach), bottom = std::max(bottom, p.y + reach);
    }
    const int x0 = std::max(0, int(std::floor(left)) - 1),
              x1 = std::min(canvas.width - 1, int(std::ceil(right)) + 1);
    const int y0 = std::max(0, int(std::floor(top)) - 1),
              y1 = std::min(canvas.height - 1, int(std::ceil(bottom)) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const Colour under = canvas.at(x, y);
            Colour sum{};
            for (const Pose& p : poses) {
                const double c = std::cos(p.angle), sn = std::sin(p.angle);
                for (int j = 0; j < kSamples; ++j)
                    for (int i = 0; i < kSamples; ++i) {
                        const double px = x - 0.5 + (i + 0.5) / kSamples - p.x;
                        const double py = y - 0.5 + (j + 0.5) / kSamples - p.y;
                        // Turned back by the object's angle into its own unturned look.
                        const auto colour = look(c * px + sn * py, -sn * px + c * py);
                        const Colour& seen = colour ? *colour : under;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += seen[k];
                    }
            }
            const double n = double(poses.size()) * kSamples * kSamples;
            canvas.at(x, y) = {sum[0] / n, sum[1] / n, sum[2] / n};
        }
}

// What comes in front, sampled 3 x 3 a pixel.
void paintFront(Canvas& canvas, const Scene& s, double t) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            Colour sum{};
            int covered = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    if (const auto c = s.front(x - 1.0 / 3 + i / 3.0, y - 1.0 / 3 + j / 3.0, t)) {
                        ++covered;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += (*c)[k];
                    }
            if (covered == 0)
                continue;
            Colour& pixel = canvas.at(x, y);
            for (int k = 0; k < 3; ++k)
                pixel[k] = (sum[k] + pixel[k] * (9 - covered)) / 9;
        }
}

// The share of the object's disc (the part whose centre the truth gives) that nothing in front
// covers.
double shownShare(const Scene& s, const Pose& p, double t) {
    if (!s.front)
        return 1;
    int inside = 0, shown = 0;
    for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i) {
            const double dx = (i - 10) / 10.0 * s.radius, dy = (j - 10) / 10.0 * s.radius;
            if (dx * dx + dy * dy > s.radius * s.radius)
                continue;
            ++inside;
            shown += !s.front(p.x + dx, p.y + dy, t);
        }
    return double(shown) / inside;
}

// The plane scene: a puck sliding on a tilted air table, filmed 35 degrees off the table's normal,
// so that the table is seen in perspective. Everything is drawn on the table in its own metres
// (x along the sheet's bottom edge to the right, y along its left edge up the slope, from the
// sheet's bottom-left corner) and taken to frame pixels through the camera's homography.
namespace plane {

constexpr int kWidth = 640, kHeight = 480, kFrames = 60, kFps = 30;
constexpr double kSheetWidth = 0.420, kSheetHeight = 0.297; // an A3 sheet, metres
constexpr double kPuckRadius = 0.028;                       // metres
constexpr double kSlope = 1.7;                              // the puck's acceleration down the table, m/s^2

// A 3 x 3 matrix row by row.
using Matrix = std::array<double, 9>;

// The camera: 600 px focal length, its centre at the picture's middle, 1.5 m from the table's
// point (0.21, 0.15) m and looking at it along a line 35 degrees off the table's normal (turned
// 20 degrees from the sideways direction towards the bottom of the slope); the picture's up is the
// table's y as far as it can be. Gives the homography from table metres to frame pixels.
Matrix tableToPixels() {
    const double f = 600, cx = (kWidth - 1) / 2.0, cy = (kHeight - 1) / 2.0;
    const double off = 35 * M_PI / 180, turn = 20 * M_PI / 180, distance = 1.5;
    const std::array<double, 3> target{0.21, 0.15, 0};
    const std::array<double, 3> away{std::sin(off) * std::cos(turn), -std::sin(off) * std::sin(turn),
                                     std::cos(off)};
    const std::array<double, 3> eye{target[0] + distance * away[0], target[1] + distance * away[1],
                                    distance * away[2]};
    const std::array<double, 3> ahead{-away[0], -away[1], -away[2]};
    const auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
    };
    const auto unit = [](std::array<double, 3> a) {
        const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        return std::array<double, 3>{a[0] / n, a[1] / n, a[2] / n};
    };
    const std::array<double, 3> right = unit(cross(ahead, {0, 1, 0}));
    const std::array<double, 3> down = cross(ahead, right);
    // Camera coordinates of a table point (X, Y, 0): R (P - eye), the rows of R right, down, ahead.
    // The columns of [r1 r2 t] are R e1, R e2 and -R eye.
    const std::array<std::array<double, 3>, 3> rows{right, down, ahead};
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        const auto& r = rows[std::size_t(i)];
        m[std::size_t(3 * i)] = r[0];
        m[std::size_t(3 * i + 1)] = r[1];
        m[std::size_t(3 * i + 2)] = -(r[0] * eye[0] + r[1] * eye[1] + r[2] * eye[2]);
    }
    Matrix h{};
    for (int j = 0; j < 3; ++j) {
        h[std::size_t(j)] = f * m[std::size_t(j)] + cx * m[std::size_t(6 + j)];
        h[std::size_t(3 + j)] = f * m[std::size_t(3 + j)] + cy * m[std::size_t(6 + j)];
        h[std::size_t(6 + j)] = m[std::size_t(6 + j)];
    }
    return h;
}

Matrix inverse(const Matrix& a) {
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                       a[2] * (a[3] * a[7] - a[4] * a[6]);
    return {(a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det,
            (a[1] * a[5] - a[2] * a[4]) / det, (a[5] * a[6] - a[3] * a[8]) / det,
            (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
            (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det,
            (a[0] * a[4] - a[1] * a[3]) / det};
}

// A point through a homography.
std::array<double, 2> mapped(const Matrix& h, double x, double y) {
    const double w = h[6] * x + h[7] * y + h[8];
    return {(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
}

// The table at a point in metres: blue-grey laminate with soft patches and a fine grain, and the
// white sheet with a faint grain of its own.
Colour table(double x, double y) {
    const int gx = int(std::floor(x * 2000)), gy = int(std::floor(y * 2000)); // half-millimetre grain
    if (x >= 0 && x <= kSheetWidth && y >= 0 && y <= kSheetHeight) {
        const double v = 236 + 3 * grain(gx, gy);
        return {v, v, v * 0.98};
    }
    const double v = 120 + 12 * std::sin(9 * x + 3 * std::sin(5 * y)) +
                     9 * std::sin(11 * y + 2 * std::sin(7 * x)) + 8 * grain(gx, gy);
    return {v * 0.82, v * 0.95, v * 1.05};
}

// The puck at a point relative to its centre, in metres: red with a light rim and a dark ring, and
// no dot off its centre (unlike the collision's pucks), so that its red is centred on it.
std::optional<Colour> puckAt(double dx, double dy) {
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d > kPuckRadius)
        return std::nullopt;
    if (d > 0.85 * kPuckRadius)
        return Colour{235, 232, 225};
    if (d > 0.55 * kPuckRadius && d < 0.68 * kPuckRadius)
        return Colour{110, 20, 20};
    return Colour{210, 40, 35};
}

// The puck's centre on the table at time t: pushed from the bottom left up the slope and to the
// right, sliding back down: a parabola in table metres.
std::array<double, 2> puckCentre(double t) {
    return {-0.58 + 0.72 * t, -0.30 + 1.78 * t - kSlope * t * t / 2};
}

void write(const std::filesystem::path& clip, const SceneOptions& options) {
    const std::string codec = options.codec.empty() ? "libx264" : options.codec;
    const double noiseLevel = options.noise >= 0 ? options.noise : 2;
    const int frames = options.frames > 0 ? options.frames : kFrames;
    const Matrix toPixels = tableToPixels(), toTable = inverse(toPixels);
    const bool h264 = codec == "libx264";
    ClipWriter writer(clip.string(), ClipFormat{codec, h264 ? 2 : 0, h264 ? 30 : 1}, kWidth, kHeight,
                      Rate{kFps, 1});
    std::filesystem::path truthPath = clip;
    truthPath.replace_extension();
    std::ofstream truth(truthPath.string() + "-truth.txt", std::ios::binary);
    truth << "# Kinetrace scene plane: a red puck sliding on a tilted air table with an A3 sheet on it, "
             "filmed 35 "
             "degrees off the table's normal.\n"
          << "# " << kWidth << " x " << kHeight << " pixels, " << kFps << " frames per second, " << frames
          << " frames, " << codec << ", sensor noise " << noiseLevel << " levels.\n"
          << "# The puck's centre in pixels, x to the right and y downwards, the centre of pixel (i, j) at "
             "(i, j), "
             "and on the table in metres, x along the sheet's bottom edge to the right and y along its left "
             "edge "
             "upwards from its bottom-left corner.\n"
          << "# box\t31\t31\n";
    char line[200];
    std::snprintf(line, sizeof line, "# sheet\twidth_m\t%.3f\theight_m\t%.3f\n", kSheetWidth, kSheetHeight);
    truth << line;
    const std::array<std::pair<const char*, std::array<double, 2>>, 4> corners{
        {{"top-left", {0, kSheetHeight}},
         {"top-right", {kSheetWidth, kSheetHeight}},
         {"bottom-right", {kSheetWidth, 0}},
         {"bottom-left", {0, 0}}}};
    for (const auto& [name, at] : corners) {
        const auto px = mapped(toPixels, at[0], at[1]);
        std::snprintf(line, sizeof line, "# corner\t%s\t%.4f\t%.4f\n", name, px[0], px[1]);
        truth << line;
    }
    truth << "# frame\tvisible\tx_px\ty_px\tshown\tx_m\ty_m\n";

    // The table, 4 x 4 points a pixel.
    Canvas background{kWidth, kHeight, std::vector<Colour>(std::size_t(kWidth) * kHeight)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            Colour sum{};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const auto at = mapped(toTable, x - 0.5 + (i + 0.5) / 4, y - 0.5 + (j + 0.5) / 4);
                    const Colour c = table(at[0], at[1]);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c[k] / 16;
                }
            background.at(x, y) = sum;
        }
    std::mt19937 sensor(options.seed);
    std::normal_distribution<double> noise(0, noiseLevel > 0 ? noiseLevel : 1);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / kFps;
        const auto centre = puckCentre(t);
        Canvas canvas = background;
        // The pixels round the puck's outline, then 5 x 5 points a pixel taken onto the table.
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (int k = 0; k < 32; ++k) {
            const double a = 2 * M_PI * k / 32;
            const auto px = mapped(toPixels, centre[0] + 1.1 * kPuckRadius * std::cos(a),
                                   centre[1] + 1.1 * kPuckRadius * std::sin(a));
            left = std::min(left, px[0]), right = std::max(right, px[0]);
            top = std::min(top, px[1]), bottom = std::max(bottom, px[1]);
        }
        for (int y = std::max(0, int(top) - 1); y <= std::min(kHeight - 1, int(bottom) + 1); ++y)
            for (int x = std::max(0, int(left) - 1); x <= std::min(kWidth - 1, int(right) + 1); ++x) {
                Colour sum{};
                for (int j = 0; j < kSamples; ++j)
                    for (int i = 0; i < kSamples; ++i) {
                        const auto at =
                            mapped(toTable, x - 0.5 + (i + 0.5) / kSamples, y - 0.5 + (j + 0.5) / kSamples);
                        const auto puck = puckAt(at[0] - centre[0], at[1] - centre[1]);
                        const Colour c = puck ? *puck : table(at[0], at[1]);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += c[k] / (kSamples * kSamples);
                    }
                canvas.at(x, y) = sum;
            }
        Picture pic(canvas.pixels.size());
        for (std::size_t i = 0; i < pic.size(); ++i) {
            std::uint32_t value = 0;
            for (int k = 0; k < 3; ++k) {
                const double level = canvas.pixels[i][k] + (noiseLevel > 0 ? noise(sensor) : 0);
                value |= std::uint32_t(std::clamp(std::lround(level), 0L, 255L)) << (8 * k);
            }
            pic[i] = value;
        }
        writer.write(pic, f);
        const auto px = mapped(toPixels, centre[0], centre[1]);
        const bool inside = left >= 0 && top >= 0 && right <= kWidth - 1 && bottom <= kHeight - 1;
        std::snprintf(line, sizeof line, "%d\t%d\t%.4f\t%.4f\t%.3f\t%.6f\t%.6f\n", f, inside ? 1 : 0, px[0],
                      px[1], inside ? 1.0 : 0.0, centre[0], centre[1]);
        truth << line;
    }
    writer.finish();
}

} // namespace plane
} // namespace

const std::vector<std::string>& sceneKinds() {
    static const std::vector<std::string> kinds = {
        "wall",      "stick", "cart",      "light", "blur",     "noise",      "turning",         "post",
        "lookalike", "hand",  "collision", "plane", "pendulum", "projectile", "projectile-drag", "edge",
        "fast",      "beads"};
    return kinds;
}

void writeScene(const std::string& kind, const std::filesystem::path& clip, const SceneOptions& options) {
    if (kind == "plane") {
        plane::write(clip, options);
        return;
    }
    Scene s = sceneOf(kind);
    if (!options.codec.empty())
        s.codec = options.codec;
    if (options.noise >= 0)
        s.noise = options.noise;
    if (options.frames > 0)
        s.frames = options.frames;
    // The object's centre on a whole pixel at frame 0, so that a box round it there has its
    // centre on the object's: a turning object then turns about the box's centre.
    // A second object is moved with it, so that the two keep their distances.
    const Pose start = s.motion(0);
    const auto shifted = [sx = std::round(start.x) - start.x,
                          sy = std::round(start.y) - start.y](std::function<Pose(double)> motion) {
        return [motion = std::move(motion), sx, sy](double t) {
            Pose p = motion(t);
            p.x += sx;
            p.y += sy;
            return p;
        };
    };
    s.motion = shifted(s.motion);
    if (s.second)
        s.second->motion = shifted(s.second->motion);
    const bool h264 = s.codec == "libx264";
    ClipWriter writer(clip.string(), ClipFormat{s.codec, h264 ? 2 : 0, h264 ? 30 : 1}, s.width, s.height,
                      Rate{s.fps, 1});
    std::filesystem::path truthPath = clip;
    truthPath.replace_extension();
    std::ofstream truth(truthPath.string() + "-truth.txt", std::ios::binary);
    truth << "# Kinetrace scene " << kind << ": " << s.about << ".\n"
          << "# " << s.width << " x " << s.height << " pixels, " << s.fps << " frames per second, "
          << s.frames << " frames, " << s.codec << ", sensor noise " << s.noise << " levels.\n"
          << "# The object's centre in pixels, x to the right and y downwards, the centre of pixel (i, j) at "
             "(i, j); visible 1 where none of it is hidden; shown the share in view.\n"
          << "# box\t" << s.box << "\t" << s.box << "\n";
    for (const std::string& note : s.truthNotes)
        truth << "# " << note << "\n";
    truth << (s.second ? "# frame\tvisible\tx_px\ty_px\tshown\tx2_px\ty2_px\n"
                       : "# frame\tvisible\tx_px\ty_px\tshown\n");

    Canvas background{s.width, s.height, std::vector<Colour>(std::size_t(s.width) * s.height)};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            background.at(x, y) = s.background(x, y);
    std::mt19937 sensor(options.seed);
    std::normal_distribution<double> noise(0, s.noise > 0 ? s.noise : 1);
    for (int f = 0; f < s.frames; ++f) {
        const double t = double(f) / s.fps;
        Canvas canvas = background;
        if (s.lookAlike)
            paintObject(canvas, s.look, s.reach, {*s.lookAlike});
        const auto exposed = [&](const std::function<Pose(double)>& motion) {
            std::vector<Pose> poses;
            const int instants = s.exposure > 0 ? kBlurTimes : 1;
            for (int k = 0; k < instants; ++k) {
                const double along = instants > 1 ? double(k) / (instants - 1) - 0.5 : 0;
                poses.push_back(motion(t + along * s.exposure / s.fps));
            }
            return poses;
        };
        paintObject(canvas, s.look, s.reach, exposed(s.motion));
        if (s.second)
            paintObject(canvas, s.second->look, s.second->reach, exposed(s.second->motion));
        if (s.front)
            paintFront(canvas, s, t);
        const double light =
            s.lightFrom + (s.lightTo - s.lightFrom) * (s.frames > 1 ? double(f) / (s.frames - 1) : 0);
        Picture pic(canvas.pixels.size());
        for (std::size_t i = 0; i < pic.size(); ++i) {
            std::uint32_t value = 0;
            for (int k = 0; k < 3; ++k) {
                const double level = canvas.pixels[i][k] * light + (s.noise > 0 ? noise(sensor) : 0);
                value |= std::uint32_t(std::clamp(std::lround(level), 0L, 255L)) << (8 * k);
            }
            pic[i] = value;
        }
        writer.write(pic, f);
        const Pose p = s.motion(t);
        const double shown = shownShare(s, p, t);
        char line[160];
        std::snprintf(line, sizeof line, "%d\t%d\t%.4f\t%.4f\t%.3f", f, shown >= 1 ? 1 : 0, p.x, p.y, shown);
        truth << line;
        if (s.second) {
            const Pose q = s.second->motion(t);
            std::snprintf(line, sizeof line, "\t%.4f\t%.4f", q.x, q.y);
            truth << line;
        }
        truth << "\n";
    }
    writer.finish();
}

} // namespace kinetrace::tools
