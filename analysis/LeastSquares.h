#pragma once

#include <Eigen/Dense>

#include <functional>
#include <vector>

namespace kinetrace::analysis {

// How the parameters' covariance is scaled by the fit's own scatter.
enum class CovarianceScaling {
    // (J^T W J)^-1: the points' sigmas are taken as they are.
    FromPointSigmas,
    // s^2 (J^T W J)^-1 with s^2 the reduced chi-squared: the scatter of the residuals decides. For
    // points of unknown sigma (unit weights) this is the only meaningful choice; it is what NIST's
    // certified standard deviations are.
    ByReducedChiSquared,
    // The larger of the two: scaled only when the residuals scatter more than the sigmas say (the
    // Particle Data Group's scale factor), so that error bars never shrink below the points' own.
    WhenReducedChiSquaredAboveOne,
};

// Where a model writes its gradient: a row of the Jacobian.
using GradientRow = Eigen::Ref<Eigen::RowVectorXd, 0, Eigen::InnerStride<>>;

// A model y = f(x; p) with p parameters. The gradient (df/dp_k at x) is optional; without it the
// Jacobian is taken by central differences (Eigen's NumericalDiff).
struct NonlinearModel {
    int parameterCount = 0;
    std::function<double(double x, const Eigen::VectorXd& p)> value;
    std::function<void(double x, const Eigen::VectorXd& p, GradientRow gradient)> gradient;
};

// Points to fit: x, y and y's standard uncertainty (empty: every point has weight 1).
struct FitData {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> sigma;
};

struct LeastSquaresResult {
    Eigen::VectorXd parameters;
    Eigen::VectorXd standardErrors; // the square roots of the covariance's diagonal
    Eigen::MatrixXd covariance;
    Eigen::VectorXd residuals; // y - f(x; p), unweighted, one per point
    double chiSquared = 0;     // sum of ((y - f) / sigma)^2; the residual sum of squares for unit weights
    int degreesOfFreedom = 0;  // points minus parameters
    double reducedChiSquared = 0;
    bool covarianceScaled = false; // whether the reduced chi-squared scaled the covariance
    int evaluations = 0;           // model evaluations of the Levenberg-Marquardt search (0 for linear)
};

// Weighted non-linear least squares: minimises sum ((y_i - f(x_i; p)) / sigma_i)^2 from `start`
// with Eigen's Levenberg-Marquardt (MINPACK's lmder), tolerances near the machine's precision. The
// covariance is (J^T W J)^-1 at the solution, from the QR decomposition of the weighted Jacobian,
// scaled as asked. Throws AnalysisError when there are no more points than parameters, when the
// search does not converge or the model gives no finite value, or when the parameters are not all
// determined by the points (a rank-deficient Jacobian).
LeastSquaresResult fitNonlinear(const NonlinearModel& model, const FitData& data,
                                const Eigen::VectorXd& start, CovarianceScaling scaling);

// Weighted linear least squares y = A p (row i of `design` holds the model's terms at point i),
// solved by the column-pivoting QR decomposition of the weighted design matrix; covariance and
// errors as for fitNonlinear.
LeastSquaresResult fitLinear(const Eigen::MatrixXd& design, const FitData& data, CovarianceScaling scaling);

} // namespace kinetrace::analysis
