/*
 * Lets the user pair an object with two formulas, x(t) and y(t), or choose to have no model. ask()
 * rebuilds the object list and fills the fields from the model in use; the accept callback reads
 * them back and emits modelChosen with a model or with nullopt. Both sides rely on "no model"
 * being the last entry of the list.
 */
#include "app/dialogs/ModelDialog.h"

#include "app/dialogs/DialogParts.h"
#include "analysis/Series.h"
#include "measure/MeasuredObject.h"
#include "project/Project.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kinetrace::dialogs;

ModelDialog::ModelDialog(QWidget* parent) : CheckedDialog(parent, "ModelDialog1", QStringLiteral("Model")) {
    ComboModelObject = new QComboBox(this);
    ComboModelObject->setObjectName(QStringLiteral("ComboModelObject"));
    EditModelX = field(this, "EditModelX");
    EditModelX->setPlaceholderText(QStringLiteral("v0*cos(a)*t"));
    EditModelY = field(this, "EditModelY");
    EditModelY->setPlaceholderText(QStringLiteral("v0*sin(a)*t - 0.5*g*t^2"));
    // Formulas run longer than the numbers other dialogs take, hence the wider fields.
    for (QLineEdit* edit : {EditModelX, EditModelY}) {
        edit->setMinimumWidth(360);
    }
    LabelModelUnits = namedLabel(this, "LabelModelUnits");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Object:"), ComboModelObject);
    form->addRow(QStringLiteral("x(t) ="), EditModelX);
    form->addRow(QStringLiteral("y(t) ="), EditModelY);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(LabelModelUnits);
    column->addWidget(
        hint(this, QStringLiteral("Formulas of t (s, the table's t) and the constants of "
                                  "Data > Columns...; drawn over the picture in the object's "
                                  "colour, with a ring where the model has it at the frame shown.")));
    column->addWidget(makeButtons([this] {
        // "No model" is known by its place, not its text: with two objects the count is 3 and
        // index 2 means none. The formulas are not looked at in that case, so they may be empty or
        // half written.
        if (ComboModelObject->currentIndex() == ComboModelObject->count() - 1) {
            emit modelChosen(std::nullopt);
            return;
        }
        const QString x = EditModelX->text().trimmed(), y = EditModelY->text().trimmed();
        // Both texts are trimmed first, so a formula of blanks counts as missing. The throw comes
        // before the emit, so no half model is sent; the syntax of the formulas is not checked
        // here.
        if (x.isEmpty() || y.isEmpty()) {
            throw kinetrace::analysis::AnalysisError("the model needs both x(t) and y(t)");
        }
        // The model refers to its object by name, not by index, which is why ask() looks it up
        // again by text.
        emit modelChosen(kinetrace::Project::Model{ComboModelObject->currentText().toStdString(),
                                                   x.toStdString(), y.toStdString()});
    }));
}

void ModelDialog::ask(const std::vector<kinetrace::MeasuredObject>& objects,
                      const std::optional<kinetrace::Project::Model>& current, const QString& unit) {
    // The dialog can be asked again with other objects, so the old entries go first.
    ComboModelObject->clear();
    for (const kinetrace::MeasuredObject& object : objects) {
        ComboModelObject->addItem(QString::fromStdString(object.name));
    }
    // Must stay the last item added, since the accept callback takes the last index for "no
    // model".
    ComboModelObject->addItem(QStringLiteral("no model"));
    // findText gives -1 when the model's object is no longer in the list, and max turns that into
    // 0, the first entry. Without a current model the first object is preselected too, not "no
    // model"; with no objects at all, entry 0 is "no model" itself.
    ComboModelObject->setCurrentIndex(
        current ? std::max(0, ComboModelObject->findText(QString::fromStdString(current->object))) : 0);
    EditModelX->setText(current ? QString::fromStdString(current->x) : QString());
    EditModelY->setText(current ? QString::fromStdString(current->y) : QString());
    LabelModelUnits->setText(QStringLiteral("x and y in %1 from the origin, y up.").arg(unit));
    open();
    typeInto(EditModelX);
}
