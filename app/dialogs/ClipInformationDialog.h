#pragma once

#include "app/dialogs/CheckedDialog.h"

class QDialogButtonBox;
class QPlainTextEdit;

// "Clip information...": what the clip says of itself and what the check of its clock found.
class ClipInformationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ClipInformationDialog(QWidget* parent);
    void show(const QString& information);

    QPlainTextEdit* MemoClipInformation = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};
