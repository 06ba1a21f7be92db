// kinetrace-track's projectile fit, x and y at once, run as a user runs it on the generator's ball
// launched at 3.0 m/s, 40 degrees up, filmed at 120 frames a second with a 1 m bar in the picture
// (sensor noise, H.264, the light dimming), with and without the air's quadratic drag (k = 0.05 1/m):
// the launch speed, angle, g and k against the generator's truth.

#include <gtest/gtest.h>

#include "tests/support/CommandRun.h"
#include "tests/support/FitLines.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string trackProgram = KINETRACE_TRACK;
const std::string projectileClip = KINETRACE_PROJECTILE_CLIP;
const std::string dragClip = KINETRACE_PROJECTILE_DRAG_CLIP;

using kinetrace::testing::Outcome;
using kinetrace::testing::readFile;

// The truth's launch and the bar's ends; the ball's centre on frame 0.
struct Truth {
    double speed = 0, angleDegrees = 0, g = 0, drag = 0;
    double barX1 = 0, barY1 = 0, barX2 = 0, barY2 = 0, barMetres = 0;
    double startX = 0, startY = 0;
};

Truth truthOf(const std::string& clip) {
    fs::path path = clip;
    path.replace_extension();
    std::ifstream in(path.string() + "-truth.txt");
    Truth truth;
    bool first = true;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key, name;
        if (line.rfind("# ", 0) == 0) {
            fields.ignore(2);
            fields >> key;
            if (key == "bar_px")
                fields >> truth.barX1 >> truth.barY1 >> truth.barX2 >> truth.barY2 >> name >> truth.barMetres;
            else if (key == "launch_speed_m_per_s")
                fields >> truth.speed >> name >> truth.angleDegrees >> name >> truth.g >> name >> truth.drag;
            continue;
        }
        int frame = 0, visible = 0;
        if (first && fields >> frame >> visible >> truth.startX >> truth.startY)
            first = false;
    }
    return truth;
}

class ProjectileCommand : public kinetrace::testing::CommandRun {
  protected:
    ProjectileCommand() : CommandRun(trackProgram, "kinetrace-projectile-") {}
    // Followed from the ball's centre on frame 0 (whole pixels there), the origin on it, metres
    // from the bar: the two ends in pixels and its length.
    Outcome fit(const std::string& clip, const std::vector<std::string>& more) const {
        const Truth t = truthOf(clip);
        const std::string start =
            std::to_string(std::lround(t.startX)) + "," + std::to_string(std::lround(t.startY));
        std::vector<std::string> args = {"--origin",
                                         start,
                                         "--object",
                                         start + "@0",
                                         "--scale",
                                         number(t.barX1) + "," + number(t.barY1) + "," + number(t.barX2) +
                                             "," + number(t.barY2) + "=" + number(t.barMetres),
                                         "--fit",
                                         "projectile"};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"-o", (dir_ / "ball.txt").string(), clip});
        return run(args);
    }
    static std::string number(double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%.6f", value);
        return text;
    }
};

using kinetrace::testing::Printed;
using kinetrace::testing::printed;

double reducedChiSquared(const std::string& out) {
    const std::size_t at = out.find("reduced chi-squared = ");
    return at == std::string::npos ? NAN : std::stod(out.substr(at + 22));
}

// Each printed figure within `relative` of the truth and the truth within two of its sigmas.
void expectTruth(const std::string& out, const std::string& name, double truth, const std::string& unit,
                 double relative) {
    const Printed p = printed(out, name);
    std::printf("%s = %.6g +- %.2g %s (truth %.6g: %+.3f %%, %.1f sigma)\n", name.c_str(), p.value, p.sigma,
                p.unit.c_str(), truth, 100 * (p.value - truth) / truth, (p.value - truth) / p.sigma);
    EXPECT_EQ(p.unit, unit) << name;
    EXPECT_NEAR(p.value, truth, relative * std::abs(truth)) << name << "\n" << out;
    EXPECT_LT(std::abs(p.value - truth), 2 * p.sigma) << name << "\n" << out;
}

struct Case {
    const char* name;
    const std::string* clip;
    std::vector<std::string> more;
};

class ProjectileFits : public ProjectileCommand, public ::testing::WithParamInterface<Case> {};

// The launch speed, angle and g within 0.3 % of the truth, each truth within 2 sigma; with the
// drag, k within 3 %; the correlation of the parameters printed as a table.
TEST_P(ProjectileFits, GiveTheLaunchAndGOfTheTruth) {
    const Case& c = GetParam();
    const Truth truth = truthOf(*c.clip);
    ASSERT_GT(truth.speed, 0);
    const Outcome outcome = fit(*c.clip, c.more);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    expectTruth(outcome.out, "v0", truth.speed, "m/s", 0.003);
    expectTruth(outcome.out, "launch_angle", truth.angleDegrees, "deg", 0.003);
    expectTruth(outcome.out, "g", truth.g, "m/s^2", 0.003);
    if (truth.drag > 0)
        expectTruth(outcome.out, "k", truth.drag, "1/m", 0.03);
    EXPECT_NE(outcome.out.find("  correlation of x0 y0 v0 angle g"), std::string::npos) << outcome.out;
    EXPECT_LT(reducedChiSquared(outcome.out), 2) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Clips, ProjectileFits,
                         ::testing::Values(Case{"WithoutDrag", &projectileClip, {}},
                                           Case{"QuadraticDrag", &dragClip, {"--drag", "quadratic"}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// On the ball the air slows, a fit without drag misses: its reduced chi-squared says so, many times
// the drag fit's.
TEST_F(ProjectileCommand, FitWithoutDragShowsTheMisfitOfADraggedBall) {
    const Outcome free = fit(dragClip, {});
    const Outcome dragged = fit(dragClip, {"--drag", "quadratic"});
    ASSERT_EQ(free.exitCode, 0) << free.err;
    ASSERT_EQ(dragged.exitCode, 0) << dragged.err;
    std::printf("reduced chi-squared of the dragged ball: %.3g without drag, %.3g with quadratic drag\n",
                reducedChiSquared(free.out), reducedChiSquared(dragged.out));
    EXPECT_GT(reducedChiSquared(free.out), 10);
    EXPECT_LT(reducedChiSquared(dragged.out), 2);
}

// Options that do not go together: one line each, then the usage; exit status 2.
TEST_F(ProjectileCommand, RefusesOptionsThatDoNotGoWithIt) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--fit", "parabola", "--drag", "quadratic"}, "--drag goes with --fit projectile"},
        {{"--fit", "projectile", "--drag", "cubic"}, "--drag needs quadratic or linear, not 'cubic'"},
        {{"--fit", "projectile", "--of", "x"},
         "--of goes with the fits of x or y, not with --fit projectile"},
        {{"--fit", "ballistic"},
         "--fit needs line, parabola, sine, damped, pendulum, damped-pendulum or projectile"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--origin", "40,300", "--object", "40,300@0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(projectileClip);
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 2) << c.said;
        // The message first, in one line, and the usage after it.
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')).find(c.said),
                  std::string("kinetrace-track: ").size())
            << outcome.err;
    }
}

} // namespace
