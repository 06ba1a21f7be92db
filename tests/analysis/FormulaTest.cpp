// Formulas of a row's quantities: values against the same arithmetic done by hand, uncertainties
// against the linear propagation worked out exactly for formulas whose derivatives are known, the
// rows a formula cannot give (a missing quantity, a division by zero) empty, and every text that
// cannot be a formula refused in one line saying what and where. A formula fit of a generated
// motion with noise finds the truth within its sigmas and refuses what it cannot fit.

#include "analysis/Formula.h"
#include "analysis/Fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kinetrace::analysis::AnalysisError;
using kinetrace::analysis::FitStart;
using kinetrace::analysis::Formula;
using kinetrace::analysis::Measured;
using kinetrace::analysis::NamedValue;
using kinetrace::analysis::PointSeries;

const std::vector<std::string> rowNames = {"t", "x", "y", "vx", "vy", "ax", "ay", "m"};

TEST(Formula, EvaluatesTheEnergyOfARowWithItsConstant) {
    const Formula energy("0.5*m*(vx^2+vy^2) + m*g*y", rowNames, {{"g", 9.81}});
    const std::vector<double> row = {0.1, 0.2, -0.3, 1.5, -2.0, 0, 0, 0.1};
    EXPECT_DOUBLE_EQ(*energy.value(row), 0.5 * 0.1 * (1.5 * 1.5 + 4.0) + 0.1 * 9.81 * -0.3);
    const std::vector<bool> used = {false, false, true, true, true, false, false, true};
    for (std::size_t k = 0; k < rowNames.size(); ++k)
        EXPECT_EQ(energy.uses(k), used[k]) << rowNames[k];
    // The library's functions and constants.
    const Formula angle("atan2(vy, vx) * 180 / _pi + sqrt(abs(x)) - exp(ln(2))", rowNames);
    EXPECT_NEAR(*angle.value(row), std::atan2(-2.0, 1.5) * 180 / M_PI + std::sqrt(0.2) - 2, 1e-9);
}

struct Propagation {
    const char* name;
    const char* formula;
    std::vector<Measured> values; // x, y
    double value;
    double sigma; // the linear propagation, exact for these formulas' derivatives
};

class FormulaPropagation : public testing::TestWithParam<Propagation> {};

TEST_P(FormulaPropagation, GivesTheLinearPropagationOfIndependentQuantities) {
    const Propagation& c = GetParam();
    const Formula f(c.formula, {"x", "y"});
    const std::vector<std::optional<Measured>> values(c.values.begin(), c.values.end());
    const auto result = f.propagated(values);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->value, c.value, 1e-12 * std::abs(c.value));
    EXPECT_NEAR(result->sigma, c.sigma, 1e-9 * c.sigma);
}

INSTANTIATE_TEST_SUITE_P(Formula, FormulaPropagation,
                         testing::Values(
                             // a x + b y: sqrt((a u(x))^2 + (b u(y))^2)
                             Propagation{"Sum", "3*x - 2*y", {{1, 0.1}, {2, 0.2}}, -1, std::hypot(0.3, 0.4)},
                             // x^2: 2 x u(x), which a central difference gives exactly whatever its step
                             Propagation{"Square", "x^2", {{3, 0.5}, {0, 0}}, 9, 3},
                             // x y: sqrt((y u(x))^2 + (x u(y))^2)
                             Propagation{"Product", "x*y", {{2, 0.1}, {5, 0.3}}, 10, std::hypot(0.5, 0.6)},
                             // a quantity without uncertainty adds none
                             Propagation{"ExactQuantity", "x + y", {{2, 0}, {5, 0.3}}, 7, 0.3},
                             // 0.5 m v^2 with m exact: m v u(v)
                             Propagation{
                                 "KineticEnergy", "0.5*2*x^2 + 0*y", {{1.5, 0.01}, {0, 1}}, 2.25, 0.03}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Formula, ASmallSigmaOnALargeValueStillGivesItsPart) {
    // A step of u(x) would be lost in x's last digits; the step is then 1e-8 of x.
    const Formula f("x*y", {"x", "y"});
    const std::vector<std::optional<Measured>> values = {Measured{1e9, 1e-3}, Measured{2, 0}};
    EXPECT_NEAR(f.propagated(values)->sigma, 2e-3, 1e-7);
}

TEST(Formula, ARowItCannotTakeIsEmptyAndTheOthersAreKept) {
    const Formula f("1/x + y", {"x", "y", "z"});
    using Row = std::vector<std::optional<Measured>>;
    EXPECT_FALSE(f.propagated(Row{Measured{0, 0.1}, Measured{1, 0.1}, Measured{1, 0}})) << "division by zero";
    EXPECT_FALSE(f.propagated(Row{std::nullopt, Measured{1, 0.1}, Measured{1, 0}})) << "x missing";
    // z is not used: its missing value does not matter.
    const auto kept = f.propagated(Row{Measured{2, 0}, Measured{1, 0.1}, std::nullopt});
    ASSERT_TRUE(kept);
    EXPECT_DOUBLE_EQ(kept->value, 1.5);
    EXPECT_NEAR(kept->sigma, 0.1, 1e-12);
    EXPECT_FALSE(f.value(std::vector<double>{0, 1, 0}));
    // A sigma that is not known, or a step out of the formula's domain: the value without one.
    const Formula root("sqrt(x)", {"x"});
    const auto unknown = root.propagated(Row{Measured{4, NAN}});
    ASSERT_TRUE(unknown);
    EXPECT_DOUBLE_EQ(unknown->value, 2);
    EXPECT_TRUE(std::isnan(unknown->sigma));
    const auto nearZero = root.propagated(Row{Measured{0.01, 0.1}});
    ASSERT_TRUE(nearZero);
    EXPECT_TRUE(std::isnan(nearZero->sigma));
}

struct BadFormula {
    const char* name;
    std::string text;
    std::vector<std::string> saying; // every one of these in the message
};

class FormulaRefused : public testing::TestWithParam<BadFormula> {};

TEST_P(FormulaRefused, InOneLineSayingWhatAndWhere) {
    const BadFormula& c = GetParam();
    try {
        Formula(c.text, {"t", "x", "vx"}, {{"g", 9.81}});
        FAIL() << "'" << c.text << "' was taken";
    } catch (const AnalysisError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        for (const std::string& part : c.saying)
            EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formula, FormulaRefused,
    testing::Values(BadFormula{"UnknownName", "0.5*m*vx^2", {"'m'", "unknown", "t, x, vx", "constants g"}},
                    BadFormula{"OperatorTwice", "x +* 2", {"does not parse", "operator", "at character 4"}},
                    BadFormula{"Unfinished", "0.5*(vx^2+", {"does not parse", "at its end"}},
                    BadFormula{"UnclosedFunction", "sin(x", {"does not parse", "parenthesis"}},
                    BadFormula{"StrayParenthesis", "x)", {"does not parse", "at character 2"}},
                    BadFormula{"TwoValuesSideBySide", "x vx", {"does not parse", "at character 3"}},
                    BadFormula{"Empty", "  ", {"empty"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Formula, RefusesNamesThatCannotBeNamesOrAreGivenTwice) {
    EXPECT_THROW(Formula("x", {"x", "2y"}), AnalysisError);
    EXPECT_THROW(Formula("x", {"x"}, {{"x", 1}}), AnalysisError);
    EXPECT_TRUE(kinetrace::analysis::isFormulaName("E_kin2"));
    for (const char* name : {"", "2x", "u(E)", "E kin", "x-y", "é"})
        EXPECT_FALSE(kinetrace::analysis::isFormulaName(name)) << name;
}

TEST(Formula, ACopyEvaluatesOnItsOwnAndThreadsShareOne) {
    auto original =
        std::make_unique<Formula>("x*k", std::vector<std::string>{"x"}, std::vector<NamedValue>{{"k", 3}});
    const Formula copy = *original;
    original.reset(); // the copy reads nothing of the original
    EXPECT_DOUBLE_EQ(*copy.value(std::vector<double>{2}), 6);

    const Formula shared("x^2", {"x"});
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 2000; ++i) {
                const double x = k * 10000 + i;
                wrong[static_cast<std::size_t>(k)] += *shared.value(std::vector<double>{x}) != x * x;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// y = A exp(-t / tau) + c with noise of known sigma: the fit's parameters lie about the truth as
// their sigmas say.
TEST(FormulaFit, FindsAGeneratedMotionWithinItsSigmas) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.01);
    PointSeries series;
    series.quantity = "x";
    for (int i = 0; i < 120; ++i) {
        const double t = i / 30.0;
        series.timeSeconds.push_back(t);
        if (i % 17 == 5) {
            series.points.push_back(std::nullopt); // a frame without a point
            continue;
        }
        series.points.push_back(Measured{0.8 * std::exp(-t / 1.3) + 0.1 + noise(random), 0.01});
    }
    const auto fit = kinetrace::analysis::fitFormula(
        series, "A*exp(-t/tau) + c", {{"A", 1, "m", ""}, {"tau", 1, "s", ""}, {"c", 0, "m", ""}});
    EXPECT_EQ(fit.model, kinetrace::analysis::FitModel::Formula);
    EXPECT_EQ(fit.formula, "x = A*exp(-t/tau) + c");
    EXPECT_LT(fit.pointsUsed, 120);
    EXPECT_TRUE(fit.weighted);
    const std::vector<std::pair<const char*, double>> truth = {{"A", 0.8}, {"tau", 1.3}, {"c", 0.1}};
    for (const auto& [name, value] : truth) {
        const auto& p = fit.parameter(name);
        EXPECT_GT(p.sigma, 0);
        EXPECT_LT(std::abs(p.value - value), 4 * p.sigma) << name << " = " << p.value << " +- " << p.sigma;
    }
    EXPECT_GT(fit.reducedChiSquared, 0.6);
    EXPECT_LT(fit.reducedChiSquared, 1.5);
    EXPECT_EQ(fit.covariance.size(), 9u);
    EXPECT_FALSE(fit.residuals[5]);
    ASSERT_TRUE(fit.residuals[6]);
    EXPECT_NEAR(*fit.residuals[6], series.points[6]->value - fit.evaluate(series.timeSeconds[6]), 1e-15);
    EXPECT_NE(fit.method.find("central differences"), std::string::npos);
}

FitStart begin(const char* name, double start) {
    return {name, start, "", ""};
}

TEST(FormulaFit, RefusesInOneLineWhatItCannotFit) {
    PointSeries series;
    for (int i = 0; i < 20; ++i) {
        series.timeSeconds.push_back(i * 0.1);
        series.points.push_back(Measured{std::sin(i * 0.1), 0.01});
    }
    struct Case {
        std::string formula;
        std::vector<FitStart> parameters;
        const char* saying;
    };
    const std::vector<Case> cases = {
        {"A*sin(w*t", {begin("A", 1), begin("w", 1)}, "at its end"},
        {"A*sin(w*t) + c", {begin("A", 1), begin("w", 1)}, "'c'"},
        {"A*t", {}, "at least one parameter"},
        {"A*t", {begin("t", 1)}, "t is the time"},
        {"A*t + B", {begin("A", 1), begin("A", 2)}, "given twice"},
        {"A/(t - B)", {begin("A", 1), begin("B", 0)}, "no finite value at t = 0 s"},
        {"A*t", {begin("A", 1), begin("B", 1)}, "does not use the parameter B"},
    };
    for (const Case& c : cases) {
        try {
            kinetrace::analysis::fitFormula(series, c.formula, c.parameters);
            ADD_FAILURE() << c.formula << " was fitted";
        } catch (const AnalysisError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.saying), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    EXPECT_THROW(kinetrace::analysis::fitSeries(series, kinetrace::analysis::FitModel::Formula),
                 AnalysisError);
    EXPECT_FALSE(kinetrace::analysis::fitModelFromName("formula"));
}

} // namespace
