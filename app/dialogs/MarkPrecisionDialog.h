#pragma once

#include "app/dialogs/CheckedDialog.h"

class QLineEdit;

// "Mark precision...": how closely a click by hand hits the point meant, in panel pixels.
class MarkPrecisionDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit MarkPrecisionDialog(QWidget* parent);
    void ask(double panelPixels);

    QLineEdit* EditMarkPrecision = nullptr;

  signals:
    void precisionChosen(double panelPixels);
};
