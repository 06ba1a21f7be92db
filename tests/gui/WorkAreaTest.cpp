// The work area and the traps that lose work, through the real window with real mouse and key
// events: a larger window gives the panel the room, the keys move through the clip wherever the
// focus is, a clip range with a step, closing with marks not yet written, a scale that belongs to
// its clip, the status line, "Go to frame...", the guide and "About".

#include "WindowFixture.h"
#include "app/dialogs/ClipRangeDialog.h"
#include "app/dialogs/GoToFrameDialog.h"
#include "app/dialogs/ScaleDialog.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int kFrames = 5;           // the window tests' clip
constexpr int kLongClipFrames = 250; // the long navigation clip

} // namespace

class WorkAreaTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  public slots:
    // Stands in for the system's browser.
    void openUrl(const QUrl& url) { opened_ << url; }

  private slots:
    void init() { openFolder(); }
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        closeFolder();
    }

    void theDesignSizeKeepsTheAutoViewsPlaces();
    void aLargerWindowGivesThePanelTheRoom();
    void theSameClicksAtTwoSizesGiveTheSameRows_data();
    void theSameClicksAtTwoSizesGiveTheSameRows();
    void keysMoveThroughTheClipWhereverTheFocusIs_data();
    void keysMoveThroughTheClipWhereverTheFocusIs();
    void goToFrame();
    void aRunOverAClipRangeTakesEveryStepthFrame();
    void handMarkingStepsThroughTheClipRange();
    void badClipRangesChangeNothing_data();
    void badClipRangesChangeNothing();
    void theClipRangeIsKeptInTheProject();
    void closingAsksAboutMarksNotWritten_data();
    void closingAsksAboutMarksNotWritten();
    void closingAWrittenMeasurementAsksNothing();
    void closingDuringARunStopsItFirst();
    void openingAnotherClipClearsTheScaleAndAxes();
    void theStatusLineSaysWhatTheNextClickDoes();
    void theGuideOpensInTheBrowserAndAboutShows();

  private:
    void start(const QString& clip = QStringLiteral(WINDOW_TEST_CLIP)) {
        WindowFixture::startWindow(true, clip);
        QVERIFY(!QTest::currentTestFailed());
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    // The window again in the same folder, on the clip it holds.
    void restart() {
        window_.reset();
        WindowFixture::startWindow(false);
        QVERIFY(!QTest::currentTestFailed());
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void click(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    int position() const { return window_->MediaPlayer1->position(); }
    void resizeTo(int width, int height) {
        window_->resize(width, height);
        QCoreApplication::processEvents();
    }
    QList<QPoint> rows() const {
        QList<QPoint> all;
        for (int row = 1; row + 1 < window_->Table.RowCount(); ++row) {
            all << QPoint(window_->Table.ReadValue(0, row), window_->Table.ReadValue(1, row));
        }
        return all;
    }
    QList<qint64> rowFrames() const {
        QList<qint64> frames;
        for (int row = 1; row + 1 < window_->Table.RowCount(); ++row) {
            frames << window_->Table.rowClock(row)->frame;
        }
        return frames;
    }
    // Types into a dialog's fields, replacing their text, and presses OK.
    void typeAndAccept(CheckedDialog* dialog, const QList<QPair<QLineEdit*, QString>>& fields) {
        QVERIFY(dialog->isVisible());
        for (const auto& [field, text] : fields) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, text);
        }
        QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    void chooseClipRange(const QString& first, const QString& last, const QString& step) {
        window_->ClipRange1->trigger();
        ClipRangeDialog* dialog = window_->ClipRangeDialog1;
        typeAndAccept(
            dialog,
            {{dialog->EditFirstFrame, first}, {dialog->EditLastFrame, last}, {dialog->EditStep, step}});
        // The offscreen platform leaves the closed dialog the active window; a desktop gives the
        // main window its keys back.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    QString journal() const {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("journal-0.kinetrace"));
    }

    QList<QUrl> opened_;
};

// With the status line below it, the Auto view's design still holds at 577 x 700: the mask, the
// stop button and the taller table where they were, nothing cut off.
void WorkAreaTest::theDesignSizeKeepsTheAutoViewsPlaces() {
    start();
    window_->Auto1->trigger();
    QCOMPARE(window_->size(), QSize(577, 700));
    QCOMPARE(window_->Panel1->geometry(), QRect(10, 10, 340, 280));
    QCOMPARE(window_->Image1->geometry(), QRect(10, 340, 340, 280));
    QCOMPARE(window_->ButtonStop->geometry(), QRect(144, 625, 75, 25));
    QCOMPARE(window_->StringGrid1->geometry(), QRect(360, 0, 153, 615));
    QVERIFY(window_->ClientArea->height() >= 650);
    QVERIFY(window_->statusBar()->isVisible());
    window_->Normal1->trigger();
    QCOMPARE(window_->size(), QSize(577, 385));
    QCOMPARE(window_->StringGrid1->geometry(), QRect(360, 0, 153, 330));
    QVERIFY(window_->ClientArea->height() >= 336); // the player's buttons end at 336
}

// At 1400 x 900 the panel takes the extra room (the table and the thresholds move right, the
// player below); the whole-frame view draws a 1080p frame larger; the size is remembered, and the
// panel never goes below its design size.
void WorkAreaTest::aLargerWindowGivesThePanelTheRoom() {
    start(QStringLiteral(LANDSCAPE_1080P_CLIP));
    window_->WholeFrame1->trigger();
    const double designWidth = window_->Panel1->frameRect().width();
    QCOMPARE(designWidth, 340.0);
    resizeTo(1400, 900);
    const int dx = 1400 - 577, dy = 900 - 386;
    QCOMPARE(window_->Panel1->geometry(), QRect(10, 10, 340 + dx, 280 + dy));
    QCOMPARE(window_->ScrollBar1->geometry(), QRect(10, 299 + dy, 340 + dx, 16));
    QCOMPARE(window_->StringGrid1->geometry(), QRect(360 + dx, 0, 153, 329 + dy));
    QCOMPARE(window_->EditR->pos(), QPoint(525 + dx, 10));
    QCOMPARE(window_->LabelPos->pos(), QPoint(8, 320 + dy));
    QCOMPARE(window_->MediaPlayer1->y(), 316 + dy);
    const QRectF frame = window_->Panel1->frameRect();
    QVERIFY2(frame.width() > 3 * designWidth, qPrintable(QString::number(frame.width())));
    QCOMPARE(frame.width() / 1920, frame.height() / 1080); // the aspect kept
    // The native view: the top-left of the clip at its own size, as much of it as the panel holds.
    window_->WholeFrame1->trigger();
    QCOMPARE(window_->Panel1->shownFrame().width, 340 + dx);
    QCOMPARE(window_->Panel1->shownFrame().height, 280 + dy);

    // Remembered: the next window starts at that size.
    restart();
    QCOMPARE(window_->size(), QSize(1400, 900));
    // It cannot be made smaller than the design.
    resizeTo(300, 200);
    QCOMPARE(window_->Panel1->size(), QSize(340, 280));
}

void WorkAreaTest::theSameClicksAtTwoSizesGiveTheSameRows_data() {
    QTest::addColumn<bool>("wholeFrame");
    QTest::newRow("native view") << false;
    QTest::newRow("whole frame") << true;
}

// The same frame pixels clicked at 577 x 386 and at 1400 x 900 give the same rows: everything past
// the panel is in frame pixels. In the whole-frame view the pixels chosen are ones a click reaches
// at both scales.
void WorkAreaTest::theSameClicksAtTwoSizesGiveTheSameRows() {
    QFETCH(bool, wholeFrame);
    start(QStringLiteral(LANDSCAPE_1080P_CLIP));
    if (wholeFrame) {
        window_->WholeFrame1->trigger();
    }
    // The panel pixel at each size under which frame pixel `target` lies, if any.
    const auto clickFor = [this](QPoint target) -> std::optional<QPoint> {
        const QPointF around = window_->Panel1->panelPointOf(QPointF(target));
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint panel(int(std::lround(around.x())) + dx, int(std::lround(around.y())) + dy);
                if (window_->Panel1->framePixelAt(panel) == target) {
                    return panel;
                }
            }
        }
        return std::nullopt;
    };
    // Frame pixels under panel pixels at the design size that a click also reaches at the larger
    // one: the origin first, then the marks.
    QList<QPoint> candidates;
    for (int x = 20; x < 330; x += 7) {
        const QPoint panel(x, 60 + (x * 3) % 160);
        if (window_->Panel1->showsFrameAt(panel)) {
            candidates << window_->Panel1->framePixelAt(panel);
        }
    }
    resizeTo(1400, 900);
    QList<QPoint> targets;
    for (const QPoint candidate : candidates) {
        if (targets.size() < 5 && clickFor(candidate)) {
            targets << candidate;
        }
    }
    QCOMPARE(targets.size(), 5);
    const QPoint origin = targets.takeFirst();
    QList<QList<QPoint>> rowsAt;
    for (const QSize size : {QSize(577, 386), QSize(1400, 900)}) {
        window_->Trls1->trigger();
        resizeTo(size.width(), size.height());
        QCOMPARE(window_->size(), size);
        const std::optional<QPoint> originClick = clickFor(origin);
        QVERIFY(originClick);
        click(*originClick);
        window_->Pontok1->trigger();
        for (const QPoint target : targets) {
            const std::optional<QPoint> at = clickFor(target);
            QVERIFY(at);
            click(*at);
        }
        rowsAt << rows();
        QCOMPARE(QString::fromStdString(window_->Table.cell(0, 0)), QStringLiteral("X (%1)").arg(origin.x()));
    }
    QCOMPARE(rowsAt[0], targets);
    QCOMPARE(rowsAt[1], rowsAt[0]);
    QVERIFY(errors_.isEmpty());
}

void WorkAreaTest::keysMoveThroughTheClipWhereverTheFocusIs_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("the panel, after a click") << "panel";
    QTest::newRow("the table") << "table";
    QTest::newRow("a player's button") << "button";
}

// Left / Right one frame, Page Down / Page Up ten, End / Home to the last and the first frame,
// through the scroll bar's own routine (the bar follows), whatever has the focus; a threshold field
// keeps its keys for its text.
void WorkAreaTest::keysMoveThroughTheClipWhereverTheFocusIs() {
    QFETCH(QString, focus);
    start(QStringLiteral(NAV_LONG_CLIP));
    QWidget* target = nullptr;
    if (focus == QLatin1String("panel")) {
        click({20, 20}); // Center mode: the origin, and one frame on
        target = window_->Panel1;
        QCOMPARE(QApplication::focusWidget(), target);
    } else if (focus == QLatin1String("table")) {
        target = window_->StringGrid1;
        target->setFocus();
    } else {
        target = window_->MediaPlayer1->button(kinetrace::MediaPlayer::Button::Play);
        target->setFocus();
    }
    window_->GoToFrame(100);
    const struct {
        Qt::Key key;
        int frame;
    } presses[] = {{Qt::Key_Right, 101},
                   {Qt::Key_Right, 102},
                   {Qt::Key_Left, 101},
                   {Qt::Key_PageDown, 111},
                   {Qt::Key_PageUp, 101},
                   {Qt::Key_PageUp, 91},
                   {Qt::Key_End, kLongClipFrames - 1},
                   {Qt::Key_Right, kLongClipFrames},
                   {Qt::Key_Right, kLongClipFrames},
                   {Qt::Key_Home, 0},
                   {Qt::Key_Left, 0}};
    for (const auto& press : presses) {
        QTest::keyClick(target, press.key);
        QCOMPARE(position(), press.frame);
        QCOMPARE(window_->ScrollBar1->value(), press.frame);
        QCOMPARE(window_->LabelPos->text(), QStringLiteral("%1/%2").arg(press.frame).arg(kLongClipFrames));
    }
    // In a text field the arrows move the cursor, and the clip stays.
    window_->EditR->setFocus();
    window_->EditR->setCursorPosition(0);
    QTest::keyClick(window_->EditR, Qt::Key_Right);
    QTest::keyClick(window_->EditR, Qt::Key_End);
    QCOMPARE(window_->EditR->cursorPosition(), 3);
    QCOMPARE(position(), 0);
    QVERIFY(errors_.isEmpty());
}

// Ctrl+G asks for a frame and shows it as a move of the scroll bar; a frame that is no number or
// not in the clip gets one message and leaves the dialog open and the clip where it was.
void WorkAreaTest::goToFrame() {
    start(QStringLiteral(NAV_LONG_CLIP));
    QTest::keyClick(window_.get(), Qt::Key_G, Qt::ControlModifier);
    GoToFrameDialog* dialog = window_->GoToFrameDialog1;
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->EditFrame->text(), QStringLiteral("0"));
    const struct {
        const char* typed;
        const char* message;
    } bad[] = {{"x", "The frame: 'x' is not a valid integer value."},
               {"250", "There is no frame 250: the clip's frames are 0 to 249."},
               {"-1", "There is no frame -1: the clip's frames are 0 to 249."}};
    for (const auto& b : bad) {
        errors_.clear();
        typeAndAccept(dialog, {{dialog->EditFrame, QString::fromLatin1(b.typed)}});
        QCOMPARE(errors_, QStringList{QString::fromLatin1(b.message)});
        QVERIFY(dialog->isVisible());
        QCOMPARE(position(), 0);
    }
    errors_.clear();
    typeAndAccept(dialog, {{dialog->EditFrame, QStringLiteral("137")}});
    QVERIFY(!dialog->isVisible());
    QCOMPARE(position(), 137);
    QCOMPARE(window_->ScrollBar1->value(), 137);
    QVERIFY(errors_.isEmpty());
}

// "Clip range..." 10 to 50, every 4th: "Plots" rewinds to frame 10, and one click in the Auto view
// runs over exactly frames 10, 14, ..., 50, each row with its own frame and time, and ends there.
void WorkAreaTest::aRunOverAClipRangeTakesEveryStepthFrame() {
    start(QStringLiteral(NAV_LONG_CLIP));
    chooseClipRange(QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("4"));
    QVERIFY(errors_.isEmpty());
    QCOMPARE(window_->Range, (kinetrace::ClipRange{10, 50, 4}));
    window_->Pontok1->trigger();
    QCOMPARE(position(), 10);
    window_->Auto1->trigger();
    click({20, 20});
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Timer2->isActive(), 20000);
    QList<qint64> expected;
    for (int frame = 10; frame <= 50; frame += 4) {
        expected << frame;
    }
    QCOMPARE(rowFrames(), expected);
    QCOMPARE(position(), 51); // just past the range, where the run ended
    const std::vector<double> seconds = window_->Table.rowSeconds();
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const double expectedSeconds =
            window_->MediaPlayer1->reader()->frameTime(int(expected[qsizetype(i)])) -
            window_->MediaPlayer1->reader()->frameTime(10);
        QVERIFY(std::abs(seconds[i] - expectedSeconds) < 1e-9);
    }
    // The keys still reach every frame.
    window_->StringGrid1->setFocus();
    QTest::keyClick(window_->StringGrid1, Qt::Key_Left);
    QCOMPARE(position(), 50);
    QVERIFY(errors_.isEmpty());
}

// By hand too: each click steps by the range's step, and past its last frame the clip stops just
// after it, where the status line says the range is over.
void WorkAreaTest::handMarkingStepsThroughTheClipRange() {
    start(QStringLiteral(NAV_LONG_CLIP));
    chooseClipRange(QStringLiteral("185"), QStringLiteral("200"), QStringLiteral("4"));
    window_->Kzppont1->trigger();
    QCOMPARE(position(), 185);
    click({30, 30});
    window_->Pontok1->trigger();
    for (int frame : {185, 189, 193, 197}) {
        QCOMPARE(position(), frame);
        QVERIFY(window_->LabelStatus->text().startsWith(
            QStringLiteral("Click the object: frame %1 of 250 (frames 185 to 200, every 4th)").arg(frame)));
        click({40, 40});
    }
    QCOMPARE(position(), 201);
    QCOMPARE(rowFrames(), (QList<qint64>{185, 189, 193, 197}));
    QVERIFY(window_->LabelStatus->text().startsWith(QStringLiteral("Past the clip range")));
    QVERIFY(errors_.isEmpty());
}

void WorkAreaTest::badClipRangesChangeNothing_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");
    QTest::newRow("first after last") << "60"
                                      << "50"
                                      << "1"
                                      << "The first frame (60) is after the last (50).";
    QTest::newRow("past the end") << "10"
                                  << "250"
                                  << "1"
                                  << "Frame 250 is past the clip's end: its frames are 0 to 249.";
    QTest::newRow("step 0") << "0"
                            << ""
                            << "0"
                            << "The step is every Nth frame, 1 or more, not 0.";
    QTest::newRow("negative step") << "0"
                                   << "20"
                                   << "-4"
                                   << "The step is every Nth frame, 1 or more, not -4.";
    QTest::newRow("text") << "ten"
                          << "20"
                          << "2"
                          << "The first frame: 'ten' is not a valid integer value.";
}

void WorkAreaTest::badClipRangesChangeNothing() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, step);
    QFETCH(QString, message);
    start(QStringLiteral(NAV_LONG_CLIP));
    chooseClipRange(QStringLiteral("5"), QStringLiteral("100"), QStringLiteral("2"));
    const kinetrace::ClipRange before = window_->Range;
    chooseClipRange(first, last, step);
    QCOMPARE(errors_, QStringList{message});
    QVERIFY(window_->ClipRangeDialog1->isVisible()); // with the text as typed
    QCOMPARE(window_->ClipRangeDialog1->EditFirstFrame->text(), first);
    QCOMPARE(window_->Range, before);
    window_->ClipRangeDialog1->reject();
}

// "Save project..." keeps the clip range, "Open project..." puts it back, and so does the crash
// journal, which is the same file.
void WorkAreaTest::theClipRangeIsKeptInTheProject() {
    start(QStringLiteral(NAV_LONG_CLIP));
    chooseClipRange(QStringLiteral("20"), QStringLiteral("120"), QStringLiteral("5"));
    click({30, 30});
    const QString project = folder_->filePath(QStringLiteral("ranged.kinetrace"));
    TForm1::setNextFileName(project);
    window_->SaveProject1->trigger();
    chooseClipRange(QStringLiteral("0"), QString(), QStringLiteral("1"));
    QVERIFY(window_->Range.wholeClip());
    TForm1::setNextFileName(project);
    window_->OpenProject1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(window_->Range, (kinetrace::ClipRange{20, 120, 5}));
    QTRY_VERIFY(QFile::exists(journal()));
    QFile written(journal());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("\"step\": 5"));
}

void WorkAreaTest::closingAsksAboutMarksNotWritten_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("projectName"); // for Save: the file dialog's answer, empty: cancelled
    QTest::addColumn<bool>("closes");
    QTest::newRow("Cancel") << int(TForm1::CloseAnswer::Cancel) << QString() << false;
    QTest::newRow("Discard") << int(TForm1::CloseAnswer::Discard) << QString() << true;
    QTest::newRow("Save, the file dialog cancelled") << int(TForm1::CloseAnswer::Save) << QString() << false;
    QTest::newRow("Save") << int(TForm1::CloseAnswer::Save) << QStringLiteral("kept.kinetrace") << true;
}

// Marks never written: closing asks; Cancel (and a Save whose file dialog is cancelled) keeps the
// window, every mark and the crash journal; Discard and Save close, and only then the journal goes.
void WorkAreaTest::closingAsksAboutMarksNotWritten() {
    QFETCH(int, answer);
    QFETCH(QString, projectName);
    QFETCH(bool, closes);
    start();
    click({30, 30});
    window_->Pontok1->trigger();
    click({40, 40});
    click({50, 50});
    QVERIFY(window_->hasUnwrittenChanges());
    QTRY_VERIFY(QFile::exists(journal()));
    TForm1::setNextCloseAnswer(TForm1::CloseAnswer(answer));
    if (answer == int(TForm1::CloseAnswer::Save)) {
        TForm1::setNextFileName(projectName.isEmpty() ? QString() : folder_->filePath(projectName));
    }
    window_->Kilps1->trigger(); // "Close"
    QCOMPARE(window_->isVisible(), !closes);
    QCOMPARE(QFile::exists(journal()), !closes);
    QCOMPARE(window_->Table.RowCount(), 4);
    if (!projectName.isEmpty()) {
        QVERIFY(QFile::exists(folder_->filePath(projectName)));
    }
    QVERIFY(errors_.isEmpty());
}

// A measurement written since its last change, or one without a row, closes without a question:
// the answer set beforehand would keep it open if it were asked.
void WorkAreaTest::closingAWrittenMeasurementAsksNothing() {
    start();
    click({30, 30}); // the origin only
    TForm1::setNextCloseAnswer(TForm1::CloseAnswer::Cancel);
    window_->close();
    QVERIFY(!window_->isVisible());

    restart();
    click({30, 30});
    window_->Pontok1->trigger();
    click({40, 40});
    TForm1::setNextFileName(folder_->filePath(QStringLiteral("rows.txt")));
    window_->Ments1->trigger(); // "Save"
    QVERIFY(!window_->hasUnwrittenChanges());
    TForm1::setNextCloseAnswer(TForm1::CloseAnswer::Cancel);
    window_->close();
    QVERIFY(!window_->isVisible());

    // A change after the write asks again.
    restart();
    click({30, 30});
    window_->Pontok1->trigger();
    click({40, 40});
    TForm1::setNextFileName(folder_->filePath(QStringLiteral("rows.csv")));
    window_->Export1->trigger();
    QVERIFY(!window_->hasUnwrittenChanges());
    click({45, 45});
    QVERIFY(window_->hasUnwrittenChanges());
    TForm1::setNextCloseAnswer(TForm1::CloseAnswer::Cancel);
    window_->close();
    QVERIFY(window_->isVisible());
    TForm1::setNextCloseAnswer(std::nullopt);
    window_->UndoStack1->undo();
    QVERIFY(!window_->hasUnwrittenChanges()); // back to what was written
}

// The question stops a run going on, so that no row comes in behind it or after a Save.
void WorkAreaTest::closingDuringARunStopsItFirst() {
    start(QStringLiteral(NAV_LONG_CLIP));
    click({30, 30});
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    click({20, 20});
    QTRY_VERIFY(window_->Table.RowCount() > 4);
    TForm1::setNextCloseAnswer(TForm1::CloseAnswer::Cancel);
    window_->close();
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->Timer2->isActive());
    const int rows = window_->Table.RowCount();
    QTest::qWait(100);
    QCOMPARE(window_->Table.RowCount(), rows);
    QVERIFY(position() < kLongClipFrames);
}

// A scale and axes set on one clip are cleared when another clip opens, with a notice on the
// status line and an undo that brings them back; the export then says px. The same clip opened
// again, and "Clear", keep them.
void WorkAreaTest::openingAnotherClipClearsTheScaleAndAxes() {
    start();
    click({30, 30}); // the origin
    window_->Pontok1->trigger();
    click({60, 50});
    window_->Scale1->trigger();
    click({20, 100});
    click({100, 100});
    ScaleDialog* dialog = window_->ScaleDialog1;
    typeAndAccept(dialog, {{dialog->EditScaleLength, QStringLiteral("20")}});
    window_->Axes1->trigger();
    click({80, 20});
    QVERIFY(window_->FrameScale);
    QVERIFY(window_->FrameAxes.angleRadians != 0);

    window_->Trls1->trigger(); // "Clear" keeps them
    QVERIFY(window_->FrameScale);
    window_->UndoStack1->undo(); // the rows back
    TForm1::setNextFileName(folder_->filePath(QStringLiteral("ingaora.avi")));
    window_->Beolvass1->trigger(); // the same clip again
    QVERIFY(window_->FrameScale);

    QVERIFY(QFile::copy(QStringLiteral(NAV_LONG_CLIP), folder_->filePath(QStringLiteral("projectile.avi"))));
    TForm1::setNextFileName(folder_->filePath(QStringLiteral("projectile.avi")));
    window_->Beolvass1->trigger();
    QVERIFY(errors_.isEmpty());
    QVERIFY(!window_->FrameScale);
    QCOMPARE(window_->FrameAxes.angleRadians, 0.0);
    QCOMPARE(window_->statusBar()->currentMessage(),
             QStringLiteral("Scale and axes cleared: they were set on 'ingaora.avi'"));
    QCOMPARE(window_->Table.RowCount(), 3); // the row kept
    window_->Copy1->trigger();
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("x (px)")));

    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(window_->FrameScale);
    QVERIFY(window_->FrameAxes.angleRadians != 0);
    window_->Copy1->trigger();
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("x (m)")));
}

void WorkAreaTest::theStatusLineSaysWhatTheNextClickDoes() {
    start();
    QCOMPARE(window_->LabelStatus->text(), QStringLiteral("Click the origin"));
    click({30, 30});
    window_->Pontok1->trigger();
    QCOMPARE(window_->LabelStatus->text(), QStringLiteral("Click the object: frame 0 of 5"));
    click({40, 40});
    QCOMPARE(window_->LabelStatus->text(), QStringLiteral("Click the object: frame 1 of 5"));
    window_->Scale1->trigger();
    QCOMPARE(window_->LabelStatus->text(), QStringLiteral("Click the first end of the scale"));
    click({10, 10});
    QCOMPARE(window_->LabelStatus->text(), QStringLiteral("Click the second end of the scale"));
    click({50, 10});
    window_->ScaleDialog1->reject();
    QCOMPARE(window_->LabelStatus->text(), QStringLiteral("Click the object: frame 1 of 5"));
    window_->Auto1->trigger();
    QCOMPARE(window_->LabelStatus->text(),
             QStringLiteral("Click the clip to track the object by its colour from frame 1 of 5"));
    // Tool tips on the thresholds and the player's buttons.
    QVERIFY(window_->EditG->toolTip().contains(QStringLiteral("green")));
    QVERIFY(!window_->MediaPlayer1->button(kinetrace::MediaPlayer::Button::Play)->toolTip().isEmpty());
}

// "Help" is the last menu: "Guide" hands the guide shipped with the program to the system's browser
// (here a stand-in), "About" shows the program's name without holding up the window.
void WorkAreaTest::theGuideOpensInTheBrowserAndAboutShows() {
    start();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    const QList<QAction*> menus = window_->menuBar()->actions();
    QCOMPARE(menus.last()->menu(), window_->Help1);
    window_->Guide1->trigger();
    QCOMPARE(opened_.size(), 1);
    QVERIFY(opened_[0].isLocalFile());
    QFile guide(opened_[0].toLocalFile());
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QByteArray text = guide.readAll();
    for (const char* part : {"Measure by hand", "by colour", "Scale...", "Analysis"}) {
        QVERIFY2(text.contains(part), part);
    }
    window_->About1->trigger();
    auto* about = window_->findChild<QMessageBox*>(QStringLiteral("AboutBox1"));
    QVERIFY(about);
    QTRY_VERIFY(about->isVisible());
    QVERIFY(about->text().startsWith(QStringLiteral("Kinetrace")));
    about->close();
    QVERIFY(errors_.isEmpty());
}

QTEST_MAIN(WorkAreaTest)
#include "WorkAreaTest.moc"
