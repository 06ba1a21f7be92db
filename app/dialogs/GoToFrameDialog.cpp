/*
 * Asks for a frame number, checks it against the clip's length and emits it. ask() must run before
 * OK can accept anything, since the length starts at 0 and every number is then out of range.
 */
#include "app/dialogs/GoToFrameDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/ClipRange.h"
#include "measure/IntText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

using namespace kinetrace::dialogs;

GoToFrameDialog::GoToFrameDialog(QWidget* parent)
    : CheckedDialog(parent, "GoToFrameDialog1", QStringLiteral("Go to frame")) {
    LabelClipFrames = namedLabel(this, "LabelGoToFrames");
    EditFrame = field(this, "EditFrame");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Frame:"), EditFrame);
    form->addRow(QString(), LabelClipFrames);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(makeButtons([this] {
        std::int32_t frame = 0;
        try {
            frame = kinetrace::StrToInt(EditFrame->text().trimmed().toStdString());
        } catch (const kinetrace::ConversionError& e) {
            // Rethrown as the error type used for the range check below, with the field named in
            // front of the converter's own message.
            throw kinetrace::ClipRangeError(std::string("The frame: ") + e.what() + ".");
        }
        // The length itself is already too large: in a clip of 300 frames, 299 passes and 300 is
        // refused.
        if (frame < 0 || frame >= clipLength_) {
            throw kinetrace::ClipRangeError("There is no frame " + std::to_string(frame) +
                                            ": the clip's frames are 0 to " +
                                            std::to_string(clipLength_ - 1) + ".");
        }
        emit frameChosen(frame);
    }));
}

void GoToFrameDialog::ask(int frameShown, int clipLength) {
    clipLength_ = clipLength;
    LabelClipFrames->setText(QStringLiteral("of 0 to %1").arg(clipLength - 1));
    // Keeps the suggested number from going past the clip's last frame.
    EditFrame->setText(QString::number(std::min(frameShown, clipLength - 1)));
    open();
    typeInto(EditFrame);
}
