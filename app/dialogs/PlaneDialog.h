#pragma once

#include "app/dialogs/CheckedDialog.h"

class QComboBox;
class QLineEdit;

// "Plane...": the width and height, with their unit, of the rectangle whose four corners were
// clicked.
class PlaneDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit PlaneDialog(QWidget* parent);
    void ask();

    QLineEdit* EditPlaneWidth = nullptr;
    QLineEdit* EditPlaneHeight = nullptr;
    QComboBox* ComboPlaneUnit = nullptr;

  signals:
    void sizeChosen(double widthMetres, double heightMetres);
};
