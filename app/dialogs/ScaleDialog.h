#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "measure/Calibration.h"

class QComboBox;
class QLabel;
class QLineEdit;

// "Scale...": the length and unit of the object whose two ends were clicked.
class ScaleDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ScaleDialog(QWidget* parent);
    void ask(double lengthPixels);

    QLabel* LabelScalePixels = nullptr;
    QLineEdit* EditScaleLength = nullptr;
    QComboBox* ComboScaleUnit = nullptr;

  signals:
    void lengthChosen(double metres);
};
