/*
 * Collects the settings of a picture export and emits them as one PictureChoice. The constructor
 * builds the fields and the accept callback, which checks the row step and translates list
 * positions into flags. ask() puts in starting values while the step field is empty and otherwise
 * shows the dialog as it was left, so the widgets themselves hold the choices between exports.
 */
#include "app/dialogs/PictureDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/IntText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kinetrace::dialogs;

PictureDialog::PictureDialog(QWidget* parent)
    : CheckedDialog(parent, "PictureDialog1", QStringLiteral("Export picture")) {
    EditPictureEvery = field(this, "EditPictureEvery");
    ComboPictureBackground = new QComboBox(this);
    ComboPictureBackground->setObjectName(QStringLiteral("ComboPictureBackground"));
    // The order matters: the callback takes entry 0 as the median background and anything else as
    // the frame shown.
    ComboPictureBackground->addItems(
        {QStringLiteral("the median of the frames"), QStringLiteral("the frame shown")});
    ComboPictureObject = new QComboBox(this);
    ComboPictureObject->setObjectName(QStringLiteral("ComboPictureObject"));
    // Entry 0 stands for the cut-out in the callback, so a new entry belongs after it.
    ComboPictureObject->addItems({QStringLiteral("cut out of its frames"), QStringLiteral("its marks only")});
    CheckVelocity = new QCheckBox(QStringLiteral("velocity"), this);
    CheckVelocity->setObjectName(QStringLiteral("CheckVelocity"));
    CheckAcceleration = new QCheckBox(QStringLiteral("acceleration"), this);
    CheckAcceleration->setObjectName(QStringLiteral("CheckAcceleration"));
    ComboPictureSize = new QComboBox(this);
    ComboPictureSize->setObjectName(QStringLiteral("ComboPictureSize"));
    // Entry 1 is read as scale 2, any other as scale 1.
    ComboPictureSize->addItems({QStringLiteral("the clip's"), QStringLiteral("twice the clip's")});
    EditPictureTitle = field(this, "EditPictureTitle");
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(CheckVelocity);
    arrows->addWidget(CheckAcceleration);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Every Nth row, N:"), EditPictureEvery);
    form->addRow(QStringLiteral("Background:"), ComboPictureBackground);
    form->addRow(QStringLiteral("The object:"), ComboPictureObject);
    form->addRow(QStringLiteral("Arrows:"), arrows);
    form->addRow(QStringLiteral("Size:"), ComboPictureSize);
    form->addRow(QStringLiteral("Title:"), EditPictureTitle);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("Each object at every Nth of its rows on one picture, in its colour, "
                                  "with the arrows' key, the scale and the axes. A PNG, or an SVG "
                                  "whose marks, arrows and labels are shapes over the picture.")));
    column->addWidget(makeButtons([this] {
        PictureChoice choice;
        // Text that is not a whole number is turned into 0, which lies below the range, so that
        // the check after it reports both kinds of mistake with one message. "abc" becomes 0 and
        // is refused just like a typed 0.
        try {
            choice.every = kinetrace::StrToInt(EditPictureEvery->text().trimmed().toStdString());
        } catch (const kinetrace::ConversionError&) {
            choice.every = 0;
        }
        // Both ends are allowed: 1 takes each row and 10000 is the largest step. The throw leaves
        // the callback before pictureChosen is emitted.
        if (choice.every < 1 || choice.every > 10000) {
            throw kinetrace::CalibrationError(
                "Every Nth row: N must be a whole number from 1 to 10000, not '" +
                EditPictureEvery->text().toStdString() + "'.");
        }
        // The struct's own defaults don't show through here: the remaining members are all
        // overwritten from the widgets.
        choice.medianBackground = ComboPictureBackground->currentIndex() == 0;
        choice.cutOut = ComboPictureObject->currentIndex() == 0;
        choice.velocity = CheckVelocity->isChecked();
        choice.acceleration = CheckAcceleration->isChecked();
        choice.scale = ComboPictureSize->currentIndex() == 1 ? 2 : 1;
        choice.title = EditPictureTitle->text().trimmed();
        emit pictureChosen(choice);
    }));
}

void PictureDialog::ask() {
    // An empty step field stands for "not filled in yet". Later calls find the earlier number and
    // leave the fields alone, so an unticked velocity box stays unticked. If the user empties the
    // step field, the next call puts back 5 and ticks velocity again, but leaves the other fields
    // as they are.
    if (EditPictureEvery->text().isEmpty()) {
        EditPictureEvery->setText(QStringLiteral("5"));
        CheckVelocity->setChecked(true);
    }
    open();
    EditPictureEvery->setFocus();
}
