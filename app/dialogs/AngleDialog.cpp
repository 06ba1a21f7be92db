/*
 * Lets the user choose the pivot and the reference direction for angles, and hands the choice on
 * as an optional setting. The constructor builds the widgets once; ask() refills the pivot list
 * before each showing, and OK reads the choice back by its position. Both therefore depend on the
 * same order: the click entry first, then the objects, then "no angle". The answer goes out
 * through angleChosen before the dialog closes.
 */
#include "app/dialogs/AngleDialog.h"

#include "app/dialogs/DialogParts.h"
#include "export/AngleSeries.h"
#include "measure/MeasuredObject.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kinetrace::dialogs;

AngleDialog::AngleDialog(QWidget* parent)
    : CheckedDialog(parent, "AngleDialog1", QStringLiteral("Angle about")) {
    ComboPivot = new QComboBox(this);
    ComboPivot->setObjectName(QStringLiteral("ComboPivot"));
    ComboAngleFrom = new QComboBox(this);
    ComboAngleFrom->setObjectName(QStringLiteral("ComboAngleFrom"));
    ComboAngleFrom->addItems({QStringLiteral("the downward vertical"), QStringLiteral("+x")});
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("About:"), ComboPivot);
    form->addRow(QStringLiteral("From:"), ComboAngleFrom);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("Every object's angle about the pivot, unwrapped through full "
                                  "turns, with its angular velocity and acceleration: in the "
                                  "analysis window (theta, omega, alpha), the export and Copy. "
                                  "From the downward vertical, positive towards +x; from +x, "
                                  "positive towards +y.")));
    column->addWidget(makeButtons([this] {
        const int choice = ComboPivot->currentIndex();
        // With two objects the list has four entries: 0 is the click, 1 and 2 are the objects and
        // 3 is "no angle".
        if (choice == ComboPivot->count() - 1) {
            emit angleChosen(std::nullopt);
            return;
        }
        kinetrace::AngleSetting setting;
        // Any index other than 1, even -1 for no selection, counts as the downward vertical.
        setting.from = ComboAngleFrom->currentIndex() == 1 ? kinetrace::analysis::AngleFrom::plusX
                                                           : kinetrace::analysis::AngleFrom::downwardVertical;
        if (choice > 0) {
            setting.pivotObject = ComboPivot->currentText().toStdString();
        }
        emit angleChosen(setting);
    }));
}

void AngleDialog::ask(const std::vector<kinetrace::MeasuredObject>& objects,
                      const std::optional<kinetrace::AngleSetting>& current) {
    ComboPivot->clear();
    ComboPivot->addItem(QStringLiteral("a point clicked on the picture"));
    for (const kinetrace::MeasuredObject& object : objects) {
        ComboPivot->addItem(QString::fromStdString(object.name));
    }
    ComboPivot->addItem(QStringLiteral("no angle"));
    int chosen = 0;
    // A pivot clicked earlier has no entry of its own, so it selects entry 0, as does having no
    // setting at all. findText() gives -1 for an object that is not in the list, and max() turns
    // that into 0 too.
    if (current && !current->pivotPixel) {
        chosen = std::max(0, ComboPivot->findText(QString::fromStdString(current->pivotObject)));
    }
    ComboPivot->setCurrentIndex(chosen);
    ComboAngleFrom->setCurrentIndex(current && current->from == kinetrace::analysis::AngleFrom::plusX ? 1
                                                                                                      : 0);
    open();
    ComboPivot->setFocus();
}
