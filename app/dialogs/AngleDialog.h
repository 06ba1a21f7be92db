#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "export/AngleSeries.h"
#include "measure/MeasuredObject.h"

#include <optional>
#include <vector>

class QComboBox;

// "Angle about...": the pivot (a point clicked on the picture, or another object) and where the
// angle is counted from.
class AngleDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit AngleDialog(QWidget* parent);
    void ask(const std::vector<kinetrace::MeasuredObject>& objects,
             const std::optional<kinetrace::AngleSetting>& current);

    // "a point clicked on the picture", each object by name, "no angle".
    QComboBox* ComboPivot = nullptr;
    QComboBox* ComboAngleFrom = nullptr;

  signals:
    // None: no angle. A setting with neither a pivot pixel nor an object: the pivot is clicked next.
    void angleChosen(const std::optional<kinetrace::AngleSetting>& setting);
};
