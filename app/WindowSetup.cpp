// The window's construction: the menus and their actions, the keys, the dialogs, the controls at
// their design positions, and every control's handler connected.

#include "app/Unit1.h"

#include "app/dialogs/ClipInformationDialog.h"
#include "app/dialogs/ClipRangeDialog.h"
#include "app/dialogs/FrameRateDialog.h"
#include "app/dialogs/GoToFrameDialog.h"
#include "app/dialogs/MarkPrecisionDialog.h"
#include "app/dialogs/ScaleDialog.h"
#include "app/dialogs/TrackObjectDialog.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"
#include "widgets/ScrollBar.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

namespace {

// Places a control at its client pixel position.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    // The geometry is relative to the widget's parent, so the parent has to be given when the
    // widget is constructed. The widget comes back as its own type, which lets a caller create,
    // place and store it in a typed field in one expression.
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The menu owns the action it creates, so the pointer kept in the form must not be deleted
// separately. No handler is attached here; connectHandlers does that for the stored pointers.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption, bool checkable) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

} // namespace

// Fills the menu and action fields that connectHandlers later dereferences, so it has to run
// first. Apart from undo and redo, which the undo stack drives itself, an item made here does
// nothing until its handler is connected.
void TForm1::createMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = bar->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Beolvass1 = menuItem(File1, "Beolvass1", QStringLiteral("Open"), false);
    Ments1 = menuItem(File1, "Ments1", QStringLiteral("Save"), false);
    Export1 = menuItem(File1, "Export1", QStringLiteral("Export..."), false);
    ExportPicture1 = menuItem(File1, "ExportPicture1", QStringLiteral("Export picture..."), false);
    ExportVideo1 = menuItem(File1, "ExportVideo1", QStringLiteral("Export video..."), false);
    File1->addSeparator();
    OpenProject1 = menuItem(File1, "OpenProject1", QStringLiteral("Open project..."), false);
    SaveProject1 = menuItem(File1, "SaveProject1", QStringLiteral("Save project..."), false);
    // This entry is a submenu, not an action, so it has no handler of its own in connectHandlers.
    // It is created empty.
    Recent1 = File1->addMenu(QStringLiteral("Recent"));
    Recent1->setObjectName(QStringLiteral("Recent1"));
    File1->addSeparator();
    // A shortcut emits the same triggered signal as choosing the item, so the key and the menu
    // entry share one connection and one handler.
    Beolvass1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Ments1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Export1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ClipInformation1 = menuItem(File1, "ClipInformation1", QStringLiteral("Clip information..."), false);
    Kilps1 = menuItem(File1, "Kilps1", QStringLiteral("Close"), false);

    Edit1 = bar->addMenu(QStringLiteral("Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The stack must exist before the two actions below, which it creates and keeps up to date. It
    // is parented to the form and so is destroyed with it.
    UndoStack1 = new QUndoStack(this);
    UndoStack1->setObjectName(QStringLiteral("UndoStack1"));
    // Actions made by the stack call its undo and redo directly and are disabled while there is
    // nothing to take back or repeat, which is why connectHandlers leaves them out. The given word
    // is a prefix: a command whose text is "Mark" shows as "Undo Mark".
    Undo1 = UndoStack1->createUndoAction(this, QStringLiteral("Undo"));
    Undo1->setObjectName(QStringLiteral("Undo1"));
    Undo1->setShortcut(QKeySequence::Undo);
    Redo1 = UndoStack1->createRedoAction(this, QStringLiteral("Redo"));
    Redo1->setObjectName(QStringLiteral("Redo1"));
    // Two keys are accepted: Ctrl+Shift+Z, and the platform's standard redo key, which on Windows
    // is Ctrl+Y.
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
    // Setting a mark from code emits toggled but not triggered, so this gives the starting choice
    // without running a handler. It agrees with the "center" caption that createControls gives
    // LabelPont.
    Kzppont1->setChecked(true);
    Adatoik1->addSeparator();
    FrameRate1 = menuItem(Adatoik1, "FrameRate1", QStringLiteral("Frame rate..."), false);
    Scale1 = menuItem(Adatoik1, "Scale1", QStringLiteral("Scale..."), false);
    Axes1 = menuItem(Adatoik1, "Axes1", QStringLiteral("Axes..."), false);
    Plane1 = menuItem(Adatoik1, "Plane1", QStringLiteral("Plane..."), false);
    Lens1 = menuItem(Adatoik1, "Lens1", QStringLiteral("Lens..."), false);
    AngleAbout1 = menuItem(Adatoik1, "AngleAbout1", QStringLiteral("Angle about..."), false);
    Columns1 = menuItem(Adatoik1, "Columns1", QStringLiteral("Columns..."), false);
    Model1 = menuItem(Adatoik1, "Model1", QStringLiteral("Model..."), false);
    ClipRange1 = menuItem(Adatoik1, "ClipRange1", QStringLiteral("Clip range..."), false);
    Adatoik1->addSeparator();
    MarkPrecision1 = menuItem(Adatoik1, "MarkPrecision1", QStringLiteral("Mark precision..."), false);
    TrackObject1 = menuItem(Adatoik1, "TrackObject1", QStringLiteral("Track object..."), false);
    TrackObject1->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    // Checkable and unmarked at the start. As with the other checkable items, Qt's own flip is
    // undone in connectHandlers, so the mark changes only if StopWhenLost1Click or other code sets
    // it.
    StopWhenLost1 = menuItem(Adatoik1, "StopWhenLost1", QStringLiteral("Stop when the object is lost"), true);

    View1 = bar->addMenu(QStringLiteral("View"));
    View1->setObjectName(QStringLiteral("View1"));
    // "Normal" and "Auto" are not put in a QActionGroup, so Qt does not keep them exclusive: code
    // that marks one must also clear the other. The mark of Auto1 is more than display, as the
    // click handler of Panel1 reads it to name the undo step.
    Normal1 = menuItem(View1, "Normal1", QStringLiteral("Normal"), true);
    Auto1 = menuItem(View1, "Auto1", QStringLiteral("Auto"), true);
    Normal1->setChecked(true);
    View1->addSeparator();
    WholeFrame1 = menuItem(View1, "WholeFrame1", QStringLiteral("Whole frame"), true);
    Trail1 = menuItem(View1, "Trail1", QStringLiteral("Trail"), true);
    Undistorted1 = menuItem(View1, "Undistorted1", QStringLiteral("Undistorted"), true);
    View1->addSeparator();
    GoToFrame1 = menuItem(View1, "GoToFrame1", QStringLiteral("Go to frame..."), false);
    GoToFrame1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    View1->addSeparator();
    Analysis1 = menuItem(View1, "Analysis1", QStringLiteral("Analysis"), false);

    Help1 = bar->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Guide1 = menuItem(Help1, "Guide1", QStringLiteral("Guide"), false);
    // The standard help key depends on the platform; on Windows it is F1.
    Guide1->setShortcut(QKeySequence::HelpContents);
    About1 = menuItem(Help1, "About1", QStringLiteral("About"), false);
}

// The keys that move through the clip belong to the window, not to a menu: they work wherever the
// focus is, but a text field being edited keeps its own (it claims them before a shortcut fires).
void TForm1::createKeyboardActions() {
    // The table holds the addresses of the member pointers, not their values, because the actions
    // do not exist yet. Writing through the address in the loop is what fills the fields that
    // connectHandlers reads.
    const struct {
        QAction** action;
        const char* name;
        Qt::Key key;
    } keys[] = {
        {&StepBack1, "StepBack1", Qt::Key_Left},     {&StepForward1, "StepForward1", Qt::Key_Right},
        {&PageBack1, "PageBack1", Qt::Key_PageUp},   {&PageForward1, "PageForward1", Qt::Key_PageDown},
        {&FirstFrame1, "FirstFrame1", Qt::Key_Home}, {&LastFrame1, "LastFrame1", Qt::Key_End}};
    for (const auto& k : keys) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(k.name));
        action->setShortcut(QKeySequence(k.key));
        // Window context lets the key work whichever child has the focus, provided the action
        // belongs to a widget of that window.
        action->setShortcutContext(Qt::WindowShortcut);
        // Holding a key down triggers the action repeatedly, so holding Right keeps stepping
        // through the clip.
        action->setAutoRepeat(true);
        // These actions are in no menu, so adding them to the form is what makes their shortcuts
        // live. Without this call the keys would do nothing.
        addAction(action);
        *k.action = action;
    }
}

// Creates each dialog once, as a child of the form, and routes its result to a method of the form.
// A dialog reports a choice only by its signal, so a new one needs both the field and the
// connection.
void TForm1::createDialogs() {
    using kinetrace::guarded;
    // The rate is optional and is passed on as it comes, so FrameRateDialog1Accept receives the
    // empty case as well as a number.
    FrameRateDialog1 = new FrameRateDialog(this);
    connect(FrameRateDialog1, &FrameRateDialog::rateChosen, this,
            [this](std::optional<double> rate) { FrameRateDialog1Accept(rate); });
    // No signal of this dialog is connected here, unlike those of its neighbours.
    ClipInformationDialog1 = new ClipInformationDialog(this);
    ScaleDialog1 = new ScaleDialog(this);
    connect(ScaleDialog1, &ScaleDialog::lengthChosen, this,
            [this](double metres) { ScaleDialog1Accept(metres); });
    MarkPrecisionDialog1 = new MarkPrecisionDialog(this);
    connect(MarkPrecisionDialog1, &MarkPrecisionDialog::precisionChosen, this,
            [this](double panelPixels) { MarkPrecisionDialog1Accept(panelPixels); });
    ClipRangeDialog1 = new ClipRangeDialog(this);
    connect(ClipRangeDialog1, &ClipRangeDialog::rangeChosen, this,
            [this](const kinetrace::ClipRange& range) { ClipRangeDialog1Accept(range); });
    // The chosen number goes unchanged to GoToFrame, which the Home and End keys also use. It must
    // therefore count from zero, as they do: the first frame is 0 and the last is ClipLength - 1.
    GoToFrameDialog1 = new GoToFrameDialog(this);
    connect(GoToFrameDialog1, &GoToFrameDialog::frameChosen, this, [this](int frame) { GoToFrame(frame); });
    TrackObjectDialog1 = new TrackObjectDialog(this);
    connect(TrackObjectDialog1, &TrackObjectDialog::trackingChosen, this,
            [this](const kinetrace::track::Settings& settings, bool backward) {
                TrackObjectDialog1Accept(settings, backward);
            });
    createGeometryDialogs();
    createPictureControls();
    createFormulaDialogs();
}

// Builds the controls at fixed pixel positions, without a layout. Siblings created later lie on
// top of earlier ones, so the order of creation matters where they overlap. connectHandlers needs
// these controls and timers to exist, so it has to run afterwards.
void TForm1::createControls() {
    // Positions count from the top left corner of this central widget, so the menu bar and the
    // status bar do not shift them. The window takes ownership of it in setCentralWidget.
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);
    QWidget* client = ClientArea;

    LabelPont = place(new QLabel(client), "LabelPont", 304, 320, 50, 13);
    // Right alignment keeps the end of the text at x = 354 (304 + 50) when the caption changes
    // length.
    LabelPont->setAlignment(Qt::AlignRight | Qt::AlignTop);
    setLabelCaption(LabelPont, QStringLiteral("center"), false);

    LabelPos = place(new QLabel(client), "LabelPos", 8, 320, 17, 13);
    setLabelCaption(LabelPos, QStringLiteral("0/0"), true);

    // Has the same left edge and the same 340 by 280 size as Panel1, but lies below the player row
    // and starts hidden.
    Image1 = place(new QLabel(client), "Image1", 10, 340, 340, 280);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->hide();

    Label1 = place(new QLabel(client), "Label1", 515, 15, 11, 13);
    setLabelCaption(Label1, QStringLiteral("R:"), true);
    Label2 = place(new QLabel(client), "Label2", 515, 40, 11, 13);
    setLabelCaption(Label2, QStringLiteral("G:"), true);
    Label3 = place(new QLabel(client), "Label3", 515, 65, 10, 13);
    setLabelCaption(Label3, QStringLiteral("B:"), true);

    // The grid is given Table when it is constructed, so Table must already be usable here. Its
    // right edge is x = 513, just short of the threshold labels at 515.
    StringGrid1 = place(new kinetrace::StringGrid(Table, client), "StringGrid1", 360, 0, 153, 329);

    // The dark frame behind the display panel; its caption lies under Panel1.
    Panel2 = place(new QLabel(QStringLiteral("Panel2"), client), "Panel2", 3, 2, 354, 296);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // A label normally leaves its background unpainted; without this the grey set in the palette
    // below would not show.
    Panel2->setAutoFillBackground(true);
    QPalette shadow = Panel2->palette();
    shadow.setColor(QPalette::Window, QColor(160, 160, 160));
    Panel2->setPalette(shadow);

    MediaPlayer1 = place(new kinetrace::MediaPlayer(client), "MediaPlayer1", 136, 316, 85, 20);

    // Must be created after Panel2 to lie above it. It covers x 10 to 350 and y 10 to 290 inside a
    // frame of x 3 to 357 and y 2 to 298, so a border of 7 pixels at the sides and 8 above and
    // below stays visible.
    Panel1 = place(new kinetrace::DisplayPanel(client), "Panel1", 10, 10, 340, 280);
    Panel1->setCaption(QStringLiteral("You can see the clip here."));
    // A click on the clip takes the focus from a threshold field, so that the arrow keys then move
    // through the clip; Tab still passes the panel by.
    Panel1->setFocusPolicy(Qt::ClickFocus);
    // The player was created before the panel, so the two can be joined only here.
    MediaPlayer1->setDisplay(Panel1);
    MediaPlayer1->setFileName(defaultClip());

    ScrollBar1 = place(new kinetrace::ScrollBar(Qt::Horizontal, client), "ScrollBar1", 10, 299, 340, 16);
    // The range includes both ends, so this starting value gives 101 positions.
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setSingleStep(1);
    // In Qt the page step is the distance moved by a click beside the handle, here one position.
    // The Page Up and Page Down keys are separate window shortcuts that move ten frames.
    ScrollBar1->setPageStep(1);
    ScrollBar1->setFocusPolicy(Qt::StrongFocus); // a stop of the tab order, moved by the arrow keys

    // The ampersand makes Alt+L press the button. It starts hidden, and while hidden it takes no
    // focus, so Tab skips it although it is in the tab order below.
    ButtonStop = place(new QPushButton(QStringLiteral("&Leállítás"), client), "ButtonStop", 144, 625, 75, 25);
    ButtonStop->hide();

    // All three thresholds start at 100. By the tooltip's rule a colour must exceed its threshold,
    // so a pixel of 120, 110, 101 would be selected and one of 120, 110, 100 would not.
    EditR = place(new QLineEdit(QStringLiteral("100"), client), "EditR", 525, 10, 41, 21);
    EditG = place(new QLineEdit(QStringLiteral("100"), client), "EditG", 525, 35, 41, 21);
    EditB = place(new QLineEdit(QStringLiteral("100"), client), "EditB", 525, 60, 41, 21);
    const struct {
        QLineEdit* field;
        const char* channel;
    } thresholds[] = {{EditR, "red"}, {EditG, "green"}, {EditB, "blue"}};
    // One text serves the three fields, with %1 replaced by the colour's name. The table can hold
    // plain pointers because the fields already exist.
    for (const auto& t : thresholds) {
        t.field->setToolTip(
            QStringLiteral("The colour scan of the Auto view selects the pixels whose red, green "
                           "and blue all exceed their thresholds: this is the %1 one (0 to 255).")
                .arg(QLatin1String(t.channel)));
    }
    MediaPlayer1->button(kinetrace::MediaPlayer::Button::Play)->setToolTip(QStringLiteral("Play the clip"));
    MediaPlayer1->button(kinetrace::MediaPlayer::Button::Pause)
        ->setToolTip(QStringLiteral("Pause, or go on playing"));
    MediaPlayer1->button(kinetrace::MediaPlayer::Button::Stop)->setToolTip(QStringLiteral("Stop playing"));
    ButtonStop->setToolTip(QStringLiteral("Stop the automatic run"));
    ScrollBar1->setToolTip(
        QStringLiteral("The frame shown: drag, or use the arrow keys, Page Up / Page Down, "
                       "Home / End"));

    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    // The stretch factor of 1 gives the label the free width of the bar. A temporary message from
    // showMessage hides it until that message is cleared.
    statusBar()->addWidget(LabelStatus, 1);

    // Both timers are only configured here and stay silent until started. They are repeating by
    // default, so once started they fire until stopped, with intervals of 1 and 10 milliseconds.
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
    // Each call links one neighbouring pair, so the chain must be built from front to back.
    // Starting at 1 keeps i - 1 valid: nine widgets give eight calls, from Play to Pause up to
    // EditG to EditB.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Accepts the name of a single file that already exists.
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    // Every kind of clip the reader opens first, so that a phone's clip shows at once; then "*.avi",
    // as the program has always offered.
    OpenDialog1->setNameFilters(
        {QStringLiteral("Clips (*.avi *.mp4 *.mov *.m4v *.mkv *.webm *.wmv *.asf *.mpg "
                        "*.mpeg *.mts *.m2ts *.ts *.3gp *.flv *.ogv *.dv *.mxf)"),
         QStringLiteral("*.avi"), QStringLiteral("All files (*)")});
    OpenDialog1->setDefaultSuffix(QStringLiteral("avi"));

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    // Unlike the open dialog, this one accepts a name that does not exist yet.
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilter(QStringLiteral("*.txt"));
    // Added when the typed name has no suffix: "result" becomes "result.txt".
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
}

// Call once, after the menus, the keyboard actions and the controls have been created, because it
// dereferences their pointers. A second call would connect every handler again, and one press of
// Right would then step two frames.
void TForm1::connectHandlers() {
    using kinetrace::guarded;
    // A checkable item would flip its own mark when chosen; the flip is undone at once, so that only
    // the handlers set the marks.
    auto onItem = [this](QAction* item, void (TForm1::*handler)()) {
        // Qt has already flipped the mark when triggered arrives. If "Auto" is unmarked and gets
        // chosen, Qt marks it, the lines below unmark it, and Auto1Click finds the state from
        // before the choice. Undoing the flip emits no second triggered, so it cannot recurse. The
        // item and handler are captured by value because the connection outlives this call of
        // onItem.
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
    connect(Trls1, &QAction::triggered, this, [this] {
        // Connected apart from onItem because the handler has to run inside undoableRewrite, under
        // the name "Clear". The item is not checkable, so there is no flip to undo.
        guarded([this] { undoableRewrite(QStringLiteral("Clear"), [this] { Trls1Click(); }); });
    });
    onItem(Kzppont1, &TForm1::Kzppont1Click);
    onItem(Pontok1, &TForm1::Pontok1Click);
    onItem(Normal1, &TForm1::Normal1Click);
    onItem(Auto1, &TForm1::Auto1Click);
    onItem(FrameRate1, &TForm1::FrameRate1Click);
    onItem(ClipInformation1, &TForm1::ClipInformation1Click);
    onItem(Scale1, &TForm1::Scale1Click);
    onItem(Axes1, &TForm1::Axes1Click);
    onItem(Plane1, &TForm1::Plane1Click);
    onItem(Lens1, &TForm1::Lens1Click);
    onItem(AngleAbout1, &TForm1::AngleAbout1Click);
    onItem(Columns1, &TForm1::Columns1Click);
    onItem(Model1, &TForm1::Model1Click);
    onItem(Undistorted1, &TForm1::Undistorted1Click);
    onItem(Export1, &TForm1::Export1Click);
    onItem(ExportPicture1, &TForm1::ExportPicture1Click);
    onItem(ExportVideo1, &TForm1::ExportVideo1Click);
    onItem(Copy1, &TForm1::Copy1Click);
    onItem(Analysis1, &TForm1::Analysis1Click);
    onItem(WholeFrame1, &TForm1::WholeFrame1Click);
    onItem(SaveProject1, &TForm1::SaveProject1Click);
    onItem(OpenProject1, &TForm1::OpenProject1Click);
    onItem(Trail1, &TForm1::Trail1Click);
    onItem(MarkPrecision1, &TForm1::MarkPrecision1Click);
    onItem(StopWhenLost1, &TForm1::StopWhenLost1Click);
    onItem(TrackObject1, &TForm1::TrackObject1Click);
    onItem(ClipRange1, &TForm1::ClipRange1Click);
    onItem(GoToFrame1, &TForm1::GoToFrame1Click);
    onItem(Guide1, &TForm1::Guide1Click);
    onItem(About1, &TForm1::About1Click);
    const struct {
        QAction* action;
        int frames; // INT_MIN: to the first frame, INT_MAX: to the last
    } moves[] = {{StepBack1, -1},    {StepForward1, 1},      {PageBack1, -10},
                 {PageForward1, 10}, {FirstFrame1, INT_MIN}, {LastFrame1, INT_MAX}};
    // The distance is copied into each connection, since the table is gone once this method
    // returns. Positive and negative values are relative steps, so Page Up gives -10, while the
    // two extreme values choose a fixed frame.
    for (const auto& move : moves) {
        connect(move.action, &QAction::triggered, this, [this, frames = move.frames] {
            guarded([this, frames] {
                if (frames == INT_MIN) {
                    GoToFrame(0);
                } else if (frames == INT_MAX) {
                    // Frames count from zero: a clip of 250 frames ends at 249. With a length of 0
                    // the maximum turns -1 into 0, so no negative frame is asked for.
                    GoToFrame(std::max(0, ClipLength - 1));
                } else {
                    stepFrames(frames);
                }
            });
        });
    }

    connect(Panel1, &kinetrace::DisplayPanel::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                // Capturing the arguments by reference relies on guarded running the function
                // before it returns; deferring it would leave dangling references. The position
                // arrives with this signal only, as clicked below carries none.
                guarded([&] { Panel1MouseDown(button, shift, x, y); });
            });
    connect(Panel1, &kinetrace::DisplayPanel::boxed, this,
            [this](QRect framePixels) { guarded([&] { Panel1Boxed(framePixels); }); });
    connect(Panel1, &kinetrace::DisplayPanel::clicked, this, [this] {
        guarded([this] {
            // Calibration has first claim on a click. When it takes one, nothing is marked, no
            // undo step is made and the selected object stays.
            if (!takeCalibrationClick()) {
                // Emptied first so that the test after the click sees only an object marked by
                // this click, not one left from an earlier click.
                markedObject_.reset();
                // The step's name is settled before Panel1Click runs, so a change the click makes
                // to the view mark cannot alter it.
                undoable(Auto1->isChecked() ? kTrackingStep : QStringLiteral("Mark"),
                         [this] { Panel1Click(); });
                // A click that marks nothing leaves this empty and the selection unchanged. Moving
                // to the next object happens outside the function given to undoable, after the
                // mark itself is done.
                if (markedObject_) {
                    selectObject(objectAfterMark(*markedObject_)); // "Every object on each frame"
                }
            }
        });
    });
    // One signal serves the player's buttons, and its argument tells MediaPlayer1PostClick which
    // was pressed.
    connect(
        MediaPlayer1, &kinetrace::MediaPlayer::postClick, this,
        [this](kinetrace::MediaPlayer::Button button) { guarded([&] { MediaPlayer1PostClick(button); }); });
    // Only the user's moves of the scroll bar, never the program's own writes, are a scroll. The
    // action comes before the bar's value follows: its new place is then sliderPosition().
    connect(ScrollBar1, &QScrollBar::actionTriggered, this,
            [this] { guarded([this] { ScrollBar1Scroll(); }); });
    connect(ButtonStop, &QPushButton::clicked, this, [this] { guarded([this] { ButtonStopClick(); }); });
    // Connecting does not start the timers. Their ticks are delivered by the window's event loop,
    // so a slow handler delays the next tick and user input alike.
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
}
