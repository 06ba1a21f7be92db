#pragma once

#include "app/dialogs/CheckedDialog.h"

#include <optional>

class QLabel;
class QLineEdit;

// "Frame rate...": the clip's nominal and mean rate, and the rate it was recorded at.
class FrameRateDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit FrameRateDialog(QWidget* parent);
    void ask(const QString& nominalRate, const QString& meanRate, std::optional<double> recordedRate);

    QLabel* LabelNominalRate = nullptr;
    QLabel* LabelMeanRate = nullptr;
    QLineEdit* EditRecordedRate = nullptr;

  signals:
    // None: as the clip says.
    void rateChosen(std::optional<double> recordedRate);
};
