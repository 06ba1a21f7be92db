// Each point's quality in the real window: a hand mark's sigma from "Mark precision..." and the
// panel's zoom (native and whole-frame view), "Stop when the object is lost" ending an automatic
// run at the first flagged frame with one message, and undo keeping the quality. The clip is the
// generator's: a ball rolling right at 2 px a frame, hidden in frames 12 to 15, a second ball in
// view in frames 25 to 28.

#include "WindowFixture.h"
#include "app/dialogs/MarkPrecisionDialog.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kFrames = 40;
const QString kLostClip = QStringLiteral(LOST_CLIP);

} // namespace

class QualityTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void aHandMarkCarriesItsSigma_data();
    void aHandMarkCarriesItsSigma();
    void aPrecisionThatIsNoNumberChangesNothing();
    void stopWhenLostEndsTheRunAtTheFlaggedFrame_data();
    void stopWhenLostEndsTheRunAtTheFlaggedFrame();
    void withoutStopTheRunGoesOnAndFlagsTheFrames();
    void stopWhenLostIsRemembered();

  private:
    void start() {
        WindowFixture::startWindow(true, kLostClip);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(window_->ClipLength, kFrames);
    }
    int position() const { return window_->MediaPlayer1->position(); }
    int dataRows() const { return window_->Table.RowCount() - 2; }
    const kinetrace::PointQuality& quality(int row) const { return window_->Table.rowClock(row)->quality; }
    void clickPanel(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    void typePrecision(const QString& text) {
        window_->MarkPrecision1->trigger();
        QVERIFY(window_->MarkPrecisionDialog1->isVisible());
        window_->MarkPrecisionDialog1->EditMarkPrecision->selectAll();
        QTest::keyClicks(window_->MarkPrecisionDialog1->EditMarkPrecision, text);
        QTest::mouseClick(window_->MarkPrecisionDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // The whole automatic run from the frame shown: one click, then the stepper until it halts.
    void runFromHere() {
        window_->Auto1->trigger();
        clickPanel({20, 20});
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Timer2->isActive(), 20000);
    }
};

void QualityTest::aHandMarkCarriesItsSigma_data() {
    QTest::addColumn<bool>("wholeFrame");
    QTest::addColumn<QString>("typed"); // empty: the default, 0.5 panel pixel
    QTest::addColumn<double>("panelPixels");
    QTest::newRow("native view, default") << false << QString() << 0.5;
    QTest::newRow("native view, 2 panel pixels") << false << QStringLiteral("2") << 2.0;
    QTest::newRow("whole frame, default") << true << QString() << 0.5;
    QTest::newRow("whole frame, 0.25 panel pixel") << true << QStringLiteral("0.25") << 0.25;
}

// The setting is in panel pixels; in frame pixels it is divided by the zoom (1 in the native view,
// the 160 x 120 frame scaled by 2.125 to fit the panel in the whole-frame view). Ctrl+Z and
// Ctrl+Shift+Z take the mark back and put it back with its quality.
void QualityTest::aHandMarkCarriesItsSigma() {
    QFETCH(bool, wholeFrame);
    QFETCH(QString, typed);
    QFETCH(double, panelPixels);
    start();
    if (wholeFrame) {
        window_->WholeFrame1->trigger();
    }
    if (!typed.isEmpty()) {
        typePrecision(typed);
        QVERIFY(!window_->MarkPrecisionDialog1->isVisible());
        QCOMPARE(QSettings().value(QStringLiteral("data/handMarkSigmaPanelPixels")).toDouble(), panelPixels);
    }
    QCOMPARE(errors_, QStringList());
    const double zoom = window_->Panel1->zoom();
    QCOMPARE(zoom, wholeFrame ? 2.125 : 1.0);
    window_->Pontok1->trigger();
    clickPanel({100, 90});
    QCOMPARE(dataRows(), 1);
    const kinetrace::PointQuality mark = quality(1);
    QCOMPARE(mark.x, double(window_->Table.ReadValue(0, 1)));
    QCOMPARE(mark.y, double(window_->Table.ReadValue(1, 1)));
    QVERIFY(std::abs(mark.sigmaX - panelPixels / zoom) < 1e-12);
    QVERIFY(std::abs(mark.sigmaY - panelPixels / zoom) < 1e-12);
    QVERIFY(mark.usable());
    QCOMPARE(window_->Table.rowClock(1)->selectedPixels, qint64(-1));

    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(dataRows(), 0);
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(dataRows(), 1);
    QCOMPARE(quality(1).sigmaX, mark.sigmaX);
    QCOMPARE(quality(1).x, mark.x);
}

// One message; the dialog stays open with the text as typed and the marks keep the old precision.
void QualityTest::aPrecisionThatIsNoNumberChangesNothing() {
    start();
    typePrecision(QStringLiteral("half"));
    QCOMPARE(errors_, QStringList({QStringLiteral("'half' is no precision of a mark: give a number of panel "
                                                  "pixels above 0 and at most 100, such as 0.5.")}));
    QVERIFY(window_->MarkPrecisionDialog1->isVisible());
    QCOMPARE(window_->MarkPrecisionDialog1->EditMarkPrecision->text(), QStringLiteral("half"));
    QCOMPARE(window_->HandMarkSigma, 0.5);
    QVERIFY(!QSettings().contains(QStringLiteral("data/handMarkSigmaPanelPixels")));
    window_->MarkPrecisionDialog1->reject();
}

void QualityTest::stopWhenLostEndsTheRunAtTheFlaggedFrame_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("flagged");
    QTest::addColumn<QString>("why");
    QTest::newRow("the ball hidden") << 0 << 12
                                     << QStringLiteral("the object is lost (no pixel passes the thresholds)");
    QTest::newRow("a second ball in view")
        << 16 << 25 << QStringLiteral("the object's centre jumps farther than its motion so far allows");
}

// The run takes the flagged frame's row (0 / 0 when nothing was selected), steps on once and
// halts with one message naming the frame and why; a new click goes on from the next frame.
void QualityTest::stopWhenLostEndsTheRunAtTheFlaggedFrame() {
    QFETCH(int, from);
    QFETCH(int, flagged);
    QFETCH(QString, why);
    start();
    QVERIFY(!window_->StopWhenLost1->isChecked()); // off by default
    window_->StopWhenLost1->trigger();
    QVERIFY(window_->StopWhenLost1->isChecked());
    window_->Pontok1->trigger();
    for (int n = 0; n < from; ++n) {
        QTest::keyClick(window_->ScrollBar1, Qt::Key_Right);
    }
    QCOMPARE(position(), from);
    runFromHere();
    QCOMPARE(errors_,
             QStringList({QStringLiteral("Frame %1: %2. The run stopped there (\"Data\" > \"Stop when the "
                                         "object is lost\").")
                              .arg(flagged)
                              .arg(why)}));
    QCOMPARE(dataRows(), flagged - from + 1);
    QCOMPARE(window_->Table.rowClock(dataRows())->frame, qint64(flagged));
    QVERIFY(quality(dataRows()).flag != kinetrace::PointFlag::none);
    for (int row = 1; row < dataRows(); ++row) {
        QVERIFY(quality(row).usable());
    }
    if (quality(dataRows()).flag == kinetrace::PointFlag::lost) {
        QCOMPARE(window_->Table.cell(0, dataRows()), std::string("0"));
        QCOMPARE(window_->Table.cell(1, dataRows()), std::string("0"));
    }
    QCOMPARE(position(), flagged + 1);
}

// With the item off (the default) the run reaches the end: every frame has its row, the hidden
// ones flagged lost (their rows 0 / 0), those with the second ball flagged as jumps. Ctrl+Z takes
// the run back, Ctrl+Shift+Z puts it back, flags and all.
void QualityTest::withoutStopTheRunGoesOnAndFlagsTheFrames() {
    start();
    window_->Pontok1->trigger();
    runFromHere();
    QCOMPARE(errors_, QStringList());
    QCOMPARE(dataRows(), kFrames);
    auto expectFlags = [this] {
        for (int n = 0; n < kFrames; ++n) {
            const kinetrace::PointFlag expected = n >= 12 && n <= 15   ? kinetrace::PointFlag::lost
                                                  : n >= 25 && n <= 28 ? kinetrace::PointFlag::jump
                                                                       : kinetrace::PointFlag::none;
            QCOMPARE(int(quality(n + 1).flag), int(expected));
        }
    };
    expectFlags();
    const double x20 = quality(21).x;
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->Panel1->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(dataRows(), 0);
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(dataRows(), kFrames);
    expectFlags();
    QCOMPARE(quality(21).x, x20);
}

void QualityTest::stopWhenLostIsRemembered() {
    start();
    window_->StopWhenLost1->trigger();
    QVERIFY(QSettings().value(QStringLiteral("data/stopWhenLost")).toBool());
    window_.reset();
    Form1 = nullptr;
    window_ = std::make_unique<TForm1>();
    QVERIFY(window_->StopWhenLost1->isChecked());
}

QTEST_MAIN(QualityTest)
#include "QualityTest.moc"
