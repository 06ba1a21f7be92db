// "View" > "Analysis" in the real window: the plotted points are the table's, a click on one shows
// its frame in the main window, the frame line follows the player, a parabola fit gives g, and the
// plot follows an automatic run.

#include "tests/gui/WindowFixture.h"

#include "app/AnalysisWindow.h"
#include "widgets/DisplayPanel.h"

#include <QChart>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>

#include <cmath>

namespace {

// The window tests' clip has 5 frames at 25 frames/s. Marked by hand one frame after the other,
// the object falls as y = -5 px * n^2 (n the frame), so its y against t is the parabola
// y = -3125 px/s^2 t^2 and g = 6250 px/s^2; x = 10 n px moves evenly.
constexpr int kFrames = 5;
constexpr int kOriginX = 40, kOriginY = 10;
QPoint markOnFrame(int n) {
    return QPoint(kOriginX + 10 * n, kOriginY + 10 + 5 * n * n);
}

} // namespace

class AnalysisWindowTest : public QObject, kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }
    void opensFromTheViewMenuWithTheTablesPoints();
    void aClickOnAPointShowsItsFrame();
    void theFrameLineFollowsThePlayer();
    void aParabolaFitGivesG();
    void errorBarsAreDrawnWhereASigmaIsKnown();
    void followsAnAutomaticRun();

  private:
    // The origin, then one mark on each frame of the clip.
    void markTheFall() {
        QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(kOriginX, kOriginY));
        window_->Pontok1->trigger();
        for (int n = 0; n < kFrames; ++n) {
            QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, markOnFrame(n));
        }
        QCOMPARE(window_->Table.RowCount() - 2, kFrames);
    }

    // The window with the fall marked and the analysis window open on it; null on a failure.
    AnalysisWindow* startWithTheFallMarked() {
        startWindow();
        markTheFall();
        AnalysisWindow* analysis = QTest::currentTestFailed() ? nullptr : openAnalysis();
        return analysis && QTest::qWaitForWindowExposed(analysis) ? analysis : nullptr;
    }

    AnalysisWindow* openAnalysis() {
        // Through the menu as the user finds it: "View", then its "Analysis" item.
        const QList<QAction*> items = window_->View1->actions();
        const auto at = std::find_if(items.begin(), items.end(),
                                     [](QAction* a) { return a->text() == QStringLiteral("Analysis"); });
        if (at == items.end()) {
            return nullptr;
        }
        (*at)->trigger();
        AnalysisWindow* analysis = window_->AnalysisWindow1;
        if (analysis) {
            analysis->refresh();
            QCoreApplication::processEvents();
        }
        return analysis;
    }

    // Where a plotted value lies in the chart view's viewport.
    static QPoint onScreen(AnalysisWindow* analysis, QPointF value) {
        QChart* chart = analysis->ChartView1->chart();
        return analysis->ChartView1->mapFromScene(chart->mapToPosition(value, analysis->PointSeries1));
    }
};

void AnalysisWindowTest::opensFromTheViewMenuWithTheTablesPoints() {
    AnalysisWindow* analysis = startWithTheFallMarked();
    QVERIFY(analysis);
    QVERIFY(analysis->isWindow());
    // Wholly on the screen, wherever the main window is: beside it where there is room.
    const QRect room = analysis->screen()->availableGeometry();
    QVERIFY2(room.contains(analysis->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3 x %4 on a screen of %5 x %6")
                            .arg(analysis->frameGeometry().x())
                            .arg(analysis->frameGeometry().y())
                            .arg(analysis->frameGeometry().width())
                            .arg(analysis->frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));

    // y against t first: every row, in pixels from the origin, y upwards, at 0, 0.04, 0.08 ... s.
    QCOMPARE(analysis->PointSeries1->count(), kFrames);
    for (int n = 0; n < kFrames; ++n) {
        const QPointF p = analysis->PointSeries1->at(n);
        QCOMPARE(p.x(), 0.04 * n);
        QCOMPARE(p.y(), double(kOriginY - markOnFrame(n).y()));
    }
    // x against t, and vx: central differences of an even motion, none at the two ends.
    analysis->ComboPlot->setCurrentIndex(0);
    QCOMPARE(analysis->PointSeries1->at(3).y(), 30.0);
    analysis->ComboPlot->setCurrentIndex(2);
    QCOMPARE(analysis->PointSeries1->count(), kFrames - 2);
    for (int i = 0; i < kFrames - 2; ++i) {
        QVERIFY(std::abs(analysis->PointSeries1->at(i).y() - 250.0) < 1e-9);
    }
    QVERIFY(analysis->LabelMethod->text().contains(QStringLiteral("central difference")));

    // Chosen again, the one window comes back.
    window_->Analysis1->trigger();
    QCOMPARE(window_->AnalysisWindow1, analysis);
    QVERIFY(errors_.isEmpty());
}

void AnalysisWindowTest::aClickOnAPointShowsItsFrame() {
    AnalysisWindow* analysis = startWithTheFallMarked();
    QVERIFY(analysis);
    QCOMPARE(window_->MediaPlayer1->position(), kFrames); // after the last mark
    // A click a few pixels beside the point of frame 2.
    const QPoint at = onScreen(analysis, analysis->PointSeries1->at(2)) + QPoint(3, -2);
    QTest::mouseClick(analysis->ChartView1->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(window_->MediaPlayer1->position(), 2);
    QCOMPARE(window_->ScrollBar1->value(), 2);
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("2/5"));
    // A click far from every point changes nothing.
    QTest::mouseClick(analysis->ChartView1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(window_->MediaPlayer1->position(), 2);
    QVERIFY(errors_.isEmpty());
}

void AnalysisWindowTest::theFrameLineFollowsThePlayer() {
    AnalysisWindow* analysis = startWithTheFallMarked();
    QVERIFY(analysis);
    // The scroll bar moved by a key, as the user moves it: from the end (after the last mark) back.
    QCOMPARE(window_->ScrollBar1->value(), kFrames);
    window_->ScrollBar1->setFocus();
    QTest::keyClick(window_->ScrollBar1, Qt::Key_Left);
    QCOMPARE(window_->MediaPlayer1->position(), kFrames - 1);
    QTRY_COMPARE(analysis->FrameLine1->count(), 2);
    QTRY_COMPARE(analysis->FrameLine1->at(0).x(), 0.04 * (kFrames - 1));
    for (int frame : {1, 3, 0}) {
        window_->MediaPlayer1->setPosition(frame);
        QTRY_COMPARE(analysis->FrameLine1->at(0).x(), 0.04 * frame);
        QCOMPARE(analysis->FrameLine1->at(1).x(), 0.04 * frame);
    }
    // Across the whole plot.
    QCOMPARE(analysis->FrameLine1->at(0).y(),
             analysis->ChartView1->chart()->axes(Qt::Vertical).first()->property("min").toDouble());
}

void AnalysisWindowTest::aParabolaFitGivesG() {
    AnalysisWindow* analysis = startWithTheFallMarked();
    QVERIFY(analysis);
    QCOMPARE(analysis->ComboPlot->currentText(), QStringLiteral("y against t"));
    analysis->ComboFit->setCurrentIndex(analysis->ComboFit->findText(QStringLiteral("parabola")));
    const QString fit = analysis->LabelFit->text();
    const QRegularExpressionMatch g =
        QRegularExpression(QStringLiteral("\\ng = ([-0-9.]+) ± [0-9.]+ px/s\\^2")).match(fit);
    QVERIFY2(g.hasMatch(), qPrintable(fit));
    QVERIFY2(std::abs(g.captured(1).toDouble() - 6250) < 1e-3, qPrintable(fit));
    QVERIFY(fit.contains(QStringLiteral("reduced chi-squared")));
    // The curve over the points: through the first and the last.
    QVERIFY(analysis->FitCurve1->count() > 2);
    QVERIFY(std::abs(analysis->FitCurve1->at(0).y() - analysis->PointSeries1->at(0).y()) < 1e-6);
    QVERIFY(std::abs(analysis->FitCurve1->points().constLast().y() - analysis->PointSeries1->at(4).y()) <
            1e-6);

    // A fit that cannot be made says why, beside the plot; no message box.
    window_->Trls1->trigger();
    window_->Kzppont1->trigger();
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(kOriginX, kOriginY));
    window_->Pontok1->trigger();
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, markOnFrame(0));
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, markOnFrame(1));
    analysis->refresh();
    QVERIFY2(analysis->LabelFit->text().startsWith(QStringLiteral("No parabola fit: ")),
             qPrintable(analysis->LabelFit->text()));
    QCOMPARE(analysis->FitCurve1->count(), 0);
    // On a derivative there is no fit to choose.
    analysis->ComboPlot->setCurrentIndex(3);
    QVERIFY(!analysis->ComboFit->isEnabled());
    QVERIFY(errors_.isEmpty());
}

void AnalysisWindowTest::errorBarsAreDrawnWhereASigmaIsKnown() {
    const std::vector<PlotPoint> points{{1, 2, NAN, 0.5, 0}, {3, 4, 0.25, 0.5, 1}, {5, 6, NAN, NAN, 2}};
    const std::vector<QLineF> bars = AnalysisChartView::errorBars(points);
    QCOMPARE(bars.size(), std::size_t(3));
    QCOMPARE(bars[0], QLineF(1, 1.5, 1, 2.5));
    QCOMPARE(bars[1], QLineF(3, 3.5, 3, 4.5));
    QCOMPARE(bars[2], QLineF(2.75, 4, 3.25, 4));
}

void AnalysisWindowTest::followsAnAutomaticRun() {
    startWindow();
    AnalysisWindow* analysis = openAnalysis();
    QVERIFY(analysis);
    QVERIFY2(analysis->LabelMethod->text().contains(QStringLiteral("no origin")),
             qPrintable(analysis->LabelMethod->text()));
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(kOriginX, kOriginY));
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(window_->MediaPlayer1->position(), kFrames);
    QTRY_COMPARE(analysis->PointSeries1->count(), kFrames);
    // The smoothing box is the export's setting too; an even window typed becomes the next odd one.
    analysis->EditSmoothing->setValue(6);
    QCOMPARE(analysis->EditSmoothing->value(), 7);
    QCOMPARE(window_->SmoothingWindowFrames, 7);
    QVERIFY(analysis->LabelMethod->text().contains(QStringLiteral("Savitzky-Golay over 7 frames")));
    QVERIFY(errors_.isEmpty());
}

QTEST_MAIN(AnalysisWindowTest)
#include "AnalysisWindowTest.moc"
