// Several objects of one measurement: their common clock, momenta and energies, totals and centre
// of mass with their uncertainties, against exact synthetic motions and against the scatter of
// many noisy draws of them; and their long export, which for one object is the table's export.
#include "export/ObjectSeries.h"

#include "export/TableExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kinetrace {
namespace {

constexpr double frameSeconds = 0.04; // 25 frames/s

// An object moving at a constant velocity on the user's axes (pixels from the origin at (0, 500),
// y upwards): at (x0 + vx t, y0 + vy t) px on frame f of clip 1, t = f * 0.04 s.
struct Motion {
    double x0, y0, vx, vy; // px, px/s
    std::int64_t firstFrame, lastFrame;
    double sigmaPixels; // each point's standard uncertainty in each coordinate
};

// A row on frame `frame` at (x, y) on the axes, known to sigma px, as the colour scan takes it.
RowClock rowAt(std::int64_t frame, double x, double y, double sigma) {
    RowClock clock{frameSeconds * double(frame), 1, 1, frameSeconds, frame, 120};
    clock.quality.x = x;
    clock.quality.y = 500 - y;
    clock.quality.sigmaX = clock.quality.sigmaY = sigma;
    return clock;
}

// The motion's table; with `rng`, each point off the truth by a draw of its sigma.
MeasureTable tableOf(const Motion& motion, std::mt19937* rng = nullptr, std::int64_t lostFrame = -1) {
    MeasureTable table;
    table.SetOrigin(0, 500);
    std::normal_distribution<double> noise(0, motion.sigmaPixels);
    for (std::int64_t f = motion.firstFrame; f <= motion.lastFrame; ++f) {
        const double t = frameSeconds * double(f);
        double x = motion.x0 + motion.vx * t, y = motion.y0 + motion.vy * t;
        if (rng) {
            x += noise(*rng);
            y += noise(*rng);
        }
        RowClock clock = rowAt(f, x, y, motion.sigmaPixels);
        if (f == lostFrame) {
            clock.quality.flag = PointFlag::lost;
        }
        table.AppendPoint(std::llround(x), std::llround(500 - y), clock);
    }
    return table;
}

// A scale of 0.005 m/px whose own uncertainty (its ends to a pixel over a million pixels) is
// negligible.
Calibration metres() {
    return {Scale{{0, 0}, {1e6, 0}, 5000}, {}};
}

// A: 0.2 kg at (100, 50) px/s from frame 0; B: 300 g at (-50, 0) px/s from frame 3.
const Motion motionA{100, 200, 100, 50, 0, 9, 0.5};
const Motion motionB{400, 300, -50, 0, 3, 12, 0.5};

struct Measurement {
    std::vector<MeasuredObject> objects;
    std::vector<MeasureTable> tables;
    std::vector<ObjectTable> of() const {
        std::vector<ObjectTable> of;
        for (std::size_t i = 0; i < objects.size(); ++i)
            of.push_back({&objects[i], &tables[i]});
        return of;
    }
};

Measurement twoObjects(std::mt19937* rng = nullptr, double massA = 0.2, double massB = 300) {
    Measurement m;
    m.objects = {{"A", defaultObjectColour(0), Mass{massA, 0.01, "kg"}},
                 {"B", defaultObjectColour(1), Mass{massB, 20, "g"}}};
    m.tables = {tableOf(motionA, rng), tableOf(motionB, rng)};
    return m;
}

// The entry of `frames` on frame f.
std::size_t entryOf(const std::vector<std::int64_t>& frames, std::int64_t f) {
    return std::size_t(std::find(frames.begin(), frames.end(), f) - frames.begin());
}

TEST(ObjectSeries, OneClockForAllObjectsTheEarliestFirstRowAtZeroAndTheDerivativesAsTheyWere) {
    for (const bool bFirst : {false, true}) {
        SCOPED_TRACE(bFirst ? "B marked from frame 3, A from frame 5" : "A from frame 0, B from frame 3");
        Measurement m = twoObjects();
        if (bFirst)
            m.tables[0] = tableOf({100, 200, 100, 50, 5, 9, 0.5});
        const std::vector<ObjectKinematics> k = objectKinematics(m.of(), {}, {});
        ASSERT_EQ(k.size(), 2u);
        const double firstA = bFirst ? 0.08 : 0, firstB = bFirst ? 0 : 0.12;
        EXPECT_NEAR(k[0].kinematics.points.x.timeSeconds[0], firstA, 1e-12);
        EXPECT_NEAR(k[1].kinematics.points.x.timeSeconds[0], firstB, 1e-12);
        EXPECT_NEAR(k[1].kinematics.vx.timeSeconds[0], firstB, 1e-12);
        // Frame 7 of both at one time; the velocities as each table's own.
        const std::size_t a7 = bFirst ? 2 : 7, b7 = 4;
        EXPECT_EQ(k[0].kinematics.points.clocks[a7]->frame, 7);
        EXPECT_EQ(k[1].kinematics.points.clocks[b7]->frame, 7);
        EXPECT_NEAR(k[0].kinematics.points.x.timeSeconds[a7], k[1].kinematics.points.x.timeSeconds[b7],
                    1e-12);
        EXPECT_NEAR(k[1].kinematics.vx.points[b7]->value, -50, 1e-6);
        EXPECT_NEAR(k[0].kinematics.vy.points[a7]->value, 50, 1e-6);
    }
}

TEST(ObjectSeries, MomentaAndEnergiesAreExactForConstantVelocitiesAndTheirTotalsSumThem) {
    const Measurement m = twoObjects();
    const std::vector<ObjectKinematics> k = objectKinematics(m.of(), metres(), {});
    // A at frame 5: v = (0.5, 0.25) m/s, m = 0.2 kg.
    EXPECT_EQ(k[0].px.unit, "kg m/s");
    EXPECT_EQ(k[0].energy.unit, "J");
    EXPECT_NEAR(k[0].px.points[5]->value, 0.1, 1e-9);
    EXPECT_NEAR(k[0].py.points[5]->value, 0.05, 1e-9);
    EXPECT_NEAR(k[0].energy.points[5]->value, 0.2 * (0.25 + 0.0625) / 2, 1e-9);
    // Its uncertainty: u(v) = 0.5 px * 0.005 m/px / (sqrt(2) 0.04 s) by the central difference.
    const double uv = 0.5 * 0.005 / (std::sqrt(2.0) * frameSeconds);
    EXPECT_NEAR(k[0].px.points[5]->sigma, std::hypot(0.2 * uv, 0.5 * 0.01), 1e-9);
    EXPECT_NEAR(k[0].energy.points[5]->sigma,
                std::sqrt(std::pow(0.3125 / 2 * 0.01, 2) + 0.2 * 0.2 * (0.25 + 0.0625) * uv * uv), 1e-9);
    // B (300 g) at frame 5, its third row: v = (-0.25, 0) m/s.
    EXPECT_NEAR(k[1].px.points[2]->value, -0.075, 1e-9);
    EXPECT_NEAR(k[1].energy.points[2]->value, 0.3 * 0.0625 / 2, 1e-9);

    const FrameSeries px = totalMomentumX(k, {});
    const FrameSeries energy = totalEnergy(k, {"A", "B"});
    EXPECT_EQ(px.unit, "kg m/s");
    EXPECT_EQ(energy.unit, "J");
    const std::size_t at5 = entryOf(px.frames, 5);
    ASSERT_LT(at5, px.frames.size());
    EXPECT_NEAR(px.timeSeconds[at5], 0.20, 1e-12);
    EXPECT_NEAR(px.points[at5]->value, 0.025, 1e-9);
    EXPECT_NEAR(px.points[at5]->sigma, std::hypot(k[0].px.points[5]->sigma, k[1].px.points[2]->sigma), 1e-9);
    EXPECT_NEAR(energy.points[entryOf(energy.frames, 5)]->value, 0.03125 + 0.009375, 1e-9);
    EXPECT_NEAR(totalMomentumY(k, {"A"}).points[5]->value, 0.05, 1e-9);

    // In pixels: the units say so.
    const std::vector<ObjectKinematics> pixels = objectKinematics(m.of(), {}, {});
    EXPECT_EQ(pixels[0].px.unit, "kg px/s");
    EXPECT_EQ(pixels[0].energy.unit, "kg px^2/s^2");
    EXPECT_EQ(totalEnergy(pixels, {}).unit, "kg px^2/s^2");
}

} // namespace
} // namespace kinetrace
