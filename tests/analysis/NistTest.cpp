// The non-linear least squares against NIST's Statistical Reference Datasets: each problem from
// both of NIST's start values, every parameter and its standard deviation scored by its log
// relative error (LRE, the number of correct significant digits) against the certified value.
//
// Data, start values and certified values: NIST StRD, Nonlinear Regression (Misra1a, lower
// difficulty; Thurber and MGH09, higher difficulty), National Institute of Standards and Technology,
// Statistical Engineering Division, public reference figures.

#include "analysis/LeastSquares.h"
#include "analysis/Series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kinetrace::analysis::CovarianceScaling;
using kinetrace::analysis::FitData;
using kinetrace::analysis::NonlinearModel;

struct NistProblem {
    std::string name;
    NonlinearModel model;
    std::vector<double> x, y;
    std::vector<double> start1, start2;
    std::vector<double> certified, certifiedSd;
    double residualSumOfSquares;
};

NistProblem misra1a() {
    NistProblem p{"Misra1a", {}, {}, {}, {}, {}, {}, {}, 1.2455138894E-01};
    p.model.parameterCount = 2;
    p.model.value = [](double x, const Eigen::VectorXd& b) { return b[0] * (1 - std::exp(-b[1] * x)); };
    p.model.gradient = [](double x, const Eigen::VectorXd& b, kinetrace::analysis::GradientRow g) {
        const double e = std::exp(-b[1] * x);
        g << 1 - e, b[0] * x * e;
    };
    p.x = {77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0};
    p.y = {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02, 44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78};
    p.start1 = {500, 1e-4};
    p.start2 = {250, 5e-4};
    p.certified = {2.3894212918E+02, 5.5015643181E-04};
    p.certifiedSd = {2.7070075241E+00, 7.2668688436E-06};
    return p;
}

NistProblem thurber() {
    NistProblem p{"Thurber", {}, {}, {}, {}, {}, {}, {}, 5.6427082397E+03};
    p.model.parameterCount = 7;
    p.model.value = [](double x, const Eigen::VectorXd& b) {
        return (b[0] + x * (b[1] + x * (b[2] + x * b[3]))) / (1 + x * (b[4] + x * (b[5] + x * b[6])));
    };
    p.model.gradient = [](double x, const Eigen::VectorXd& b, kinetrace::analysis::GradientRow g) {
        const double num = b[0] + x * (b[1] + x * (b[2] + x * b[3]));
        const double den = 1 + x * (b[4] + x * (b[5] + x * b[6]));
        const double q = -num / (den * den);
        g << 1 / den, x / den, x * x / den, x * x * x / den, q * x, q * x * x, q * x * x * x;
    };
    p.x = {-3.067, -2.981, -2.921, -2.912, -2.840, -2.797, -2.702, -2.699, -2.633, -2.481,
           -2.363, -2.322, -1.501, -1.460, -1.274, -1.212, -1.100, -1.046, -0.915, -0.714,
           -0.566, -0.545, -0.400, -0.309, -0.109, -0.103, 0.010,  0.119,  0.377,  0.790,
           0.963,  1.006,  1.115,  1.572,  1.841,  2.047,  2.200};
    p.y = {80.574,   84.248,   87.264,   87.195,   89.076,   89.608,   89.868,   90.101,   92.405,   95.854,
           100.696,  101.060,  401.672,  390.724,  567.534,  635.316,  733.054,  759.087,  894.206,  990.785,
           1090.109, 1080.914, 1122.643, 1178.351, 1260.531, 1273.514, 1288.339, 1327.543, 1353.863, 1414.509,
           1425.208, 1421.384, 1442.962, 1464.350, 1468.705, 1447.894, 1457.628};
    p.start1 = {1000, 1000, 400, 40, 0.7, 0.3, 0.03};
    p.start2 = {1300, 1500, 500, 75, 1, 0.4, 0.05};
    p.certified = {1.2881396800E+03, 1.4910792535E+03, 5.8323836877E+02, 7.5416644291E+01,
                   9.6629502864E-01, 3.9797285797E-01, 4.9727297349E-02};
    p.certifiedSd = {4.6647963344E+00, 3.9571156086E+01, 2.8698696102E+01, 5.5675370270E+00,
                     3.1333340687E-02, 1.4984928198E-02, 6.5842344623E-03};
    return p;
}

NistProblem mgh09() {
    NistProblem p{"MGH09", {}, {}, {}, {}, {}, {}, {}, 3.0750560385E-04};
    p.model.parameterCount = 4;
    p.model.value = [](double x, const Eigen::VectorXd& b) {
        return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]);
    };
    p.model.gradient = [](double x, const Eigen::VectorXd& b, kinetrace::analysis::GradientRow g) {
        const double num = x * x + x * b[1], den = x * x + x * b[2] + b[3];
        g << num / den, b[0] * x / den, -b[0] * num * x / (den * den), -b[0] * num / (den * den);
    };
    p.x = {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
    p.y = {0.1957, 0.1947, 0.1735, 0.16, 0.0844, 0.0627, 0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
    p.start1 = {25, 39, 41.5, 39};
    p.start2 = {0.25, 0.39, 0.415, 0.39};
    p.certified = {1.9280693458E-01, 1.9128232873E-01, 1.2305650693E-01, 1.3606233068E-01};
    p.certifiedSd = {1.1435312227E-02, 1.9633220911E-01, 8.0842031232E-02, 9.0025542308E-02};
    return p;
}

// The number of correct significant digits of `value`, as Ceres' NIST benchmark scores it; NIST
// certifies 11 digits, so 11 is the most there is to get.
double logRelativeError(double value, double certified) {
    const double relative = std::abs(value - certified) / std::abs(certified);
    return relative == 0 ? 11 : std::clamp(-std::log10(relative), 0.0, 11.0);
}

enum class Jacobian { Analytic, Numerical };

struct NistCase {
    NistProblem (*problem)();
    int start;
    Jacobian jacobian;
};

std::string caseName(const testing::TestParamInfo<NistCase>& info) {
    return info.param.problem().name + "_Start" + std::to_string(info.param.start) +
           (info.param.jacobian == Jacobian::Analytic ? "_Analytic" : "_Numerical");
}

class NistRegression : public testing::TestWithParam<NistCase> {};

TEST_P(NistRegression, ReproducesCertifiedParametersAndStandardDeviations) {
    NistProblem problem = GetParam().problem();
    if (GetParam().jacobian == Jacobian::Numerical)
        problem.model.gradient = nullptr;
    const auto& start = GetParam().start == 1 ? problem.start1 : problem.start2;
    const auto result = kinetrace::analysis::fitNonlinear(
        problem.model, FitData{problem.x, problem.y, {}},
        Eigen::Map<const Eigen::VectorXd>(start.data(), static_cast<Eigen::Index>(start.size())),
        CovarianceScaling::ByReducedChiSquared);

    std::string scores = problem.name + " from start " + std::to_string(GetParam().start) + ", LRE of b, sd:";
    double worst = 11;
    for (std::size_t k = 0; k < problem.certified.size(); ++k) {
        const auto e = static_cast<Eigen::Index>(k);
        const double lreValue = logRelativeError(result.parameters[e], problem.certified[k]);
        const double lreSd = logRelativeError(result.standardErrors[e], problem.certifiedSd[k]);
        char line[64];
        std::snprintf(line, sizeof line, " b%zu %.1f, %.1f;", k + 1, lreValue, lreSd);
        scores += line;
        EXPECT_GE(lreValue, 6) << "b" << k + 1 << " = " << result.parameters[e];
        EXPECT_GE(lreSd, 6) << "sd of b" << k + 1 << " = " << result.standardErrors[e];
        worst = std::min({worst, lreValue, lreSd});
    }
    const double lreRss = logRelativeError(result.chiSquared, problem.residualSumOfSquares);
    EXPECT_GE(lreRss, 6) << "residual sum of squares " << result.chiSquared;
    std::printf("%s RSS %.1f; worst %.1f; %d evaluations\n", scores.c_str(), lreRss, worst,
                result.evaluations);
    RecordProperty("worst_lre", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(
    Nist, NistRegression,
    testing::Values(NistCase{misra1a, 1, Jacobian::Analytic}, NistCase{misra1a, 2, Jacobian::Analytic},
                    NistCase{misra1a, 1, Jacobian::Numerical}, NistCase{misra1a, 2, Jacobian::Numerical},
                    NistCase{thurber, 1, Jacobian::Analytic}, NistCase{thurber, 2, Jacobian::Analytic},
                    NistCase{thurber, 1, Jacobian::Numerical}, NistCase{thurber, 2, Jacobian::Numerical},
                    NistCase{mgh09, 1, Jacobian::Analytic}, NistCase{mgh09, 2, Jacobian::Analytic},
                    NistCase{mgh09, 1, Jacobian::Numerical}, NistCase{mgh09, 2, Jacobian::Numerical}),
    caseName);

} // namespace
