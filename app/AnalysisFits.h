#pragma once

// The fits the analysis window offers, in the order of its "Fit" choice after "none": the fits of
// one series, the projectile's of x and y together, then the formula fit.

#include "analysis/Fits.h"
#include "analysis/Projectile.h"

#include <iterator>
#include <utility>

inline constexpr kinetrace::analysis::FitModel kFits[] = {
    kinetrace::analysis::FitModel::Line,     kinetrace::analysis::FitModel::Parabola,
    kinetrace::analysis::FitModel::Sine,     kinetrace::analysis::FitModel::DampedSine,
    kinetrace::analysis::FitModel::Pendulum, kinetrace::analysis::FitModel::DampedPendulum};

// The projectile fits follow the one-series fits in the fit's choice.
inline constexpr std::pair<kinetrace::analysis::Drag, const char*> kProjectileFits[] = {
    {kinetrace::analysis::Drag::None, "projectile"},
    {kinetrace::analysis::Drag::Quadratic, "projectile, quadratic drag"},
    {kinetrace::analysis::Drag::Linear, "projectile, linear drag"}};

// The formula fit follows the projectile fits.
inline constexpr int kFormulaFit = 1 + int(std::size(kFits)) + int(std::size(kProjectileFits));
