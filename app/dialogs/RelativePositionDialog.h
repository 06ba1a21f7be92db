#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "measure/MeasuredObject.h"

#include <vector>

class QComboBox;

// "Relative position...": the object whose position is taken from another's.
class RelativePositionDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit RelativePositionDialog(QWidget* parent);
    void ask(const std::vector<kinetrace::MeasuredObject>& objects);

    QComboBox* ComboObject = nullptr;
    QComboBox* ComboReference = nullptr;

  signals:
    void objectsChosen(int object, int reference);
};
