/*
 * Shows the clip's nominal and mean rates and asks for the rate it was recorded at. ask() receives
 * the two shown rates as finished text and only displays them; the recorded rate is the one value
 * the user can change. OK passes its text through parseRecordedRate() and emits the result, so a
 * throw there means no signal and an open dialog.
 */
#include "app/dialogs/FrameRateDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/RecordedRate.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <optional>

using namespace kinetrace::dialogs;

FrameRateDialog::FrameRateDialog(QWidget* parent)
    : CheckedDialog(parent, "FrameRateDialog1", QStringLiteral("Frame rate")) {
    LabelNominalRate = namedLabel(this, "LabelNominalRate");
    LabelMeanRate = namedLabel(this, "LabelMeanRate");
    EditRecordedRate = field(this, "EditRecordedRate");
    EditRecordedRate->setPlaceholderText(QStringLiteral("as the clip says"));
    auto* recorded = new QHBoxLayout;
    recorded->addWidget(EditRecordedRate);
    recorded->addWidget(new QLabel(QStringLiteral("frames/s"), this));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Nominal rate:"), LabelNominalRate);
    form->addRow(QStringLiteral("Mean rate:"), LabelMeanRate);
    form->addRow(QStringLiteral("Recorded at:"), recorded);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("A slow-motion clip: type the rate the camera recorded at (such "
                                  "as 240). Empty: as the clip says.")));
    column->addWidget(makeButtons(
        [this] { emit rateChosen(kinetrace::parseRecordedRate(EditRecordedRate->text().toStdString())); }));
}

void FrameRateDialog::ask(const QString& nominalRate, const QString& meanRate,
                          std::optional<double> recordedRate) {
    LabelNominalRate->setText(nominalRate);
    LabelMeanRate->setText(meanRate);
    // The 'g' format drops trailing zeros, so 240 appears as "240" and 239.76 as "239.76". No
    // recorded rate leaves the field empty, and the placeholder shows.
    EditRecordedRate->setText(recordedRate ? QString::number(*recordedRate, 'g', 10) : QString());
    open();
    typeInto(EditRecordedRate);
}
