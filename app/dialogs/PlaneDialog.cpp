/*
 * Asks for the real width and height of a rectangle and emits both in metres. The unit list is
 * filled from kUnits and its index is used to look up kUnits again, so the two stay in step. ask()
 * empties the sizes before opening the dialog, while the unit stays as last chosen.
 */
#include "app/dialogs/PlaneDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/Calibration.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using namespace kinetrace::dialogs;

PlaneDialog::PlaneDialog(QWidget* parent) : CheckedDialog(parent, "PlaneDialog1", QStringLiteral("Plane")) {
    EditPlaneWidth = field(this, "EditPlaneWidth");
    EditPlaneHeight = field(this, "EditPlaneHeight");
    ComboPlaneUnit = new QComboBox(this);
    ComboPlaneUnit->setObjectName(QStringLiteral("ComboPlaneUnit"));
    // One entry for each element of kUnits, in its order; sorting or inserting entries here would
    // make the callback pick a wrong unit.
    for (kinetrace::LengthUnit unit : kUnits) {
        ComboPlaneUnit->addItem(QString::fromLatin1(kinetrace::unitSymbol(unit)));
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Width (top and bottom edges):"), EditPlaneWidth);
    form->addRow(QStringLiteral("Height (left and right edges):"), EditPlaneHeight);
    form->addRow(QStringLiteral("Unit:"), ComboPlaneUnit);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("The rectangle lies in the plane of the motion. From now on "
                                                "x runs along its bottom edge and y up its left edge, from "
                                                "the origin; the scale is no longer used.")));
    column->addWidget(makeButtons([this] {
        // A combo box without a selection has index -1; the clamp turns it into 0, so the lookups
        // in kUnits stay within the array.
        const int unit = std::clamp(ComboPlaneUnit->currentIndex(), 0, int(std::size(kUnits)) - 1);
        const double width = kinetrace::parseLength(EditPlaneWidth->text().toStdString());
        const double height = kinetrace::parseLength(EditPlaneHeight->text().toStdString());
        // One unit serves both lengths. Both texts are parsed before this point, so the signal
        // carries a complete pair, width first.
        emit sizeChosen(kinetrace::lengthInMetres(width, kUnits[unit]),
                        kinetrace::lengthInMetres(height, kUnits[unit]));
    }));
}

void PlaneDialog::ask() {
    // A size belongs to one rectangle, so an earlier one is not offered again.
    EditPlaneWidth->clear();
    EditPlaneHeight->clear();
    open();
    EditPlaneWidth->setFocus();
}
