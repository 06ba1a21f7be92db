#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "optics/Lens.h"

#include <string>

class QComboBox;
class QLineEdit;

// "Lens...": a camera profile of the user's data folder, none, or a new one calibrated from a clip
// of a printed chessboard.
class LensDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit LensDialog(QWidget* parent);
    // `profiles`: the profile files found (their names shown without ".json"); `current`: the file
    // of the profile in use, none for no lens; `clip`: the open clip, offered for a calibration.
    void ask(const QStringList& profiles, const QString& current, const QString& clip);

    // "none", each profile, and last "calibrate a new profile from a clip".
    QComboBox* ComboProfile = nullptr;
    QLineEdit* EditLensClip = nullptr;
    QLineEdit* EditBoard = nullptr;
    QLineEdit* EditSquare = nullptr;
    QComboBox* ComboSquareUnit = nullptr;
    QLineEdit* EditEvery = nullptr;
    QLineEdit* EditLensName = nullptr;

  signals:
    // An empty path: no lens.
    void profileChosen(const QString& path);
    void calibrationAsked(const QString& clip, const kinetrace::Chessboard& board, int every,
                          const std::string& name);

  private:
    QStringList profiles_;
    void showCalibrationFields();
};
