/*
 * Edits a table of named formulas and a line of constants, and sends both out together on OK.
 * ask() fills the table and writes the constants as text with constantsText(); OK reads the cells
 * back and passes that text to parseConstants(), so a change to the format of one function needs a
 * matching change in the other. A formula is checked here only for being present, not for its
 * syntax. The signal follows the last check, so a throw means nothing is sent.
 */
#include "app/dialogs/ColumnsDialog.h"

#include "app/dialogs/DialogParts.h"
#include "analysis/Series.h"
#include "export/FormulaColumns.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using namespace kinetrace::dialogs;

ColumnsDialog::ColumnsDialog(QWidget* parent)
    : CheckedDialog(parent, "ColumnsDialog1", QStringLiteral("Columns")) {
    TableColumns1 = new QTableWidget(0, 3, this);
    TableColumns1->setObjectName(QStringLiteral("TableColumns1"));
    TableColumns1->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Formula"), QStringLiteral("Unit")});
    TableColumns1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    TableColumns1->verticalHeader()->hide();
    TableColumns1->setMinimumSize(520, 160);
    ButtonAddColumn = new QPushButton(QStringLiteral("Add"), this);
    ButtonAddColumn->setObjectName(QStringLiteral("ButtonAddColumn"));
    ButtonRemoveColumn = new QPushButton(QStringLiteral("Remove"), this);
    ButtonRemoveColumn->setObjectName(QStringLiteral("ButtonRemoveColumn"));
    connect(ButtonAddColumn, &QPushButton::clicked, this, [this] {
        const int row = TableColumns1->rowCount();
        TableColumns1->insertRow(row);
        // insertRow() leaves the cells without items, and editItem() below needs one to open the
        // name cell for typing.
        for (int c = 0; c < 3; ++c) {
            TableColumns1->setItem(row, c, new QTableWidgetItem);
        }
        TableColumns1->setCurrentCell(row, 0);
        TableColumns1->editItem(TableColumns1->item(row, 0));
    });
    connect(ButtonRemoveColumn, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no cell is current, and then there is nothing to remove.
        if (TableColumns1->currentRow() >= 0) {
            TableColumns1->removeRow(TableColumns1->currentRow());
        }
    });
    EditConstants = field(this, "EditConstants");
    EditConstants->setPlaceholderText(QStringLiteral("m = 0.057, g = 9.81"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonAddColumn);
    buttons->addWidget(ButtonRemoveColumn);
    buttons->addStretch(1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Constants:"), EditConstants);
    auto* column = new QVBoxLayout(this);
    column->addWidget(TableColumns1, 1);
    column->addLayout(buttons);
    column->addLayout(form);
    column->addWidget(hint(
        this,
        QStringLiteral("A formula takes the row's t (s), x, y (m with a scale, else px), vx, vy, ax, ay, "
                       "m (kg, for an object with a mass), theta, omega, alpha (rad, with an angle "
                       "about a pivot) and the constants: 0.5*m*(vx^2+vy^2) + m*g*y. Its uncertainty "
                       "is propagated from the quantities' own. A row without a quantity the formula "
                       "uses, or without a finite value, is left empty.")));
    column->addWidget(makeButtons([this] {
        std::vector<kinetrace::FormulaColumn> columns;
        for (int row = 0; row < TableColumns1->rowCount(); ++row) {
            const auto cell = [&](int c) {
                const QTableWidgetItem* item = TableColumns1->item(row, c);
                // A cell may have no item, in which case item() returns null; it reads as empty
                // text.
                return item ? item->text().trimmed().toStdString() : std::string();
            };
            if (cell(0).empty() && cell(1).empty() && cell(2).empty()) {
                continue; // a row added and left empty
            }
            // A row with only a name or a unit gets this far and is refused, while a formula
            // without a name passes on to the receiver.
            if (cell(1).empty()) {
                throw kinetrace::analysis::AnalysisError("the column '" + cell(0) + "' needs a formula");
            }
            columns.push_back({cell(0), cell(1), cell(2)});
        }
        emit columnsChosen(columns, parseConstants(EditConstants->text()));
    }));
}

void ColumnsDialog::ask(const std::vector<kinetrace::FormulaColumn>& columns,
                        const std::vector<kinetrace::analysis::NamedValue>& constants) {
    TableColumns1->setRowCount(int(columns.size()));
    for (int row = 0; row < int(columns.size()); ++row) {
        const kinetrace::FormulaColumn& column = columns[std::size_t(row)];
        int c = 0;
        for (const std::string* text : {&column.name, &column.formula, &column.unit}) {
            // The table takes ownership of each item and deletes the one it replaces, so reopening
            // the dialog needs no clearing first. The c++ steps through name, formula and unit in
            // the order of the headers.
            TableColumns1->setItem(row, c++, new QTableWidgetItem(QString::fromStdString(*text)));
        }
    }
    EditConstants->setText(constantsText(constants));
    open();
    TableColumns1->setFocus();
}

std::vector<kinetrace::analysis::NamedValue> ColumnsDialog::parseConstants(const QString& text) {
    std::vector<kinetrace::analysis::NamedValue> constants;
    // The comma always separates constants, so a decimal comma cannot pass: "g = 9,81" becomes "g
    // = 9" and "81", and the second part is refused for having no equals sign.
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty()) {
            continue;
        }
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Without an equals sign the index is -1; max() makes that 0, so the name comes out empty
        // instead of left() receiving a negative length.
        const std::string name = part.left(std::max<qsizetype>(0, equals)).trimmed().toStdString();
        const std::string value = equals < 0 ? std::string() : part.mid(equals + 1).trimmed().toStdString();
        // The number in the C locale, whole: "9.81", "6.674e-11".
        std::istringstream in(value);
        // The classic locale keeps the decimal point whatever the global C++ locale is set to.
        in.imbue(std::locale::classic());
        double number = 0;
        in >> number;
        // eof() checks that the number used up the whole text: "9.81" reaches the end, while "9.81
        // m" stops at the space and is refused.
        if (equals < 0 || name.empty() || value.empty() || in.fail() || !in.eof() || !std::isfinite(number)) {
            throw kinetrace::analysis::AnalysisError(
                "the constant '" + part.trimmed().toStdString() +
                "' is no name = number: type them as g = 9.81, L = 0.5 (a decimal point in each number)");
        }
        constants.push_back({name, number});
    }
    return constants;
}

QString ColumnsDialog::constantsText(const std::vector<kinetrace::analysis::NamedValue>& constants) {
    QStringList parts;
    for (const kinetrace::analysis::NamedValue& constant : constants) {
        // Seventeen significant digits are enough for any double to survive the trip to text and
        // back. The price is a longer text for some values: 9.81 is shown as 9.8100000000000005.
        parts << QStringLiteral("%1 = %2")
                     .arg(QString::fromStdString(constant.name))
                     .arg(constant.value, 0, 'g', 17);
    }
    return parts.join(QStringLiteral(", "));
}
