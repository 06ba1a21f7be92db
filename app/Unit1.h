#pragma once

#include "app/CrashJournal.h"
#include "app/ObjectRun.h"
#include "export/AngleSeries.h"
#include "export/FormulaColumns.h"
#include "export/ObjectSeries.h"
#include "export/Strobe.h"
#include "export/TableExport.h"
#include "export/TablePoints.h"
#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"
#include "measure/MeasuredObject.h"
#include "measure/PointQuality.h"
#include "media/ClockCheck.h"
#include "optics/Lens.h"
#include "optics/Plane.h"
#include "project/Project.h"
#include "track/Tracker.h"
#include "widgets/MediaPlayer.h"

#include <QMainWindow>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QColor;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;
class QUndoStack;
class QWidget;

class AnalysisWindow;
class ClipInformationDialog;
class ClipRangeDialog;
class FrameRateDialog;
class GoToFrameDialog;
class MarkPrecisionDialog;
class ScaleDialog;
class PlaneDialog;
class LensDialog;
class AngleDialog;
class ColumnsDialog;
class ModelDialog;
class PictureDialog;
class VideoDialog;
struct VideoChoice;
struct PictureChoice;
class TrackObjectDialog;
class ObjectDialog;
class RelativePositionDialog;
class QListWidget;

namespace kinetrace {
class DisplayPanel;
struct PanelOverlay;
class StringGrid;
struct Project;
} // namespace kinetrace

// The program's one window. Its controls carry their design names both as members and as object
// names, and every event handler runs inside kinetrace::guarded, the window's default error handler.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    // `startFile`: a clip or a project (.kinetrace) to open instead of the default clip, as named
    // on the command line.
    explicit TForm1(QWidget* parent = nullptr, const QString& startFile = QString());
    ~TForm1() override;

    // The client area below the menu bar: every control sits here at its design pixel position.
    QWidget* ClientArea = nullptr;

    // Controls, in creation order (a later one lies above the earlier ones).
    QLabel* LabelPont = nullptr;
    QLabel* LabelPos = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    kinetrace::StringGrid* StringGrid1 = nullptr;
    QLabel* Panel2 = nullptr;
    kinetrace::MediaPlayer* MediaPlayer1 = nullptr;
    kinetrace::DisplayPanel* Panel1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QPushButton* ButtonStop = nullptr;
    QLineEdit* EditR = nullptr;
    QLineEdit* EditG = nullptr;
    QLineEdit* EditB = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;

    // The dialogs (app/dialogs/), each owning its widgets and saying what the user chose.
    FrameRateDialog* FrameRateDialog1 = nullptr;
    ClipInformationDialog* ClipInformationDialog1 = nullptr;
    ScaleDialog* ScaleDialog1 = nullptr;
    MarkPrecisionDialog* MarkPrecisionDialog1 = nullptr;
    ClipRangeDialog* ClipRangeDialog1 = nullptr;
    GoToFrameDialog* GoToFrameDialog1 = nullptr;
    TrackObjectDialog* TrackObjectDialog1 = nullptr;
    PlaneDialog* PlaneDialog1 = nullptr;
    LensDialog* LensDialog1 = nullptr;
    AngleDialog* AngleDialog1 = nullptr;
    ColumnsDialog* ColumnsDialog1 = nullptr;
    ModelDialog* ModelDialog1 = nullptr;
    PictureDialog* PictureDialog1 = nullptr;
    QFileDialog* PictureSaveDialog1 = nullptr;
    VideoDialog* VideoDialog1 = nullptr;
    QFileDialog* VideoSaveDialog1 = nullptr;
    QFileDialog* ExportDialog1 = nullptr;
    QFileDialog* ProjectSaveDialog1 = nullptr;
    QFileDialog* ProjectOpenDialog1 = nullptr;
    // Writes the crash journal when the measurement has changed.
    QTimer* JournalTimer1 = nullptr;

    // MainMenu1.
    QMenu* File1 = nullptr;
    QAction* Beolvass1 = nullptr;
    QAction* Ments1 = nullptr;
    QAction* Export1 = nullptr;
    QAction* ExportPicture1 = nullptr;
    QAction* ExportVideo1 = nullptr;
    QAction* SaveProject1 = nullptr;
    QAction* OpenProject1 = nullptr;
    QMenu* Recent1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* ClipInformation1 = nullptr;
    QAction* Kilps1 = nullptr;
    QMenu* Adatoik1 = nullptr;
    QAction* Trls1 = nullptr;
    QAction* Kzppont1 = nullptr;
    QAction* Pontok1 = nullptr;
    QAction* FrameRate1 = nullptr;
    QAction* Scale1 = nullptr;
    QAction* Axes1 = nullptr;
    QAction* Plane1 = nullptr;
    QAction* Lens1 = nullptr;
    QAction* AngleAbout1 = nullptr;
    QAction* Columns1 = nullptr;
    QAction* Model1 = nullptr;
    QAction* MarkPrecision1 = nullptr;
    QAction* StopWhenLost1 = nullptr;
    QAction* TrackObject1 = nullptr;
    QAction* ClipRange1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* Normal1 = nullptr;
    QAction* Auto1 = nullptr;
    QAction* Analysis1 = nullptr;
    // "View" > "Analysis": made when first chosen, raised when chosen again.
    AnalysisWindow* AnalysisWindow1 = nullptr;
    QAction* WholeFrame1 = nullptr;
    QAction* Trail1 = nullptr;
    QAction* Undistorted1 = nullptr;
    QAction* GoToFrame1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Guide1 = nullptr;
    QAction* About1 = nullptr;
    // Frames by the keyboard, wherever the focus is but in a text field: Left / Right one frame,
    // Page Up / Page Down ten, Home / End to the first and the last frame.
    QAction* StepBack1 = nullptr;
    QAction* StepForward1 = nullptr;
    QAction* PageBack1 = nullptr;
    QAction* PageForward1 = nullptr;
    QAction* FirstFrame1 = nullptr;
    QAction* LastFrame1 = nullptr;

    // The line at the window's bottom: what the next click on the panel does, and one-line notices.
    QLabel* LabelStatus = nullptr;

    // The measurement table that StringGrid1 shows: the selected object's rows.
    kinetrace::MeasureTable Table;

    // The measurement's objects (app/Objects.cpp), at least one. `Table` holds the selected one's
    // rows; every other object's rows wait in its entry of objectRows_ until it is selected. The
    // origin is one for all: the header of `Table`.
    std::vector<kinetrace::MeasuredObject> Objects{kinetrace::MeasuredObject{}};
    int SelectedObject = 0;
    std::vector<kinetrace::DerivedObject> DerivedObjects;
    // The objects beside the table: a click selects the object that marks and runs take.
    QListWidget* ObjectList1 = nullptr;
    QMenu* Objects1 = nullptr;
    QAction* AddObject1 = nullptr;
    QAction* EditObject1 = nullptr;
    QAction* RemoveObject1 = nullptr;
    QAction* EveryObject1 = nullptr;
    QAction* CentreOfMass1 = nullptr;
    QAction* RelativePosition1 = nullptr;
    ObjectDialog* ObjectDialog1 = nullptr;
    RelativePositionDialog* RelativePositionDialog1 = nullptr;
    // An object's colour (0xRRGGBB) for its marks, plots and swatch.
    static QColor objectColour(std::uint32_t rgb);
    // Makes `index` the object that StringGrid1 shows and a click marks.
    void selectObject(int index);
    void AddObject1Click();
    void EditObject1Click();
    void ObjectDialog1Accept(const std::string& name, const std::optional<kinetrace::Mass>& mass);
    void RemoveObject1Click();
    void EveryObject1Click();
    void CentreOfMass1Click();
    void RelativePosition1Click();
    void RelativePositionDialog1Accept(int object, int reference);
    // Every object's rows, in order (the selected one's as `Table` has them), with its origin.
    std::vector<kinetrace::MeasureTable> objectTables() const;
    // The same as the export and the analysis take them.
    std::vector<kinetrace::ObjectTable>
    objectTablesOf(const std::vector<kinetrace::MeasureTable>& tables) const;
    // The object a click marks after one on `object`: the next in "Every object on each frame",
    // else the same.
    int objectAfterMark(int object) const;
    // The whole measurement: every object with its rows and the derived objects, to be put back as
    // it was (Clear, and the objects' own changes, are taken back with it).
    struct Measurement {
        std::vector<kinetrace::MeasuredObject> objects;
        std::vector<kinetrace::MeasureTable::Contents> rows;
        int selected = 0;
        std::vector<kinetrace::DerivedObject> derived;
    };
    Measurement measurement() const;
    void restoreMeasurement(const Measurement& measurement);
    // Every mark (a row, the origin) and every Clear, to be taken back (Ctrl+Z) and done again
    // (Ctrl+Shift+Z).
    QUndoStack* UndoStack1 = nullptr;

    // State fields.
    bool CenterMode = false;
    bool AutoRun = false;
    std::int32_t ClickX = 0;
    std::int32_t ClickY = 0;
    std::int32_t ClipLength = 0;
    // The rate the open clip was recorded at, typed in "Frame rate..."; none: as the clip says. A new
    // clip starts without one.
    std::optional<double> RecordedRate;
    // Counts the clips opened, so that the rows of each keep their own clock.
    int ClipNumber = 0;
    // The open clip's information and the check of its clock, made when it opens.
    kinetrace::ClipInformation ClipInfo;
    // A hand mark's standard uncertainty in panel pixels ("Mark precision...", remembered); in frame
    // pixels it is divided by the panel's zoom.
    double HandMarkSigma = kinetrace::defaultHandMarkSigmaPanelPixels;
    // The scale and the axes' direction that "Export..." and "Copy" convert with; none: pixels,
    // +x to the right.
    std::optional<kinetrace::Scale> FrameScale;
    kinetrace::Axes FrameAxes;
    // The plane of the motion ("Plane...": four corners of a rectangle of known size lying in it):
    // with it every position is mapped onto the plane instead of through the scale.
    std::optional<kinetrace::Plane> FramePlane;
    // The camera profile every point is undistorted with before the plane or the scale ("Lens...");
    // none: the picture as it is.
    std::optional<kinetrace::LensProfile> FrameLens;
    // What the angles are taken about ("Angle about..."); none: no angles.
    std::optional<kinetrace::AngleSetting> FrameAngle;
    // A fitted model of one object's x and y (the analysis window's projectile fits), drawn over the
    // picture on the screen only: its path in frame pixels and, at the time of the frame shown, a
    // marker where the model has the object then; in the object's colour.
    struct ModelOnPicture {
        std::size_t object = 0;
        std::vector<QPointF> path;
        std::function<std::optional<QPointF>(double tableSeconds)> at;
        kinetrace::TablePoints points; // the clock of the model's times
    };
    std::optional<ModelOnPicture> ShownModel;
    void setModelOnPicture(std::optional<ModelOnPicture> model);
    // The user's formula columns ("Columns..."): after the table's own in "Export..." and "Copy",
    // and among the analysis window's plots; with the named constants they and the model use.
    std::vector<kinetrace::FormulaColumn> FormulaColumns;
    std::vector<kinetrace::analysis::NamedValue> FormulaConstants;
    // The columns' formulas parsed over every quantity a row may have (a row without the mass or
    // the angle a formula uses has no value there). Throws AnalysisError naming the column.
    std::vector<kinetrace::analysis::Formula> parsedFormulaColumns() const;
    // A model of the user's ("Model..."): x(t) and y(t) of one object in the table's units, drawn
    // over the picture as a fitted one is, and the model of the analysis window's residuals while no
    // projectile fit is chosen.
    std::optional<kinetrace::Project::Model> UserModelSetting;
    std::optional<ModelOnPicture> UserModel;
    // The user's model's x and y at a time of the table's clock; none without a model, or where
    // either formula has no finite value.
    std::optional<std::pair<double, double>> userModelAt(double tableSeconds) const;
    void Columns1Click();
    void ColumnsDialog1Accept(const std::vector<kinetrace::FormulaColumn>& columns,
                              const std::vector<kinetrace::analysis::NamedValue>& constants);
    void Model1Click();
    // None: no model.
    void ModelDialog1Accept(const std::optional<kinetrace::Project::Model>& model);
    // The scale, the axes, the plane and the lens, as the export, the plots and the fits take them.
    kinetrace::Calibration frameCalibration() const;
    // The Savitzky-Golay window of the velocities and accelerations, in frames (odd, 5 or more); 0:
    // central differences. Set in the analysis window; the plots, "Export..." and "Copy" use it.
    int SmoothingWindowFrames = 0;
    // What the next click on the panel is for: a mark, or a point of "Scale..." or "Axes...".
    enum class PanelPick { Mark, ScaleEnd1, ScaleEnd2, AxisX, PlaneCorner, AnglePivot };
    PanelPick Pick = PanelPick::Mark;
    // The frames marking by hand and the automatic run take ("Clip range..."); the whole clip, step
    // 1, unless chosen.
    kinetrace::ClipRange Range;

    // Event handlers.
    void FormShow();
    void Panel1Click();
    void Panel1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Beolvass1Click();
    void Ments1Click();
    void Kilps1Click();
    void Trls1Click();
    void Kzppont1Click();
    void Pontok1Click();
    void Normal1Click();
    void Auto1Click();
    void ScrollBar1Scroll();
    void MediaPlayer1PostClick(kinetrace::MediaPlayer::Button button);
    void Timer1Timer();
    void Timer2Timer();
    void ButtonStopClick();
    void FrameRate1Click();
    void FrameRateDialog1Accept(std::optional<double> recordedRate);
    void ClipInformation1Click();
    void Scale1Click();
    void ScaleDialog1Accept(double lengthMetres);
    void Axes1Click();
    void Plane1Click();
    void PlaneDialog1Accept(double widthMetres, double heightMetres);
    void Lens1Click();
    // A profile chosen (none: no lens), or one just calibrated and saved.
    void LensDialog1Accept(const std::optional<kinetrace::LensProfile>& lens, const QString& file);
    void AngleAbout1Click();
    void ExportPicture1Click();
    void ExportVideo1Click();
    // The clip range to `path` (MP4) with the measurement drawn on it; a progress bar with Cancel.
    void exportVideo(const QString& path, const VideoChoice& choice);
    // The stroboscopic picture of the measurement to `path` (PNG, or SVG for a name ending so).
    void exportPicture(const QString& path, const PictureChoice& choice);
    // What the last picture exported shows: its marks, arrows and keys.
    std::optional<kinetrace::StrobeLayout> PictureLayout;
    // None: no angles. A setting without a pivot pixel or object: the next click gives the pivot.
    void AngleDialog1Accept(const std::optional<kinetrace::AngleSetting>& setting);
    void Undistorted1Click();
    void Export1Click();
    void Copy1Click();
    void Analysis1Click();
    void WholeFrame1Click();
    void SaveProject1Click();
    void OpenProject1Click();
    // A clip, or a project by its extension .kinetrace: from the command line and "Recent".
    void openFile(const QString& path);
    void Trail1Click();
    void MarkPrecision1Click();
    void MarkPrecisionDialog1Accept(double panelPixels);
    void StopWhenLost1Click();
    void ClipRange1Click();
    void ClipRangeDialog1Accept(const kinetrace::ClipRange& range);
    void GoToFrame1Click();
    void TrackObject1Click();
    void TrackObjectDialog1Accept(const kinetrace::track::Settings& settings, bool backward);
    // The box dragged round the object (or the click) on the frame shown: the tracker starts there.
    void Panel1Boxed(QRect framePixels);
    void Guide1Click();
    void About1Click();

    // Runs `change` (a mark or a tracking step: it appends rows or sets the origin) and, when it
    // changed the table, puts it on the undo stack with the frames shown before and after it.
    template <typename Change> void undoable(const QString& text, Change change);
    // The same for a change that rewrites the table (Clear): the whole table is kept, before and after.
    template <typename Change> void undoableRewrite(const QString& text, Change change);
    // The undo entry of a colour tracker's step: the steps of one run, frame after frame, are one
    // entry, which keeps the rows the run appended, not a copy of the table a frame.
    static inline const QString kTrackingStep = QStringLiteral("Tracking");
    void pushAppended(const QString& text, const kinetrace::MeasureTable::Appended& mark, long rewrites,
                      int frameBefore);
    // Back to a state of the undo stack: the measurement as it was and that frame shown.
    void restoreMarks(const Measurement& measurement, int frame);
    // The frame of a state of the undo stack shown, with the labels, the bar and the overlay.
    void showMarksAt(int frame);

    // Shared routines.
    void ShowPosition();
    void StepAndScroll(int k);
    // Shows frame `frame` as a move of the scroll bar does, and puts the bar there.
    void GoToFrame(int frame);
    // The keyboard's moves: `frames` on (back when negative) from the frame shown, within the bar's
    // range, through GoToFrame.
    void stepFrames(int frames);
    // What the next click on the panel does, on the status line.
    void showStatus();
    // A one-line notice on the status line, shown until the next notice or for half a minute.
    void showNotice(const QString& notice);

    // Closing with a measurement not written since its last change asks what to do with it.
    enum class CloseAnswer { Save, Discard, Cancel };
    // The next such question is not shown: it gets this answer at once (tests).
    static void setNextCloseAnswer(std::optional<CloseAnswer> answer);
    // Whether the measurement has rows that were changed since "Save", "Export..." or "Save
    // project..." last wrote it.
    bool hasUnwrittenChanges() const;
    // The user's guide shipped with the program, or an empty text where it is not found.
    static QString guideFile(const QString& programFolder);
    // The sample clip the player opens at start, beside the program.
    static QString defaultClip() { return QStringLiteral("ingaora.avi"); }

    // The window's height as the design gives it (386 at start, 385 after "Normal", 700 after "Auto").
    int formHeight() const { return height(); }
    void setFormHeight(int outerHeight);

    // The next file dialog (open or save) is not shown: it returns this name at once, or is cancelled
    // when the name is empty. One use per call, so that a headless run never waits on a dialog.
    static void setNextFileName(std::optional<QString> fileName);
    // The sample clip installed beside a program in `programFolder` (bin/ -> share/kinetrace/), or
    // an empty text where there is none.
    static QString installedSample(const QString& programFolder);

    // The next yes-or-no question is not shown: it gets this answer at once.
    static void setNextAnswer(std::optional<bool> answer);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void chooseMarkingMode(bool centre);
    void chooseView(bool autoView);
    // Every control at its design place, the panel (with the scroll bar, the table and the mask)
    // grown by what the window has beyond its design size.
    void layoutControls();
    int gridDesignHeight_ = 329;
    bool applyingViewSize_ = false;
    void createDialogs();
    void createKeyboardActions();
    // After the measurement's set-up (scale, axes, recorded rate, clip range) changed: it is no
    // longer what was written.
    void measurementSetUpChanged() { ++setUpChanges_; }
    // "Save", "Export..." or "Save project..." has written the measurement as it is now.
    void measurementWritten();
    // Every object's cells as "Save", "Export..." or "Save project..." last wrote them.
    static std::vector<std::vector<std::array<std::string, 2>>> writtenRows(const Measurement& m);
    std::vector<std::vector<std::array<std::string, 2>>> writtenRows_{
        {kinetrace::MeasureTable().contents().rows}};
    long setUpChanges_ = 0;
    long writtenSetUpChanges_ = 0;
    static std::optional<CloseAnswer> nextCloseAnswer_;
    CloseAnswer askBeforeClosing();
    // A clip other than the one the scale and axes were set on has opened: they are cleared, with
    // a notice and an undo entry. `calibratedClip_` is the clip they were set on.
    void forgetOtherClipsCalibration();
    QString calibratedClip_;
    void noteCalibratedClip();

  public:
    // The scale, the axes and the clip range with the clip they were set on: what an Open of another
    // clip clears, and its undo puts back.
    struct Calibration {
        std::optional<kinetrace::Scale> scale;
        kinetrace::Axes axes;
        kinetrace::ClipRange range;
        QString clip;
        std::optional<kinetrace::Plane> plane;
    };
    void restoreCalibration(const Calibration& calibration);

  private:
    // Replaces the calibration with `after` and puts the change on the undo stack.
    void pushCalibrationChange(const QString& text, const Calibration& after);
    // "Whole frame" and "Trail" on or off, as chosen now or remembered from the last run.
    void showWholeFrame(bool on);
    void showTrail(bool on);
    void createControls();
    void createMenu();
    void connectHandlers();
    void openDefaultClip();
    // After a clip has opened: its information and a clock of its own, at the clip's own rate.
    void takeClipClock();
    // AppendPoint with the time and number of the frame shown (none without a clip), how the point
    // was taken (selectedPixels -1 for a click, else the colour scan's count) and its quality.
    void appendShownPoint(std::int64_t x, std::int64_t y, std::int64_t selectedPixels,
                          const kinetrace::PointQuality& quality);
    // The same at frame `frame` of the open clip, with how it was taken in `taken` (its time is
    // filled in here).
    void appendPointAt(int frame, std::int64_t x, std::int64_t y, kinetrace::RowClock taken);
    // `taken` with the time, clip and number of frame `frame` of the open clip filled in.
    kinetrace::RowClock clockAt(int frame, kinetrace::RowClock taken) const;
    // "Scale..." and "Axes...": their dialog, the click they wait for, the overlay they draw.
    void createCalibrationDialogs();
    // A click on the panel that is a point of "Scale..." or "Axes..." is taken here and is no mark:
    // true then. Only the user's clicks come here, never the stepper's.
    bool takeCalibrationClick();
    // What the panel draws over the frame: the scale's bar, the axes' arrows and, with "Trail",
    // the marks of the frames shown last.
    void showOverlay();
    // showOverlay when the frame shown or the number of rows has changed since it last ran.
    void followTrail();
    int trailPosition_ = -1;
    int trailRowCount_ = -1;
    // The player at `frame`, the follower off, the label on it: what a move of the scroll bar does.
    void showChosenFrame(int frame);
    kinetrace::FramePoint scaleEnd1_;
    kinetrace::FramePoint scaleEnd2_;
    // The plane's corners clicked so far, and the angle's setting waiting for its pivot's click.
    std::vector<kinetrace::FramePoint> planeCorners_;
    kinetrace::AngleSetting pendingAngle_;
    // The plane's rectangle and a grid of its lines, and the pivot, for the overlay.
    void addGeometryOverlay(kinetrace::PanelOverlay& overlay) const;
    void createGeometryDialogs();
    void createPictureControls();
    void createFormulaDialogs();
    // The user's model's path and marker made again for the rows and the set-up as they are now.
    void refreshUserModel();
    // What the user's model's path was made for: the rows, the origin, the set-up and the clip.
    std::array<long, 6> userModelKey() const;
    std::array<long, 6> userModelKey_{};
    // The user's model's x(t) and y(t) parsed once over t and the constants, for every redraw and
    // residual; none without a model.
    struct ParsedModel {
        kinetrace::analysis::Formula x;
        kinetrace::analysis::Formula y;
    };
    std::shared_ptr<const ParsedModel> userModelFormulas_;
    // Throws AnalysisError saying which of x(t) and y(t) cannot be used.
    static std::shared_ptr<const ParsedModel>
    parseUserModel(const kinetrace::Project::Model& model,
                   const std::vector<kinetrace::analysis::NamedValue>& constants);
    // What "Export..." (',') and "Copy" ('\t') write.
    std::string measurementText(char separator) const;
    void takePlaneCorner(kinetrace::FramePoint at);
    void takeAnglePivot(kinetrace::FramePoint at);
    void calibrateLens(const QString& clip, const kinetrace::Chessboard& board, int every,
                       const std::string& name);
    // The profile file of the lens in use (empty: none, or one read from a project).
    QString lensFile_;
    // "View" > "Undistorted": the panel shows the picture through the lens's profile.
    void showUndistorted();
    // A clip of another picture size than the lens's profile: the lens is dropped, with a notice.
    void checkLensOnOpen();
    double clipTimeScale() const;
    // Runs the dialog (or takes the next file name); an empty result means the user cancelled.
    QString chooseFile(QFileDialog* dialog);
    void setLabelCaption(QLabel* label, const QString& caption, bool autoSize);

  public:
    // The object tracker's run ("Data" > "Track object...", app/ObjectRun.cpp).
    using ObjectRun = ::ObjectRun;
    const std::optional<ObjectRun>& objectRun() const { return objectRun_; }

  private:
    std::vector<kinetrace::MeasureTable::Contents> objectRows_{1};
    // The object a hand mark was just appended to, so that "Every object on each frame" goes on to
    // the next one after the mark's undo entry is made.
    std::optional<int> markedObject_;
    void createObjectControls();
    void showObjects();
    void pushMeasurementChange(const QString& text, const Measurement& before, int frameBefore);
    std::optional<ObjectRun> objectRun_;
    // The frame shown as the tracker takes it: the panel's pixels with the decoded picture behind.
    kinetrace::track::Picture shownPicture();
    kinetrace::track::Settings trackSettings_;
    bool trackBackward_ = false;
    // One frame of the run: the tracker's point on the frame shown becomes a row, and the run
    // steps on (or stops, with one message, where the object is lost).
    void trackObjectStep();
    void objectRunTick();
    // The click on the object where it was lost: its point by hand, the tracker takes its look
    // again there, and the run goes on.
    void takeLostObjectClick();
    bool stepObjectRunOn();
    // The followed objects from `first` on, on the frame shown; false where one was lost and the
    // run stopped for a click on it.
    bool followObjectsFrom(std::size_t first);
    bool followsSeveral() const { return objectRun_ && !objectRun_->followed.empty(); }
    void keepObjectRow(int frame, std::int64_t x, std::int64_t y, const kinetrace::RowClock& taken);
    // Counts a doubtful point into the object's doubts in a row (a found one ends them): whether
    // they are now enough to stop the run; and the stop, its frames and why on the status line.
    static bool tooManyDoubts(ObjectRun::Doubts& doubts, const kinetrace::track::Point& point, int frame);
    void stopForDoubts(ObjectRun::Doubts& doubts, const kinetrace::track::Point& point, const QString& what);
    // Stops the run where it is, keeping what it found; `stopped` leaves it waiting at a lost frame.
    void stopObjectRun(bool waitForClick);
    void endObjectRun();
    void appendPendingRows();
    void showTrackerMask(const kinetrace::track::Mask& mask);
    QString objectRunStatus() const;
    kinetrace::track::Box trackerMaskArea_; // where the tracker's last mask wrote into mask_
    // Where the tracker last found the object, drawn over the frame while the run goes on.
    std::optional<QRectF> trackedBox_;

    // The colour tracker: Panel1Click in the Auto view, the scan of the panel and its mask.
    void trackShownFrame();
    kinetrace::ScanResult scanShownFrame(const kinetrace::ThresholdTexts& thresholds);
    void showMask();
    kinetrace::ScanMask mask_;

    static std::optional<QString> nextFileName_;
    static std::optional<bool> nextAnswer_;

    // Projects, "Recent" and the crash journal (app/Project.cpp).
    void createProjectControls();
    bool ask(const QString& question);
    void openClipFile(const QString& fileName);
    void openProject(const QString& path);
    // Puts the window where the project was; false when the user chose not to (nothing changed).
    bool applyProject(const kinetrace::Project& project, QString clip);
    kinetrace::Project currentProject(const QString& projectFolder);
    const kinetrace::ClipIdentity& shownClipIdentity();
    void rememberRecent(const QString& path);
    void showRecent();
    void startJournal();
    void offerRecovery();
    void writeJournal();
    void removeJournal();
    QString startFile_;
    bool shownOnce_ = false;
    kinetrace::ClipIdentity identity_;
    int identityClip_ = -1;
    CrashJournal journal_;
    // What the journal last took, cheaply: the table's changes counted, and the rest of the set-up.
    long tableChanges_ = 0;
    QString journalFingerprint();
    QStringList crashedJournals_;
};

// The program's main window, created by the entry.
extern TForm1* Form1;

template <typename Change> void TForm1::undoable(const QString& text, Change change) {
    const kinetrace::MeasureTable::Appended mark = Table.mark();
    const long rewrites = Table.rewrites();
    const int frameBefore = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    change();
    pushAppended(text, mark, rewrites, frameBefore);
}

template <typename Change> void TForm1::undoableRewrite(const QString& text, Change change) {
    const Measurement before = measurement();
    const int frameBefore = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    change();
    pushMeasurementChange(text, before, frameBefore);
}
