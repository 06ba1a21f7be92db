/*
 * Takes first and second derivatives of a measured series by fitting a parabola around each frame.
 * velocity() and acceleration() differ just in the order they pass to derivative(), which
 * validates the input, asks neighbours() for the frames to fit and turns the fit into one weight
 * per point. The same weights give both the value and its uncertainty. Frames without enough
 * neighbours stay missing, so the output keeps the length and times of the input.
 */
#include "analysis/Kinematics.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace kinetrace::analysis {

namespace {

// Runs before any fitting because the later steps rely on it: equal counts let one index serve
// times and points, and strictly rising times keep the fit's time span above zero.
void check(const PointSeries& series, const DerivativeOptions& options) {
    const int w = options.smoothingWindowFrames;
    // The w < 5 test also refuses 3 and negative numbers; an even window would have no middle
    // frame.
    if (w != 0 && (w < 5 || w % 2 == 0))
        throw AnalysisError("a smoothing window is an odd number of frames, 5 or more (or 0 for none), not " +
                            std::to_string(w));
    if (series.timeSeconds.size() != series.points.size())
        throw AnalysisError("the series has " + std::to_string(series.timeSeconds.size()) + " times but " +
                            std::to_string(series.points.size()) + " points");
    for (std::size_t i = 0; i < series.timeSeconds.size(); ++i) {
        if (!std::isfinite(series.timeSeconds[i]))
            throw AnalysisError("frame " + std::to_string(i) + " has no time");
        // Equal times are refused as well as falling ones.
        if (i > 0 && !(series.timeSeconds[i] > series.timeSeconds[i - 1]))
            throw AnalysisError("the time does not rise from frame " + std::to_string(i - 1) + " to frame " +
                                std::to_string(i));
    }
}

// The frames whose points the parabola at frame i is fitted to; empty when frame i has none.
std::vector<std::size_t> neighbours(const PointSeries& series, std::size_t i, int window) {
    const auto& points = series.points;
    std::vector<std::size_t> used;
    if (!points[i])
        return used;
    std::size_t before = 0, after = 0;
    if (window == 0) {
        // Walks back over missing points. j stops just after the nearest present one, or at 0 when
        // there is none, which includes i = 0.
        std::size_t j = i;
        while (j > 0 && !points[j - 1])
            --j;
        if (j == 0)
            return {};
        std::size_t k = i + 1;
        while (k < points.size() && !points[k])
            ++k;
        if (k == points.size())
            return {};
        // With points at frames 0, 2, 3 and 5, frame 2 gives {0, 2, 3} and frame 3 gives {2, 3,
        // 5}. Gaps are crossed whatever their length.
        return {j - 1, i, k};
    }
    const std::size_t half = static_cast<std::size_t>(window / 2);
    // Tested before subtracting because the indices are unsigned. At the ends the window is cut
    // short, not shifted: with window 5, frame 1 uses frames 0 to 3.
    const std::size_t from = i >= half ? i - half : 0;
    const std::size_t to = std::min(points.size() - 1, i + half);
    for (std::size_t j = from; j <= to; ++j) {
        if (!points[j])
            continue;
        used.push_back(j);
        before += j < i;
        after += j > i;
    }
    // A point on each side plus frame i itself makes at least three distinct times, enough to fix
    // a parabola and to avoid extrapolating from one side.
    if (before == 0 || after == 0)
        return {};
    return used;
}

// `order` must be 1 or 2: it picks the names and the factor, and also serves as the row index of
// the coefficient in the fit.
DerivativeSeries derivative(const PointSeries& series, const DerivativeOptions& options, int order) {
    check(series, options);
    DerivativeSeries out;
    out.quantity = (order == 1 ? "v" : "a") + series.quantity;
    out.unit = series.unit + (order == 1 ? "/s" : "/s^2");
    out.timeSeconds = series.timeSeconds;
    // New entries start out empty, so skipping a frame below leaves it missing.
    out.points.resize(series.points.size());
    out.method = derivativeMethod(options);
    for (std::size_t i = 0; i < series.points.size(); ++i) {
        const auto used = neighbours(series, i, options.smoothingWindowFrames);
        if (used.empty())
            continue;
        // The parabola in u = (t - t_i) / span, so that the columns are of one size.
        const double ti = series.timeSeconds[i];
        // The largest distance in time from frame i, which puts u between -1 and 1. It is above
        // zero because neighbours() returned a frame other than i.
        double span = 0;
        for (const auto j : used)
            span = std::max(span, std::abs(series.timeSeconds[j] - ti));
        const auto m = static_cast<Eigen::Index>(used.size());
        Eigen::MatrixXd design(m, 3);
        for (Eigen::Index r = 0; r < m; ++r) {
            const double u = (series.timeSeconds[used[static_cast<std::size_t>(r)]] - ti) / span;
            design.row(r) << 1, u, u * u;
        }
        // Row `order` of the least-squares solution operator gives the weights of the points.
        const Eigen::MatrixXd solution = design.colPivHouseholderQr().solve(Eigen::MatrixXd::Identity(m, m));
        // Undoes the change to u. Values 0, 1, 4 at times 0, 0.1, 0.2 have span 0.1 and fit 1 + 2u
        // + u^2, so the velocity is 2 / 0.1 = 20 and the acceleration 2 * 1 / 0.01 = 200.
        const double factor = order == 1 ? 1 / span : 2 / (span * span);
        double value = 0, variance = 0;
        for (Eigen::Index r = 0; r < m; ++r) {
            const Measured& point = *series.points[used[static_cast<std::size_t>(r)]];
            const double w = solution(order, r) * factor;
            value += w * point.value;
            variance += w * w * point.sigma * point.sigma; // NaN if any sigma is unknown
        }
        // A scale error is common to all points and doesn't average out in the sum, so it is added
        // once, in proportion to the derivative.
        const double scalePart = value * series.scaleRelativeSigma;
        out.points[i] = Measured{value, std::sqrt(variance + scalePart * scalePart)};
    }
    return out;
}

} // namespace

std::string derivativeMethod(const DerivativeOptions& options) {
    if (options.smoothingWindowFrames == 0)
        return "central difference on the clip's time axis (the parabola through the point and the "
               "nearest present point on each side)";
    return "Savitzky-Golay over " + std::to_string(options.smoothingWindowFrames) +
           " frames on the clip's time axis (the least-squares parabola, equal weights, of the present "
           "points)";
}

DerivativeSeries velocity(const PointSeries& series, const DerivativeOptions& options) {
    return derivative(series, options, 1);
}

DerivativeSeries acceleration(const PointSeries& series, const DerivativeOptions& options) {
    return derivative(series, options, 2);
}

} // namespace kinetrace::analysis
