/*
 * Turns a formula's text into a muParser parser bound to a block of doubles, then evaluates it by
 * writing new numbers into that block. parse() does the work that can fail on the text: it checks
 * the names, binds them, finds which ones the text uses and runs a first evaluation. value() and
 * propagated() then share one parser and one block, so each holds the mutex from its first write
 * to its last evaluation. propagated() gets the uncertainty by moving one used value at a time and
 * evaluating again.
 */
#include "analysis/Formula.h"

#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <regex>

namespace kinetrace::analysis {

// The parser holds raw pointers into `values`, so the vector must not be resized after parse()
// binds it, and a Parsed can't be duplicated member by member.
struct Formula::Parsed {
    std::string text;
    std::vector<std::string> names;
    std::vector<NamedValue> constants;
    // Runs parallel to `names`: used[k] belongs to names[k].
    std::vector<bool> used;
    // The parser reads each name's value from its place in `values`; one evaluation at a time.
    mutable std::vector<double> values;
    // Mutable because evaluating writes to the values and may change the parser's inner state,
    // while Formula's evaluating methods are const.
    mutable mu::Parser parser;
    mutable std::mutex evaluating;

    // The formula at `values` (already in place); NaN where it has no finite value.
    double evaluate() const {
        // Takes no lock itself, so value() and propagated() hold `evaluating` before they call it.
        // Infinity, NaN and a muParser error come out alike as NaN, which leaves callers one case
        // to test.
        try {
            const double v = parser.Eval();
            return std::isfinite(v) ? v : NAN;
        } catch (const mu::Parser::exception_type&) {
            return NAN;
        }
    }
};

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// muParser's reason without its own "at position N" (0-based), which the caller says its way.
std::string reasonOf(const mu::Parser::exception_type& e) {
    // Turns 'Unexpected token ")" found at position 5.' into 'unexpected token ")"', ready to
    // stand in the middle of the caller's sentence.
    static const std::regex position(R"(\s*(found )?at position -?\d+\.?)");
    std::string reason = std::regex_replace(e.GetMsg(), position, "");
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

// Builds the state behind a Formula, or throws AnalysisError and leaves nothing behind.
// Constructors and copy assignment both come through here.
std::unique_ptr<Formula::Parsed> parse(const std::string& text, std::vector<std::string> names,
                                       std::vector<NamedValue> constants) {
    auto parsed = std::make_unique<Formula::Parsed>();
    parsed->text = text;
    parsed->names = std::move(names);
    parsed->constants = std::move(constants);
    // Sized before DefineVar takes the addresses of its elements below; growing it later would
    // leave the parser with dangling pointers.
    parsed->values.assign(parsed->names.size(), 0);
    parsed->used.assign(parsed->names.size(), false);
    // Quantities and constants share one namespace in the parser, so they are checked as one list:
    // a quantity g and a constant g count as the same name given twice.
    std::vector<std::string> all = parsed->names;
    for (const NamedValue& c : parsed->constants)
        all.push_back(c.name);
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (!isFormulaName(all[k]))
            throw AnalysisError("'" + all[k] +
                                "' cannot be a name in a formula: letters, digits and _, "
                                "not a digit first");
        // Searches the names before k, so the second occurrence is the one that throws.
        if (std::find(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all[k]) !=
            all.begin() + static_cast<std::ptrdiff_t>(k))
            throw AnalysisError("the name '" + all[k] + "' is given twice");
    }
    mu::Parser& parser = parsed->parser;
    try {
        for (std::size_t k = 0; k < parsed->names.size(); ++k)
            parser.DefineVar(parsed->names[k], &parsed->values[k]);
        for (const NamedValue& c : parsed->constants)
            parser.DefineConst(c.name, c.value);
        parser.SetExpr(text);
        // Every name the text uses, known or not: an unknown one is named before a parse fails on it.
        const mu::varmap_type used = parser.GetUsedVar();
        // Constants don't appear here, as muParser reports variables alone. A name not found among
        // `names` is therefore unknown.
        for (const auto& [name, place] : used) {
            const auto known = std::find(parsed->names.begin(), parsed->names.end(), name);
            if (known == parsed->names.end()) {
                std::string constantNames;
                for (const NamedValue& c : parsed->constants)
                    constantNames += (constantNames.empty() ? "" : ", ") + c.name;
                throw AnalysisError(
                    "the formula '" + text + "' uses '" + name + "', which is unknown: it may use " +
                    (parsed->names.empty() ? std::string("no quantity") : listed(parsed->names)) +
                    (constantNames.empty() ? "" : " and the constants " + constantNames));
            }
            parsed->used[static_cast<std::size_t>(known - parsed->names.begin())] = true;
        }
        // The result is dropped: the values are all still 0, and a formula such as 1/x need not be
        // finite there.
        parser.Eval(); // the first evaluation finishes the parse
    } catch (const mu::Parser::exception_type& e) {
        // Blank text also ends up here as a parser error, and gets its own message instead of a
        // position.
        if (text.find_first_not_of(" \t") == std::string::npos)
            throw AnalysisError("the formula is empty");
        // The parser's position may lie outside the text, hence the clamp. For a text of 4
        // characters, position 2 reads "at character 3" and position 4 or more reads "at its end".
        const int at = std::clamp(e.GetPos(), 0, static_cast<int>(text.size()));
        throw AnalysisError("the formula '" + text + "' does not parse: " + reasonOf(e) +
                            (at >= static_cast<int>(text.size())
                                 ? std::string(" at its end")
                                 : " at character " + std::to_string(at + 1)));
    }
    return parsed;
}

} // namespace

// The casts to unsigned char matter: the character functions are undefined for a negative char,
// such as a byte of UTF-8 text. "_2" passes, "2x" and "" do not.
bool isFormulaName(std::string_view name) {
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

Formula::Formula(const std::string& text, std::vector<std::string> names, std::vector<NamedValue> constants)
    : parsed_(parse(text, std::move(names), std::move(constants))) {}

// Parses again so that the new parser points at its own values and has its own mutex; copies can
// then be evaluated at the same time without waiting for each other.
Formula::Formula(const Formula& other) : parsed_(parse(other.text(), other.names(), other.constants())) {}

// The new state is complete before it replaces the old one, so a throw from parse() leaves this
// formula as it was.
Formula& Formula::operator=(const Formula& other) {
    if (this != &other)
        parsed_ = parse(other.text(), other.names(), other.constants());
    return *this;
}

// Moving hands over the pointer while the Parsed stays where it is in memory, so the parser's
// addresses remain valid. These members are defined here because unique_ptr needs the complete
// Parsed to delete it.
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;
Formula::~Formula() = default;

const std::string& Formula::text() const {
    return parsed_->text;
}
const std::vector<std::string>& Formula::names() const {
    return parsed_->names;
}
const std::vector<NamedValue>& Formula::constants() const {
    return parsed_->constants;
}
// An index past the last name gives false, not an error.
bool Formula::uses(std::size_t k) const {
    return k < parsed_->used.size() && parsed_->used[k];
}

std::optional<double> Formula::value(std::span<const double> values) const {
    // Must come before the copy below, which would write past the end of the parser's values if
    // given too many.
    if (values.size() != parsed_->names.size())
        throw AnalysisError("the formula '" + parsed_->text + "' takes " +
                            std::to_string(parsed_->names.size()) + " values, not " +
                            std::to_string(values.size()));
    // Covers the copy and the evaluation together; otherwise another thread could replace the
    // values between the two.
    const std::lock_guard lock(parsed_->evaluating);
    std::copy(values.begin(), values.end(), parsed_->values.begin());
    const double v = parsed_->evaluate();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::optional<Measured> Formula::propagated(std::span<const std::optional<Measured>> values) const {
    const Parsed& p = *parsed_;
    if (values.size() != p.names.size())
        throw AnalysisError("the formula '" + p.text + "' takes " + std::to_string(p.names.size()) +
                            " values, not " + std::to_string(values.size()));
    // A missing value matters only if the formula reads it: for "2*x" over x and y, a missing y
    // still gives a result.
    for (std::size_t k = 0; k < values.size(); ++k)
        if (p.used[k] && !values[k])
            return std::nullopt;
    const std::lock_guard lock(p.evaluating);
    // Missing values left here belong to unused names, so the 0 can't affect the result.
    for (std::size_t k = 0; k < values.size(); ++k)
        p.values[k] = values[k] ? values[k]->value : 0;
    const double centre = p.evaluate();
    if (!std::isfinite(centre))
        return std::nullopt;
    double variance = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!p.used[k])
            continue;
        const double q = values[k]->value, sigma = values[k]->sigma;
        // One unknown sigma makes the whole uncertainty unknown, so the loop stops. The centre
        // value is still returned, with a NaN sigma.
        if (!std::isfinite(sigma) || sigma < 0) {
            variance = NAN;
            break;
        }
        // Without this, q = 0 with sigma 0 would give h = 0 and a derivative of 0/0.
        if (sigma == 0)
            continue;
        // The floor keeps q + h distinct from q when sigma is tiny: q = 1000 with sigma 1e-9 steps
        // by 1e-5. The slope is still multiplied by the real sigma below.
        const double h = std::max(sigma, 1e-8 * std::abs(q));
        p.values[k] = q + h;
        const double above = p.evaluate();
        p.values[k] = q - h;
        const double below = p.evaluate();
        // Put back so that the next name's derivative is taken around the centre too.
        p.values[k] = q;
        // For q^2 at q = 3 with sigma 0.1: (9.61 - 8.41) / 0.2 * 0.1 = 0.6, which adds 0.36 to the
        // variance.
        const double part = (above - below) / (2 * h) * sigma;
        variance += part * part; // NaN when a step left the domain
    }
    return Measured{centre, std::sqrt(variance)};
}

std::string formulaUncertaintyMethod() {
    return "the formula's uncertainty propagated from each quantity's own (taken as independent): "
           "sqrt(sum (df/dq u(q))^2), each df/dq a central difference over +- u(q)";
}

} // namespace kinetrace::analysis
