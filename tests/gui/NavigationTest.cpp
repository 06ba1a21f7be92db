// Frame navigation as a user meets it: the real window, started in a folder of its own with a short
// frame-coded clip as "ingaora.avi", opens other generated clips through "Open", moves through them
// with real key presses, mouse clicks and drags on the scroll bar, and presses the player's buttons
// with the mouse. Every frame carries its own number, so the tests read the frame shown off Panel1.

#include "WindowFixture.h"
#include "WithoutPermissionOverride.h"
#include "app/Unit1.h"
#include "tools/FrameCode.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <memory>
#include <optional>

using Button = kinetrace::MediaPlayer::Button;

namespace {

constexpr int kDefaultFrames = 5; // the window's own clip, "ingaora.avi"
constexpr int kBFrameFrames = 40; // MPEG-4 Part 2 with B-frames, an AVI
constexpr int kPhoneFrames = 30;  // H.264 with B-frames, an MP4 as phones write
constexpr int kLongFrames = 250;  // ten seconds: still playing while the test presses buttons

const QString kBFrameClip = QStringLiteral(NAV_BFRAME_CLIP);
const QString kPhoneClip = QStringLiteral(NAV_PHONE_CLIP);
const QString kLongClip = QStringLiteral(NAV_LONG_CLIP);

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Where a part of the scroll bar (a line arrow, the handle, the groove) lies in the bar.
QRect partOf(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

} // namespace

class NavigationTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void openDialogOffersEveryClipFirst();
    void openShowsFrameOneAndTheFollowerTakesOver_data();
    void openShowsFrameOneAndTheFollowerTakesOver();
    void cancelledOpenChangesNothing();
    void failingOpenKeepsLengthRowsAndFollower_data();
    void failingOpenKeepsLengthRowsAndFollower();
    void scrollBarShowsThatFrame_data();
    void scrollBarShowsThatFrame();
    void scrollBarBackAndForthShowsEveryFrame_data();
    void scrollBarBackAndForthShowsEveryFrame();
    void scrollBarReachesTheClipsEnd_data();
    void scrollBarReachesTheClipsEnd();
    void buttonsSwitchTheFollower_data();
    void buttonsSwitchTheFollower();
    void playReachesTheEndWithTheFollowerOn_data();
    void playReachesTheEndWithTheFollowerOn();
    void rowsFromBeforeAndAfterOpenExportTogether();

  private:
    void startWindow();
    void open(const QString& path);
    void press(Button which);
    void click(QPoint at);
    // Waits for the follower's tick to show the player's position in the label and the bar.
    void waitForFollower();
    std::optional<int> frameShown() const;
    int position() const { return window_->MediaPlayer1->position(); }
    bool followerOn() const { return window_->Timer1->isActive(); }
    QString cell(int col, int row) const { return QString::fromStdString(window_->Table.cell(col, row)); }
};

void NavigationTest::init() {
    openFolder();
}

void NavigationTest::cleanup() {
    closeFolder();
}

void NavigationTest::startWindow() {
    WindowFixture::startWindow();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(errors_.isEmpty());
}

void NavigationTest::open(const QString& path) {
    TForm1::setNextFileName(path);
    window_->Beolvass1->trigger();
}

void NavigationTest::press(Button which) {
    QTest::mouseClick(window_->MediaPlayer1->button(which), Qt::LeftButton);
}

void NavigationTest::click(QPoint at) {
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at);
}

void NavigationTest::waitForFollower() {
    const QString shown = QStringLiteral("%1/%2").arg(position()).arg(window_->ClipLength);
    QTRY_COMPARE(window_->LabelPos->text(), shown);
    QTRY_COMPARE(window_->ScrollBar1->value(), position());
}

std::optional<int> NavigationTest::frameShown() const {
    const kinetrace::DisplayPanel* panel = window_->Panel1;
    return kinetrace::tools::FrameCode::read(
        [panel](int x, int y) { return static_cast<std::uint32_t>(panel->colourAt(x, y)); });
}

// Every kind of clip first, so that a phone's MP4 or MOV shows at once; "*.avi" after it.
void NavigationTest::openDialogOffersEveryClipFirst() {
    startWindow();
    const QStringList filters = window_->OpenDialog1->nameFilters();
    QCOMPARE(filters.size(), 3);
    for (const char* kind : {"*.avi", "*.mp4", "*.mov", "*.mkv", "*.m4v", "*.webm", "*.mts", "*.3gp"}) {
        QVERIFY2(filters[0].contains(QLatin1String(kind)), kind);
    }
    QCOMPARE(filters.mid(1), QStringList({QStringLiteral("*.avi"), QStringLiteral("All files (*)")}));
    QCOMPARE(window_->OpenDialog1->fileMode(), QFileDialog::ExistingFile);
}

void NavigationTest::openShowsFrameOneAndTheFollowerTakesOver_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("frames");
    QTest::newRow("AVI with B-frames") << kBFrameClip << kBFrameFrames;
    QTest::newRow("MP4 from a phone") << kPhoneClip << kPhoneFrames;
    QTest::newRow("the default clip again") << QStringLiteral("ingaora.avi") << kDefaultFrames;
}

void NavigationTest::openShowsFrameOneAndTheFollowerTakesOver() {
    QFETCH(QString, clip);
    QFETCH(int, frames);
    startWindow();
    click({20, 30}); // the origin, on frame 0
    QCOMPARE(position(), 1);

    open(clip);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(window_->ClipLength, frames);
    QCOMPARE(position(), 1);
    QCOMPARE(frameShown(), std::optional<int>(1));
    QVERIFY(followerOn());
    // The label is left to the follower's first tick; the bar's range follows the new clip at once.
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("1/5"));
    QCOMPARE(window_->ScrollBar1->maximum(), frames);

    QTRY_COMPARE(window_->LabelPos->text(), QStringLiteral("1/%1").arg(frames)); // the first tick
    QCOMPARE(window_->ScrollBar1->maximum(), frames);
    QCOMPARE(window_->ScrollBar1->minimum(), 0);
    QCOMPARE(window_->ScrollBar1->value(), 1);
    QCoreApplication::processEvents();
    QVERIFY(followerOn()); // the follower's own writes to the bar are no scroll
    QCOMPARE(cell(0, 0), QStringLiteral("X (20)"));
    QVERIFY(window_->CenterMode);
}

void NavigationTest::cancelledOpenChangesNothing() {
    startWindow();
    TForm1::setNextFileName(QString());
    window_->Beolvass1->trigger();
    QVERIFY(errors_.isEmpty());
    QVERIFY(window_->MediaPlayer1->isOpen());
    QCOMPARE(window_->ClipLength, kDefaultFrames);
    QCOMPARE(position(), 0);
    QVERIFY(!followerOn());
}

void NavigationTest::failingOpenKeepsLengthRowsAndFollower_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("openedBefore"); // a clip opened by "Open" first: the follower is on
    QTest::addColumn<QString>("expected");  // part of the one message shown
    const struct {
        const char* kind;
        const char* expected;
    } failures[] = {
        {"not a clip", "not a clip"}, {"corrupt", "cannot be opened"},        {"missing", "does not exist"},
        {"folder", "folder"},         {"no permission", "permission denied"},
    };
    for (const auto& f : failures) {
        for (bool openedBefore : {false, true}) {
            QTest::addRow("%s, follower %s", f.kind, openedBefore ? "on" : "off")
                << QString::fromLatin1(f.kind) << openedBefore << QString::fromLatin1(f.expected);
        }
    }
}

void NavigationTest::failingOpenKeepsLengthRowsAndFollower() {
    QFETCH(QString, kind);
    QFETCH(bool, openedBefore);
    QFETCH(QString, expected);
    startWindow();

    const QString bad = folder_->filePath(QStringLiteral("bad.avi"));
    if (kind == QLatin1String("not a clip")) {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("T\tX\tY\r\n0\t1\t2\r\n");
    } else if (kind == QLatin1String("corrupt")) {
        // The clip's header and nothing of its pictures.
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(readAll(kBFrameClip).left(300));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("bad.avi")));
    } else if (kind == QLatin1String("no permission")) {
        QVERIFY(QFile::copy(kBFrameClip, bad));
        QVERIFY(QFile::setPermissions(bad, QFileDevice::WriteOwner));
    }

    if (openedBefore) {
        open(kBFrameClip);
        waitForFollower();
    }
    // Rows measured before: the origin and two points.
    click({100, 120});
    window_->Pontok1->trigger();
    click({110, 100});
    click({130, 90});
    QVERIFY(errors_.isEmpty());
    const int length = window_->ClipLength;
    QCOMPARE(length, openedBefore ? kBFrameFrames : kDefaultFrames);
    const bool follower = followerOn();
    QCOMPARE(follower, openedBefore);

    {
        // Root reads every file: for the open it gives up the override, as any user lacks it.
        std::optional<kinetrace::testing::WithoutPermissionOverride> denied;
        if (kind == QLatin1String("no permission")) {
            denied.emplace();
            if (QFile(bad).open(QIODevice::ReadOnly)) {
                QSKIP("this user reads files without read permission and cannot give that up here");
            }
        }
        open(bad);
    }
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.first().contains(QStringLiteral("'bad.avi'")), qPrintable(errors_.first()));
    QVERIFY2(errors_.first().contains(expected), qPrintable(errors_.first()));
    QCOMPARE(window_->ClipLength, length);
    QCOMPARE(followerOn(), follower);
    QVERIFY(!window_->MediaPlayer1->isOpen());
    QVERIFY(!window_->Panel1->hasFrame());
    QCOMPARE(window_->Table.RowCount(), 4);
    QCOMPARE(cell(0, 0), QStringLiteral("X (100)"));
    QCOMPARE(cell(0, 1), QStringLiteral("110"));
    QCOMPARE(cell(1, 2), QStringLiteral("90"));

    // A follower left on shows "no clip" quietly, tick after tick.
    if (follower) {
        QTRY_COMPARE(window_->LabelPos->text(), QStringLiteral("0/%1").arg(length));
        QCOMPARE(window_->ScrollBar1->value(), 0);
        QCOMPARE(errors_.size(), 1);
    }
    // Moving the bar with no clip turns the follower off, then tells that no clip is open.
    QTest::keyClick(window_->ScrollBar1, Qt::Key_Right);
    QVERIFY(!followerOn());
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(errors_.last(), QStringLiteral("No clip is open."));

    // The next good clip opens as usual; the rows are still there.
    open(kPhoneClip);
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(window_->ClipLength, kPhoneFrames);
    QCOMPARE(frameShown(), std::optional<int>(1));
    QCOMPARE(window_->Table.RowCount(), 4);
}

void NavigationTest::scrollBarShowsThatFrame_data() {
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("expected"); // the bar's place after the move; -1: wherever a drag ends
    QTest::newRow("right arrow key") << "key Right" << 2;
    QTest::newRow("left arrow key") << "key Left" << 0;
    QTest::newRow("Page Down") << "key PageDown" << 2;
    QTest::newRow("End") << "key End" << kBFrameFrames;
    QTest::newRow("Home") << "key Home" << 0;
    QTest::newRow("click on the right arrow") << "click AddLine" << 2;
    QTest::newRow("click on the left arrow") << "click SubLine" << 0;
    QTest::newRow("click in the groove") << "click AddPage" << 2;
    QTest::newRow("drag the handle") << "drag" << -1;
    QTest::newRow("step action") << "action SingleStepAdd" << 2;
    QTest::newRow("to the end action") << "action ToMaximum" << kBFrameFrames;
}

void NavigationTest::scrollBarShowsThatFrame() {
    QFETCH(QString, move);
    QFETCH(int, expected);
    startWindow();
    open(kBFrameClip);
    waitForFollower();
    QScrollBar* bar = window_->ScrollBar1;
    QCOMPARE(bar->maximum(), kBFrameFrames);

    const QString how = move.section(' ', 0, 0);
    const QString what = move.section(' ', 1);
    if (how == QLatin1String("key")) {
        const Qt::Key key = what == "Right"      ? Qt::Key_Right
                            : what == "Left"     ? Qt::Key_Left
                            : what == "PageDown" ? Qt::Key_PageDown
                            : what == "End"      ? Qt::Key_End
                                                 : Qt::Key_Home;
        QTest::keyClick(bar, key);
    } else if (how == QLatin1String("click")) {
        const QStyle::SubControl part = what == "AddLine"   ? QStyle::SC_ScrollBarAddLine
                                        : what == "SubLine" ? QStyle::SC_ScrollBarSubLine
                                                            : QStyle::SC_ScrollBarAddPage;
        QTest::mouseClick(bar, Qt::LeftButton, {}, partOf(bar, part).center());
    } else if (how == QLatin1String("drag")) {
        const QRect handle = partOf(bar, QStyle::SC_ScrollBarSlider);
        const QRect groove = partOf(bar, QStyle::SC_ScrollBarGroove);
        QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
        for (int x = handle.center().x(); x <= groove.center().x(); x += 7) {
            QTest::mouseMove(bar, QPoint(x, handle.center().y()));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(groove.center().x(), handle.center().y()));
    } else {
        bar->triggerAction(what == "SingleStepAdd" ? QAbstractSlider::SliderSingleStepAdd
                                                   : QAbstractSlider::SliderToMaximum);
    }

    QVERIFY(errors_.isEmpty());
    QVERIFY(!followerOn());
    if (expected < 0) {
        QVERIFY2(bar->value() > kBFrameFrames / 4 && bar->value() < kBFrameFrames * 3 / 4,
                 qPrintable(QString::number(bar->value())));
    } else {
        QCOMPARE(bar->value(), expected);
    }
    QCOMPARE(position(), bar->value());
    // The end position shows the last frame.
    QCOMPARE(frameShown(), std::optional<int>(std::min(bar->value(), kBFrameFrames - 1)));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("%1/%2").arg(bar->value()).arg(kBFrameFrames));
}

void NavigationTest::scrollBarBackAndForthShowsEveryFrame_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("frames");
    QTest::newRow("AVI with B-frames") << kBFrameClip << kBFrameFrames;
    QTest::newRow("MP4 from a phone") << kPhoneClip << kPhoneFrames;
}

// A drag back and forth: the handle goes through every place in a jumbled order, across keyframes
// both ways, and each place shows its own frame.
void NavigationTest::scrollBarBackAndForthShowsEveryFrame() {
    QFETCH(QString, clip);
    QFETCH(int, frames);
    startWindow();
    open(clip);
    waitForFollower();
    QScrollBar* bar = window_->ScrollBar1;
    bar->setSliderDown(true);
    for (int i = 0; i <= frames; ++i) {
        const int place = (i * 17) % (frames + 1); // 17 is prime to both lengths: every place once
        bar->setSliderPosition(place);
        QCOMPARE(position(), place);
        QCOMPARE(frameShown(), std::optional<int>(std::min(place, frames - 1)));
        QCOMPARE(window_->LabelPos->text(), QStringLiteral("%1/%2").arg(place).arg(frames));
    }
    bar->setSliderDown(false);
    QVERIFY(errors_.isEmpty());
    QVERIFY(!followerOn());
}

void NavigationTest::scrollBarReachesTheClipsEnd_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("frames");
    QTest::newRow("shorter than the old range of 100") << QStringLiteral(WINDOW_TEST_CLIP) << kDefaultFrames;
    QTest::newRow("longer than the old range of 100") << kLongClip << kLongFrames;
}

// Before the follower has ever ticked, the bar already spans the open clip: its end is the clip's
// end, every frame can be reached by the bar, and nothing past the clip is offered.
void NavigationTest::scrollBarReachesTheClipsEnd() {
    QFETCH(QString, clip);
    QFETCH(int, frames);
    WindowFixture::startWindow(true, clip);
    QVERIFY(!followerOn());
    QScrollBar* bar = window_->ScrollBar1;
    QCOMPARE(bar->maximum(), frames);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(position(), 1);
    QCOMPARE(frameShown(), std::optional<int>(1));
    QTest::keyClick(bar, Qt::Key_End);
    QCOMPARE(bar->value(), frames);
    QCOMPARE(position(), frames);
    QCOMPARE(frameShown(), std::optional<int>(frames - 1));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("%1/%1").arg(frames));
    QVERIFY(errors_.isEmpty());
    QVERIFY(!followerOn());
    QCOMPARE(bar->maximum(), frames);
}

void NavigationTest::buttonsSwitchTheFollower_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("followerBefore");
    QTest::addColumn<Button>("button");
    QTest::addColumn<bool>("followerAfter");
    const struct {
        Button button;
        const char* name;
    } buttons[] = {{Button::Play, "Play"}, {Button::Pause, "Pause"}, {Button::Stop, "Stop"}};
    for (bool playing : {false, true}) {
        for (bool before : {false, true}) {
            for (const auto& b : buttons) {
                const bool after = b.button == Button::Play   ? true
                                   : b.button == Button::Stop ? false
                                                              : !before;
                QTest::addRow("%s while %s, follower %s", b.name, playing ? "playing" : "stopped",
                              before ? "on" : "off")
                    << playing << before << b.button << after;
            }
        }
    }
}

void NavigationTest::buttonsSwitchTheFollower() {
    QFETCH(bool, playing);
    QFETCH(bool, followerBefore);
    QFETCH(Button, button);
    QFETCH(bool, followerAfter);
    startWindow();
    kinetrace::MediaPlayer* player = window_->MediaPlayer1;
    open(kLongClip); // the follower is on
    if (playing) {
        press(Button::Play);
    }
    if (!followerBefore) {
        window_->ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd); // turns it off
    }
    QCOMPARE(followerOn(), followerBefore);
    QCOMPARE(player->isPlaying(), playing);

    press(button);
    QVERIFY(errors_.isEmpty());
    QCOMPARE(followerOn(), followerAfter);
    // The player carried out the button before the follower heard of it.
    QCOMPARE(player->isPlaying(), button == Button::Play || (playing && button == Button::Pause));
    QCOMPARE(player->isPaused(), playing && button == Button::Pause);

    // A second press of Pause inverts the follower again and resumes a paused clip.
    if (button == Button::Pause) {
        press(Button::Pause);
        QCOMPARE(followerOn(), followerBefore);
        QCOMPARE(player->isPlaying(), playing);
        QVERIFY(!player->isPaused());
    }
}

void NavigationTest::playReachesTheEndWithTheFollowerOn_data() {
    QTest::addColumn<QString>("clip"); // empty: the window's own clip from frame 0
    QTest::addColumn<int>("frames");
    QTest::newRow("the default clip") << QString() << kDefaultFrames;
    QTest::newRow("MP4 from a phone") << kPhoneClip << kPhoneFrames;
}

void NavigationTest::playReachesTheEndWithTheFollowerOn() {
    QFETCH(QString, clip);
    QFETCH(int, frames);
    startWindow();
    if (!clip.isEmpty()) {
        open(clip);
    }
    press(Button::Play);
    QVERIFY(followerOn());
    QVERIFY(window_->MediaPlayer1->isPlaying());

    QTRY_VERIFY_WITH_TIMEOUT(!window_->MediaPlayer1->isPlaying(), 20000);
    QCOMPARE(position(), frames);
    QCOMPARE(frameShown(), std::optional<int>(frames - 1));
    QVERIFY(followerOn());
    QTRY_COMPARE(window_->LabelPos->text(), QStringLiteral("%1/%1").arg(frames));
    QCOMPARE(window_->ScrollBar1->maximum(), frames);
    QCOMPARE(window_->ScrollBar1->value(), frames);
    QVERIFY(errors_.isEmpty());
}

void NavigationTest::rowsFromBeforeAndAfterOpenExportTogether() {
    startWindow();
    click({100, 200}); // the origin
    window_->Pontok1->trigger();
    click({110, 190});
    click({125, 171});

    open(kBFrameClip);
    QCOMPARE(window_->LabelPont->text(), QStringLiteral("plots"));
    QVERIFY(!window_->CenterMode);
    click({97, 195});
    click({100, 200});
    QCOMPARE(position(), 3);

    const QString path = folder_->filePath(QStringLiteral("both.txt"));
    TForm1::setNextFileName(path);
    window_->Ments1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(readAll(path), QByteArray("T\tX\tY\r\n"
                                       "0\t10\t10\r\n"
                                       "40\t25\t29\r\n"
                                       "80\t-3\t5\r\n"
                                       "120\t0\t0\r\n"));
}

QTEST_MAIN(NavigationTest)
#include "NavigationTest.moc"
