#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"
#include "widgets/ScrollBar.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <iterator>

TForm1* Form1 = nullptr;

std::optional<QString> TForm1::nextFileName_;

namespace {

// The window's size. Qt's window size leaves out the frame of the window manager; where there is
// none (the offscreen platform) it is the whole window, and elsewhere the frame is added outside,
// so no control of the client area is ever cut off.
constexpr int kFormWidth = 577;
constexpr int kFormHeight = 386;

const QString kDefaultClip = QStringLiteral("ingaora.avi");
const QString kWholeFrameSetting = QStringLiteral("view/wholeFrame");
const QString kTrailSetting = QStringLiteral("view/trail");
const QString kStopWhenLostSetting = QStringLiteral("data/stopWhenLost");
const QString kHandMarkSigmaSetting = QStringLiteral("data/handMarkSigmaPanelPixels");

// Places a control at its client pixel position.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, bool checkable) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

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
    createClockDialogs();
    createCalibrationDialogs();
    createProjectControls();
    createMarkingDialogs();
    connectHandlers();

    resize(kFormWidth, kFormHeight);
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

void TForm1::createMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = bar->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Beolvass1 = menuItem(File1, "Beolvass1", QStringLiteral("Open"), false);
    Ments1 = menuItem(File1, "Ments1", QStringLiteral("Save"), false);
    Export1 = menuItem(File1, "Export1", QStringLiteral("Export..."), false);
    File1->addSeparator();
    OpenProject1 = menuItem(File1, "OpenProject1", QStringLiteral("Open project..."), false);
    SaveProject1 = menuItem(File1, "SaveProject1", QStringLiteral("Save project..."), false);
    Recent1 = File1->addMenu(QStringLiteral("Recent"));
    Recent1->setObjectName(QStringLiteral("Recent1"));
    File1->addSeparator();
    Beolvass1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Ments1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Export1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ClipInformation1 = menuItem(File1, "ClipInformation1", QStringLiteral("Clip information..."), false);
    Kilps1 = menuItem(File1, "Kilps1", QStringLiteral("Close"), false);

    Edit1 = bar->addMenu(QStringLiteral("Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    UndoStack1 = new QUndoStack(this);
    UndoStack1->setObjectName(QStringLiteral("UndoStack1"));
    Undo1 = UndoStack1->createUndoAction(this, QStringLiteral("Undo"));
    Undo1->setObjectName(QStringLiteral("Undo1"));
    Undo1->setShortcut(QKeySequence::Undo);
    Redo1 = UndoStack1->createRedoAction(this, QStringLiteral("Redo"));
    Redo1->setObjectName(QStringLiteral("Redo1"));
    Redo1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    Edit1->addAction(Undo1);
    Edit1->addAction(Redo1);
    Edit1->addSeparator();
    Copy1 = menuItem(Edit1, "Copy1", QStringLiteral("Copy"), false);

    Adatoik1 = bar->addMenu(QStringLiteral("Data"));
    Adatoik1->setObjectName(QStringLiteral("Adatoik1"));
    Trls1 = menuItem(Adatoik1, "Trls1", QStringLiteral("Clear"), false);
    // "Center" and "Plots" form one group of items; their marks are set only by the handlers.
    Kzppont1 = menuItem(Adatoik1, "Kzppont1", QStringLiteral("Center"), true);
    Pontok1 = menuItem(Adatoik1, "Pontok1", QStringLiteral("Plots"), true);
    Kzppont1->setChecked(true);
    Adatoik1->addSeparator();
    FrameRate1 = menuItem(Adatoik1, "FrameRate1", QStringLiteral("Frame rate..."), false);
    Scale1 = menuItem(Adatoik1, "Scale1", QStringLiteral("Scale..."), false);
    Axes1 = menuItem(Adatoik1, "Axes1", QStringLiteral("Axes..."), false);
    Adatoik1->addSeparator();
    MarkPrecision1 = menuItem(Adatoik1, "MarkPrecision1", QStringLiteral("Mark precision..."), false);
    StopWhenLost1 = menuItem(Adatoik1, "StopWhenLost1", QStringLiteral("Stop when the object is lost"), true);

    View1 = bar->addMenu(QStringLiteral("View"));
    View1->setObjectName(QStringLiteral("View1"));
    Normal1 = menuItem(View1, "Normal1", QStringLiteral("Normal"), true);
    Auto1 = menuItem(View1, "Auto1", QStringLiteral("Auto"), true);
    Normal1->setChecked(true);
    View1->addSeparator();
    WholeFrame1 = menuItem(View1, "WholeFrame1", QStringLiteral("Whole frame"), true);
    Trail1 = menuItem(View1, "Trail1", QStringLiteral("Trail"), true);
    View1->addSeparator();
    Analysis1 = menuItem(View1, "Analysis1", QStringLiteral("Analysis"), false);
}

void TForm1::createControls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);
    QWidget* client = ClientArea;

    LabelPont = place(new QLabel(client), "LabelPont", 304, 320, 50, 13);
    LabelPont->setAlignment(Qt::AlignRight | Qt::AlignTop);
    setLabelCaption(LabelPont, QStringLiteral("center"), false);

    LabelPos = place(new QLabel(client), "LabelPos", 8, 320, 17, 13);
    setLabelCaption(LabelPos, QStringLiteral("0/0"), true);

    Image1 = place(new QLabel(client), "Image1", 10, 340, 340, 280);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->hide();

    Label1 = place(new QLabel(client), "Label1", 515, 15, 11, 13);
    setLabelCaption(Label1, QStringLiteral("R:"), true);
    Label2 = place(new QLabel(client), "Label2", 515, 40, 11, 13);
    setLabelCaption(Label2, QStringLiteral("G:"), true);
    Label3 = place(new QLabel(client), "Label3", 515, 65, 10, 13);
    setLabelCaption(Label3, QStringLiteral("B:"), true);

    StringGrid1 = place(new kinetrace::StringGrid(Table, client), "StringGrid1", 360, 0, 153, 329);

    // The dark frame behind the display panel; its caption lies under Panel1.
    Panel2 = place(new QLabel(QStringLiteral("Panel2"), client), "Panel2", 3, 2, 354, 296);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setAutoFillBackground(true);
    QPalette shadow = Panel2->palette();
    shadow.setColor(QPalette::Window, QColor(160, 160, 160));
    Panel2->setPalette(shadow);

    MediaPlayer1 = place(new kinetrace::MediaPlayer(client), "MediaPlayer1", 136, 316, 85, 20);

    Panel1 = place(new kinetrace::DisplayPanel(client), "Panel1", 10, 10, 340, 280);
    Panel1->setCaption(QStringLiteral("You can see the clip here."));
    MediaPlayer1->setDisplay(Panel1);
    MediaPlayer1->setFileName(kDefaultClip);

    ScrollBar1 = place(new kinetrace::ScrollBar(Qt::Horizontal, client), "ScrollBar1", 10, 299, 340, 16);
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(1);
    ScrollBar1->setFocusPolicy(Qt::StrongFocus); // a stop of the tab order, moved by the arrow keys

    ButtonStop = place(new QPushButton(QStringLiteral("&Leállítás"), client), "ButtonStop", 144, 625, 75, 25);
    ButtonStop->hide();

    EditR = place(new QLineEdit(QStringLiteral("100"), client), "EditR", 525, 10, 41, 21);
    EditG = place(new QLineEdit(QStringLiteral("100"), client), "EditG", 525, 35, 41, 21);
    EditB = place(new QLineEdit(QStringLiteral("100"), client), "EditB", 525, 60, 41, 21);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);

    // Tab order: MediaPlayer1, StringGrid1, Panel1, Panel2, ScrollBar1, ButtonStop, EditR, EditG,
    // EditB. The panels take no focus and Tab passes them by, as it passes panels by elsewhere; the
    // player takes focus through its buttons. Qt orders only widgets that take focus.
    QWidget* tabOrder[] = {MediaPlayer1->button(kinetrace::MediaPlayer::Button::Play),
                           MediaPlayer1->button(kinetrace::MediaPlayer::Button::Pause),
                           MediaPlayer1->button(kinetrace::MediaPlayer::Button::Stop),
                           StringGrid1,
                           ScrollBar1,
                           ButtonStop,
                           EditR,
                           EditG,
                           EditB};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    // "*.avi" first, as the program has always offered; a clip from a phone (.mp4, .mov) opens too.
    OpenDialog1->setNameFilters({QStringLiteral("*.avi"),
                                 QStringLiteral("Video files (*.avi *.mp4 *.mov *.mkv *.m4v *.wmv)"),
                                 QStringLiteral("All files (*)")});
    OpenDialog1->setDefaultSuffix(QStringLiteral("avi"));

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilter(QStringLiteral("*.txt"));
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
}

void TForm1::connectHandlers() {
    using kinetrace::guarded;
    // A checkable item would flip its own mark when chosen; the flip is undone at once, so that only
    // the handlers set the marks.
    auto onItem = [this](QAction* item, void (TForm1::*handler)()) {
        connect(item, &QAction::triggered, this, [this, item, handler] {
            if (item->isCheckable()) {
                item->setChecked(!item->isChecked());
            }
            guarded([this, handler] { (this->*handler)(); });
        });
    };
    onItem(Beolvass1, &TForm1::Beolvass1Click);
    onItem(Ments1, &TForm1::Ments1Click);
    onItem(Kilps1, &TForm1::Kilps1Click);
    // Clear can be taken back: the rows, the origin and the frame shown come back.
    connect(Trls1, &QAction::triggered, this,
            [this] { guarded([this] { undoable(QStringLiteral("Clear"), [this] { Trls1Click(); }); }); });
    onItem(Kzppont1, &TForm1::Kzppont1Click);
    onItem(Pontok1, &TForm1::Pontok1Click);
    onItem(Normal1, &TForm1::Normal1Click);
    onItem(Auto1, &TForm1::Auto1Click);
    onItem(FrameRate1, &TForm1::FrameRate1Click);
    onItem(ClipInformation1, &TForm1::ClipInformation1Click);
    onItem(Scale1, &TForm1::Scale1Click);
    onItem(Axes1, &TForm1::Axes1Click);
    onItem(Export1, &TForm1::Export1Click);
    onItem(Copy1, &TForm1::Copy1Click);
    onItem(Analysis1, &TForm1::Analysis1Click);
    onItem(WholeFrame1, &TForm1::WholeFrame1Click);
    onItem(SaveProject1, &TForm1::SaveProject1Click);
    onItem(OpenProject1, &TForm1::OpenProject1Click);
    onItem(Trail1, &TForm1::Trail1Click);
    onItem(MarkPrecision1, &TForm1::MarkPrecision1Click);
    onItem(StopWhenLost1, &TForm1::StopWhenLost1Click);

    connect(Panel1, &kinetrace::DisplayPanel::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                guarded([&] { Panel1MouseDown(button, shift, x, y); });
            });
    connect(Panel1, &kinetrace::DisplayPanel::clicked, this, [this] {
        guarded([this] {
            if (!takeCalibrationClick()) {
                undoable(Auto1->isChecked() ? kTrackingStep : QStringLiteral("Mark"),
                         [this] { Panel1Click(); });
            }
        });
    });
    connect(
        MediaPlayer1, &kinetrace::MediaPlayer::postClick, this,
        [this](kinetrace::MediaPlayer::Button button) { guarded([&] { MediaPlayer1PostClick(button); }); });
    // Only the user's moves of the scroll bar, never the program's own writes, are a scroll. The
    // action comes before the bar's value follows: its new place is then sliderPosition().
    connect(ScrollBar1, &QScrollBar::actionTriggered, this,
            [this] { guarded([this] { ScrollBar1Scroll(); }); });
    connect(ButtonStop, &QPushButton::clicked, this, [this] { guarded([this] { ButtonStopClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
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
    } else if (!QFileInfo::exists(kDefaultClip)) {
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
    const QString sample = QDir(programFolder).filePath(QStringLiteral("../share/kinetrace/") + kDefaultClip);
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

void TForm1::closeEvent(QCloseEvent* event) {
    removeJournal();
    QMainWindow::closeEvent(event);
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
}

void TForm1::ShowPosition() {
    setLabelCaption(LabelPos, decimal(MediaPlayer1->position()) + QLatin1Char('/') + decimal(ClipLength),
                    true);
    followTrail();
}

void TForm1::Kilps1Click() {
    close();
}

// ---- Views -----------------------------------------------------------------------------------

// The two views, switched together so they always agree; the Auto view is the taller one with the
// mask and the stop button.
void TForm1::chooseView(bool autoView) {
    Normal1->setChecked(!autoView);
    Auto1->setChecked(autoView);
    Image1->setVisible(autoView);
    // Hiding the stop button while it has the focus would pass the focus on along the tab order to
    // EditR with its text selected, and the next key would replace a threshold: the panel takes it.
    if (!autoView && ButtonStop->hasFocus()) {
        Panel1->setFocus(Qt::OtherFocusReason);
    }
    ButtonStop->setVisible(autoView);
    StringGrid1->resize(StringGrid1->width(), autoView ? 615 : 330);
    setFormHeight(autoView ? 700 : 385);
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
        AnalysisWindow1->move(frameGeometry().topRight() + QPoint(8, 0));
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
void TForm1::MarkPrecisionDialog1Accept() {
    HandMarkSigma = kinetrace::parseHandMarkSigma(EditMarkPrecision->text().toStdString());
    QSettings().setValue(kHandMarkSigmaSetting, HandMarkSigma);
    MarkPrecisionDialog1->accept();
}

// ---- Handlers elsewhere ----------------------------------------------------------------------
// Marking by hand, Clear and Save are in app/Marking.cpp; moving through the clip in
// app/Navigation.cpp; the colour tracker and its automatic run in app/AutoRun.cpp; "Mark
// precision..." in app/Marking.cpp; the clip's clock,
// "Frame rate..." and "Clip information..." in app/ClipClock.cpp; "Scale...", "Axes...",
// "Export..." and "Copy" in app/Calibration.cpp; taking back marks and Clear in app/Undo.cpp; the
// analysis window in app/AnalysisWindow.cpp.
