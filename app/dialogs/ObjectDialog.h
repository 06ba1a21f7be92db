#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "measure/MeasuredObject.h"

#include <optional>
#include <string>

class QComboBox;
class QLineEdit;

// "Object...": the selected object's name and its mass with its standard uncertainty and unit; an
// empty mass is none.
class ObjectDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ObjectDialog(QWidget* parent);
    void ask(const kinetrace::MeasuredObject& object);

    QLineEdit* EditObjectName = nullptr;
    QLineEdit* EditMass = nullptr;
    QLineEdit* EditMassSigma = nullptr;
    QComboBox* ComboMassUnit = nullptr;

  signals:
    void objectChosen(const std::string& name, const std::optional<kinetrace::Mass>& mass);
};
