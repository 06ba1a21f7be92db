#pragma once

#include "analysis/Formula.h"
#include "export/AngleSeries.h"
#include "export/ObjectSeries.h"

#include <string>
#include <vector>

namespace kinetrace {

// A column of the user's own: its name, a formula of the row's quantities and named constants, and
// the unit the user gives its values in (may be empty). E = 0.5*m*(vx^2+vy^2) + m*g*y in J.
struct FormulaColumn {
    std::string name;
    std::string formula;
    std::string unit;

    bool operator==(const FormulaColumn&) const = default;
};

// The quantities of a row a formula may use, in the order formulaColumns' formulas take them:
// t, x, y, vx, vy, ax, ay (in the table's units: s, m or px, m/s or px/s, ...), then m (kg) when
// the measurement has a mass, then theta, omega, alpha (rad, rad/s, rad/s^2) with an angle about a
// pivot.
std::vector<std::string> rowQuantities(bool withMass, bool withAngles);

// The columns' formulas parsed over `quantities` (rowQuantities) and the constants, in the
// columns' order. Throws analysis::AnalysisError with one line naming the column: a name that is
// not a plain name (a letter or _ first, then letters, digits, _), one that is a quantity or a
// constant, one given twice, a constant's name that is no plain name or a quantity's, or a formula
// that does not parse or uses an unknown name (Formula says which and where).
std::vector<analysis::Formula> formulaColumns(const std::vector<FormulaColumn>& columns,
                                              const std::vector<std::string>& quantities,
                                              const std::vector<analysis::NamedValue>& constants);

// The formula columns after the fields of exportObjects' lines (and withAngleColumns' when `angles`
// is not empty), on each of its lines (`text`, lines ending CR LF, fields separated by
// `separator`): for each column "NAME (UNIT)" and "u(NAME) (UNIT)" (without a unit: "NAME" and
// "u(NAME)"), its value and standard uncertainty on every row of the objects of `kinematics`
// (objectKinematics of the same objects), with 7 significant digits. A row where a quantity the
// formula uses is missing (no point, no derivative, no mass, no angle) or the formula has no
// finite value has both fields empty, and one whose uncertainty is unknown the second; the derived
// objects' lines have them all empty. `formulas` are formulaColumns' of `columns` over
// rowQuantities(any object has a mass, !angles.empty()).
// One column's values on each row of one object (`object`, an entry of objectKinematics, with its
// angles or none), as withFormulaColumns writes them: over the rows' times, the column's name its
// quantity and its unit the unit; a row without a value has none.
analysis::PointSeries formulaSeries(const FormulaColumn& column, const analysis::Formula& formula,
                                    const ObjectKinematics& object, const ObjectAngles* angles);

std::string withFormulaColumns(const std::string& text, const std::vector<FormulaColumn>& columns,
                               const std::vector<analysis::Formula>& formulas,
                               const std::vector<ObjectKinematics>& kinematics,
                               const std::vector<ObjectAngles>& angles, char separator);

} // namespace kinetrace
