// The object tracker's run in the real window: "Data" > "Track object...", the dialog's OK pressed
// with the mouse, the box dragged on Panel1 with real mouse events, the stepper ticking in the
// message loop; the rows read back from the table against the scene generator's truth.

#include "WindowFixture.h"
#include "app/dialogs/TrackObjectDialog.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"
#include "widgets/StringGrid.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QBrush>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUndoStack>

#include <cmath>
#include <map>
#include <optional>

namespace {

// One frame of a scene's truth: where the object's centre is, whether all of it is in view, and
// the share of it that is.
struct Truth {
    bool visible = false;
    double x = 0;
    double y = 0;
    double shown = 0;
};

struct TrackedByCheck {
    std::optional<kinetrace::TrackedBy> method;
};

std::map<int, Truth> readTruth(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    std::map<int, Truth> truth;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        if (fields.size() < 5 || fields[0].startsWith(QLatin1Char('#'))) {
            continue;
        }
        truth[fields[0].toInt()] = {fields[1] == QLatin1String("1"), fields[2].toDouble(),
                                    fields[3].toDouble(), fields[4].toDouble()};
    }
    return truth;
}

} // namespace

class ObjectRunTest : public QObject, public kinetrace::testing::WindowFixture {
    Q_OBJECT

    // "Track object..." with the method and direction chosen in the dialog, OK pressed.
    void chooseTracking(int method, bool backward) {
        window_->TrackObject1->trigger();
        TrackObjectDialog* dialog = window_->TrackObjectDialog1;
        QTRY_VERIFY(dialog->isVisible());
        dialog->ComboMethod->setCurrentIndex(method);
        dialog->ComboDirection->setCurrentIndex(backward ? 1 : 0);
        QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(window_->objectRun());
    }

    // A drag on the panel from one corner of the box to the other (the clip shown at its own size).
    void dragBox(QPoint from, QPoint to) {
        QTest::mousePress(window_->Panel1, Qt::LeftButton, {}, from);
        QTest::mouseMove(window_->Panel1, (from + to) / 2);
        QTest::mouseMove(window_->Panel1, to);
        QTest::mouseRelease(window_->Panel1, Qt::LeftButton, {}, to);
    }

    void waitForTheRunToStop() {
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Timer2->isActive(), 60000);
        QCoreApplication::processEvents();
    }

    // Every row against the truth of its frame: within `pixels` of the object's centre.
    void expectRowsOnTheObject(const std::map<int, Truth>& truth, double pixels, TrackedByCheck check = {}) {
        const kinetrace::MeasureTable& table = window_->Table;
        for (int row = 1; row + 1 < table.RowCount(); ++row) {
            const auto& clock = table.rowClock(row);
            QVERIFY(clock);
            const Truth& at = truth.at(int(clock->frame));
            if (clock->tracked == kinetrace::TrackedBy::none) {
                continue; // a hand mark
            }
            // A frame where none of the object is in view is lost, never placed; one where part of
            // it is may be found, where it is.
            QVERIFY2(at.shown > 0 || clock->quality.flag == kinetrace::PointFlag::lost,
                     qPrintable(QStringLiteral("frame %1 is hidden but was placed").arg(clock->frame)));
            if (clock->quality.flag == kinetrace::PointFlag::none) {
                const double error = std::hypot(clock->quality.x - at.x, clock->quality.y - at.y);
                QVERIFY2(error <= pixels,
                         qPrintable(QStringLiteral("frame %1: %2 px off").arg(clock->frame).arg(error)));
            }
            if (check.method) {
                QCOMPARE(clock->tracked, *check.method);
            }
        }
    }

    QPoint truthPoint(const Truth& t) const { return QPoint(int(std::lround(t.x)), int(std::lround(t.y))); }

    // The collision's second puck, frame by frame: columns 6 and 7 of its truth.
    static std::map<int, QPointF> secondPuck(const QString& path) {
        QFile file(path);
        std::map<int, QPointF> truth;
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            return truth;
        }
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QStringList fields = in.readLine().split(QLatin1Char('\t'));
            if (fields.size() >= 7 && !fields[0].startsWith(QLatin1Char('#'))) {
                truth[fields[0].toInt()] = QPointF(fields[5].toDouble(), fields[6].toDouble());
            }
        }
        return truth;
    }

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    // Two pucks colliding, "Every object on each frame": each boxed in turn on the first frame,
    // both followed in one pass to the end; each object's rows within a pixel of its own puck on
    // every frame, the pucks' touching included, and one undo takes both objects' rows back.
    void twoObjectsAreBoxedInTurnAndFollowedInOnePass() {
        startWindow(true, QStringLiteral(COLLISION_CLIP));
        window_->resize(960, 720);
        const std::map<int, Truth> red = readTruth(QStringLiteral(COLLISION_TRUTH));
        const std::map<int, QPointF> blue = secondPuck(QStringLiteral(COLLISION_TRUTH));
        QVERIFY(!red.empty() && red.size() == blue.size());
        window_->AddObject1->trigger();
        window_->EveryObject1->trigger();
        chooseTracking(0, false);
        QCOMPARE(window_->SelectedObject, 0);
        QVERIFY2(window_->LabelStatus->text().contains(QStringLiteral("object A")),
                 qPrintable(window_->LabelStatus->text()));
        // The panel shows the whole frame scaled: a box's corners in frame pixels, dragged where
        // the panel shows them.
        const auto onPanel = [&](QPointF frame) { return window_->Panel1->panelPointOf(frame).toPoint(); };
        const auto dragFrameBox = [&](QPointF centre, double half) {
            dragBox(onPanel(centre - QPointF(half, half)), onPanel(centre + QPointF(half, half)));
        };
        dragFrameBox(QPointF(red.at(0).x, red.at(0).y), 16);
        QVERIFY2(window_->LabelStatus->text().contains(QStringLiteral("object B")),
                 qPrintable(window_->LabelStatus->text() + errors_.join(QLatin1Char('\n'))));
        QVERIFY(!window_->Timer2->isActive());
        dragFrameBox(blue.at(0), 20);
        waitForTheRunToStop();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(QLatin1Char('\n'))));
        QVERIFY(!window_->objectRun());
        const std::vector<kinetrace::MeasureTable> tables = window_->objectTables();
        QCOMPARE(tables.size(), std::size_t(2));
        for (std::size_t object = 0; object < 2; ++object) {
            const kinetrace::MeasureTable& table = tables[object];
            QCOMPARE(table.RowCount(), int(red.size()) + 2);
            for (int row = 1; row + 1 < table.RowCount(); ++row) {
                const auto& clock = table.rowClock(row);
                QVERIFY(clock && clock->tracked == kinetrace::TrackedBy::templateMatch);
                QCOMPARE(clock->frame, std::int64_t(row - 1));
                const QPointF at = object == 0
                                       ? QPointF(red.at(int(clock->frame)).x, red.at(int(clock->frame)).y)
                                       : blue.at(int(clock->frame));
                const double error = std::hypot(clock->quality.x - at.x(), clock->quality.y - at.y());
                QVERIFY2(error <= 1.0, qPrintable(QStringLiteral("object %1, frame %2: %3 px off")
                                                      .arg(object)
                                                      .arg(clock->frame)
                                                      .arg(error)));
            }
        }
        window_->UndoStack1->undo();
        for (const kinetrace::MeasureTable& table : window_->objectTables()) {
            QCOMPARE(table.RowCount(), 2);
        }
        QCOMPARE(window_->Objects.size(), std::size_t(2));
    }

    // The dark ball thrown across the light textured wall, boxed on the first frame and followed
    // to the end: a row for every frame, each within a pixel of the ball's centre; one undo takes
    // the whole run back.
    void aDarkBallOnATexturedWallIsFollowedToTheEndAndUndoneAtOnce() {
        startWindow(true, QStringLiteral(WALL_CLIP));
        const std::map<int, Truth> truth = readTruth(QStringLiteral(WALL_TRUTH));
        QVERIFY(!truth.empty());
        chooseTracking(0, false);
        const QPoint centre = truthPoint(truth.at(0));
        dragBox(centre - QPoint(13, 13), centre + QPoint(13, 13));
        waitForTheRunToStop();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(QLatin1Char('\n'))));
        QCOMPARE(window_->Table.RowCount(), int(truth.size()) + 2);
        expectRowsOnTheObject(truth, 1.0, {kinetrace::TrackedBy::templateMatch});
        QVERIFY(!window_->objectRun());
        window_->UndoStack1->undo();
        QCOMPARE(window_->Table.RowCount(), 2);
    }

    // Boxed on the last frame and run backward: the rows come out in frame order, first frame first.
    void aBackwardRunWritesItsRowsInFrameOrder() {
        startWindow(true, QStringLiteral(WALL_CLIP));
        const std::map<int, Truth> truth = readTruth(QStringLiteral(WALL_TRUTH));
        const int last = truth.rbegin()->first;
        window_->GoToFrame(last);
        chooseTracking(0, true);
        const QPoint centre = truthPoint(truth.at(last));
        dragBox(centre - QPoint(13, 13), centre + QPoint(13, 13));
        waitForTheRunToStop();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(QLatin1Char('\n'))));
        QCOMPARE(window_->Table.RowCount(), int(truth.size()) + 2);
        for (int row = 1; row + 1 < window_->Table.RowCount(); ++row) {
            QCOMPARE(window_->Table.rowClock(row)->frame, std::int64_t(row - 1));
        }
        expectRowsOnTheObject(truth, 1.0);
    }

    // The red ball passing the white metre stick, by its colour: the stick is never taken.
    void aRedBallBesideAWhiteStickIsFollowedByItsColour() {
        startWindow(true, QStringLiteral(STICK_CLIP));
        const std::map<int, Truth> truth = readTruth(QStringLiteral(STICK_TRUTH));
        chooseTracking(1, false);
        const QPoint centre = truthPoint(truth.at(0));
        dragBox(centre - QPoint(12, 12), centre + QPoint(12, 12));
        waitForTheRunToStop();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(QLatin1Char('\n'))));
        expectRowsOnTheObject(truth, 1.0, {kinetrace::TrackedBy::colour});
        QVERIFY(window_->Table.RowCount() > int(truth.size()) / 2);
    }

    // A row of beads alike, boxed on the middle one: with nothing known yet of its motion the
    // tracker cannot tell it from its neighbours, so its frames are doubtful. After three of them
    // in a row the run stops, the status line naming the frames and why, with no message box.
    // The doubtful rows are brown italics in the table, and rings, not crosses, in the trail.
    void doubtfulFramesInARowStopTheRunAndAreShownApart() {
        startWindow(true, QStringLiteral(BEADS_CLIP));
        const std::map<int, Truth> truth = readTruth(QStringLiteral(BEADS_TRUTH));
        if (!window_->Trail1->isChecked()) {
            window_->Trail1->trigger();
        }
        chooseTracking(0, false);
        const QPoint centre = truthPoint(truth.at(0));
        dragBox(centre - QPoint(7, 7), centre + QPoint(7, 7));
        waitForTheRunToStop();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(QLatin1Char('\n'))));
        QVERIFY(window_->objectRun() && window_->objectRun()->state == TForm1::ObjectRun::State::lostHere);
        const int stoppedAt = window_->MediaPlayer1->position();
        const QString status = window_->LabelStatus->text();
        QVERIFY2(
            status.startsWith(QStringLiteral("Frames %1 to %2: the object is doubtful; click it to give its "
                                             "point, and the run goes on (a second match")
                                  .arg(stoppedAt - 2)
                                  .arg(stoppedAt)),
            qPrintable(status));
        const kinetrace::MeasureTable& table = window_->Table;
        QCOMPARE(table.RowCount(), 3 + 2);
        QAbstractItemModel* model = window_->StringGrid1->model();
        for (int row = 1; row + 1 < table.RowCount(); ++row) {
            QCOMPARE(table.rowClock(row)->quality.flag, kinetrace::PointFlag::doubtful);
            const QModelIndex cell = model->index(row - 1, 0);
            QCOMPARE(model->data(cell, Qt::ForegroundRole).value<QBrush>().color(),
                     kinetrace::StringGrid::kDoubtfulColour);
            QVERIFY(model->data(cell, Qt::FontRole).value<QFont>().italic());
        }
        const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
        QCOMPARE(overlay.trail.size(), std::size_t(3));
        QCOMPARE(overlay.trailDoubtful, std::vector<bool>(3, true));
        // A found row is drawn as before: the hand mark given where the run waits.
        QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, truthPoint(truth.at(stoppedAt)));
        QCOMPARE(table.rowClock(4)->tracked, kinetrace::TrackedBy::none);
        QVERIFY(!model->data(model->index(3, 0), Qt::ForegroundRole).isValid());
        waitForTheRunToStop();
    }

    // The ball passing behind a post: the run stops on the first frame it cannot place, with one
    // message naming that frame; a click on the ball where it is back gives that frame's point by
    // hand and the run goes on to the end, no hidden frame placed.
    void whereTheObjectIsLostTheRunStopsAndAClickThereGoesOn() {
        startWindow(true, QStringLiteral(POST_CLIP));
        const std::map<int, Truth> truth = readTruth(QStringLiteral(POST_TRUTH));
        chooseTracking(0, false);
        const QPoint centre = truthPoint(truth.at(0));
        dragBox(centre - QPoint(13, 13), centre + QPoint(13, 13));
        waitForTheRunToStop();
        QCOMPARE(errors_.size(), 1);
        const int stoppedAt = window_->MediaPlayer1->position();
        QVERIFY2(errors_[0].startsWith(QStringLiteral("Frame %1: the object is lost").arg(stoppedAt)),
                 qPrintable(errors_[0]));
        QVERIFY(window_->objectRun() && window_->objectRun()->state == TForm1::ObjectRun::State::lostHere);
        expectRowsOnTheObject(truth, 1.0);
        // On to the first frame after it where the ball is wholly in view again, and a click on it.
        int back = stoppedAt;
        while (!truth.at(back).visible) {
            ++back;
        }
        window_->GoToFrame(back);
        const int rowsBefore = window_->Table.RowCount();
        QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, truthPoint(truth.at(back)));
        QCOMPARE(window_->Table.RowCount(), rowsBefore + 1);
        QCOMPARE(window_->Table.rowClock(rowsBefore - 1)->frame, std::int64_t(back));
        waitForTheRunToStop();
        QCOMPARE(errors_.size(), 1);
        expectRowsOnTheObject(truth, 1.0);
        QCOMPARE(window_->Table.rowClock(window_->Table.RowCount() - 2)->frame,
                 std::int64_t(truth.rbegin()->first));
    }

    // A tolerance that is not a number gets one message and the dialog stays open with the text
    // as typed; nothing is set up until OK takes a good one.
    void aToleranceThatIsNoNumberKeepsTheDialogOpen() {
        startWindow(true, QStringLiteral(WALL_CLIP));
        window_->TrackObject1->trigger();
        TrackObjectDialog* dialog = window_->TrackObjectDialog1;
        QTRY_VERIFY(dialog->isVisible());
        dialog->ComboMethod->setCurrentIndex(1);
        for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-2")}) {
            dialog->EditColourTolerance->setText(typed);
            QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->EditColourTolerance->text(), typed);
            QVERIFY(!window_->objectRun());
        }
        QCOMPARE(errors_.size(), 3);
        QVERIFY(errors_[0].contains(QStringLiteral("'abc' is not a number")));
        dialog->EditColourTolerance->setText(QStringLiteral("4.5"));
        QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(window_->objectRun());
        QCOMPARE(window_->objectRun()->settings.colourTolerance, 4.5);
        QCOMPARE(window_->objectRun()->settings.method, kinetrace::track::Method::colour);
    }

    // A box the tracker cannot start on gets one message and the window waits for another box.
    void aBoxWithNothingToMatchIsRefusedAndAnotherCanBeDrawn() {
        startWindow(true, QStringLiteral(WALL_CLIP));
        const std::map<int, Truth> truth = readTruth(QStringLiteral(WALL_TRUTH));
        chooseTracking(0, false);
        // Beside the 320 x 240 frame, on the panel's own grey.
        dragBox(QPoint(325, 245), QPoint(338, 278));
        QCOMPARE(errors_.size(), 1);
        QVERIFY(window_->objectRun()->state == TForm1::ObjectRun::State::boxing);
        QCOMPARE(window_->Table.RowCount(), 2);
        const QPoint centre = truthPoint(truth.at(0));
        dragBox(centre - QPoint(13, 13), centre + QPoint(13, 13));
        QVERIFY(window_->objectRun()->state != TForm1::ObjectRun::State::boxing);
        waitForTheRunToStop();
        QCOMPARE(errors_.size(), 1);
    }
};

QTEST_MAIN(ObjectRunTest)
#include "ObjectRunTest.moc"
