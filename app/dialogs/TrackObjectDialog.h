#pragma once

#include "app/dialogs/CheckedDialog.h"
#include "track/Tracker.h"

class QComboBox;
class QLabel;
class QLineEdit;

// "Track object...": the tracker's method, the way the run goes from the frame shown, and the
// colour method's tolerance.
class TrackObjectDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit TrackObjectDialog(QWidget* parent);
    // `objects`: how many objects the run follows at once ("Every object on each frame").
    void ask(const kinetrace::track::Settings& settings, bool backward, int objects = 1);

    QLabel* LabelTrackHint = nullptr;
    QComboBox* ComboMethod = nullptr;
    QComboBox* ComboDirection = nullptr;
    QLineEdit* EditColourTolerance = nullptr;

  signals:
    void trackingChosen(const kinetrace::track::Settings& settings, bool backward);

  private:
    kinetrace::track::Settings settings_;
};
