// The non-linear least squares against NIST's Statistical Reference Datasets: each problem from
// both of NIST's start values, every parameter and its standard deviation scored by its log
// relative error (LRE, the number of correct significant digits) against the certified value.
//
// The same problems and the other ones of higher difficulty (MGH10, BoxBOD, Rat42, Rat43, Eckerle4,
// Bennett5) are fitted as a user's formula too (fitFormula: the model a text, its derivatives
// central differences), scored the same way.
//
// Data, start values and certified values: NIST StRD, Nonlinear Regression (Misra1a, lower
// difficulty; Thurber, MGH09, MGH10, BoxBOD, Rat42, Rat43, Eckerle4 and Bennett5, higher
// difficulty), National Institute of Standards and Technology, Statistical Engineering Division,
// public reference figures.

#include "analysis/Fits.h"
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

// One reference problem, built complete by a function below. The builders fill it by position: the
// seven empty braces after the name stand for the model through certifiedSd, then come the
// residual sum of squares and the formula. Reordering or inserting a field shifts every one of
// those initialisers.
struct NistProblem {
    std::string name;
    // Read by NistRegression alone; the problems fitted only as formulas leave it empty.
    NonlinearModel model;
    // Paired by index, so both need the same length; NistFormula asserts this before it fits.
    std::vector<double> x, y;
    // One entry per parameter in the order b1, b2, ...; certified and certifiedSd follow the same
    // order, since the scores compare them index by index.
    std::vector<double> start1, start2;
    std::vector<double> certified, certifiedSd; // no certifiedSd: the standard deviations not scored
    // Compared with the fit's chi-squared, which is the plain sum of squared residuals here
    // because no point carries a sigma.
    double residualSumOfSquares;
    std::string formula; // the model as a user types it, in t and b1, b2, ...
};

// An exponential rise towards b1. With the certified values the curve gives about 9.99 at x =
// 77.6, where the data has 10.07.
NistProblem misra1a() {
    NistProblem p{"Misra1a", {}, {}, {}, {}, {}, {}, {}, 1.2455138894E-01, ""};
    p.model.parameterCount = 2;
    // Eigen's indices start at 0, so b[0] is the formula's b1 and b[1] its b2.
    p.model.value = [](double x, const Eigen::VectorXd& b) { return b[0] * (1 - std::exp(-b[1] * x)); };
    // The partial derivatives, one column per parameter in the order of b: by b1 it is 1 - e, by
    // b2 it is b1 x e. A change to the value needs the matching change here and in the formula
    // text, because the three are fitted separately.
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
    // The formula's variable is t, since fitFormula takes the abscissa as the time of a series;
    // this is the same curve as the model above with x written as t.
    p.formula = "b1*(1-exp(-b2*t))";
    return p;
}

// A cubic over a cubic. The denominator's constant term is fixed at 1: were it free, multiplying
// all coefficients by one factor would leave the curve unchanged and the fit would have no unique
// answer.
NistProblem thurber() {
    NistProblem p{"Thurber", {}, {}, {}, {}, {}, {}, {}, 5.6427082397E+03, ""};
    p.model.parameterCount = 7;
    p.model.value = [](double x, const Eigen::VectorXd& b) {
        // Both polynomials in Horner form, b1 to b4 above and b5 to b7 below. At x = 0.010 the
        // certified values give about 1290.6 against the measured 1288.339.
        return (b[0] + x * (b[1] + x * (b[2] + x * b[3]))) / (1 + x * (b[4] + x * (b[5] + x * b[6])));
    };
    p.model.gradient = [](double x, const Eigen::VectorXd& b, kinetrace::analysis::GradientRow g) {
        const double num = b[0] + x * (b[1] + x * (b[2] + x * b[3]));
        const double den = 1 + x * (b[4] + x * (b[5] + x * b[6]));
        // The derivative of num / den with respect to den. By the chain rule b5, b6 and b7 then
        // contribute q times x, x^2 and x^3, while b1 to b4 only see the powers of x over den.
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
    p.formula = "(b1 + b2*t + b3*t^2 + b4*t^3) / (1 + b5*t + b6*t^2 + b7*t^3)";
    return p;
}

NistProblem mgh09() {
    NistProblem p{"MGH09", {}, {}, {}, {}, {}, {}, {}, 3.0750560385E-04, ""};
    p.model.parameterCount = 4;
    // At x = 4 the certified values give 0.1928 * 16.765 / 16.628, about 0.1944, against the
    // measured 0.1957.
    p.model.value = [](double x, const Eigen::VectorXd& b) {
        return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]);
    };
    p.model.gradient = [](double x, const Eigen::VectorXd& b, kinetrace::analysis::GradientRow g) {
        // num leaves out the factor b1, so the first derivative is num / den itself and the other
        // three have to multiply b[0] back in.
        const double num = x * x + x * b[1], den = x * x + x * b[2] + b[3];
        g << num / den, b[0] * x / den, -b[0] * num * x / (den * den), -b[0] * num / (den * den);
    };
    p.x = {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
    p.y = {0.1957, 0.1947, 0.1735, 0.16, 0.0844, 0.0627, 0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
    // Each value is a hundred times the one in start2, so this start tests convergence from far
    // away and the other from nearby.
    p.start1 = {25, 39, 41.5, 39};
    p.start2 = {0.25, 0.39, 0.415, 0.39};
    p.certified = {1.9280693458E-01, 1.9128232873E-01, 1.2305650693E-01, 1.3606233068E-01};
    p.certifiedSd = {1.1435312227E-02, 1.9633220911E-01, 8.0842031232E-02, 9.0025542308E-02};
    p.formula = "b1*(t^2 + t*b2) / (t^2 + t*b3 + b4)";
    return p;
}

// The problems below are fitted as formulas only.
NistProblem mgh10() {
    // From here on the formula is given in the initialiser, and model and certifiedSd stay empty.
    // Such a problem cannot be listed under NistRegression, which calls the model and indexes
    // certifiedSd without checking for either.
    NistProblem p{"MGH10", {}, {}, {}, {}, {}, {}, {}, 8.7945855171E+01, "b1*exp(b2/(t+b3))"};
    p.x = {50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120, 125};
    p.y = {3.478000E+04, 2.861000E+04, 2.365000E+04, 1.963000E+04, 1.637000E+04, 1.372000E+04,
           1.154000E+04, 9.744000E+03, 8.261000E+03, 7.030000E+03, 6.005000E+03, 5.147000E+03,
           4.427000E+03, 3.820000E+03, 3.307000E+03, 2.872000E+03};
    // Again a hundred times start2. At t = 50 this start gives about 1.7e7 where the data has
    // 34780, so the search begins with residuals hundreds of times larger than the data.
    p.start1 = {2, 400000, 25000};
    p.start2 = {0.02, 4000, 250};
    p.certified = {5.6096364710E-03, 6.1813463463E+03, 3.4522363462E+02};
    return p;
}

NistProblem boxBod() {
    // The same formula text as Misra1a, but with only six points and a fast rise: once exp(-b2 t)
    // has died away at every point, only b1 still shapes the curve.
    NistProblem p{"BoxBOD", {}, {}, {}, {}, {}, {}, {}, 1.1680088766E+03, "b1*(1-exp(-b2*t))"};
    p.x = {1, 2, 3, 5, 7, 10};
    p.y = {109, 149, 149, 191, 213, 224};
    p.start1 = {1, 1};
    p.start2 = {100, 0.75};
    p.certified = {2.1380940889E+02, 5.4723748542E-01};
    return p;
}

NistProblem rat42() {
    // A sigmoid that levels off at b1 as t grows, for positive b3. At t = 79 the certified values
    // give 72.46 / 1.067, about 67.9, against the measured 67.08.
    NistProblem p{"Rat42", {}, {}, {}, {}, {}, {}, {}, 8.0565229338E+00, "b1 / (1+exp(b2-b3*t))"};
    p.x = {9, 14, 21, 28, 42, 57, 63, 70, 79};
    p.y = {8.930, 10.800, 18.590, 22.330, 39.350, 56.110, 61.730, 64.620, 67.080};
    p.start1 = {100, 1, 0.1};
    p.start2 = {75, 2.5, 0.07};
    p.certified = {7.2462237576E+01, 2.6180768402E+00, 6.7359200066E-02};
    return p;
}

NistProblem rat43() {
    // Rat42's sigmoid with the denominator raised to 1/b4. With b4 = 1, as in start1, it is
    // exactly Rat42's curve; b4 = 0 has no value.
    NistProblem p{"Rat43", {}, {}, {}, {}, {}, {}, {}, 8.7864049080E+03, "b1 / ((1+exp(b2-b3*t))^(1/b4))"};
    p.x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    p.y = {16.08,  33.83,  65.80,  97.20,  191.55, 326.20, 386.87, 520.53,
           590.03, 651.92, 724.93, 699.56, 689.96, 637.56, 717.41};
    p.start1 = {100, 10, 1, 1};
    p.start2 = {700, 5, 0.75, 1.3};
    p.certified = {6.9964151270E+02, 5.2771253025E+00, 7.5962938329E-01, 1.2792483859E+00};
    return p;
}

NistProblem eckerle4() {
    // A bell-shaped peak of height b1/b2 centred at t = b3, with width b2. The certified values
    // give a height of 1.5544 / 4.0888, about 0.380, near the largest reading of 0.3698 at t =
    // 451.5.
    NistProblem p{
        "Eckerle4", {}, {}, {}, {}, {}, {}, {}, 1.4635887487E-03, "(b1/b2) * exp(-0.5*((t-b3)/b2)^2)"};
    p.x = {400.0, 405.0, 410.0, 415.0, 420.0, 425.0, 430.0, 435.0, 436.5, 438.0, 439.5, 441.0,
           442.5, 444.0, 445.5, 447.0, 448.5, 450.0, 451.5, 453.0, 454.5, 456.0, 457.5, 459.0,
           460.5, 462.0, 463.5, 465.0, 470.0, 475.0, 480.0, 485.0, 490.0, 495.0, 500.0};
    p.y = {0.0001575, 0.0001699, 0.0002350, 0.0003102, 0.0004917, 0.0008710, 0.0017418, 0.0046400, 0.0065895,
           0.0097302, 0.0149002, 0.0237310, 0.0401683, 0.0712559, 0.1264458, 0.2073413, 0.2902366, 0.3445623,
           0.3698049, 0.3668534, 0.3106727, 0.2078154, 0.1164354, 0.0616764, 0.0337200, 0.0194023, 0.0117831,
           0.0074357, 0.0022732, 0.0008800, 0.0004579, 0.0002345, 0.0001586, 0.0001143, 0.0000710};
    // Centred on the last point, almost five of its own widths from the measured peak, where this
    // start is therefore practically zero.
    p.start1 = {1, 10, 500};
    p.start2 = {1.5, 5, 450};
    p.certified = {1.5543827178E+00, 4.0888321754E+00, 4.5154121844E+02};
    return p;
}

NistProblem bennett5() {
    // A power with a fractional exponent, real only while b2 + t is positive; as t starts at
    // 7.447, b2 has to stay above -7.447 during the search. The certified values give about -34.83
    // at the first point, as measured.
    NistProblem p{"Bennett5", {}, {}, {}, {}, {}, {}, {}, 5.2404744073E-04, "b1 * (b2+t)^(-1/b3)"};
    p.x = {7.447168,  8.102586,  8.452547,  8.711278,  8.916774,  9.087155,  9.232590,  9.359535,  9.472166,
           9.573384,  9.665293,  9.749461,  9.827092,  9.899128,  9.966321,  10.029280, 10.088510, 10.144430,
           10.197380, 10.247670, 10.295560, 10.341250, 10.384950, 10.426820, 10.467000, 10.505640, 10.542830,
           10.578690, 10.613310, 10.646780, 10.679150, 10.710520, 10.740920, 10.770440, 10.799100, 10.826970,
           10.854080, 10.880470, 10.906190, 10.931260, 10.955720, 10.979590, 11.002910, 11.025700, 11.047980,
           11.069770, 11.091100, 11.111980, 11.132440, 11.152480, 11.172130, 11.191410, 11.210310, 11.228870,
           11.247090, 11.264980, 11.282560, 11.299840, 11.316820, 11.333520, 11.349940, 11.366100, 11.382000,
           11.397660, 11.413070, 11.428240, 11.443200, 11.457930, 11.472440, 11.486750, 11.500860, 11.514770,
           11.528490, 11.542020, 11.555380, 11.568550, 11.581560, 11.594420, 11.607121, 11.619640, 11.632000,
           11.644210, 11.656280, 11.668200, 11.679980, 11.691620, 11.703130, 11.714510, 11.725760, 11.736880,
           11.747890, 11.758780, 11.769550, 11.780200, 11.790730, 11.801160, 11.811480, 11.821700, 11.831810,
           11.841820, 11.851730, 11.861550, 11.871270, 11.880890, 11.890420, 11.899870, 11.909220, 11.918490,
           11.927680, 11.936780, 11.945790, 11.954730, 11.963590, 11.972370, 11.981070, 11.989700, 11.998260,
           12.006740, 12.015150, 12.023490, 12.031760, 12.039970, 12.048100, 12.056170, 12.064180, 12.072120,
           12.080010, 12.087820, 12.095580, 12.103280, 12.110920, 12.118500, 12.126030, 12.133500, 12.140910,
           12.148270, 12.155570, 12.162830, 12.170030, 12.177170, 12.184270, 12.191320, 12.198320, 12.205270,
           12.212170, 12.219030, 12.225840, 12.232600, 12.239320, 12.245990, 12.252620, 12.259200, 12.265750,
           12.272240};
    p.y = {-34.834702, -34.393200, -34.152901, -33.979099, -33.845901, -33.732899, -33.640301, -33.559200,
           -33.486801, -33.423100, -33.365101, -33.313000, -33.260899, -33.217400, -33.176899, -33.139198,
           -33.101601, -33.066799, -33.035000, -33.003101, -32.971298, -32.942299, -32.916302, -32.890202,
           -32.864101, -32.841000, -32.817799, -32.797501, -32.774300, -32.757000, -32.733799, -32.716400,
           -32.699100, -32.678799, -32.661400, -32.644001, -32.626701, -32.612202, -32.597698, -32.583199,
           -32.568699, -32.554298, -32.539799, -32.525299, -32.510799, -32.499199, -32.487598, -32.473202,
           -32.461601, -32.435501, -32.435501, -32.426800, -32.412300, -32.400799, -32.392101, -32.380501,
           -32.366001, -32.357300, -32.348598, -32.339901, -32.328400, -32.319698, -32.311001, -32.299400,
           -32.290699, -32.282001, -32.273300, -32.264599, -32.256001, -32.247299, -32.238602, -32.229900,
           -32.224098, -32.215401, -32.203800, -32.198002, -32.189400, -32.183601, -32.174900, -32.169102,
           -32.163300, -32.154598, -32.145901, -32.140099, -32.131401, -32.125599, -32.119801, -32.111198,
           -32.105400, -32.096699, -32.090900, -32.088001, -32.079300, -32.073502, -32.067699, -32.061901,
           -32.056099, -32.050301, -32.044498, -32.038799, -32.033001, -32.027199, -32.024300, -32.018501,
           -32.012699, -32.004002, -32.001099, -31.995300, -31.989500, -31.983700, -31.977900, -31.972099,
           -31.969299, -31.963501, -31.957701, -31.951900, -31.946100, -31.940300, -31.937401, -31.931601,
           -31.925800, -31.922899, -31.917101, -31.911301, -31.908400, -31.902599, -31.896900, -31.893999,
           -31.888201, -31.885300, -31.882401, -31.876600, -31.873699, -31.867901, -31.862101, -31.859200,
           -31.856300, -31.850500, -31.844700, -31.841801, -31.838900, -31.833099, -31.830200, -31.827299,
           -31.821600, -31.818701, -31.812901, -31.809999, -31.807100, -31.801300, -31.798401, -31.795500,
           -31.789700, -31.786800};
    p.start1 = {-2000, 50, 0.8};
    p.start2 = {-1500, 45, 0.85};
    p.certified = {-2.5235058043E+03, 4.6736564644E+01, 9.3218483193E-01};
    return p;
}

// The number of correct significant digits of `value`, as Ceres' NIST benchmark scores it; NIST
// certifies 11 digits, so 11 is the most there is to get.
double logRelativeError(double value, double certified) {
    // Divides by the certified value, so a certified 0 could not be scored; none of the tables
    // above holds one.
    const double relative = std::abs(value - certified) / std::abs(certified);
    // A value of 239 against the certified 238.94212918 has a relative error of 2.4e-4 and scores
    // 3.6. An error larger than the certified value itself scores 0 rather than a negative number,
    // and an exact match, whose logarithm is infinite, scores the cap. A NaN stays NaN and so
    // fails the EXPECT_GE of the callers.
    return relative == 0 ? 11 : std::clamp(-std::log10(relative), 0.0, 11.0);
}

// Whether the fit is handed the model's own gradient or has to manage without one.
enum class Jacobian { Analytic, Numerical };

struct NistCase {
    // The builder rather than the built problem: the parameter list stays small, and each test
    // gets a copy of its own that it may alter.
    NistProblem (*problem)();
    // 1 picks start1; any other number picks start2.
    int start;
    Jacobian jacobian;
};

// GoogleTest requires names that are unique in the suite and made of letters, digits and
// underscores, so a problem's name must keep to those too. The first case becomes
// Misra1a_Start1_Analytic.
std::string caseName(const testing::TestParamInfo<NistCase>& info) {
    return info.param.problem().name + "_Start" + std::to_string(info.param.start) +
           (info.param.jacobian == Jacobian::Analytic ? "_Analytic" : "_Numerical");
}

class NistRegression : public testing::TestWithParam<NistCase> {};

// Fits the problem through fitNonlinear directly, then scores every parameter, every standard
// deviation and the residual sum of squares. Each has to reach an LRE of 6, a relative error of at
// most 1e-6.
TEST_P(NistRegression, ReproducesCertifiedParametersAndStandardDeviations) {
    // A copy that is not const, because the numerical cases remove its gradient.
    NistProblem problem = GetParam().problem();
    if (GetParam().jacobian == Jacobian::Numerical)
        problem.model.gradient = nullptr;
    const auto& start = GetParam().start == 1 ? problem.start1 : problem.start2;
    // No sigmas are passed, so the scale of the errors has to come from the scatter of the
    // residuals, as in NIST's standard deviations: for Misra1a, 14 points less 2 parameters make
    // it sqrt(0.12455 / 12), about 0.102. The Map only views the start vector, which lives in the
    // local problem and outlasts the call.
    const auto result = kinetrace::analysis::fitNonlinear(
        problem.model, FitData{problem.x, problem.y, {}},
        Eigen::Map<const Eigen::VectorXd>(start.data(), static_cast<Eigen::Index>(start.size())),
        CovarianceScaling::ByReducedChiSquared);

    std::string scores = problem.name + " from start " + std::to_string(GetParam().start) + ", LRE of b, sd:";
    // Starts at the cap of logRelativeError, so the first lower score replaces it.
    double worst = 11;
    for (std::size_t k = 0; k < problem.certified.size(); ++k) {
        const auto e = static_cast<Eigen::Index>(k);
        const double lreValue = logRelativeError(result.parameters[e], problem.certified[k]);
        const double lreSd = logRelativeError(result.standardErrors[e], problem.certifiedSd[k]);
        char line[64];
        std::snprintf(line, sizeof line, " b%zu %.1f, %.1f;", k + 1, lreValue, lreSd);
        scores += line;
        // EXPECT rather than ASSERT, so that one poor parameter does not hide the scores of the
        // others or the summary line.
        EXPECT_GE(lreValue, 6) << "b" << k + 1 << " = " << result.parameters[e];
        EXPECT_GE(lreSd, 6) << "sd of b" << k + 1 << " = " << result.standardErrors[e];
        worst = std::min({worst, lreValue, lreSd});
    }
    const double lreRss = logRelativeError(result.chiSquared, problem.residualSumOfSquares);
    EXPECT_GE(lreRss, 6) << "residual sum of squares " << result.chiSquared;
    // Printed on success as well, so a loss of digits shows before it falls below the limit of 6.
    std::printf("%s RSS %.1f; worst %.1f; %d evaluations\n", scores.c_str(), lreRss, worst,
                result.evaluations);
    // Goes into GoogleTest's report as a property of this test.
    RecordProperty("worst_lre", std::to_string(worst));
}

// Three problems, two starts and two kinds of derivative make twelve cases. A problem added here
// needs a model with its gradient and certified standard deviations.
INSTANTIATE_TEST_SUITE_P(
    Nist, NistRegression,
    testing::Values(NistCase{misra1a, 1, Jacobian::Analytic}, NistCase{misra1a, 2, Jacobian::Analytic},
                    NistCase{misra1a, 1, Jacobian::Numerical}, NistCase{misra1a, 2, Jacobian::Numerical},
                    NistCase{thurber, 1, Jacobian::Analytic}, NistCase{thurber, 2, Jacobian::Analytic},
                    NistCase{thurber, 1, Jacobian::Numerical}, NistCase{thurber, 2, Jacobian::Numerical},
                    NistCase{mgh09, 1, Jacobian::Analytic}, NistCase{mgh09, 2, Jacobian::Analytic},
                    NistCase{mgh09, 1, Jacobian::Numerical}, NistCase{mgh09, 2, Jacobian::Numerical}),
    caseName);

// The same problems as a user's formula: the text parsed by muParser, the derivatives central
// differences of it, the points without sigmas (the sigmas from the residuals' scatter, as NIST
// certifies them).
struct FormulaCase {
    // A builder, as in NistCase; there is no choice of derivative because a formula comes without
    // a gradient.
    NistProblem (*problem)();
    int start;
    // BoxBOD from start 1 (b1 = b2 = 1): the search runs to large b2, where exp(-b2 t) vanishes at
    // every point and b2 no longer changes the model; the fit says so instead of giving numbers.
    bool refused = false;
};

class NistFormula : public testing::TestWithParam<FormulaCase> {};

// Turns the problem into what a user would supply, a series, a text and named start values, and
// scores the fit as NistRegression does. A case marked as refused takes a separate path and ends
// before the scoring.
TEST_P(NistFormula, ReproducesCertifiedParameters) {
    const NistProblem problem = GetParam().problem();
    ASSERT_EQ(problem.x.size(), problem.y.size());
    const auto& start = GetParam().start == 1 ? problem.start1 : problem.start2;
    kinetrace::analysis::PointSeries series;
    series.quantity = "y";
    series.unit = "";
    // The abscissa is passed as the time whatever it measures, because t is the name the formula
    // reads it by.
    series.timeSeconds = problem.x;
    // NAN marks a sigma as unknown, which leaves the fit unweighted; any real number here would
    // claim a known uncertainty for the point.
    for (const double y : problem.y)
        series.points.push_back(kinetrace::analysis::Measured{y, NAN});
    std::vector<kinetrace::analysis::FitStart> parameters;
    // The names have to match those in the formula text, which count from 1 while k counts from 0.
    // The length of the start vector decides how many parameters are fitted.
    for (std::size_t k = 0; k < start.size(); ++k)
        parameters.push_back({"b" + std::to_string(k + 1), start[k], "", ""});
    // Success is the failure here: if the fit begins to converge, the test asks for the case to be
    // scored instead of passing unnoticed. Only an AnalysisError saying that the points do not
    // determine the parameters is accepted.
    if (GetParam().refused) {
        try {
            kinetrace::analysis::fitFormula(series, problem.formula, parameters);
            ADD_FAILURE() << problem.name << " from start " << GetParam().start << " now converges: score it";
        } catch (const kinetrace::analysis::AnalysisError& e) {
            std::printf("%s as a formula from start %d refused: %s\n", problem.name.c_str(), GetParam().start,
                        e.what());
            EXPECT_NE(std::string(e.what()).find("do not determine"), std::string::npos) << e.what();
        }
        // Without this the refused problem would be fitted again below, and its error would escape
        // the test.
        return;
    }
    // An AnalysisError is not caught here, so a refusal in an ordinary case fails the test with
    // the error's message.
    const auto fit = kinetrace::analysis::fitFormula(series, problem.formula, parameters);

    std::string scores =
        problem.name + " as a formula from start " + std::to_string(GetParam().start) + ", LRE of b, sd:";
    double worst = 11;
    for (std::size_t k = 0; k < problem.certified.size(); ++k) {
        // Relies on the fit returning its parameters in the order they were given.
        const double lreValue = logRelativeError(fit.parameters[k].value, problem.certified[k]);
        char line[64];
        std::snprintf(line, sizeof line, " b%zu %.1f", k + 1, lreValue);
        scores += line;
        EXPECT_GE(lreValue, 6) << "b" << k + 1 << " = " << fit.parameters[k].value;
        worst = std::min(worst, lreValue);
        // The problems from MGH10 on carry no certified standard deviations; for them only the
        // values and the residual sum of squares are scored.
        if (!problem.certifiedSd.empty()) {
            const double lreSd = logRelativeError(fit.parameters[k].sigma, problem.certifiedSd[k]);
            // The buffer can be reused because its first text has already been appended to scores.
            std::snprintf(line, sizeof line, ", %.1f", lreSd);
            scores += line;
            EXPECT_GE(lreSd, 6) << "sd of b" << k + 1 << " = " << fit.parameters[k].sigma;
            worst = std::min(worst, lreSd);
        }
        scores += ";";
    }
    const double lreRss = logRelativeError(fit.chiSquared, problem.residualSumOfSquares);
    EXPECT_GE(lreRss, 6) << "residual sum of squares " << fit.chiSquared;
    std::printf("%s RSS %.1f; worst %.1f\n", scores.c_str(), lreRss, worst);
    RecordProperty("worst_lre", std::to_string(worst));
}

// No suffix for the derivative is needed, as problem and start already make each name unique, such
// as BoxBOD_Start1.
std::string formulaCaseName(const testing::TestParamInfo<FormulaCase>& info) {
    return info.param.problem().name + "_Start" + std::to_string(info.param.start);
}

// All nine problems from both starts, eighteen cases. The third value marks the one refusal,
// BoxBOD from start 1; the others leave it out and take the default of false.
INSTANTIATE_TEST_SUITE_P(Nist, NistFormula,
                         testing::Values(FormulaCase{misra1a, 1}, FormulaCase{misra1a, 2},
                                         FormulaCase{thurber, 1}, FormulaCase{thurber, 2},
                                         FormulaCase{mgh09, 1}, FormulaCase{mgh09, 2}, FormulaCase{mgh10, 1},
                                         FormulaCase{mgh10, 2}, FormulaCase{boxBod, 1, true},
                                         FormulaCase{boxBod, 2}, FormulaCase{rat42, 1}, FormulaCase{rat42, 2},
                                         FormulaCase{rat43, 1}, FormulaCase{rat43, 2},
                                         FormulaCase{eckerle4, 1}, FormulaCase{eckerle4, 2},
                                         FormulaCase{bennett5, 1}, FormulaCase{bennett5, 2}),
                         formulaCaseName);

} // namespace
