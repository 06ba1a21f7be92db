#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "measure/ClipRange.h"

class QLabel;
class QLineEdit;

// "Clip range...": the first and last frame marking and a run take, and the step between them.
class ClipRangeDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ClipRangeDialog(QWidget* parent);
    void ask(const kinetrace::ClipRange& range, int clipLength);

    QLabel* LabelClipFrames = nullptr;
    QLineEdit* EditFirstFrame = nullptr;
    QLineEdit* EditLastFrame = nullptr;
    QLineEdit* EditStep = nullptr;

  signals:
    void rangeChosen(const kinetrace::ClipRange& range);

  private:
    int clipLength_ = 0;
};
