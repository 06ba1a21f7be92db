/*
 * Edits an object's name and its optional mass, with uncertainty and unit. ask() copies the object
 * into the fields, and the accept callback builds a new name and mass from them and emits
 * objectChosen. The object passed in is never changed here; applying the result is up to whoever
 * receives the signal.
 */
#include "app/dialogs/ObjectDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/MeasuredObject.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

using namespace kinetrace::dialogs;

ObjectDialog::ObjectDialog(QWidget* parent)
    : CheckedDialog(parent, "ObjectDialog1", QStringLiteral("Object")) {
    EditObjectName = field(this, "EditObjectName");
    EditMass = field(this, "EditMass");
    EditMass->setPlaceholderText(QStringLiteral("none"));
    EditMassSigma = field(this, "EditMassSigma");
    EditMassSigma->setPlaceholderText(QStringLiteral("0"));
    ComboMassUnit = new QComboBox(this);
    ComboMassUnit->setObjectName(QStringLiteral("ComboMassUnit"));
    // These texts are data as well as captions: the chosen one is passed to parseMass as the unit,
    // and ask() selects an entry by matching the mass's unit against them.
    ComboMassUnit->addItems({QStringLiteral("kg"), QStringLiteral("g")});
    auto* mass = new QHBoxLayout;
    mass->addWidget(EditMass);
    mass->addWidget(new QLabel(QStringLiteral("+-"), this));
    mass->addWidget(EditMassSigma);
    mass->addWidget(ComboMassUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), EditObjectName);
    form->addRow(QStringLiteral("Mass:"), mass);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("With a mass the object's momentum and kinetic energy are "
                                                "computed, and it counts in the centre of mass. The "
                                                "+- is the mass's standard uncertainty.")));
    column->addWidget(makeButtons([this] {
        const std::string name = EditObjectName->text().trimmed().toStdString();
        // Stays empty when the mass field is blank, which means the object has no mass; the
        // uncertainty and the unit are then ignored, whatever they hold.
        std::optional<kinetrace::Mass> chosen;
        if (!EditMass->text().trimmed().isEmpty()) {
            // The uncertainty may be an empty string here, as its field's placeholder "0" is not
            // part of text().
            chosen = kinetrace::parseMass(name, EditMass->text().trimmed().toStdString(),
                                          EditMassSigma->text().trimmed().toStdString(),
                                          ComboMassUnit->currentText().toStdString());
        }
        emit objectChosen(name, chosen);
    }));
}

void ObjectDialog::ask(const kinetrace::MeasuredObject& object) {
    EditObjectName->setText(QString::fromStdString(object.name));
    // An object without a mass must clear both fields, or the values of the object asked about
    // before would remain and be taken for this one's.
    EditMass->setText(object.mass ? QString::number(object.mass->value, 'g', 10) : QString());
    EditMassSigma->setText(object.mass ? QString::number(object.mass->sigma, 'g', 10) : QString());
    // Falls back to "kg" for the same reason: the combo box keeps its last choice between calls.
    // As the box is not editable, a unit outside its list would leave the selection as it was.
    ComboMassUnit->setCurrentText(
        QString::fromStdString(object.mass ? object.mass->unit : std::string("kg")));
    open();
    typeInto(EditObjectName);
}
