#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "measure/MeasuredObject.h"
#include "project/Project.h"

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

// "Model...": a motion of the user's for one object, x(t) and y(t), drawn over the picture.
class ModelDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ModelDialog(QWidget* parent);
    // `unit`: the table's length unit ("m", "px").
    void ask(const std::vector<kinetrace::MeasuredObject>& objects,
             const std::optional<kinetrace::Project::Model>& current, const QString& unit);

    QComboBox* ComboModelObject = nullptr; // each object by name, then "no model"
    QLineEdit* EditModelX = nullptr;
    QLineEdit* EditModelY = nullptr;
    QLabel* LabelModelUnits = nullptr;

  signals:
    // None: no model.
    void modelChosen(const std::optional<kinetrace::Project::Model>& model);
};
