#pragma once

#include "app/dialogs/CheckedDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Export picture...": the stroboscopic picture's choices.
struct PictureChoice {
    int every = 5;
    bool medianBackground = true; // else the frame shown
    bool cutOut = true;           // the object cut out of its frames; else its marks alone
    bool velocity = true;
    bool acceleration = false;
    int scale = 1; // the picture at the clip's resolution or twice it
    QString title;
};

class PictureDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit PictureDialog(QWidget* parent);
    void ask();

    QLineEdit* EditPictureEvery = nullptr;
    QComboBox* ComboPictureBackground = nullptr; // "the median of the frames", "the frame shown"
    QComboBox* ComboPictureObject = nullptr;     // "cut out of its frames", "its marks only"
    QCheckBox* CheckVelocity = nullptr;
    QCheckBox* CheckAcceleration = nullptr;
    QComboBox* ComboPictureSize = nullptr; // "the clip's", "twice the clip's"
    QLineEdit* EditPictureTitle = nullptr;

  signals:
    void pictureChosen(const PictureChoice& choice);
};
