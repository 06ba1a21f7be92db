// The colour tracker and its automatic run in the real window: the Auto view, clicks on Panel1 with
// real mouse events, the stepper Timer2 ticking in the message loop, the mask read back from
// Image1's picture. The clip is a generated 160 x 120 clip of 5 frames with a bright disc (every
// channel above 200) on a dark background and a yellow frame code (no blue), so only the disc passes
// the default thresholds, and the panel around the frame is what the scan must not read.

#include "WindowFixture.h"
#include "app/Unit1.h"
#include "media/ClipReader.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int kFrames = 5;
constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;
constexpr int kPanelPixels = 340 * 280;
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;

struct Thresholds {
    int red;
    int green;
    int blue;
};

// What the scan selects in a frame shown at the panel's top-left, by the rule the user is told:
// every channel strictly above its threshold; nothing of the panel outside the frame.
bool selectedIn(const kinetrace::RgbFrame& frame, int x, int y, Thresholds t) {
    if (x >= frame.width || y >= frame.height) {
        return false;
    }
    const std::uint32_t c = frame.at(x, y);
    return int(c & 0xFF) > t.red && int(c >> 8 & 0xFF) > t.green && int(c >> 16 & 0xFF) > t.blue;
}

QImage expectedMask(const kinetrace::RgbFrame& frame, Thresholds t = {100, 100, 100}) {
    QImage mask(340, 280, QImage::Format_RGB32);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            mask.setPixel(x, y, selectedIn(frame, x, y, t) ? kBlack : kWhite);
        }
    }
    return mask;
}

// The row the tracker records for a frame: the mean of x + 1 and y + 1 over the selected pixels,
// rounded towards zero.
QStringList expectedRow(const kinetrace::RgbFrame& frame) {
    qint64 count = 0, sumX = 0, sumY = 0;
    for (int x = 0; x < frame.width; ++x) {
        for (int y = 0; y < frame.height; ++y) {
            if (selectedIn(frame, x, y, {100, 100, 100})) {
                ++count;
                sumX += x + 1;
                sumY += y + 1;
            }
        }
    }
    return {QString::number(sumX / count), QString::number(sumY / count)};
}

// The first pixel in the scan's order (column by column) that `passes`.
template <typename Passes> QPoint firstInScanOrder(Passes passes) {
    for (int x = 0; x < 340; ++x) {
        for (int y = 0; y < 280; ++y) {
            if (passes(x, y)) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

} // namespace

class AutoRunTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void viewSettings_data();
    void viewSettings();
    void unreadablePixels_data();
    void unreadablePixels();
    void thresholdThatIsNoNumber_data();
    void thresholdThatIsNoNumber();
    void runOverTheWholeClip();
    void rewindAfterTheEndStartsNoRun_data();
    void rewindAfterTheEndStartsNoRun();
    void hidingTheStopButtonGivesThePanelTheFocus_data();
    void hidingTheStopButtonGivesThePanelTheFocus();
    void stopGivesOneMoreTick_data();
    void stopGivesOneMoreTick();
    void leavingTheAutoViewSuspendsTheRun();
    void runInCenterModeWritesNoRow();

  private:
    void startWindow();
    void clickPanel() { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(20, 20)); }
    void setThresholds(const QString& red, const QString& green, const QString& blue);
    int position() const { return window_->MediaPlayer1->position(); }
    int dataRows() const { return window_->Table.RowCount() - 2; }
    QStringList row(int n) const {
        return {QString::fromStdString(window_->Table.cell(0, n)),
                QString::fromStdString(window_->Table.cell(1, n))};
    }
    QImage mask() const { return window_->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32); }
    qsizetype selectedInMask() const;
    void expectRowsOfTheWholeClip();

    std::unique_ptr<kinetrace::ClipReader> clip_; // the same clip, read on its own for the expectations
};

void AutoRunTest::init() {
    openFolder();
    clip_ = std::make_unique<kinetrace::ClipReader>(WINDOW_TEST_CLIP);
    QCOMPARE(clip_->width(), kFrameWidth);
    QCOMPARE(clip_->height(), kFrameHeight);
}

void AutoRunTest::cleanup() {
    closeFolder();
    clip_.reset();
}

// The window started in its own folder, whose "ingaora.avi" is the test clip.
void AutoRunTest::startWindow() {
    WindowFixture::startWindow();
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(window_->ClipLength, kFrames);
}

void AutoRunTest::setThresholds(const QString& red, const QString& green, const QString& blue) {
    window_->EditR->setText(red);
    window_->EditG->setText(green);
    window_->EditB->setText(blue);
}

qsizetype AutoRunTest::selectedInMask() const {
    const QImage picture = mask();
    qsizetype black = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        black += std::count(line, line + picture.width(), kBlack);
    }
    return black;
}

// One row per frame, each the centre of that frame's disc.
void AutoRunTest::expectRowsOfTheWholeClip() {
    QCOMPARE(dataRows(), kFrames);
    for (int n = 0; n < kFrames; ++n) {
        QCOMPARE(row(n + 1), expectedRow(clip_->frameAt(n)));
    }
    QCOMPARE(row(kFrames + 1), QStringList({QString(), QString()})); // the pending row
}

// ---- Views -----------------------------------------------------------------------------------

void AutoRunTest::viewSettings_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("autoView");
    QTest::newRow("Auto") << QStringList{"Auto1"} << true;
    QTest::newRow("Auto twice") << QStringList{"Auto1", "Auto1"} << true;
    QTest::newRow("Auto, then Normal") << QStringList{"Auto1", "Normal1"} << false;
    QTest::newRow("Normal from the start") << QStringList{"Normal1"} << false;
    QTest::newRow("Normal, Auto, Normal, Auto")
        << QStringList{"Normal1", "Auto1", "Normal1", "Auto1"} << true;
}

// Each view sets its whole row of settings and touches neither the table, the marking mode, the
// clip position nor the timers.
void AutoRunTest::viewSettings() {
    QFETCH(QStringList, items);
    QFETCH(bool, autoView);
    startWindow();
    QCOMPARE(window_->formHeight(), 386); // the form's own sizes at start
    QCOMPARE(window_->StringGrid1->height(), 329);
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(30, 40)); // the origin; frame 1

    for (const QString& name : items) {
        window_->findChild<QAction*>(name)->trigger();
    }
    QVERIFY(errors_.isEmpty());
    QCOMPARE(window_->Normal1->isChecked(), !autoView);
    QCOMPARE(window_->Auto1->isChecked(), autoView);
    QCOMPARE(window_->Image1->isVisible(), autoView);
    QCOMPARE(window_->ButtonStop->isVisible(), autoView);
    QCOMPARE(window_->StringGrid1->height(), autoView ? 615 : 330);
    QCOMPARE(window_->formHeight(), autoView ? 700 : 385);

    QCOMPARE(row(0), QStringList({"X (30)", "Y (40)"}));
    QCOMPARE(dataRows(), 0);
    QVERIFY(window_->CenterMode);
    QCOMPARE(position(), 1);
    QVERIFY(!window_->Timer1->isActive());
    QVERIFY(!window_->Timer2->isActive());
}

// ---- One scan --------------------------------------------------------------------------------

void AutoRunTest::unreadablePixels_data() {
    QTest::addColumn<bool>("clipOpen");
    QTest::addColumn<QString>("red");
    QTest::addColumn<qsizetype>("selected");
    QTest::addColumn<QStringList>("centre");
    // Red -1 does not exceed -1: the frame's pixels only, centred on the frame.
    QTest::newRow("frame, -1,-1,-1") << true << "-1" << qsizetype(kFrameWidth * kFrameHeight)
                                     << QStringList{"80", "60"};
    // -2 lets the unreadable pixels (R -1, G 0, B 0) through: the whole panel.
    QTest::newRow("frame, -2,-1,-1") << true << "-2" << qsizetype(kPanelPixels) << QStringList{"170", "140"};
    // With no clip every panel pixel is unreadable; the row is written, then the step fails.
    QTest::newRow("no clip, -1,-1,-1") << false << "-1" << qsizetype(0) << QStringList{"0", "0"};
    QTest::newRow("no clip, -2,-1,-1")
        << false << "-2" << qsizetype(kPanelPixels) << QStringList{"170", "140"};
}

// The panel outside a smaller frame, and the whole panel while no clip is open, read as pixels that
// cannot be read, so the panel's own grey is never selected.
void AutoRunTest::unreadablePixels() {
    QFETCH(bool, clipOpen);
    QFETCH(QString, red);
    QFETCH(qsizetype, selected);
    QFETCH(QStringList, centre);
    startWindow();
    window_->Pontok1->trigger();
    if (!clipOpen) {
        window_->MediaPlayer1->close(); // as a failed "Open" leaves the player
    }
    window_->Auto1->trigger();
    setThresholds(red, "-1", "-1");
    clickPanel();

    QCOMPARE(errors_, clipOpen ? QStringList() : QStringList{"No clip is open."});
    QCOMPARE(mask().size(), QSize(340, 280));
    QCOMPARE(selectedInMask(), selected);
    QCOMPARE(dataRows(), 1);
    QCOMPARE(row(1), centre);
    QCOMPARE(position(), clipOpen ? 1 : 0);
    QCOMPARE(window_->Timer2->isActive(), clipOpen);
}

void AutoRunTest::thresholdThatIsNoNumber_data() {
    QTest::addColumn<int>("badField"); // 0 red, 1 green, 2 blue
    QTest::addColumn<bool>("onATick"); // in a running run rather than on the first click
    QTest::newRow("red, on the click") << 0 << false;
    QTest::newRow("green, on the click") << 1 << false;
    QTest::newRow("red, on a tick") << 0 << true;
    QTest::newRow("green, on a tick") << 1 << true;
    QTest::newRow("blue, on a tick") << 2 << true;
}

// A threshold is converted where its test is first reached; the scan stops there with the mask
// partly written, no row, no step, and the stepper halted.
void AutoRunTest::thresholdThatIsNoNumber() {
    QFETCH(int, badField);
    QFETCH(bool, onATick);
    startWindow();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    const QStringList bad = {badField == 0 ? "r" : "100", badField == 1 ? "g" : "100",
                             badField == 2 ? "b" : "100"};
    int rowsBefore = 0;
    if (onATick) {
        // A first scan selects every pixel and starts the run; the bad text meets its next tick.
        setThresholds("-2", "-1", "-1");
        clickPanel();
        QCOMPARE(selectedInMask(), qsizetype(kPanelPixels));
        QVERIFY(window_->Timer2->isActive());
        rowsBefore = 1;
    }
    const int failingFrame = position();
    setThresholds(bad[0], bad[1], bad[2]);
    if (!onATick) {
        clickPanel();
    }
    QTRY_COMPARE(errors_.size(), 1);
    QCOMPARE(errors_.first(), QStringLiteral("'%1' is not a valid integer value").arg(bad[badField]));
    QCOMPARE(dataRows(), rowsBefore);
    QCOMPARE(position(), failingFrame);
    QVERIFY(!window_->Timer2->isActive());
    QVERIFY(window_->AutoRun);

    // Where the scan stopped: red at the first pixel, green at the first whose red passes, blue at
    // the first whose red and green pass.
    const kinetrace::RgbFrame& frame = clip_->frameAt(failingFrame);
    const QPoint stop = firstInScanOrder([&](int x, int y) {
        const Thresholds t{badField > 0 ? 100 : -1000, badField > 1 ? 100 : -1000, -1000};
        return selectedIn(frame, x, y, t);
    });
    QVERIFY(stop.x() >= 0);
    if (!onATick && badField == 0) {
        QVERIFY(window_->Image1->pixmap().isNull()); // not a pixel written: the mask is not made
        return;
    }
    // Before the stop every pixel is written white (none passes the failing test's predecessors and
    // the failed one); from it on the first scan's black stays, or, on a new mask, its white.
    const QImage picture = mask();
    for (int x = 0; x < 340; ++x) {
        for (int y = 0; y < 280; ++y) {
            const bool written = x < stop.x() || (x == stop.x() && y < stop.y());
            QCOMPARE(picture.pixel(x, y), written || !onATick ? kWhite : kBlack);
        }
    }
}

// ---- The automatic run -----------------------------------------------------------------------

// One click on frame 0 runs to the clip's end, one row per frame; there the run is over and the
// stepper halts by itself.
void AutoRunTest::runOverTheWholeClip() {
    startWindow();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    clickPanel();
    QTRY_COMPARE(position(), kFrames);
    QVERIFY(errors_.isEmpty());
    expectRowsOfTheWholeClip();
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("5/5"));
    QCOMPARE(mask(), expectedMask(clip_->frameAt(kFrames - 1)));

    QTRY_VERIFY(!window_->Timer2->isActive()); // halted, not waiting
    QVERIFY(window_->AutoRun);
    QCOMPARE(dataRows(), kFrames);
    QCOMPARE(position(), kFrames);
}

void AutoRunTest::rewindAfterTheEndStartsNoRun_data() {
    QTest::addColumn<QString>("rewind");
    for (const char* name : {"Plots", "Center", "Clear", "scroll bar", "Open"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// A run that has reached the clip's end is over: a later rewind in the Auto view leaves the clip
// where the rewind put it and appends nothing, however long the message loop runs; a new click
// starts a new run.
void AutoRunTest::rewindAfterTheEndStartsNoRun() {
    QFETCH(QString, rewind);
    startWindow();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    clickPanel();
    QTRY_VERIFY(!window_->Timer2->isActive());
    QCOMPARE(dataRows(), kFrames);

    if (rewind == "Plots") {
        window_->Pontok1->trigger();
    } else if (rewind == "Center") {
        window_->Kzppont1->trigger();
    } else if (rewind == "Clear") {
        window_->Trls1->trigger();
    } else if (rewind == "scroll bar") {
        QTest::keyClick(window_->ScrollBar1, Qt::Key_Home);
    } else {
        QVERIFY(
            QFile::copy(QStringLiteral(WINDOW_TEST_CLIP), folder_->filePath(QStringLiteral("again.avi"))));
        TForm1::setNextFileName(folder_->filePath(QStringLiteral("again.avi")));
        window_->Beolvass1->trigger();
    }
    QVERIFY(errors_.isEmpty());
    const int rewoundTo = position();
    QVERIFY(rewoundTo < kFrames);
    const int rowsAfterRewind = dataRows();
    QTest::qWait(100); // ten of the stepper's intervals: a waiting stepper would have scanned by now
    QVERIFY(!window_->Timer2->isActive());
    QCOMPARE(position(), rewoundTo);
    QCOMPARE(dataRows(), rowsAfterRewind);

    window_->Pontok1->trigger(); // Clear and Center leave the Center mode, which writes no row
    clickPanel();
    QTRY_VERIFY(!window_->Timer2->isActive());
    QCOMPARE(position(), kFrames);
    QCOMPARE(dataRows(), rowsAfterRewind + kFrames);
}

// Hiding the stop button while it has the focus gives the focus to the panel, not to EditR with its
// text selected: the next key typed replaces no threshold.
void AutoRunTest::hidingTheStopButtonGivesThePanelTheFocus_data() {
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("stop button clicked") << true;
    QTest::newRow("stop button reached with Shift+Tab") << false;
}

void AutoRunTest::hidingTheStopButtonGivesThePanelTheFocus() {
    QFETCH(bool, byMouse);
    startWindow();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->Auto1->trigger();
    if (byMouse) {
        QTest::mouseClick(window_->ButtonStop, Qt::LeftButton);
    } else {
        window_->EditR->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window_->EditR, Qt::Key_Backtab);
    }
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window_->ButtonStop));

    window_->Normal1->trigger();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window_->Panel1));
    QVERIFY(!window_->EditR->hasSelectedText());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7);
    QCOMPARE(window_->EditR->text(), QStringLiteral("100"));
    QCOMPARE(window_->EditG->text(), QStringLiteral("100"));
    QCOMPARE(window_->EditB->text(), QStringLiteral("100"));
}

void AutoRunTest::stopGivesOneMoreTick_data() {
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stop while running") << false;
    QTest::newRow("stop while idle, then a click") << true;
}

// After a press of the stop button the next tick scans nothing, disables the stepper and sets
// AutoRun again; the click's own frame is the only one measured.
void AutoRunTest::stopGivesOneMoreTick() {
    QFETCH(bool, stopFirst);
    startWindow();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    QSignalSpy ticks(window_->Timer2, &QTimer::timeout);
    if (stopFirst) {
        QTest::mouseClick(window_->ButtonStop, Qt::LeftButton);
        QVERIFY(!window_->AutoRun);
        QVERIFY(!window_->Timer2->isActive());
    }
    clickPanel();
    if (!stopFirst) {
        QTest::mouseClick(window_->ButtonStop, Qt::LeftButton);
    }
    QVERIFY(!window_->AutoRun);
    QVERIFY(window_->Timer2->isActive());

    QTRY_VERIFY(!window_->Timer2->isActive());
    QCOMPARE(ticks.count(), 1);
    QVERIFY(window_->AutoRun);
    QCOMPARE(dataRows(), 1);
    QCOMPARE(row(1), expectedRow(clip_->frameAt(0)));
    QCOMPARE(position(), 1);
    QVERIFY(errors_.isEmpty());
}

// The Normal view holds the run where it stands, the mask keeps its picture while hidden, and the
// Auto view lets the run go on to the end.
void AutoRunTest::leavingTheAutoViewSuspendsTheRun() {
    startWindow();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    clickPanel();
    window_->Normal1->trigger();
    const QImage firstMask = mask();
    QCOMPARE(firstMask, expectedMask(clip_->frameAt(0)));

    QSignalSpy ticks(window_->Timer2, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);
    QCOMPARE(dataRows(), 1);
    QCOMPARE(position(), 1);
    QVERIFY(window_->Timer2->isActive());
    QCOMPARE(mask(), firstMask);

    window_->Auto1->trigger();
    QTRY_COMPARE(position(), kFrames);
    QVERIFY(errors_.isEmpty());
    expectRowsOfTheWholeClip();
}

// In Center mode the run steps to the end and paints every frame's mask, but writes nothing.
void AutoRunTest::runInCenterModeWritesNoRow() {
    startWindow();
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(30, 40)); // the origin
    window_->Kzppont1->trigger();                                           // back to frame 0
    window_->Auto1->trigger();
    clickPanel();
    QTRY_COMPARE(position(), kFrames);
    QVERIFY(errors_.isEmpty());
    QCOMPARE(row(0), QStringList({"X (30)", "Y (40)"}));
    QCOMPARE(dataRows(), 0);
    QCOMPARE(mask(), expectedMask(clip_->frameAt(kFrames - 1)));
}

QTEST_MAIN(AutoRunTest)
#include "AutoRunTest.moc"
