/*
 * Evaluates the user's own formulas on the rows of the objects' table and appends the results as
 * text columns. rowQuantities lists what a formula may use, formulaColumns checks the names and
 * parses the formulas over that list, and formulaSeries computes one column for one object.
 * withFormulaColumns runs formulaSeries for every object and column and then turns the columns
 * into rows of fields. Quantities are matched by name, so the names in rowQuantities must agree
 * with the keys in formulaSeries.
 */
#include "export/FormulaColumns.h"

#include "export/TableExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kinetrace {

namespace {

// Seven significant digits, so 0.0123456789 becomes "0.01234568". NaN and infinity become an empty
// field, which is how an unknown uncertainty ends up blank in the table.
std::string significant(double value) {
    if (!std::isfinite(value))
        return {};
    char text[40];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// An index past the end counts as a missing point, so a series shorter than the table (or empty)
// needs no check by the caller.
std::optional<analysis::Measured> at(const std::vector<std::optional<analysis::Measured>>& points,
                                     std::size_t i) {
    return i < points.size() ? points[i] : std::nullopt;
}

} // namespace

// A name left out here is unknown to the parser, and formulaColumns then accepts it for a
// constant: without a mass, the user may define a constant "m".
std::vector<std::string> rowQuantities(bool withMass, bool withAngles) {
    std::vector<std::string> names = {"t", "x", "y", "vx", "vy", "ax", "ay"};
    if (withMass)
        names.push_back("m");
    if (withAngles)
        names.insert(names.end(), {"theta", "omega", "alpha"});
    return names;
}

// The constants are checked before the columns, and the first problem found is thrown. Formulas
// are parsed over quantities and constants alone, so one column cannot refer to another.
std::vector<analysis::Formula> formulaColumns(const std::vector<FormulaColumn>& columns,
                                              const std::vector<std::string>& quantities,
                                              const std::vector<analysis::NamedValue>& constants) {
    const auto isQuantity = [&](const std::string& name) {
        return std::find(quantities.begin(), quantities.end(), name) != quantities.end();
    };
    for (std::size_t k = 0; k < constants.size(); ++k) {
        const std::string& name = constants[k].name;
        if (!analysis::isFormulaName(name))
            throw analysis::AnalysisError(
                "the constant '" + name +
                "' needs a plain name: a letter or _ first, then letters, digits or _");
        if (isQuantity(name))
            throw analysis::AnalysisError("the constant '" + name +
                                          "' has the name of a quantity of the row");
        // Comparing with the earlier entries is enough to find each pair once.
        for (std::size_t j = 0; j < k; ++j)
            if (constants[j].name == name)
                throw analysis::AnalysisError("the constant '" + name + "' is given twice");
        if (!std::isfinite(constants[k].value))
            throw analysis::AnalysisError("the constant '" + name + "' is not a finite number");
    }
    std::vector<analysis::Formula> formulas;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::string& name = columns[k].name;
        const std::string column = "the column '" + name + "'";
        if (!analysis::isFormulaName(name))
            throw analysis::AnalysisError(
                column + " needs a plain name: a letter or _ first, then letters, digits or _");
        if (isQuantity(name))
            throw analysis::AnalysisError(column +
                                          " has the name of a quantity of the row: call it otherwise");
        if (std::any_of(constants.begin(), constants.end(),
                        [&](const analysis::NamedValue& c) { return c.name == name; }))
            throw analysis::AnalysisError(column + " has the name of a constant: call it otherwise");
        for (std::size_t j = 0; j < k; ++j)
            if (columns[j].name == name)
                throw analysis::AnalysisError(column + " is given twice");
        // The parser does not know which column it is working on, so its message is passed on with
        // the column's name in front.
        try {
            formulas.emplace_back(columns[k].formula, quantities, constants);
        } catch (const analysis::AnalysisError& e) {
            throw analysis::AnalysisError(column + ": " + e.what());
        }
    }
    return formulas;
}

// Builds the row's quantities by name, picks those the formula asks for in its own order, and lets
// the formula propagate their uncertainties. A null `angle` leaves theta, omega and alpha missing
// on every row.
analysis::PointSeries formulaSeries(const FormulaColumn& column, const analysis::Formula& formula,
                                    const ObjectKinematics& object, const ObjectAngles* angle) {
    const TableKinematics& table = object.kinematics;
    // The conditional yields a temporary optional, whose life this reference extends to the end of
    // the function.
    const auto& mass = object.object ? object.object->mass : std::nullopt;
    analysis::PointSeries series;
    series.quantity = column.name;
    series.unit = column.unit;
    series.timeSeconds = table.points.x.timeSeconds;
    series.points.resize(series.timeSeconds.size());
    for (std::size_t i = 0; i < series.timeSeconds.size(); ++i) {
        // Time enters with uncertainty 0, that is, as exact; the mass is the same on each row.
        const std::vector<std::pair<std::string, std::optional<analysis::Measured>>> quantities = {
            {"t", analysis::Measured{series.timeSeconds[i], 0}},
            {"x", at(table.points.x.points, i)},
            {"y", at(table.points.y.points, i)},
            {"vx", at(table.vx.points, i)},
            {"vy", at(table.vy.points, i)},
            {"ax", at(table.ax.points, i)},
            {"ay", at(table.ay.points, i)},
            {"m", mass ? std::optional(analysis::Measured{mass->kilograms(), mass->sigmaKilograms()})
                       : std::nullopt},
            {"theta", angle ? at(angle->theta.points, i) : std::nullopt},
            {"omega", angle ? at(angle->omega.points, i) : std::nullopt},
            {"alpha", angle ? at(angle->alpha.points, i) : std::nullopt}};
        std::vector<std::optional<analysis::Measured>> values;
        for (const std::string& name : formula.names()) {
            const auto found = std::find_if(quantities.begin(), quantities.end(),
                                            [&](const auto& q) { return q.first == name; });
            // The values must stand in the order of formula.names(). A name without an entry still
            // takes its place as a missing value, so the later ones do not move up.
            values.push_back(found == quantities.end() ? std::nullopt : found->second);
        }
        series.points[i] = formula.propagated(values);
    }
    return series;
}

// Computes whole columns per object first and then reads them across, row by row, because the text
// is extended line by line.
std::string withFormulaColumns(const std::string& text, const std::vector<FormulaColumn>& columns,
                               const std::vector<analysis::Formula>& formulas,
                               const std::vector<ObjectKinematics>& kinematics,
                               const std::vector<ObjectAngles>& angles, char separator) {
    // The loop below indexes both vectors with the same c, so their sizes must agree.
    if (formulas.size() != columns.size())
        throw analysis::AnalysisError("every formula column needs its parsed formula");
    std::vector<std::string> header;
    for (const FormulaColumn& column : columns) {
        const std::string unit = column.unit.empty() ? "" : " (" + column.unit + ")";
        header.push_back(column.name + unit);
        header.push_back("u(" + column.name + ")" + unit);
    }
    // The rows of the objects in exportObjects' order: each object's rows one after the other.
    std::vector<std::vector<std::string>> rows;
    for (std::size_t k = 0; k < kinematics.size(); ++k) {
        // `angles` may be empty when the user asked for no angle; the object then has none.
        const ObjectAngles* angle = k < angles.size() ? &angles[k] : nullptr;
        std::vector<analysis::PointSeries> values;
        for (std::size_t c = 0; c < columns.size(); ++c)
            values.push_back(formulaSeries(columns[c], formulas[c], kinematics[k], angle));
        // One entry per table row, including rows without a point, so that the fields stay on the
        // line of their own row.
        for (std::size_t i = 0; i < kinematics[k].kinematics.points.x.points.size(); ++i) {
            std::vector<std::string> fields;
            for (const analysis::PointSeries& column : values) {
                const auto& result = at(column.points, i);
                fields.push_back(result ? significant(result->value) : std::string());
                fields.push_back(result ? significant(result->sigma) : std::string());
            }
            rows.push_back(std::move(fields));
        }
    }
    return withFieldsAppended(text, header, rows, separator);
}

} // namespace kinetrace
