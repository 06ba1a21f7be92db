#pragma once

#include "app/dialogs/CheckedDialog.h"

class QCheckBox;
class QLineEdit;

// "Export video...": the clip range written again with the measurement drawn on it.
struct VideoChoice {
    double slowDown = 1; // every time multiplied by it
    bool trail = true;
    bool timeStamp = true;
    bool velocity = false;     // each point's velocity arrow, with its key
    bool acceleration = false; // and its acceleration's
    bool scale = false;        // the scale's bar with its length
    bool model = false;        // the models drawn over the picture (a fit's, the user's)
};

class VideoDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit VideoDialog(QWidget* parent);
    void ask();

    QLineEdit* EditSlowDown = nullptr;
    QCheckBox* CheckTrail = nullptr;
    QCheckBox* CheckTimeStamp = nullptr;
    QCheckBox* CheckVideoVelocity = nullptr;
    QCheckBox* CheckVideoAcceleration = nullptr;
    QCheckBox* CheckVideoScale = nullptr;
    QCheckBox* CheckVideoModel = nullptr;

  signals:
    void videoChosen(const VideoChoice& choice);
};
