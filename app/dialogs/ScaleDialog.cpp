/*
 * Turns a length typed by the user into metres for the marked distance. ask() shows that distance
 * in pixels as a reminder and empties the length field; the accept callback parses the text,
 * converts it with the chosen unit and emits lengthChosen. The pixel length is for display and
 * isn't sent back, so the receiver has to keep it.
 */
#include "app/dialogs/ScaleDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/Calibration.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using namespace kinetrace::dialogs;

ScaleDialog::ScaleDialog(QWidget* parent) : CheckedDialog(parent, "ScaleDialog1", QStringLiteral("Scale")) {
    LabelScalePixels = namedLabel(this, "LabelScalePixels");
    EditScaleLength = field(this, "EditScaleLength");
    ComboScaleUnit = new QComboBox(this);
    ComboScaleUnit->setObjectName(QStringLiteral("ComboScaleUnit"));
    // The entries follow the order of kUnits, because the callback uses the list index to find the
    // unit there.
    for (kinetrace::LengthUnit unit : kUnits) {
        ComboScaleUnit->addItem(QString::fromLatin1(kinetrace::unitSymbol(unit)));
    }
    auto* length = new QHBoxLayout;
    length->addWidget(EditScaleLength);
    length->addWidget(ComboScaleUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Between the ends:"), LabelScalePixels);
    form->addRow(QStringLiteral("Length:"), length);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(makeButtons([this] {
        const double length = kinetrace::parseLength(EditScaleLength->text().toStdString());
        // Index -1, no selection, becomes 0, and the upper bound is the last element of kUnits.
        const int unit = std::clamp(ComboScaleUnit->currentIndex(), 0, int(std::size(kUnits)) - 1);
        emit lengthChosen(kinetrace::lengthInMetres(length, kUnits[unit]));
    }));
}

void ScaleDialog::ask(double lengthPixels) {
    // One decimal, fixed notation: 123.46 is shown as "123.5 px".
    LabelScalePixels->setText(QStringLiteral("%1 px").arg(lengthPixels, 0, 'f', 1));
    EditScaleLength->clear();
    open();
    EditScaleLength->setFocus();
}
