#pragma once

#include "analysis/Series.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinetrace::analysis {

// A number with a name that a formula may use in place of the number: g = 9.81.
struct NamedValue {
    std::string name;
    double value = 0;
};

// A name a formula can use and a column can take: a letter or '_' first, then letters, digits and
// '_' ("vx", "E_kin"), as the expression library reads names.
bool isFormulaName(std::string_view name);

// A formula of named values, such as 0.5*m*(vx^2+vy^2) + m*g*y, parsed once by muParser (the
// operators + - * / ^, parentheses, sin, cos, tan, asin, acos, atan, sinh, cosh, tanh, exp, ln, log10,
// log2, sqrt, abs, sign, rint, min, max, sum, avg, the constants _pi and _e) and then evaluated for
// any values of its names.
//
// A Formula may be copied (the copy parses the text again) and used from several threads at once.
class Formula {
  public:
    // Parses `text` over the names whose values every evaluation takes (`names`, in that order) and
    // the constants, fixed once. Throws AnalysisError with one line: for a text that does not parse,
    // saying why and where ("at character N", counted from 1); for a name that is none of `names`
    // and no constant, naming it and listing the names and constants there are; for a name given
    // twice among `names` and `constants`.
    Formula(const std::string& text, std::vector<std::string> names, std::vector<NamedValue> constants = {});
    Formula(const Formula& other);
    Formula& operator=(const Formula& other);
    Formula(Formula&&) noexcept;
    Formula& operator=(Formula&&) noexcept;
    ~Formula();

    const std::string& text() const;
    const std::vector<std::string>& names() const;
    const std::vector<NamedValue>& constants() const;
    // Whether the formula uses names()[k].
    bool uses(std::size_t k) const;

    // The formula at `values`, one for each of names() (unused ones are not read); none where the
    // result is not a finite number (a division by zero, the root of a negative number). Throws
    // AnalysisError when `values` does not have one value a name.
    std::optional<double> value(std::span<const double> values) const;

    // The value and its standard uncertainty at `values`, one for each of names(): none when a
    // value the formula uses is missing or the result is not finite. The uncertainty is propagated
    // numerically, the values taken as independent: sigma^2 = sum over the names used of
    // (df/dq sigma_q)^2, each derivative a central difference (f(q + h) - f(q - h)) / 2h with the
    // step h the value's own sigma (at least 1e-8 of its magnitude); a value with sigma 0 adds
    // nothing. sigma is NaN (unknown) where a used value's sigma is unknown or a step leaves the
    // formula's domain.
    std::optional<Measured> propagated(std::span<const std::optional<Measured>> values) const;

    // The parser and its values, known to Formula.cpp only.
    struct Parsed;

  private:
    std::unique_ptr<Parsed> parsed_;
};

// How propagated() takes the uncertainty, in words, for a table's or a report's method line.
std::string formulaUncertaintyMethod();

} // namespace kinetrace::analysis
