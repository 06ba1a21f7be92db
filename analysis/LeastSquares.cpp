/*
 * Fits models to points by weighted least squares, linear ones in one QR solve and non-linear ones
 * by an iterative search. Both routes check the sizes first, turn sigmas into weights, find the
 * parameters and residuals, and hand a weighted Jacobian to finish(), which derives chi-squared,
 * covariance and standard errors. For a linear model that Jacobian is the weighted design matrix
 * itself. Input that can't be fitted, or a search that fails, ends in an AnalysisError instead of
 * a partial result.
 */
#include "analysis/LeastSquares.h"

#include "analysis/Series.h"

#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <string>

namespace kinetrace::analysis {

namespace {

// The weights are 1/sigma, not 1/sigma^2, because they multiply residuals and Jacobian rows before
// these are squared: sigma 0.5 gives weight 2 and counts four times in the sum of squares.
Eigen::VectorXd weightsOf(const FitData& data) {
    const auto m = static_cast<Eigen::Index>(data.y.size());
    Eigen::VectorXd w = Eigen::VectorXd::Ones(m);
    if (data.sigma.empty())
        return w;
    if (data.sigma.size() != data.y.size())
        throw AnalysisError("every point needs a sigma, or none does");
    for (Eigen::Index i = 0; i < m; ++i) {
        const double s = data.sigma[static_cast<std::size_t>(i)];
        // Written as !(s > 0) so that NaN is refused along with zero and negatives. An infinite
        // sigma would give weight 0 and drop the point while it still counted in the degrees of
        // freedom.
        if (!(s > 0) || !std::isfinite(s))
            throw AnalysisError("a point's sigma must be a positive number, point " + std::to_string(i) +
                                " has " + std::to_string(s));
        w[i] = 1 / s;
    }
    return w;
}

void checkSizes(const FitData& data, int parameterCount) {
    if (data.x.size() != data.y.size())
        throw AnalysisError("x and y differ in length");
    // Equality is refused too, so finish() has at least one degree of freedom to divide by: 3
    // parameters need 4 points or more.
    if (static_cast<int>(data.y.size()) <= parameterCount)
        throw AnalysisError("a fit of " + std::to_string(parameterCount) + " parameters needs more than " +
                            std::to_string(parameterCount) + " points, it has " +
                            std::to_string(data.y.size()));
}

// The covariance (J^T J)^-1 of the weighted Jacobian J from its QR decomposition J P = Q R:
// P R^-1 R^-T P^T, without forming J^T J (whose condition number is that of J squared).
Eigen::MatrixXd inverseNormalMatrix(const Eigen::MatrixXd& weightedJacobian) {
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(weightedJacobian);
    const auto p = weightedJacobian.cols();
    // Must come before the triangular solve, which would divide by a zero or negligible diagonal
    // element of R if some columns depended on others.
    if (qr.rank() < p)
        throw AnalysisError("the points do not determine all " + std::to_string(p) +
                            " parameters (are all their times the same?)");
    // matrixQR() packs R together with the Householder vectors below its diagonal; the triangular
    // view keeps R alone.
    const Eigen::MatrixXd r = qr.matrixQR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
    const Eigen::MatrixXd rInverse = r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(p, p));
    const Eigen::MatrixXd permuted = rInverse * rInverse.transpose();
    // Pivoting reordered the columns, so rows and columns are put back here to match the caller's
    // parameter order.
    return qr.colsPermutation() * permuted * qr.colsPermutation().transpose();
}

// Expects result.residuals to be set already, unweighted, and the Jacobian to be weighted already.
// `weights` is applied here to the residuals alone.
void finish(LeastSquaresResult& result, const Eigen::MatrixXd& weightedJacobian,
            const Eigen::VectorXd& weights, CovarianceScaling scaling) {
    const auto m = weightedJacobian.rows();
    const auto p = weightedJacobian.cols();
    result.chiSquared = result.residuals.cwiseProduct(weights).squaredNorm();
    result.degreesOfFreedom = static_cast<int>(m - p);
    result.reducedChiSquared = result.chiSquared / result.degreesOfFreedom;
    result.covariance = inverseNormalMatrix(weightedJacobian);
    // With chi-squared 12 and 6 degrees of freedom the reduced value is 2, and either scaling
    // choice doubles the covariance. With chi-squared 3 it is 0.5: ByReducedChiSquared halves the
    // covariance, the conditional choice leaves it alone.
    result.covarianceScaled =
        scaling == CovarianceScaling::ByReducedChiSquared ||
        (scaling == CovarianceScaling::WhenReducedChiSquaredAboveOne && result.reducedChiSquared > 1);
    if (result.covarianceScaled)
        result.covariance *= result.reducedChiSquared;
    // Taken after the scaling, so the errors grow by the square root of the factor: about 1.41 for
    // a factor of 2.
    result.standardErrors = result.covariance.diagonal().cwiseSqrt();
}

// The weighted residuals (f(x_i; p) - y_i) / sigma_i and their Jacobian, as Eigen's
// Levenberg-Marquardt and NumericalDiff want them.
struct WeightedResiduals {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    // Part of the interface that NumericalDiff reads at compile time; Dynamic means the sizes come
    // from inputs() and values().
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    // Both pointers are borrowed, so the model and the data must outlive the functor.
    // fitNonlinear() keeps it within its own call.
    const NonlinearModel* model = nullptr;
    const FitData* data = nullptr;
    Eigen::VectorXd weights;

    int inputs() const { return model->parameterCount; }
    int values() const { return static_cast<int>(data->y.size()); }

    // Writes by index and doesn't resize, so `residuals` must already have values() elements.
    int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& residuals) const {
        for (int i = 0; i < values(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            residuals[i] = (model->value(data->x[k], p) - data->y[k]) * weights[i];
            if (!std::isfinite(residuals[i]))
                return -1; // stops the search: the model has no value here
        }
        return 0;
    }

    // Used when the model brings its own gradient. NumericalDiff derives from this struct and
    // hides it with its central-difference df(). The gradient writes straight into the matrix row,
    // which then gets the same weight as its residual.
    int df(const Eigen::VectorXd& p, Eigen::MatrixXd& jacobian) const {
        for (int i = 0; i < values(); ++i) {
            model->gradient(data->x[static_cast<std::size_t>(i)], p, jacobian.row(i));
            jacobian.row(i) *= weights[i];
        }
        return 0;
    }
};

// Functor is either WeightedResiduals or NumericalDiff around it; both offer the same call
// operator, df() and `weights`. It is taken by value because the search object keeps a reference
// to it.
template <typename Functor>
LeastSquaresResult minimise(Functor functor, const NonlinearModel& model, const FitData& data,
                            const Eigen::VectorXd& start, CovarianceScaling scaling) {
    Eigen::LevenbergMarquardt<Functor> lm(functor);
    // Tight tolerances: the search goes on until a step changes the parameters or the sum of
    // squares by no more than a few units in the last place (MINPACK's defaults, about 1.5e-8,
    // stop MGH09 from NIST's first start at five correct digits).
    lm.parameters.ftol = 1e-15;
    lm.parameters.xtol = 1e-15;
    // Turns off stopping on a small gradient unless the gradient is exactly zero.
    lm.parameters.gtol = 0;
    // An evaluation is one pass over all points, and those made for numerical derivatives count
    // too. A model with 3 parameters may take 16000.
    lm.parameters.maxfev = 4000 * (model.parameterCount + 1);
    Eigen::VectorXd p = start;
    const auto status = lm.minimize(p);
    using namespace Eigen::LevenbergMarquardtSpace;
    // The status that follows from the -1 returned by the call operator. A single trial step into
    // such a region ends the fit.
    if (status == UserAsked)
        throw AnalysisError("the fit reached parameters where the model has no finite value");
    if (status == TooManyFunctionEvaluation)
        throw AnalysisError("the fit did not converge within " + std::to_string(lm.parameters.maxfev) +
                            " evaluations");
    // The remaining statuses count as a finished search, including those that say the tolerances
    // are too small for further progress.
    if (status == ImproperInputParameters || status == NotStarted || status == Running)
        throw AnalysisError("the fit could not start");
    if (!p.allFinite())
        throw AnalysisError("the fit did not converge");

    LeastSquaresResult result;
    result.parameters = p;
    result.evaluations = static_cast<int>(lm.nfev);
    const auto m = static_cast<Eigen::Index>(data.y.size());
    Eigen::VectorXd weighted(m);
    // Evaluated again at the final parameters, so that residuals and Jacobian belong to the same
    // point whatever the search tried last.
    functor(p, weighted);
    // Undoes weight and sign to get y - f. For y = 5, f = 4.4 and sigma 0.2 the weighted residual
    // is -3, and 3 / 5 gives back 0.6.
    result.residuals = -weighted.cwiseQuotient(functor.weights);
    Eigen::MatrixXd jacobian(m, model.parameterCount);
    functor.df(p, jacobian);
    finish(result, jacobian, functor.weights, scaling);
    return result;
}

} // namespace

LeastSquaresResult fitNonlinear(const NonlinearModel& model, const FitData& data,
                                const Eigen::VectorXd& start, CovarianceScaling scaling) {
    // An empty `value` function would throw when called, and a start vector of the wrong length
    // would not fit the Jacobian's columns.
    if (!model.value || model.parameterCount <= 0 || start.size() != model.parameterCount)
        throw AnalysisError("the model and its start values do not match");
    checkSizes(data, model.parameterCount);
    WeightedResiduals functor;
    functor.model = &model;
    functor.data = &data;
    functor.weights = weightsOf(data);
    // The gradient is optional, and its absence selects the numerical Jacobian. The choice is made
    // at compile time in minimise(), hence the two calls.
    if (model.gradient)
        return minimise(functor, model, data, start, scaling);
    return minimise(Eigen::NumericalDiff<WeightedResiduals, Eigen::Central>(functor), model, data, start,
                    scaling);
}

// data.x serves just for the length check here; the model's dependence on x is already in
// `design`.
LeastSquaresResult fitLinear(const Eigen::MatrixXd& design, const FitData& data, CovarianceScaling scaling) {
    const auto p = static_cast<int>(design.cols());
    checkSizes(data, p);
    // Must precede the Map below, which reads design.rows() numbers from y.
    if (design.rows() != static_cast<Eigen::Index>(data.y.size()))
        throw AnalysisError("the design matrix needs one row per point");
    const Eigen::VectorXd weights = weightsOf(data);
    const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(data.y.data(), design.rows());
    const Eigen::MatrixXd weightedDesign = weights.asDiagonal() * design;
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(weightedDesign);
    // Checked before solving, since a rank-deficient system would still return parameters, one
    // choice among many that fit equally well.
    if (qr.rank() < p)
        throw AnalysisError("the points do not determine all " + std::to_string(p) +
                            " parameters (are all their times the same?)");
    LeastSquaresResult result;
    // Both sides carry the weights, so this minimises the sum of ((y - A p) / sigma)^2. The
    // residuals below use the unweighted design, as finish() expects.
    result.parameters = qr.solve(weights.cwiseProduct(y));
    result.residuals = y - design * result.parameters;
    finish(result, weightedDesign, weights, scaling);
    return result;
}

} // namespace kinetrace::analysis
