/*
 * Shows a block of read-only text with a Close button; each call of show() replaces the text and
 * opens the dialog without blocking.
 */
#include "app/dialogs/ClipInformationDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

ClipInformationDialog::ClipInformationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ClipInformationDialog1"));
    setWindowTitle(QStringLiteral("Clip information"));
    resize(460, 300);
    MemoClipInformation = new QPlainTextEdit(this);
    MemoClipInformation->setObjectName(QStringLiteral("MemoClipInformation"));
    MemoClipInformation->setReadOnly(true);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    Buttons->setObjectName(QStringLiteral("ClipInformationButtons"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(MemoClipInformation);
    column->addWidget(Buttons);
    // Close has the reject role in a QDialogButtonBox, so pressing it emits rejected, not
    // accepted; without this connection the button would do nothing.
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ClipInformationDialog::show(const QString& information) {
    MemoClipInformation->setPlainText(information);
    open();
}
