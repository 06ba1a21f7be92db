// kinetrace-track's angles about a pivot and its pendulum fit, run as a user runs them on the
// generator's pendulum (0.8 m, 40 degrees, g = 9.81 m/s^2, the exact large-angle motion), against
// the generator's truth: the pivot, the scale, the bob's centre in every frame and the period.

#include <gtest/gtest.h>

#include "tests/support/CommandRun.h"
#include "tests/support/FitLines.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string trackProgram = KINETRACE_TRACK;
const std::string pendulumClip = KINETRACE_PENDULUM_CLIP;

using kinetrace::testing::Outcome;
using kinetrace::testing::readFile;

struct Truth {
    double pivotX = 0, pivotY = 0, pixelsPerMetre = 0, lengthMetres = 0, amplitudeDegrees = 0, g = 0,
           period = 0, smallPeriod = 0;
    std::vector<std::array<double, 2>> centres; // frame by frame
};

Truth pendulumTruth() {
    std::filesystem::path path = pendulumClip;
    path.replace_extension();
    std::ifstream in(path.string() + "-truth.txt");
    Truth truth;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        if (line.rfind("# ", 0) == 0) {
            fields.ignore(2);
            fields >> key;
            std::string name;
            if (key == "pivot_px")
                fields >> truth.pivotX >> truth.pivotY;
            else if (key == "pixels_per_metre")
                fields >> truth.pixelsPerMetre >> name >> truth.lengthMetres;
            else if (key == "amplitude_deg")
                fields >> truth.amplitudeDegrees >> name >> truth.g;
            else if (key == "period_s")
                fields >> truth.period >> name >> truth.smallPeriod;
            continue;
        }
        int frame = 0, visible = 0;
        double x = 0, y = 0;
        if (fields >> frame >> visible >> x >> y)
            truth.centres.push_back({x, y});
    }
    return truth;
}

class PendulumCommand : public kinetrace::testing::CommandRun {
  protected:
    PendulumCommand() : CommandRun(trackProgram, "kinetrace-pendulum-") {}
};

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

using kinetrace::testing::Printed;
using kinetrace::testing::printed;

// The exact pendulum's period and g within 0.05 % and 0.3 % of the truth and within two of their
// sigmas, with the small-angle formula's figures beside them, about 3 % and 6 % off.
TEST_F(PendulumCommand, FitGivesThePeriodAndGOfTheExactSwing) {
    const Truth truth = pendulumTruth();
    ASSERT_FALSE(truth.centres.empty());
    const Outcome outcome =
        run({"--origin", "0,0", "--object",
             std::to_string(std::lround(truth.centres[0][0])) + "," +
                 std::to_string(std::lround(truth.centres[0][1])) + "@0",
             "--angle-about", number(truth.pivotX) + "," + number(truth.pivotY), "--fit", "pendulum",
             "--length", number(truth.lengthMetres), "-o", (dir_ / "bob.txt").string(), pendulumClip});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Printed period = printed(outcome.out, "T");
    const Printed g = printed(outcome.out, "g");
    const Printed gSmall = printed(outcome.out, "g_small");
    const Printed tSmall = printed(outcome.out, "T_small");
    const Printed amplitude = printed(outcome.out, "amplitude");
    EXPECT_EQ(period.unit, "s");
    EXPECT_EQ(g.unit, "m/s^2");
    EXPECT_EQ(amplitude.unit, "deg");
    EXPECT_NEAR(period.value, truth.period, 5e-4 * truth.period) << outcome.out;
    EXPECT_NEAR(period.value, truth.period, 2 * period.sigma) << outcome.out;
    EXPECT_NEAR(g.value, truth.g, 3e-3 * truth.g) << outcome.out;
    EXPECT_NEAR(g.value, truth.g, 2 * g.sigma) << outcome.out;
    EXPECT_NEAR(amplitude.value, truth.amplitudeDegrees, 0.05) << outcome.out;
    // The small-angle formula on the same period: g low by the period's lengthening squared.
    const double lengthening = truth.period / truth.smallPeriod;
    EXPECT_NEAR(gSmall.value, truth.g / (lengthening * lengthening), 3e-3 * truth.g) << outcome.out;
    EXPECT_NEAR(tSmall.value, truth.smallPeriod, 5e-4 * truth.smallPeriod) << outcome.out;
    EXPECT_LT(gSmall.value, 0.95 * g.value);
    EXPECT_NE(outcome.out.find("method: the equation of motion integrated"), std::string::npos)
        << outcome.out;
}

// --format csv with --angle-about: the angle of every frame against the truth's, in radians and
// degrees, with its sigma, and its angular velocity and acceleration, named with their units.
TEST_F(PendulumCommand, CsvHasTheAngleOfEveryFrame) {
    const Truth truth = pendulumTruth();
    const fs::path csv = dir_ / "bob.csv";
    const Outcome outcome = run({"--origin", "320,60", "--object",
                                 std::to_string(std::lround(truth.centres[0][0])) + "," +
                                     std::to_string(std::lround(truth.centres[0][1])) + "@0",
                                 "--angle-about", number(truth.pivotX) + "," + number(truth.pivotY),
                                 "--format", "csv", "-o", csv.string(), pendulumClip});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::istringstream in(readFile(csv));
    std::string header;
    std::getline(in, header);
    std::vector<std::string> names;
    std::istringstream headerFields(header.substr(0, header.find('\r')));
    for (std::string field; std::getline(headerFields, field, ',');)
        names.push_back(field);
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < names.size(); ++i)
        column[names[i]] = i;
    for (const char* name : {"theta (rad)", "u(theta) (rad)", "theta (deg)", "omega (rad/s)",
                             "u(omega) (rad/s)", "alpha (rad/s^2)", "u(alpha) (rad/s^2)"})
        ASSERT_TRUE(column.contains(name)) << name << " not in " << header;
    int rows = 0, withOmega = 0;
    double worst = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line.substr(0, line.find('\r')));
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        fields.resize(names.size());
        const std::size_t frame = std::stoul(fields[column["frame"]]);
        ASSERT_LT(frame, truth.centres.size());
        const double dx = truth.centres[frame][0] - truth.pivotX,
                     down = truth.centres[frame][1] - truth.pivotY;
        const double expected = std::atan2(dx, down);
        const double theta = std::stod(fields[column["theta (rad)"]]);
        const double sigma = std::stod(fields[column["u(theta) (rad)"]]);
        EXPECT_NEAR(std::stod(fields[column["theta (deg)"]]), theta * 180 / std::numbers::pi, 1e-3);
        EXPECT_GT(sigma, 0);
        EXPECT_LT(sigma, 0.002);
        worst = std::max(worst, std::abs(theta - expected));
        withOmega += fields[column["omega (rad/s)"]].empty() ? 0 : 1;
        ++rows;
    }
    EXPECT_EQ(rows, int(truth.centres.size()));
    EXPECT_EQ(withOmega, rows - 2); // the first and the last frame have no central difference
    EXPECT_LT(worst, 0.003) << "rad";
}

// The csv read as a table: its header's names and each row's fields.
struct Csv {
    std::map<std::string, std::size_t> column;
    std::vector<std::vector<std::string>> rows;
};

Csv readCsv(const fs::path& path) {
    std::istringstream in(readFile(path));
    Csv csv;
    std::string header;
    std::getline(in, header);
    std::istringstream headerFields(header.substr(0, header.find('\r')));
    std::size_t count = 0;
    // A name twice (the csv's own E and a formula's E): the later one, the formula's.
    for (std::string field; std::getline(headerFields, field, ','); ++count)
        csv.column[field] = count;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line.substr(0, line.find('\r')));
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        fields.resize(count);
        csv.rows.push_back(fields);
    }
    return csv;
}

// The bob's energy as a formula column, E = 0.5 m (vx^2 + vy^2) + m g y in metres from the scale:
// the generator's swing has no friction, so E is one number over the whole clip, and its spread
// about its mean is what u(E) says (most rows within 2 u(E)); a straight line through E against t
// drifts by less than u(E) over the clip.
TEST_F(PendulumCommand, EnergyColumnIsConstantWithinItsUncertainty) {
    const Truth truth = pendulumTruth();
    ASSERT_GT(truth.pixelsPerMetre, 0);
    const fs::path csvPath = dir_ / "bob.csv";
    const Outcome outcome =
        run({"--origin",
             std::to_string(std::lround(truth.pivotX)) + "," + std::to_string(std::lround(truth.pivotY)),
             "--object",
             std::to_string(std::lround(truth.centres[0][0])) + "," +
                 std::to_string(std::lround(truth.centres[0][1])) + "@0",
             "--scale", "0,0," + number(truth.pixelsPerMetre) + ",0=1", "--mass", "A=0.1", "--constant",
             "g=9.81", "--column", "E=0.5*m*(vx^2+vy^2)+m*g*y:J", "--column", "h=y-0*t", "--format", "csv",
             "-o", csvPath.string(), pendulumClip});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Csv csv = readCsv(csvPath);
    for (const char* name : {"E (J)", "u(E) (J)", "h", "u(h)"})
        ASSERT_TRUE(csv.column.contains(name)) << name;
    // The formula columns come after the csv's own, the csv's own E (kinetic) among them.
    EXPECT_GT(csv.column.at("E (J)"), csv.column.at("ay (m/s^2)"));
    std::vector<double> t, e, u;
    for (const auto& row : csv.rows) {
        // A formula of y alone has a value on every row with a point, no derivative needed.
        EXPECT_NEAR(std::stod(row[csv.column.at("h")]), std::stod(row[csv.column.at("y (m)")]), 1e-6);
        if (row[csv.column.at("E (J)")].empty())
            continue;
        t.push_back(std::stod(row[csv.column.at("t (s)")]));
        e.push_back(std::stod(row[csv.column.at("E (J)")]));
        u.push_back(std::stod(row[csv.column.at("u(E) (J)")]));
    }
    // Every row but the first and the last, which have no central difference and so no velocity.
    ASSERT_EQ(e.size(), csv.rows.size() - 2) << "rows with an energy";
    EXPECT_TRUE(csv.rows.front()[csv.column.at("E (J)")].empty());
    EXPECT_TRUE(csv.rows.back()[csv.column.at("u(E) (J)")].empty());
    const double n = static_cast<double>(e.size());
    double mean = 0, meanT = 0, meanU = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        mean += e[i] / n;
        meanT += t[i] / n;
        meanU += u[i] / n;
    }
    int within = 0;
    double stt = 0, ste = 0, spread = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        within += std::abs(e[i] - mean) < 2 * u[i] ? 1 : 0;
        stt += (t[i] - meanT) * (t[i] - meanT);
        ste += (t[i] - meanT) * (e[i] - mean);
        spread += (e[i] - mean) * (e[i] - mean) / (n - 1);
    }
    spread = std::sqrt(spread);
    const double drift = ste / stt * (t.back() - t.front());
    // The swing's potential energy at its top, m g L (1 - cos 40 deg), against which E is constant.
    const double swing =
        0.1 * truth.g * truth.lengthMetres * (1 - std::cos(truth.amplitudeDegrees * std::numbers::pi / 180));
    std::printf(
        "E = %.5f J over %zu rows: spread %.2e J, mean u(E) %.2e J, %.0f %% within 2 u(E), drift %.2e J "
        "over the clip; the swing's energy %.3f J\n",
        mean, e.size(), spread, meanU, 100.0 * within / n, drift, swing);
    EXPECT_GT(within, 0.9 * n);
    EXPECT_LT(spread, 1.5 * meanU);
    EXPECT_LT(std::abs(drift), meanU);
    EXPECT_LT(meanU, 0.02 * swing) << "an uncertainty that hides nothing";
}

// A pendulum fit without its pivot, or a length that is no positive number: one message, the usage
// error's exit status, nothing written.
TEST_F(PendulumCommand, RefusesWhatCannotBeFitted) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--fit", "pendulum"}, "--fit pendulum needs --angle-about X,Y"},
        {{"--fit", "pendulum", "--angle-about", "320,60", "--length", "0"},
         "--length needs the pendulum's length"},
        {{"--fit", "pendulum", "--angle-about", "320,60", "--length", "-0.8"},
         "--length needs the pendulum's length"},
        {{"--fit", "pendulum", "--angle-about", "320,60", "--length", "long"},
         "--length needs the pendulum's length"},
        {{"--fit", "sine", "--length", "0.8"}, "--length goes with --fit pendulum"},
        {{"--angle-about", "320"}, "--angle-about needs X,Y"},
        {{"--angle-about", "320,top", "--format", "csv"}, "--angle-about needs X,Y"},
        {{"--angle-about", "320,60"}, "--angle-about goes with --format csv or --fit pendulum"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--origin",  "0,0", "--object",
                                         "526,305@0", "-o",  (dir_ / "bob.txt").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(pendulumClip);
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 2) << c.message;
        const std::string first = outcome.err.substr(0, outcome.err.find('\n'));
        EXPECT_NE(first.find(c.message), std::string::npos) << first;
        EXPECT_FALSE(fs::exists(dir_ / "bob.txt")) << c.message;
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    }
}

} // namespace
