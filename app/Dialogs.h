#pragma once

// The window's dialogs, each a class that owns its widgets and says what the user chose; the main
// window only opens one and acts on the answer. Every dialog is shown with open(), which returns at
// once: none holds up the event loop, and tests type into it and press its buttons with real key
// and mouse events. Where OK checks what was typed, text that cannot be used gets one message and
// leaves the dialog open with the text as typed.

#include "export/AngleSeries.h"
#include "export/FormulaColumns.h"
#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "measure/MeasuredObject.h"
#include "optics/Lens.h"
#include "project/Project.h"
#include "track/Tracker.h"

#include <QDialog>

class QCheckBox;

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QLineEdit;
class QPlainTextEdit;

// A dialog with OK and Cancel whose OK takes what was typed: `take` throws when it cannot be used,
// and the message is shown by the window's default error handler.
class CheckedDialog : public QDialog {
    Q_OBJECT
  public:
    QDialogButtonBox* Buttons = nullptr;

  protected:
    CheckedDialog(QWidget* parent, const char* name, const QString& title);
    // Makes the OK and Cancel buttons; OK runs `take` and closes the dialog only when it returns.
    QDialogButtonBox* makeButtons(std::function<void()> take);
};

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

// "Clip information...": what the clip says of itself and what the check of its clock found.
class ClipInformationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ClipInformationDialog(QWidget* parent);
    void show(const QString& information);

    QPlainTextEdit* MemoClipInformation = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

// "Scale...": the length and unit of the object whose two ends were clicked.
class ScaleDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ScaleDialog(QWidget* parent);
    void ask(double lengthPixels);

    QLabel* LabelScalePixels = nullptr;
    QLineEdit* EditScaleLength = nullptr;
    QComboBox* ComboScaleUnit = nullptr;

  signals:
    void lengthChosen(double metres);
};

// "Mark precision...": how closely a click by hand hits the point meant, in panel pixels.
class MarkPrecisionDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit MarkPrecisionDialog(QWidget* parent);
    void ask(double panelPixels);

    QLineEdit* EditMarkPrecision = nullptr;

  signals:
    void precisionChosen(double panelPixels);
};

// "Clip range...": the first and last frame marking and a run take, and the step between them.
class ClipRangeDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ClipRangeDialog(QWidget* parent);
    void ask(const kinetrace::ClipRange& range, int clipLength);

    QLabel* LabelClipFrames = nullptr;
    QLineEdit* EditFirstFrame = nullptr;
    QLineEdit* EditLastFrame = nullptr;
    QLineEdit* EditStep = nullptr;

  signals:
    void rangeChosen(const kinetrace::ClipRange& range);

  private:
    int clipLength_ = 0;
};

// "Go to frame...": a frame of the clip by its number.
class GoToFrameDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit GoToFrameDialog(QWidget* parent);
    void ask(int frameShown, int clipLength);

    QLabel* LabelClipFrames = nullptr;
    QLineEdit* EditFrame = nullptr;

  signals:
    void frameChosen(int frame);

  private:
    int clipLength_ = 0;
};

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

// "Relative position...": the object whose position is taken from another's.
class RelativePositionDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit RelativePositionDialog(QWidget* parent);
    void ask(const std::vector<kinetrace::MeasuredObject>& objects);

    QComboBox* ComboObject = nullptr;
    QComboBox* ComboReference = nullptr;

  signals:
    void objectsChosen(int object, int reference);
};

// "Plane...": the width and height, with their unit, of the rectangle whose four corners were
// clicked.
class PlaneDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit PlaneDialog(QWidget* parent);
    void ask();

    QLineEdit* EditPlaneWidth = nullptr;
    QLineEdit* EditPlaneHeight = nullptr;
    QComboBox* ComboPlaneUnit = nullptr;

  signals:
    void sizeChosen(double widthMetres, double heightMetres);
};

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

// "Angle about...": the pivot (a point clicked on the picture, or another object) and where the
// angle is counted from.
class AngleDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit AngleDialog(QWidget* parent);
    void ask(const std::vector<kinetrace::MeasuredObject>& objects,
             const std::optional<kinetrace::AngleSetting>& current);

    // "a point clicked on the picture", each object by name, "no angle".
    QComboBox* ComboPivot = nullptr;
    QComboBox* ComboAngleFrom = nullptr;

  signals:
    // None: no angle. A setting with neither a pivot pixel nor an object: the pivot is clicked next.
    void angleChosen(const std::optional<kinetrace::AngleSetting>& setting);
};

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

// "Model...": a motion of the user's for one object, x(t) and y(t), drawn over the picture.
class ModelDialog : public CheckedDialog {
    Q_OBJECT
  public:
    explicit ModelDialog(QWidget* parent);
    // `unit`: the table's length unit ("m", "px").
    void ask(const std::vector<kinetrace::MeasuredObject>& objects,
             const std::optional<kinetrace::Project::Model>& current, const QString& unit);

    QComboBox* ComboModelObject = nullptr; // each object by name, then "no model"
    QLineEdit* EditModelX = nullptr;
    QLineEdit* EditModelY = nullptr;
    QLabel* LabelModelUnits = nullptr;

  signals:
    // None: no model.
    void modelChosen(const std::optional<kinetrace::Project::Model>& model);
};
