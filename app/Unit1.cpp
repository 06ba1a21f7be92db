#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"
#include "widgets/StringGrid.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

TForm1* Form1 = nullptr;

std::optional<QString> TForm1::nextFileName_;
std::optional<TForm1::CloseAnswer> TForm1::nextCloseAnswer_;

namespace {

// The window's size. Qt's window size leaves out the frame of the window manager; where there is
// none (the offscreen platform) it is the whole window, and elsewhere the frame is added outside,
// so no control of the client area is ever cut off.
constexpr int kFormWidth = 577;
constexpr int kFormHeight = 386;
constexpr int kAutoFormHeight = 700;

const QString kWholeFrameSetting = QStringLiteral("view/wholeFrame");
const QString kTrailSetting = QStringLiteral("view/trail");
const QString kStopWhenLostSetting = QStringLiteral("data/stopWhenLost");
const QString kHandMarkSigmaSetting = QStringLiteral("data/handMarkSigmaPanelPixels");
// The window's size in each view, when the user made it larger than the design.
const QString kNormalSizeSetting = QStringLiteral("window/normalSize");
const QString kAutoSizeSetting = QStringLiteral("window/autoSize");
// How long a notice stays on the status line unless another comes.
constexpr int kNoticeMilliseconds = 30000;

QString decimal(std::int64_t value) {
    return QString::number(value);
}

} // namespace

TForm1::TForm1(QWidget* parent, const QString& startFile) : QMainWindow(parent), startFile_(startFile) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kinetrace (Tavrinel)"));
    // The design's font is 11 pixels high ("MS Sans Serif", 8 points at 96 dpi). A pixel size keeps
    // the text inside the controls' pixel sizes whatever the screen's dots per inch; where that font
    // is missing, a condensed sans serif fits the narrow labels ("G:" in 11 pixels) as it did.
    QFont font(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
                           QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setAttribute(Qt::WA_WindowPropagation); // the menus' pop-ups and the dialogs get the font too

    createMenu();
    createControls();
    createDialogs();
    createCalibrationDialogs();
    createProjectControls();
    createObjectControls();
    createKeyboardActions();
    connectHandlers();

    // The design's size, or the larger one the user left the window at.
    setMinimumSize(kFormWidth, kFormHeight - 1);
    const QSize remembered = QSettings().value(kNormalSizeSetting).toSize();
    resize(remembered.isValid() ? remembered.expandedTo(QSize(kFormWidth, kFormHeight))
                                : QSize(kFormWidth, kFormHeight));
    if (QScreen* screen = this->screen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // The view options of the last run, before the clip opens, so that its first frame already
    // shows in the view chosen.
    const QSettings settings;
    showWholeFrame(settings.value(kWholeFrameSetting, false).toBool());
    showTrail(settings.value(kTrailSetting, false).toBool());
    StopWhenLost1->setChecked(settings.value(kStopWhenLostSetting, false).toBool());
    // A remembered precision that is no longer one (edited by hand) gives way to the default.
    try {
        HandMarkSigma = kinetrace::parseHandMarkSigma(
            settings.value(kHandMarkSigmaSetting, kinetrace::defaultHandMarkSigmaPanelPixels)
                .toString()
                .toStdString());
    } catch (const std::invalid_argument&) {
        HandMarkSigma = kinetrace::defaultHandMarkSigmaPanelPixels;
    }

    // Every change of the table, counted for the journal.
    Table.addChangeListener([this] { ++tableChanges_; });
    startJournal();
    openDefaultClip();
}

TForm1::~TForm1() {
    removeJournal(); // the window's end is a clean one: nothing to recover
    // The grid and the analysis window follow Table, a member, which goes before the window's
    // children do.
    delete StringGrid1;
    StringGrid1 = nullptr;
    delete AnalysisWindow1;
    AnalysisWindow1 = nullptr;
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

// The player's automatic open at creation. Without its default clip the window still opens on the
// panel's caption, and the user hears once, when the window is up, what went wrong and what to do.
void TForm1::openDefaultClip() {
    // A clip named on the command line opens instead of the default clip; a project opens once the
    // window is up (it may ask where its clip is).
    if (startFile_.endsWith(QStringLiteral(".kinetrace"), Qt::CaseInsensitive)) {
        return; // the project opens its own clip
    }
    if (!startFile_.isEmpty()) {
        MediaPlayer1->setFileName(startFile_);
    } else if (!QFileInfo::exists(defaultClip())) {
        // Started from the desktop's menu, where the working directory holds no clip: the sample
        // installed with the program, if there is one.
        const QString installed = installedSample(QCoreApplication::applicationDirPath());
        if (!installed.isEmpty()) {
            MediaPlayer1->setFileName(installed);
        }
    }
    try {
        MediaPlayer1->open();
        takeClipClock();
        rememberRecent(MediaPlayer1->fileName());
    } catch (const std::exception& e) {
        const QString message =
            QString::fromUtf8(e.what()) + QStringLiteral(" Choose a clip with File > Open.");
        QTimer::singleShot(0, this, [message] { kinetrace::showError(message); });
    }
}

QString TForm1::installedSample(const QString& programFolder) {
    const QString sample =
        QDir(programFolder).filePath(QStringLiteral("../share/kinetrace/") + defaultClip());
    return QFileInfo::exists(sample) ? QFileInfo(sample).canonicalFilePath() : QString();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        kinetrace::guarded([this] { FormShow(); });
        if (!shownOnce_) {
            shownOnce_ = true;
            // After the first show has set the window up: a crashed session's measurement, then a
            // project named on the command line.
            QTimer::singleShot(0, this, [this] {
                offerRecovery();
                if (startFile_.endsWith(QStringLiteral(".kinetrace"), Qt::CaseInsensitive)) {
                    kinetrace::guarded([this] { openProject(startFile_); });
                }
            });
        }
    }
}

// A measurement not yet written is never lost by closing: the user is asked, and the journal stays
// until the answer is Save (written) or Discard.
void TForm1::closeEvent(QCloseEvent* event) {
    // An object run stops first: a backward run's rows go into the table, where the question sees them.
    kinetrace::guarded([this] { endObjectRun(); });
    if (hasUnwrittenChanges()) {
        // A run going on would add rows behind the question, and after a Save: it stops here.
        Timer2->stop();
        AutoRun = true;
        showStatus();
        bool keepOpen = true;
        kinetrace::guarded([&] {
            switch (askBeforeClosing()) {
            case CloseAnswer::Cancel:
                return;
            case CloseAnswer::Save:
                SaveProject1Click();
                keepOpen = hasUnwrittenChanges(); // a cancelled file dialog, or a failed write
                return;
            case CloseAnswer::Discard:
                keepOpen = false;
                return;
            }
        });
        if (keepOpen) {
            event->ignore();
            return;
        }
    }
    removeJournal();
    QMainWindow::closeEvent(event);
}

void TForm1::setNextCloseAnswer(std::optional<CloseAnswer> answer) {
    nextCloseAnswer_ = answer;
}

TForm1::CloseAnswer TForm1::askBeforeClosing() {
    if (nextCloseAnswer_) {
        return *std::exchange(nextCloseAnswer_, std::nullopt);
    }
    const QString clip = MediaPlayer1->fileName().isEmpty() ? QStringLiteral("the clip")
                                                            : QFileInfo(MediaPlayer1->fileName()).fileName();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kinetrace"),
                    QStringLiteral("Save the measurement of '%1' (%2 points) before closing?")
                        .arg(clip)
                        .arg(Table.RowCount() - 2),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return CloseAnswer::Save;
    case QMessageBox::Discard:
        return CloseAnswer::Discard;
    default:
        return CloseAnswer::Cancel;
    }
}

bool TForm1::hasUnwrittenChanges() const {
    const Measurement now = measurement();
    const bool anyRows =
        std::any_of(now.rows.begin(), now.rows.end(),
                    [](const kinetrace::MeasureTable::Contents& c) { return c.rows.size() > 2; });
    return anyRows && (writtenRows(now) != writtenRows_ || setUpChanges_ != writtenSetUpChanges_);
}

std::vector<std::vector<std::array<std::string, 2>>> TForm1::writtenRows(const Measurement& m) {
    std::vector<std::vector<std::array<std::string, 2>>> rows;
    for (const kinetrace::MeasureTable::Contents& c : m.rows) {
        rows.push_back(c.rows);
    }
    return rows;
}

void TForm1::measurementWritten() {
    writtenRows_ = writtenRows(measurement());
    writtenSetUpChanges_ = setUpChanges_;
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutControls();
    if (!applyingViewSize_ && isVisible()) {
        QSettings().setValue(Auto1->isChecked() ? kAutoSizeSetting : kNormalSizeSetting, size());
    }
}

// The design places every control for a 577 x 386 window (700 tall in the Auto view). A larger
// window gives its extra width and height to the panel, and with it to the scroll bar below it and
// the table beside it; everything right of the panel moves right with it, everything below it down.
// In the Auto view the panel and the mask below it share the extra height.
void TForm1::layoutControls() {
    if (!ClientArea) {
        return;
    }
    const bool autoView = Auto1->isChecked();
    const int dx = std::max(0, width() - kFormWidth);
    const int dy = std::max(0, height() - (autoView ? kAutoFormHeight : kFormHeight));
    const int panelDy = autoView ? dy / 2 : dy;
    const int maskDy = dy - panelDy;
    LabelPont->move(304 + dx, 320 + panelDy);
    LabelPos->move(8, 320 + panelDy);
    Image1->setGeometry(10, 340 + panelDy, 340 + dx, 280 + maskDy);
    Label1->move(515 + dx, 15);
    Label2->move(515 + dx, 40);
    Label3->move(515 + dx, 65);
    StringGrid1->setGeometry(360 + dx, 0, 153, gridDesignHeight_ + dy);
    Panel2->setGeometry(3, 2, 354 + dx, 296 + panelDy);
    MediaPlayer1->move(136 + dx / 2, 316 + panelDy);
    Panel1->setGeometry(10, 10, 340 + dx, 280 + panelDy);
    ScrollBar1->setGeometry(10, 299 + panelDy, 340 + dx, 16);
    ButtonStop->move(144 + dx / 2, 625 + dy);
    EditR->move(525 + dx, 10);
    EditG->move(525 + dx, 35);
    EditB->move(525 + dx, 60);
    if (ObjectList1) {
        ObjectList1->setGeometry(515 + dx, 90, 60, 160);
    }
}

void TForm1::setLabelCaption(QLabel* label, const QString& caption, bool autoSize) {
    label->setText(caption);
    if (autoSize) {
        label->resize(label->fontMetrics().horizontalAdvance(caption), label->height());
    }
}

// The taller Auto view must not leave its stop button below the screen (700 pixels from a window
// centred on a 768-pixel laptop screen would): a window that grows past the bottom of the screen
// moves up as far as needed, never above the top.
void TForm1::setFormHeight(int outerHeight) {
    resize(width(), outerHeight);
    if (!isVisible() || !screen())
        return;
    const QRect available = screen()->availableGeometry();
    const int frameExtra = frameGeometry().height() - geometry().height();
    const int bottom = frameGeometry().top() + outerHeight + frameExtra;
    if (bottom > available.bottom() + 1)
        move(x(), std::max(available.top(), available.bottom() + 1 - outerHeight - frameExtra));
}

void TForm1::setNextFileName(std::optional<QString> fileName) {
    nextFileName_ = std::move(fileName);
}

QString TForm1::chooseFile(QFileDialog* dialog) {
    if (nextFileName_) {
        QString chosen = *nextFileName_;
        nextFileName_.reset();
        return chosen;
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().constFirst();
}

// ---- Start-up and the window-wide routines ---------------------------------------------------

void TForm1::FormShow() {
    Table.ClearOrigin();
    // Without a clip (the default clip failed to open, which has been reported) the length is 0 and
    // there is nothing to rewind.
    ClipLength = MediaPlayer1->isOpen() ? MediaPlayer1->length() : 0;
    if (MediaPlayer1->isOpen()) {
        // The bar's range follows the clip as soon as one is open; without a clip it keeps 0 to 100.
        ScrollBar1->setMaximum(ClipLength);
        MediaPlayer1->setPosition(0);
    }
    CenterMode = true;
    AutoRun = true;
    showStatus();
}

void TForm1::ShowPosition() {
    setLabelCaption(LabelPos, decimal(MediaPlayer1->position()) + QLatin1Char('/') + decimal(ClipLength),
                    true);
    followTrail();
    showStatus();
}

// ---- The status line and the guide -------------------------------------------------------------

void TForm1::showStatus() {
    if (!LabelStatus) {
        return;
    }
    QString text;
    const int position = MediaPlayer1->position();
    const QString frame = QStringLiteral("frame %1 of %2").arg(position).arg(ClipLength);
    const QString range =
        Range.wholeClip()
            ? QString()
            : QStringLiteral(" (%1)").arg(QString::fromStdString(kinetrace::rangeText(Range, ClipLength)));
    const bool pastRange = !Range.wholeClip() && !Range.goesOnFrom(position, ClipLength);
    switch (Pick) {
    case PanelPick::ScaleEnd1:
        text = QStringLiteral("Click the first end of the scale");
        break;
    case PanelPick::ScaleEnd2:
        text = QStringLiteral("Click the second end of the scale");
        break;
    case PanelPick::AxisX:
        text = QStringLiteral("Click a point along +x from the origin");
        break;
    case PanelPick::PlaneCorner:
        text = QStringLiteral("Click corner %1 of 4 of the rectangle in the plane of the motion (any order)")
                   .arg(planeCorners_.size() + 1);
        break;
    case PanelPick::AnglePivot:
        text = QStringLiteral("Click the pivot the angles are taken about");
        break;
    case PanelPick::Mark:
        if (objectRun_) {
            text = objectRunStatus();
        } else if (!MediaPlayer1->isOpen()) {
            text = QStringLiteral("Open a clip: File > Open");
        } else if (Auto1->isChecked() && Timer2->isActive() && AutoRun && !CenterMode) {
            text = QStringLiteral("Tracking by colour: %1%2").arg(frame, range);
        } else if (pastRange && !CenterMode) {
            text = QStringLiteral("Past the clip range (%1): a click marks %2")
                       .arg(QString::fromStdString(kinetrace::rangeText(Range, ClipLength)), frame);
        } else if (Auto1->isChecked()) {
            text = CenterMode
                       ? QStringLiteral("Click the clip to scan %1 (Center: no row is written)").arg(frame)
                       : QStringLiteral("Click the clip to track the object by its colour from %1%2")
                             .arg(frame, range);
        } else if (CenterMode) {
            text = QStringLiteral("Click the origin");
        } else if (Objects.size() > 1) {
            text = QStringLiteral("Click object %1: %2%3")
                       .arg(QString::fromStdString(Objects[std::size_t(SelectedObject)].name), frame, range);
        } else {
            text = QStringLiteral("Click the object: %1%2").arg(frame, range);
        }
        break;
    }
    if (LabelStatus->text() != text) {
        LabelStatus->setText(text);
    }
}

void TForm1::showNotice(const QString& notice) {
    statusBar()->showMessage(notice, kNoticeMilliseconds);
}

QString TForm1::guideFile(const QString& programFolder) {
    // Installed: beside the sample in share/kinetrace/; in the build: beside the program.
    for (const QString& candidate :
         {QStringLiteral("../share/kinetrace/guide.html"), QStringLiteral("guide.html")}) {
        const QString path = QDir(programFolder).filePath(candidate);
        if (QFileInfo::exists(path)) {
            return QFileInfo(path).canonicalFilePath();
        }
    }
    return {};
}

// "Guide": the user's guide in the system's browser.
void TForm1::Guide1Click() {
    const QString guide = guideFile(QCoreApplication::applicationDirPath());
    if (guide.isEmpty()) {
        throw std::runtime_error("The user's guide is not installed with this program.");
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) {
        throw std::runtime_error("No browser could open the user's guide: it is " + guide.toStdString());
    }
}

// "About": shown with open(), as the other dialogs are.
void TForm1::About1Click() {
    auto* about =
        new QMessageBox(QMessageBox::Information, QStringLiteral("About Kinetrace"),
                        QStringLiteral("Kinetrace %1\n\nMeasures motion from video: mark an object frame "
                                       "after frame, by hand or by its colour, and get its positions, "
                                       "velocities and accelerations with their uncertainties.")
                            .arg(QCoreApplication::applicationVersion()),
                        QMessageBox::Close, this);
    about->setObjectName(QStringLiteral("AboutBox1"));
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void TForm1::Kilps1Click() {
    close();
}

// ---- Views -----------------------------------------------------------------------------------

// The two views, switched together so they always agree; the Auto view is the taller one with the
// mask and the stop button.
void TForm1::chooseView(bool autoView) {
    if (!autoView) {
        endObjectRun(); // the object run goes with the Auto view's stepper and mask
    }
    Normal1->setChecked(!autoView);
    Auto1->setChecked(autoView);
    Image1->setVisible(autoView);
    // Hiding the stop button while it has the focus would pass the focus on along the tab order to
    // EditR with its text selected, and the next key would replace a threshold: the panel takes it.
    if (!autoView && ButtonStop->hasFocus()) {
        Panel1->setFocus(Qt::OtherFocusReason);
    }
    ButtonStop->setVisible(autoView);
    gridDesignHeight_ = autoView ? 615 : 330;
    // The view's own design height, or the larger size the user left this view at.
    const int designHeight = autoView ? kAutoFormHeight : kFormHeight - 1;
    const QSize remembered = QSettings().value(autoView ? kAutoSizeSetting : kNormalSizeSetting).toSize();
    QSize wanted(width(), designHeight);
    if (remembered.isValid() && (remembered.width() > kFormWidth || remembered.height() > designHeight + 1)) {
        wanted = remembered.expandedTo(QSize(kFormWidth, designHeight));
    } else if (height() > (autoView ? kFormHeight : kAutoFormHeight)) {
        // Made larger than the other view's design, and never sized in this one: the window keeps
        // the room the user gave it rather than shrinking to the design.
        wanted.setHeight(std::max(height(), designHeight));
    }
    applyingViewSize_ = true;
    setMinimumSize(kFormWidth, designHeight);
    resize(wanted.width(), height());
    setFormHeight(wanted.height());
    applyingViewSize_ = false;
    layoutControls();
    showStatus();
}

void TForm1::Normal1Click() {
    chooseView(false);
}

void TForm1::Auto1Click() {
    chooseView(true);
}

// "Analysis": its own window, beside this one the first time, raised when chosen again.
void TForm1::Analysis1Click() {
    if (!AnalysisWindow1) {
        AnalysisWindow1 = new AnalysisWindow(*this);
        // Beside the main window where the screen has room for it, else moved back onto the screen
        // (over the main window) and made no larger than the screen: never past the screen's edge,
        // where its fit's text and controls could not be reached.
        const QRect room = screen()->availableGeometry();
        const QSize decoration =
            frameGeometry().size() - size(); // the window manager's, as the main window's
        AnalysisWindow1->resize(AnalysisWindow1->size()
                                    .expandedTo(AnalysisWindow1->minimumSizeHint())
                                    .boundedTo(room.size() - decoration));
        const QSize outer = AnalysisWindow1->size() + decoration;
        const QPoint beside = frameGeometry().topRight() + QPoint(8, 0);
        AnalysisWindow1->move(std::max(room.left(), std::min(beside.x(), room.right() + 1 - outer.width())),
                              std::max(room.top(), std::min(beside.y(), room.bottom() + 1 - outer.height())));
    }
    AnalysisWindow1->show();
    AnalysisWindow1->raise();
    AnalysisWindow1->activateWindow();
}

// The whole frame scaled into the panel, or the native view's top-left 340 x 280. Marks, the origin,
// the scale and the axes are frame pixels in both, so they stay where they are in the picture.
void TForm1::showWholeFrame(bool on) {
    WholeFrame1->setChecked(on);
    MediaPlayer1->setWholeFrame(on);
    mask_ = {}; // the last scan's mask belongs to the other view's area
    Image1->clear();
}

void TForm1::WholeFrame1Click() {
    showWholeFrame(!WholeFrame1->isChecked());
    QSettings().setValue(kWholeFrameSetting, WholeFrame1->isChecked());
}

void TForm1::showTrail(bool on) {
    Trail1->setChecked(on);
    showOverlay();
}

void TForm1::Trail1Click() {
    showTrail(!Trail1->isChecked());
    QSettings().setValue(kTrailSetting, Trail1->isChecked());
}

void TForm1::StopWhenLost1Click() {
    StopWhenLost1->setChecked(!StopWhenLost1->isChecked());
    QSettings().setValue(kStopWhenLostSetting, StopWhenLost1->isChecked());
}

// OK in "Mark precision...": the new precision is used for the marks from now on and remembered.
void TForm1::MarkPrecisionDialog1Accept(double panelPixels) {
    HandMarkSigma = panelPixels;
    QSettings().setValue(kHandMarkSigmaSetting, HandMarkSigma);
}

// ---- Handlers elsewhere ----------------------------------------------------------------------
// Marking by hand, Clear and Save are in app/Marking.cpp; moving through the clip in
// app/Navigation.cpp; the colour tracker and its automatic run in app/AutoRun.cpp; "Mark
// precision..." in app/Marking.cpp; the clip's clock,
// "Frame rate..." and "Clip information..." in app/ClipClock.cpp; "Scale...", "Axes...",
// "Export..." and "Copy" in app/Calibration.cpp; taking back marks and Clear in app/Undo.cpp; the
// analysis window in app/AnalysisWindow.cpp.
