/*
 * Asks for one number, the uncertainty of a click by hand, and sends it out through
 * precisionChosen. ask() fills the field and opens the dialog, and the callback given to
 * makeButtons parses the text and emits the result.
 */
#include "app/dialogs/MarkPrecisionDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/PointQuality.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kinetrace::dialogs;

MarkPrecisionDialog::MarkPrecisionDialog(QWidget* parent)
    : CheckedDialog(parent, "MarkPrecisionDialog1", QStringLiteral("Mark precision")) {
    EditMarkPrecision = field(this, "EditMarkPrecision");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("A click is within"), this));
    row->addWidget(EditMarkPrecision);
    row->addWidget(new QLabel(QStringLiteral("panel pixels (standard uncertainty)"), this));
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(
        hint(this, QStringLiteral("Each point marked by hand carries this uncertainty, in frame "
                                  "pixels divided by the zoom. Default 0.5.")));
    // No range check is made here: the text goes as typed to parseHandMarkSigma, and the emit
    // follows once that returns.
    column->addWidget(makeButtons([this] {
        emit precisionChosen(kinetrace::parseHandMarkSigma(EditMarkPrecision->text().toStdString()));
    }));
}

void MarkPrecisionDialog::ask(double panelPixels) {
    // Up to ten significant digits without trailing zeros, so 0.5 reads "0.5".
    EditMarkPrecision->setText(QString::number(panelPixels, 'g', 10));
    open();
    typeInto(EditMarkPrecision);
}
