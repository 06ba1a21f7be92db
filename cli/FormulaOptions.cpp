// --column and --constant: the user's formula columns and their named constants.

#include "cli/OptionParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "analysis/Fits.h"
#include "cli/LensCalibration.h"
#include "cli/ProjectSettings.h"
#include "measure/IntText.h"
#include "measure/RecordedRate.h"

#include <CLI/CLI.hpp>

namespace kinetrace {

namespace fs = std::filesystem;
using namespace options;

namespace options {

// --column and --constant, each formula parsed over the quantities the csv's rows have; without
// them, a project's own formula columns in a csv.
void formulaColumnOptions(const TypedArguments& typed, TrackOptions& options,
                          const ProjectSettings* project) {
    // Names where the columns came from in the messages below. The catch block compares it with
    // the same literal, so the two texts must change together.
    std::string source = "--column: ";
    if (typed.columns.empty()) {
        if (!typed.constants.empty())
            throw UsageError("--constant goes with --column");
        // A project's columns are passed over silently for other formats, while a typed --column
        // is refused there.
        if (!project || project->columns.empty() || options.format != TrackOptions::Format::csv)
            return;
        // Columns and constants come from the project as a pair. Once a --column is typed neither
        // is read from it, so typed formulas see typed constants only.
        options.columns = project->columns;
        options.constants = project->constants;
        source = "--project: ";
    } else {
        if (options.format != TrackOptions::Format::csv)
            throw UsageError("--column goes with --format csv");
        for (const std::string& text : typed.constants)
            options.constants.push_back(parseConstantText(text));
        for (const std::string& text : typed.columns)
            options.columns.push_back(parseColumnText(text));
    }
    // One object with a mass is enough to offer m to the formulas. This reads options.measured,
    // and the call below reads options.pivot, so both must be filled before this runs.
    const bool withMass = std::any_of(options.measured.begin(), options.measured.end(),
                                      [](const MeasuredObject& m) { return m.mass.has_value(); });
    try {
        options.formulas = formulaColumns(options.columns, rowQuantities(withMass, options.pivot.has_value()),
                                          options.constants);
    } catch (const analysis::AnalysisError& e) {
        const std::string what = e.what();
        // An error that opens with "the constant" is put down to --constant, but only for typed
        // columns; a project's errors keep their own prefix.
        std::string message =
            (source == "--column: " && what.rfind("the constant", 0) == 0 ? "--constant: " : source) + what;
        if (!withMass && message.find("uses 'm'") != std::string::npos)
            message += " (m comes with --mass)";
        if (!options.pivot && (message.find("uses 'theta'") != std::string::npos ||
                               message.find("uses 'omega'") != std::string::npos ||
                               message.find("uses 'alpha'") != std::string::npos))
            message += " (the angles come with --angle-about)";
        throw UsageError(message);
    }
}

} // namespace options

// "E=m*g*y:J" gives the name E, the formula m*g*y and the unit J.
FormulaColumn parseColumnText(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--column needs NAME=FORMULA[:UNIT], such as E=0.5*m*(vx^2+vy^2)+m*g*y:J, not '" +
                         text + "'");
    FormulaColumn column{text.substr(0, equals), text.substr(equals + 1), ""};
    // The last colon starts the unit, and without one the unit stays empty.
    const std::size_t colon = column.formula.rfind(':');
    if (colon != std::string::npos) {
        column.unit = column.formula.substr(colon + 1);
        column.formula.erase(colon);
    }
    // Tested after the unit is cut off, so that "E=:J" is refused as well as "E=".
    if (column.formula.find_first_not_of(' ') == std::string::npos)
        throw UsageError("--column " + text + ": the column '" + column.name + "' has no formula");
    return column;
}

analysis::NamedValue parseConstantText(const std::string& text) {
    // The first '=' ends the name, which must not be empty: "g=9.81" gives g and 9.81.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--constant needs NAME=VALUE, such as g=9.81, not '" + text + "'");
    const std::string name = text.substr(0, equals);
    return {name, decimalIn("--constant " + name, text.substr(equals + 1), "a number")};
}

} // namespace kinetrace
