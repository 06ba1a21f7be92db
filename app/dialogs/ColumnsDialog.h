#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "export/FormulaColumns.h"

#include <vector>

class QPushButton;
class QTableWidget;
class QLineEdit;

// "Columns...": the user's formula columns, a row each (its name, its formula of the row's
// quantities and the constants, the unit of its values), and the named constants.
class ColumnsDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ColumnsDialog(QWidget* parent);
    void ask(const std::vector<kinetrace::FormulaColumn>& columns,
             const std::vector<kinetrace::analysis::NamedValue>& constants);

    QTableWidget* TableColumns1 = nullptr; // "Name", "Formula", "Unit"
    QPushButton* ButtonAddColumn = nullptr;
    QPushButton* ButtonRemoveColumn = nullptr;
    QLineEdit* EditConstants = nullptr; // "m = 0.057, g = 9.81"

    // "g = 9.81, L = 0.5" (commas or semicolons between them, a decimal point in each number).
    // Throws AnalysisError for a part that is no name = number.
    static std::vector<kinetrace::analysis::NamedValue> parseConstants(const QString& text);
    static QString constantsText(const std::vector<kinetrace::analysis::NamedValue>& constants);

  signals:
    void columnsChosen(const std::vector<kinetrace::FormulaColumn>& columns,
                       const std::vector<kinetrace::analysis::NamedValue>& constants);
};
