/*
 * Asks for a first frame, a last frame and a step, and sends them out as one range. ask() writes
 * the present range into the fields as text, and OK has parseClipRange() turn the three texts back
 * into a range. The clip's length is kept between the two because the parser needs it.
 */
#include "app/dialogs/ClipRangeDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/ClipRange.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kinetrace::dialogs;

ClipRangeDialog::ClipRangeDialog(QWidget* parent)
    : CheckedDialog(parent, "ClipRangeDialog1", QStringLiteral("Clip range")) {
    LabelClipFrames = namedLabel(this, "LabelClipFrames");
    EditFirstFrame = field(this, "EditFirstFrame");
    EditLastFrame = field(this, "EditLastFrame");
    EditLastFrame->setPlaceholderText(QStringLiteral("the clip's last"));
    EditStep = field(this, "EditStep");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("The clip:"), LabelClipFrames);
    form->addRow(QStringLiteral("First frame:"), EditFirstFrame);
    form->addRow(QStringLiteral("Last frame:"), EditLastFrame);
    form->addRow(QStringLiteral("Every Nth frame, N:"), EditStep);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("Marking by hand and the automatic run take the first frame, "
                                                "then every Nth frame after it, and end after the last. "
                                                "The scroll bar and the keys still reach every frame.")));
    column->addWidget(makeButtons([this] {
        // The parser runs before the signal is emitted, so a throw from it means that no range is
        // sent and the dialog stays open.
        emit rangeChosen(kinetrace::parseClipRange(EditFirstFrame->text().toStdString(),
                                                   EditLastFrame->text().toStdString(),
                                                   EditStep->text().toStdString(), clipLength_));
    }));
}

void ClipRangeDialog::ask(const kinetrace::ClipRange& range, int clipLength) {
    clipLength_ = clipLength;
    // Frames count from 0, so a clip of 300 frames reads "frames 0 to 299".
    LabelClipFrames->setText(QStringLiteral("frames 0 to %1").arg(clipLength - 1));
    EditFirstFrame->setText(QString::number(range.first));
    // A range without a last frame leaves the field empty, which lets the placeholder show.
    EditLastFrame->setText(range.last ? QString::number(*range.last) : QString());
    EditStep->setText(QString::number(range.step));
    open();
    typeInto(EditFirstFrame);
}
