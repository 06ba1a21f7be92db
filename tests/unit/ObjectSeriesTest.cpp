// Several objects of one measurement: their common clock, momenta and energies, totals and centre
// of mass with their uncertainties, against exact synthetic motions and against the scatter of
// many noisy draws of them; and their long export, which for one object is the table's export, with
// formula columns after it.
#include "export/ObjectSeries.h"

#include "export/FormulaColumns.h"
#include "export/TableExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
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

// The standard deviation of the draws.
double scatter(const std::vector<double>& draws) {
    double mean = 0, squares = 0;
    for (double d : draws)
        mean += d / double(draws.size());
    for (double d : draws)
        squares += (d - mean) * (d - mean);
    return std::sqrt(squares / double(draws.size() - 1));
}

// The values at frame 6 of the total momentum, the total energy and the centre of mass's x.
struct AtFrame6 {
    analysis::Measured px, energy, centreX;
};

AtFrame6 atFrame6(const Measurement& m, const Calibration& calibration) {
    const std::vector<ObjectKinematics> k = objectKinematics(m.of(), calibration, {});
    const FrameSeries px = totalMomentumX(k, {});
    const FrameSeries energy = totalEnergy(k, {});
    const DerivedPoints centre = derivedPoints(k, {DerivedObject::Kind::centreOfMass, "C", {"A", "B"}});
    return {*px.points.at(entryOf(px.frames, 6)), *energy.points.at(entryOf(energy.frames, 6)),
            *centre.x.points.at(entryOf(centre.frames, 6))};
}

// The stated sigma of a total and of the centre of mass against the scatter of 2000 draws of the
// points (each with its sigma) and of the masses (each with its own): within 10 %.
TEST(ObjectSeries, TheSigmaOfATotalAndOfTheCentreOfMassIsTheScatterOfNoisyDraws) {
    const AtFrame6 stated = atFrame6(twoObjects(), {});
    std::mt19937 rng(20261217);
    std::normal_distribution<double> z(0, 1);
    std::vector<double> px, energy, centreX;
    for (int draw = 0; draw < 2000; ++draw) {
        const Measurement m = twoObjects(&rng, 0.2 + 0.01 * z(rng), 300 + 20 * z(rng));
        const AtFrame6 at = atFrame6(m, {});
        px.push_back(at.px.value);
        energy.push_back(at.energy.value);
        centreX.push_back(at.centreX.value);
    }
    EXPECT_NEAR(scatter(px) / stated.px.sigma, 1, 0.1) << stated.px.sigma;
    EXPECT_NEAR(scatter(energy) / stated.energy.sigma, 1, 0.1) << stated.energy.sigma;
    EXPECT_NEAR(scatter(centreX) / stated.centreX.sigma, 1, 0.1) << stated.centreX.sigma;
    // The masses matter here: without their part the centre's sigma would be far too small.
    EXPECT_GT(stated.centreX.sigma, 2 * std::hypot(0.2 / 0.5, 0.3 / 0.5) * 0.5);
}

// One scale converts every object: its error moves all momenta by one factor, so it enters a total
// once and linearly (P rel), not in quadrature over the objects. A short scale (20 px, 7 % relative)
// drawn anew for every draw, with nearly exact points and exact masses.
TEST(ObjectSeries, TheScalesUncertaintyIsSharedByTheObjectsAndAddedToATotalOnce) {
    const auto measurement = [](std::mt19937* rng) {
        Measurement m = twoObjects(nullptr, 0.2, 300);
        m.objects[0].mass->sigma = m.objects[1].mass->sigma = 0;
        Motion a = motionA, b = motionB;
        a.sigmaPixels = b.sigmaPixels = 0.05;
        m.tables = {tableOf(a, rng), tableOf(b, rng)};
        return m;
    };
    const Calibration calibration{Scale{{0, 0}, {20, 0}, 0.1}, {}};
    const double rel = std::sqrt(2.0) / 20;
    const Measurement truth = measurement(nullptr);
    const AtFrame6 stated = atFrame6(truth, calibration);
    const std::vector<ObjectKinematics> k = objectKinematics(truth.of(), calibration, {});
    EXPECT_NEAR(k[0].kinematics.points.x.scaleRelativeSigma, rel, 1e-12);
    // Each object's own sigma holds its scale part; in quadrature they would overstate the total's.
    const double quadrature = std::hypot(k[0].px.points[6]->sigma, k[1].px.points[3]->sigma);
    const double quadratureEnergy = std::hypot(k[0].energy.points[6]->sigma, k[1].energy.points[3]->sigma);

    std::mt19937 rng(7);
    std::normal_distribution<double> z(0, 1);
    std::vector<double> px, energy;
    for (int draw = 0; draw < 2000; ++draw) {
        const Measurement m = measurement(&rng);
        const Calibration drawn{Scale{{0, 0}, {20, 0}, 0.1 * (1 + rel * z(rng))}, {}};
        const AtFrame6 at = atFrame6(m, drawn);
        px.push_back(at.px.value);
        energy.push_back(at.energy.value);
    }
    EXPECT_NEAR(scatter(px) / stated.px.sigma, 1, 0.1) << stated.px.sigma;
    EXPECT_NEAR(scatter(energy) / stated.energy.sigma, 1, 0.1) << stated.energy.sigma;
    EXPECT_GT(std::abs(scatter(px) / quadrature - 1), 0.3) << quadrature;
    EXPECT_GT(std::abs(scatter(energy) / quadratureEnergy - 1), 0.15) << quadratureEnergy;
}

// A frame where one object has no velocity, or no row, has no total and no centre of mass: missing,
// never 0, in the series and as empty fields in the export.
TEST(ObjectSeries, AFrameWithoutOneObjectsPointHasNoTotalAndNoCentreOfMass) {
    Measurement m = twoObjects();
    m.tables[0] = tableOf(motionA, nullptr, 5); // A lost on frame 5
    const std::vector<ObjectKinematics> k = objectKinematics(m.of(), metres(), {});
    const FrameSeries px = totalMomentumX(k, {});
    const DerivedObject centreOf{DerivedObject::Kind::centreOfMass, "C", {"A", "B"}};
    const DerivedPoints centre = derivedPoints(k, centreOf);
    ASSERT_EQ(px.frames, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(centre.frames, px.frames);
    for (std::size_t i = 0; i < px.frames.size(); ++i) {
        const std::int64_t f = px.frames[i];
        SCOPED_TRACE(f);
        EXPECT_NEAR(px.timeSeconds[i], frameSeconds * double(f), 1e-12);
        // A's velocity needs a neighbour on each side, B's too: frames 4 and 6 to 8 have both.
        EXPECT_EQ(px.points[i].has_value(), f == 4 || (f >= 6 && f <= 8));
        EXPECT_EQ(centre.x.points[i].has_value(), f >= 3 && f <= 9 && f != 5);
    }
    // The centre of mass is a series like an object's: its velocity (0.2 * 100 - 0.3 * 50) / 0.5 px/s.
    const analysis::DerivativeSeries v = analysis::velocity(centre.x);
    EXPECT_EQ(v.unit, "m/s");
    EXPECT_NEAR(v.points[entryOf(centre.frames, 7)]->value, 10 * 0.005, 1e-9);

    std::istringstream lines(exportObjects(m.of(), {centreOf}, metres(), ','));
    int centreRows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("C,5,", 0) == 0) {
            ++centreRows;
            EXPECT_EQ(line.substr(0, 20), "C,5,0.200000,,,,,cen") << line;
        }
        if (line.rfind("A,5,", 0) == 0)
            EXPECT_EQ(line.find(",0.000000,"), std::string::npos) << line;
    }
    EXPECT_EQ(centreRows, 1);
}

TEST(ObjectSeries, ANameNoObjectHasACentreOfAnObjectWithoutMassAndTwoObjectsOfOneNameAreRefused) {
    Measurement m = twoObjects();
    m.objects[1].mass.reset();
    const std::vector<ObjectKinematics> k = objectKinematics(m.of(), {}, {});
    using Kind = DerivedObject::Kind;
    const struct {
        DerivedObject derived;
        const char* message;
    } cases[] = {
        {{Kind::centreOfMass, "C", {"A", "Z"}}, "There is no object named \"Z\" in this measurement."},
        {{Kind::centreOfMass, "C", {"A", "B"}},
         "The centre of mass \"C\" takes the mass of B, which has none."},
        {{Kind::relative, "R", {"A"}}, "The relative position \"R\" is of two objects, not of 1."},
    };
    for (const auto& c : cases) {
        try {
            derivedPoints(k, c.derived);
            ADD_FAILURE() << c.message;
        } catch (const ObjectError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_THROW(exportObjects(m.of(), {c.derived}, {}, ','), ObjectError);
    }
    EXPECT_THROW(totalMomentumX(k, {"B"}), ObjectError);
    EXPECT_THROW(totalEnergy(k, {"A", "Z"}), ObjectError);
    // Without names the total takes the objects with a mass: here A alone.
    EXPECT_NEAR(totalMomentumX(k, {}).points[5]->value, 0.2 * 100, 1e-9);
    // A relative position needs no mass: A seen from B, both points' sigmas in quadrature.
    const DerivedPoints relative = derivedPoints(k, {Kind::relative, "R", {"A", "B"}});
    const analysis::Measured at6 = *relative.x.points[entryOf(relative.frames, 6)];
    EXPECT_NEAR(at6.value, 124 - 388, 1e-9);
    EXPECT_NEAR(at6.sigma, std::hypot(0.5, 0.5), 1e-12);

    m.objects[1].name = "A";
    try {
        objectKinematics(m.of(), {}, {});
        ADD_FAILURE() << "two objects named A";
    } catch (const ObjectError& e) {
        EXPECT_EQ(std::string(e.what()), "There is already an object named \"A\".");
    }
    EXPECT_THROW(exportObjects(m.of(), {}, {}, ','), ObjectError);
}

// One object without a mass is the table's own export with "object" and its name first: a click, a
// colour scan, a tracked row and a row taken without a clip.
TEST(ObjectSeries, TheExportOfOneObjectIsTheTablesExportWithItsNameFirst) {
    MeasureTable table;
    table.SetOrigin(100, 200);
    RowClock click{0.40, 1, 1, 0.04, 10, -1};
    click.quality = handMarkQuality(180, 200, 0.5);
    table.AppendPoint(180, 200, click);
    RowClock scan{0.44, 1, 1, 0.04, 11, 345};
    scan.quality.x = 100.25;
    scan.quality.y = 120.5;
    scan.quality.sigmaX = scan.quality.sigmaY = 0.2;
    table.AppendPoint(100, 120, scan);
    RowClock tracked{0.48, 1, 1, 0.04, 12, -1};
    tracked.tracked = TrackedBy::templateMatch;
    tracked.matchScore = 0.93;
    tracked.quality.x = 130.5;
    tracked.quality.y = 160;
    tracked.quality.sigmaX = tracked.quality.sigmaY = 0.1;
    table.AppendPoint(130, 160, tracked);
    table.AppendPoint(140, 170);
    const MeasuredObject object{"A", defaultObjectColour(0), {}};
    for (const Calibration& calibration :
         {Calibration{}, Calibration{makeScale({0, 0}, {80, 0}, 0.20), makeAxes({100, 200}, {130, 160})}}) {
        for (const char separator : {',', ';'}) {
            // Every line of the table's export (each ends CR LF) with the column's name or the object's
            // first.
            std::istringstream lines(exportTable(table, calibration, separator));
            std::string expected;
            for (std::string line; std::getline(lines, line);)
                expected += (expected.empty() ? "object" : "A") + std::string(1, separator) + line + "\n";
            EXPECT_EQ(exportObjects({{&object, &table}}, {}, calibration, separator), expected);
        }
    }
}

// Two objects with masses, their centre of mass and one seen from the other, as one long table: the
// objects' rows in order, then the derived objects', with the masses, momenta and energies last.
// The fields of each line of an export (lines ending CR LF, no field quoted).
std::vector<std::vector<std::string>> recordsOf(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.back(), '\r');
        line.pop_back();
        std::vector<std::string> fields(1);
        for (const char ch : line)
            if (ch == ',')
                fields.emplace_back();
            else
                fields.back().push_back(ch);
        records.push_back(fields);
    }
    return records;
}

TEST(ObjectSeries, TheLongExportHoldsEveryObjectsRowsThenTheDerivedObjectsWithMassesAndMomenta) {
    const Measurement m = twoObjects();
    using Kind = DerivedObject::Kind;
    const std::string text = exportObjects(
        m.of(), {{Kind::centreOfMass, "C", {"A", "B"}}, {Kind::relative, "R", {"A", "B"}}}, metres(), ',');
    const std::vector<std::vector<std::string>> records = recordsOf(text);
    // A header, 10 rows of A, 10 of B, 13 frames of each derived object.
    ASSERT_EQ(records.size(), 1u + 10 + 10 + 13 + 13);
    EXPECT_EQ(records[0],
              (std::vector<std::string>{
                  "object",         "frame",         "t (s)",          "x (m)",           "y (m)",
                  "X (px)",         "Y (px)",        "taken",          "selected pixels", "vx (m/s)",
                  "u(vx) (m/s)",    "vy (m/s)",      "u(vy) (m/s)",    "ax (m/s^2)",      "u(ax) (m/s^2)",
                  "ay (m/s^2)",     "u(ay) (m/s^2)", "m (kg)",         "u(m) (kg)",       "px (kg m/s)",
                  "u(px) (kg m/s)", "py (kg m/s)",   "u(py) (kg m/s)", "E (J)",           "u(E) (J)"}));
    for (const auto& r : records)
        ASSERT_EQ(r.size(), 25u);
    // B's row on frame 6: on the common clock, 300 g as kilograms, p = 0.3 kg * -0.25 m/s.
    const std::vector<std::string>& b6 = records[1 + 10 + 3];
    EXPECT_EQ(b6[0], "B");
    EXPECT_EQ(b6[1], "6");
    EXPECT_EQ(b6[2], "0.240000");
    EXPECT_EQ(b6[17], "0.300000");
    EXPECT_EQ(b6[18], "0.02");
    EXPECT_EQ(b6[19], "-0.075000");
    // The centre of mass on frame 6: x = (0.2 * 0.62 + 0.3 * 1.94) / 0.5 m,
    // y = (0.2 * 1.06 + 0.3 * 1.5) / 0.5 m, v = (0.05, 0.1) m/s, M = 0.5 kg, M vx = 0.025 kg m/s (the
    // total momentum), the energy of its motion 0.5 * (0.05^2 + 0.1^2) / 2 J.
    const std::vector<std::string>& c6 = records[1 + 20 + 6];
    EXPECT_EQ(std::vector<std::string>(c6.begin(), c6.begin() + 9),
              (std::vector<std::string>{"C", "6", "0.240000", "1.412000", "1.324000", "", "",
                                        "centre of mass", ""}));
    EXPECT_NEAR(std::stod(c6[9]), 0.05, 1e-6);
    EXPECT_EQ(c6[17], "0.500000");
    EXPECT_EQ(c6[18], "0.0224"); // hypot(0.01, 0.02) kg to three digits
    EXPECT_NEAR(std::stod(c6[19]), 0.025, 1e-6);
    EXPECT_NEAR(std::stod(c6[23]), 0.5 * (0.05 * 0.05 + 0.1 * 0.1) / 2, 1e-6);
    // A seen from B on frame 6, with no mass.
    const std::vector<std::string>& r6 = records[1 + 20 + 13 + 6];
    EXPECT_EQ(r6[0], "R");
    EXPECT_EQ(r6[3], "-1.320000");
    EXPECT_EQ(r6[7], "relative");
    for (std::size_t field = 17; field < 25; ++field)
        EXPECT_EQ(r6[field], "") << field;
    // The first derived rows, before B's first frame, have no point at all.
    EXPECT_EQ(records[1 + 20][3], "");
}

// Formula columns after the long export: A's momentum m vx with the linear propagation of u(m) and
// u(vx), empty on A's first row (no velocity), on every row of B (no mass) and on the derived rows;
// a formula of y alone on B's rows too.
TEST(ObjectSeries, FormulaColumnsFollowEachObjectsRowsWithTheirPropagatedUncertainty) {
    Measurement m = twoObjects();
    m.objects[1].mass.reset();
    const std::vector<DerivedObject> derived = {{DerivedObject::Kind::relative, "R", {"A", "B"}}};
    const auto kinematics = objectKinematics(m.of(), metres(), {});
    const std::vector<FormulaColumn> columns = {{"p", "m*vx", "kg m/s"}, {"h", "y + c", ""}};
    const auto formulas = formulaColumns(columns, rowQuantities(true, false), {{"c", 1}});
    const auto records = recordsOf(withFormulaColumns(exportObjects(m.of(), derived, metres(), ','), columns,
                                                      formulas, kinematics, {}, ','));
    ASSERT_EQ(records.size(), 1u + 10 + 10 + 13);
    const std::vector<std::string>& header = records[0];
    ASSERT_GE(header.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(header.end() - 4, header.end()),
              (std::vector<std::string>{"p (kg m/s)", "u(p) (kg m/s)", "h", "u(h)"}));
    for (const auto& r : records)
        ASSERT_EQ(r.size(), header.size());
    const auto formulaFields = [&](std::size_t record) {
        return std::vector<std::string>(records[record].end() - 4, records[record].end());
    };
    EXPECT_EQ(formulaFields(1)[0], "");
    EXPECT_NE(formulaFields(1)[2], ""); // y has a point on the first row
    // A on frame 5: vx = 100 px/s * 0.005 m/px, m = 0.2 +- 0.01 kg.
    const auto& vx = kinematics[0].kinematics.vx.points[5];
    ASSERT_TRUE(vx);
    const auto a5 = formulaFields(1 + 5);
    EXPECT_NEAR(std::stod(a5[0]), 0.2 * 0.5, 1e-6);
    EXPECT_NEAR(std::stod(a5[1]), std::hypot(vx->value * 0.01, 0.2 * vx->sigma), 1e-6);
    EXPECT_NEAR(std::stod(a5[2]), kinematics[0].kinematics.points.y.points[5]->value + 1, 1e-6);
    EXPECT_EQ(a5[3], "0.0025"); // 0.5 px in metres
    for (std::size_t record = 1 + 10; record < 1 + 20; ++record) {
        EXPECT_EQ(formulaFields(record)[0], "") << record;
        EXPECT_NE(formulaFields(record)[2], "") << record;
    }
    for (std::size_t record = 1 + 20; record < records.size(); ++record)
        EXPECT_EQ(formulaFields(record), std::vector<std::string>(4)) << record;
}

// Objects marked on two clips: A on clip 1 and then on clip 2, B on clip 2 only, a slow-motion clip
// (240 frames/s recorded, stored at 30: scale 1 / 8). B's rows take A's times on clip 2.
TEST(ObjectSeries, AnObjectMarkedOnALaterClipOnlyTakesTheTimesOfThatClip) {
    MeasureTable a, b;
    a.SetOrigin(0, 0);
    b.SetOrigin(0, 0);
    for (std::int64_t f = 0; f < 5; ++f)
        a.AppendPoint(10 + f, 10, RowClock{0.04 * double(f), 1, 1, 0.04, f, -1});
    for (std::int64_t f = 20; f < 25; ++f)
        a.AppendPoint(50 + f, 10, RowClock{f / 30.0, 0.125, 2, 1 / 30.0, f, -1});
    for (std::int64_t f = 22; f < 30; ++f)
        b.AppendPoint(90 + f, 20, RowClock{f / 30.0, 0.125, 2, 1 / 30.0, f, -1});
    const MeasuredObject objectA{"A", defaultObjectColour(0), Mass{1, 0, "kg"}};
    const MeasuredObject objectB{"B", defaultObjectColour(1), Mass{1, 0, "kg"}};
    const std::vector<ObjectKinematics> k = objectKinematics({{&objectA, &a}, {&objectB, &b}}, {}, {});
    // A's frame 22 is its 8th row; B's is its first.
    EXPECT_NEAR(k[0].kinematics.points.x.timeSeconds[0], 0, 1e-12);
    EXPECT_NEAR(k[1].kinematics.points.x.timeSeconds[0], k[0].kinematics.points.x.timeSeconds[7], 1e-12);
    EXPECT_NEAR(k[1].kinematics.points.x.timeSeconds[1] - k[1].kinematics.points.x.timeSeconds[0], 0.125 / 30,
                1e-12);
    // Frames of two clips are told apart: frame 2 of clip 1 and frame 22 of clip 2 are different frames.
    const FrameSeries px = totalMomentumX(k, {});
    EXPECT_EQ(px.frames.size(), 5u + 10u);
    const std::size_t at23 = entryOf(px.frames, 23);
    EXPECT_NEAR(px.points[at23]->value, 2 * 8 * 30, 1e-6); // 1 px per frame of 1 / 240 s, twice
    // Rows taken with no sigma of their own give a total whose sigma is not known, never 0.
    EXPECT_TRUE(std::isnan(px.points[at23]->sigma));
    EXPECT_TRUE(std::isnan(totalEnergy(k, {}).points[at23]->sigma));
}

} // namespace
} // namespace kinetrace
