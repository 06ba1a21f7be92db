/*
 * Collects the settings of a video export and emits them as one VideoChoice. The constructor
 * builds a slow-down field and a column of check boxes, and its accept callback checks the number
 * and copies the boxes. ask() sets starting values while the slow-down field is empty; after that
 * the widgets keep what the user last chose.
 */
#include "app/dialogs/VideoDialog.h"

#include "app/dialogs/DialogParts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kinetrace::dialogs;

VideoDialog::VideoDialog(QWidget* parent)
    : CheckedDialog(parent, "VideoDialog1", QStringLiteral("Export video")) {
    EditSlowDown = field(this, "EditSlowDown");
    CheckTrail = new QCheckBox(QStringLiteral("the trail of marks"), this);
    CheckTrail->setObjectName(QStringLiteral("CheckTrail"));
    CheckTimeStamp = new QCheckBox(QStringLiteral("the time stamp"), this);
    CheckTimeStamp->setObjectName(QStringLiteral("CheckTimeStamp"));
    // Makes a check box owned by the dialog and gives it an object name by which it can be found;
    // the caller stores the pointer in the matching member.
    const auto check = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    CheckVideoVelocity = check("CheckVideoVelocity", QStringLiteral("velocity arrows"));
    CheckVideoAcceleration = check("CheckVideoAcceleration", QStringLiteral("acceleration arrows"));
    CheckVideoScale = check("CheckVideoScale", QStringLiteral("the scale"));
    CheckVideoModel = check("CheckVideoModel", QStringLiteral("the model over the picture"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Slowed down by (1: as filmed):"), EditSlowDown);
    form->addRow(QStringLiteral("Drawn:"), CheckTrail);
    // An empty label puts these boxes under the trail's box in the field column, so that "Drawn:"
    // reads as the heading of them all.
    for (QCheckBox* box :
         {CheckTimeStamp, CheckVideoVelocity, CheckVideoAcceleration, CheckVideoScale, CheckVideoModel}) {
        form->addRow(QString(), box);
    }
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("The clip range again as an MP4 clip (H.264), each object's point "
                                  "ringed in its colour and the axes drawn, each frame at its own "
                                  "time from the first, so that it plays as it was filmed. The arrows "
                                  "have a key of their scale; the model is the analysis window's fit "
                                  "and the one of Data > Model..., as the picture shows them.")));
    column->addWidget(makeButtons([this] {
        VideoChoice choice;
        // parseLength serves here as a plain number parser; no unit is involved, and the result is
        // a factor.
        choice.slowDown = kinetrace::parseLength(EditSlowDown->text().trimmed().toStdString());
        // The condition states what is accepted and negates it, so a NaN is refused along with 0,
        // negative numbers and anything above 1000. Factors below 1, such as 0.5, do pass. The
        // throw comes before videoChosen is emitted.
        if (!(choice.slowDown > 0 && choice.slowDown <= 1000)) {
            throw kinetrace::CalibrationError("Slowed down by: a number above 0 and at most 1000, not '" +
                                              EditSlowDown->text().toStdString() + "'.");
        }
        choice.trail = CheckTrail->isChecked();
        choice.timeStamp = CheckTimeStamp->isChecked();
        choice.velocity = CheckVideoVelocity->isChecked();
        choice.acceleration = CheckVideoAcceleration->isChecked();
        choice.scale = CheckVideoScale->isChecked();
        choice.model = CheckVideoModel->isChecked();
        emit videoChosen(choice);
    }));
}

void VideoDialog::ask() {
    // An empty field is taken as a dialog not yet filled in: factor 1, with the trail and the time
    // stamp ticked. The arrows, the scale and the model are not touched, so they start unticked,
    // as a new QCheckBox does. Once the field holds a number, later calls leave all the choices
    // alone; clearing it brings these three starting values back.
    if (EditSlowDown->text().isEmpty()) {
        EditSlowDown->setText(QStringLiteral("1"));
        CheckTrail->setChecked(true);
        CheckTimeStamp->setChecked(true);
    }
    open();
    EditSlowDown->setFocus();
}
