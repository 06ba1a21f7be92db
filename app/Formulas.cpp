// "Data" > "Columns...": columns of the user's own, each a formula of the row's quantities and named
// constants with a unit (export/FormulaColumns), after the table's own in "Export..." and "Copy" and
// among the analysis window's plots.
//
// "Data" > "Model...": a motion of the user's, x(t) and y(t) of one object, drawn over the picture
// as a path with a ring where the model has the object at the frame shown, like a fitted one.

#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "app/dialogs/ColumnsDialog.h"
#include "app/dialogs/ModelDialog.h"

#include <algorithm>

// Takes what the column and model dialogs return, checks it by parsing, and only then stores it in
// the form. Each Click method opens its dialog with the stored settings, and the matching Accept
// method gets the answer through the signal connected here. The model's setting is kept beside its
// parsed formulas, which also depend on FormulaConstants, so new constants mean parsing the model
// again. After either change refreshUserModel rebuilds the pixel path and the function of time,
// and showOverlay follows it.
void TForm1::createFormulaDialogs() {
    ColumnsDialog1 = new ColumnsDialog(this);
    connect(ColumnsDialog1, &ColumnsDialog::columnsChosen, this,
            [this](const std::vector<kinetrace::FormulaColumn>& columns,
                   const std::vector<kinetrace::analysis::NamedValue>& constants) {
                ColumnsDialog1Accept(columns, constants);
            });
    ModelDialog1 = new ModelDialog(this);
    connect(ModelDialog1, &ModelDialog::modelChosen, this,
            [this](const std::optional<kinetrace::Project::Model>& model) { ModelDialog1Accept(model); });
}

// Parses the stored columns anew on each call, against the same row quantities as the check in
// ColumnsDialog1Accept, so columns accepted there parse here too.
std::vector<kinetrace::analysis::Formula> TForm1::parsedFormulaColumns() const {
    return kinetrace::formulaColumns(FormulaColumns, kinetrace::rowQuantities(true, true), FormulaConstants);
}

void TForm1::Columns1Click() {
    ColumnsDialog1->ask(FormulaColumns, FormulaConstants);
}

void TForm1::ColumnsDialog1Accept(const std::vector<kinetrace::FormulaColumn>& columns,
                                  const std::vector<kinetrace::analysis::NamedValue>& constants) {
    // Checked before anything is taken: a column that does not parse leaves the dialog open.
    try {
        // The result is dropped: the call is made for the exception it throws.
        kinetrace::formulaColumns(columns, kinetrace::rowQuantities(true, true), constants);
    } catch (const kinetrace::analysis::AnalysisError& e) {
        std::string message = e.what();
        // Matched on the wording of the parser's message; if that wording changes, the hint about
        // the mass is no longer added.
        if (message.find("the constant 'm' has the name of a quantity") != std::string::npos) {
            message +=
                ": m is the object's mass, set with Data > Objects > Object...; call the constant otherwise";
        }
        throw kinetrace::analysis::AnalysisError(message);
    }
    // Parsed into a local first, so a failure leaves columns, constants and model as they were.
    // With x(t) = v*t and v taken out of the constants, the parse throws here and the old v stays
    // in force.
    std::shared_ptr<const ParsedModel> model;
    if (UserModelSetting) {
        try {
            model = parseUserModel(*UserModelSetting, constants);
        } catch (const kinetrace::analysis::AnalysisError& e) {
            throw kinetrace::analysis::AnalysisError(
                std::string("the model (Data > Model...) would lose a constant it uses: ") + e.what());
        }
    }
    // refreshUserModel reads userModelFormulas_ and puts setUpChanges_ in its key, so it runs
    // after the new values are stored and measurementSetUpChanged is called.
    FormulaColumns = columns;
    FormulaConstants = constants;
    userModelFormulas_ = std::move(model);
    measurementSetUpChanged();
    refreshUserModel();
    showOverlay(); // and the analysis window's plots
    if (AnalysisWindow1) {
        AnalysisWindow1->refresh();
    }
}

void TForm1::Model1Click() {
    const kinetrace::Calibration calibration = frameCalibration();
    // Either a scale or a plane is enough for metres; with neither, the model is written in
    // pixels.
    const bool metres = calibration.scale || calibration.plane;
    ModelDialog1->ask(Objects, UserModelSetting, metres ? QStringLiteral("m") : QStringLiteral("px"));
}

void TForm1::ModelDialog1Accept(const std::optional<kinetrace::Project::Model>& model) {
    // Parsed before the setting is stored: if a formula throws, both members keep their old
    // values. No model clears both.
    userModelFormulas_ = model ? parseUserModel(*model, FormulaConstants) : nullptr;
    UserModelSetting = model;
    measurementSetUpChanged();
    refreshUserModel();
    showOverlay();
}

// The formulas may use t and the named constants only. An error is thrown again with "x(t): " or
// "y(t): " in front, to show which one failed.
std::shared_ptr<const TForm1::ParsedModel>
TForm1::parseUserModel(const kinetrace::Project::Model& model,
                       const std::vector<kinetrace::analysis::NamedValue>& constants) {
    const auto parsed = [&](const std::string& formula, const char* which) {
        try {
            return kinetrace::analysis::Formula(formula, {"t"}, constants);
        } catch (const kinetrace::analysis::AnalysisError& e) {
            throw kinetrace::analysis::AnalysisError(std::string(which) + e.what());
        }
    };
    return std::make_shared<const ParsedModel>(
        ParsedModel{parsed(model.x, "x(t): "), parsed(model.y, "y(t): ")});
}

// Gives the formulas' own values, not frame pixels, and does not limit the time to the tracked
// span as UserModel's at does. One formula without a value makes the whole point none.
std::optional<std::pair<double, double>> TForm1::userModelAt(double tableSeconds) const {
    if (!userModelFormulas_) {
        return std::nullopt;
    }
    const double t[] = {tableSeconds};
    const std::optional<double> atX = userModelFormulas_->x.value(t), atY = userModelFormulas_->y.value(t);
    if (!atX || !atY) {
        return std::nullopt;
    }
    return std::pair(*atX, *atY);
}

// A snapshot of what the path was built from, to compare with a later one. Rows are summed over
// the current table and objectRows_: 12 with others of 10 and 8 gives 30. The origin is read only
// when both its cells hold text; otherwise -1 stands in.
std::array<long, 6> TForm1::userModelKey() const {
    long rows = Table.RowCount();
    for (const kinetrace::MeasureTable::Contents& other : objectRows_) {
        rows += long(other.rows.size());
    }
    const bool origin =
        !kinetrace::originText(Table.cell(0, 0)).empty() && !kinetrace::originText(Table.cell(1, 0)).empty();
    return {rows,
            setUpChanges_,
            long(SelectedObject),
            long(ClipNumber),
            origin ? long(Table.ReadOrigin(0)) : -1,
            origin ? long(Table.ReadOrigin(1)) : -1};
}

// The old path is dropped and the key recorded before any early return, so the key also stands for
// an attempt that gave no path.
void TForm1::refreshUserModel() {
    UserModel.reset();
    userModelKey_ = userModelKey();
    if (!UserModelSetting || !userModelFormulas_) {
        return;
    }
    // The setting holds the object's name, not its index, so a name no longer among the objects
    // gives no path.
    const auto object = std::find_if(Objects.begin(), Objects.end(), [&](const kinetrace::MeasuredObject& o) {
        return o.name == UserModelSetting->object;
    });
    if (object == Objects.end() || kinetrace::originText(Table.cell(0, 0)).empty() ||
        kinetrace::originText(Table.cell(1, 0)).empty()) {
        return;
    }
    const std::size_t index = std::size_t(object - Objects.begin());
    const kinetrace::Calibration calibration = frameCalibration();
    kinetrace::TablePoints points;
    try {
        points = kinetrace::tablePoints(objectTables().at(index), calibration);
    } catch (const std::exception&) {
        return; // a cell that is no number: no path until the table can be read
    }
    const std::vector<double>& times = points.x.timeSeconds;
    if (times.empty()) {
        return;
    }
    // The rows need not be in time order, hence the search for both ends.
    const auto [lowest, highest] = std::minmax_element(times.begin(), times.end());
    const double first = *lowest, last = *highest;
    const kinetrace::FramePoint origin{double(Table.ReadOrigin(0)), double(Table.ReadOrigin(1))};
    // Captured by value because model.at outlives this call; the shared pointer keeps these
    // formulas alive even after another model is accepted.
    const auto pixelOf = [formulas = userModelFormulas_, calibration,
                          origin](double t) -> std::optional<QPointF> {
        const double at[] = {t};
        const std::optional<double> px = formulas->x.value(at), py = formulas->y.value(at);
        if (!px || !py) {
            return std::nullopt;
        }
        const auto pixel = kinetrace::pixelAt(calibration, origin, {*px, *py});
        return pixel ? std::optional(QPointF(pixel->x, pixel->y)) : std::nullopt;
    };
    ModelOnPicture model;
    model.object = index;
    constexpr int kSamples = 200;
    // Both ends are included, so 201 samples: from 2 s to 6 s they lie 0.02 s apart. A time
    // without a value or pixel is skipped.
    for (int k = 0; k <= kSamples; ++k) {
        if (const auto pixel = pixelOf(first + (last - first) * k / kSamples)) {
            model.path.push_back(*pixel);
        }
    }
    model.at = [pixelOf, first, last](double tableSeconds) -> std::optional<QPointF> {
        // Written as a negation so that a NaN time is refused too.
        if (!(tableSeconds >= first && tableSeconds <= last)) {
            return std::nullopt;
        }
        return pixelOf(tableSeconds);
    };
    // Moved only now, since times refers into points.
    model.points = std::move(points);
    UserModel = std::move(model);
}
