#pragma once

#include "app/dialogs/CheckedDialog.h"

class QLabel;
class QLineEdit;

// "Go to frame...": a frame of the clip by its number.
class GoToFrameDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit GoToFrameDialog(QWidget* parent);
    void ask(int frameShown, int clipLength);

    QLabel* LabelClipFrames = nullptr;
    QLineEdit* EditFrame = nullptr;

  signals:
    void frameChosen(int frame);

  private:
    int clipLength_ = 0;
};
