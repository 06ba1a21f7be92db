// "View" > "Whole frame" and "View" > "Trail" through the real window: a phone's 1080p clip and a
// portrait one fitted into the panel, clicks and the colour scan in frame pixels, the wheel's zoom
// and the right button's pan, the trail of marks. The geometry a click must hit is worked out here
// from the sizes alone, and the scan's centre from the decoded frame, pixel by pixel.

#include "WindowFixture.h"
#include "app/Unit1.h"
#include "media/ClipReader.h"
#include "tools/CodedDisc.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

using kinetrace::tools::CodedDisc;

constexpr int kPanelWidth = 340;
constexpr int kPanelHeight = 280;

// Where a frame of width x height lies when the whole of it fits the panel: scaled by the smaller
// of the two ratios, centred.
struct Fit {
    double scale;
    double left;
    double top;
};

Fit fitOf(int width, int height) {
    const double scale = std::min(double(kPanelWidth) / width, double(kPanelHeight) / height);
    return {scale, (kPanelWidth - width * scale) / 2, (kPanelHeight - height * scale) / 2};
}

// The panel pixel over frame point (x, y), and the frame pixel under a panel pixel's centre.
QPoint panelPixelOver(const Fit& fit, double x, double y) {
    return QPoint(int(std::floor(fit.left + (x + 0.5) * fit.scale)),
                  int(std::floor(fit.top + (y + 0.5) * fit.scale)));
}
QPoint framePixelUnder(const Fit& fit, QPoint panel) {
    return QPoint(int(std::floor((panel.x() + 0.5 - fit.left) / fit.scale)),
                  int(std::floor((panel.y() + 0.5 - fit.top) / fit.scale)));
}

struct Centre {
    std::int64_t count = 0;
    std::int64_t x = 0; // counted from 1, rounded down
    std::int64_t y = 0;
};

// The centre of the pixels whose three channels pass 100, over every pixel of the frame.
Centre selectedCentre(const kinetrace::RgbFrame& frame) {
    Centre c;
    std::int64_t sumX = 0, sumY = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t v = frame.at(x, y);
            if ((v & 0xFF) > 100 && ((v >> 8) & 0xFF) > 100 && ((v >> 16) & 0xFF) > 100) {
                c.count += 1;
                sumX += x + 1;
                sumY += y + 1;
            }
        }
    }
    if (c.count > 0) {
        c.x = sumX / c.count;
        c.y = sumY / c.count;
    }
    return c;
}

} // namespace

class WholeFrameTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void clicksTakeTheFramePixelUnderThem_data();
    void clicksTakeTheFramePixelUnderThem();
    void colourScanReadsEveryPixelOfTheFrame_data();
    void colourScanReadsEveryPixelOfTheFrame();
    void wheelZoomsAroundTheCursorAndRightDragPans();
    void sameRowsInEitherViewWithOrWithoutTheTrail_data();
    void sameRowsInEitherViewWithOrWithoutTheTrail();
    void trailShowsTheMarksOfTheLast50Frames();
    void viewOptionsAreRememberedBetweenRuns();

  private:
    void start(const QString& clip) {
        startWindow(true, clip);
        QVERIFY(!QTest::currentTestFailed());
    }
    void click(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    void wheel(QPoint at, int notches) {
        QWheelEvent event(QPointF(at), QPointF(window_->Panel1->mapToGlobal(at)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window_->Panel1, &event);
    }
    QStringList row(int n) const {
        return {QString::fromStdString(window_->Table.cell(0, n)),
                QString::fromStdString(window_->Table.cell(1, n))};
    }
    QStringList header() const { return row(0); }
    static QStringList cells(std::int64_t x, std::int64_t y) {
        return {QString::number(x), QString::number(y)};
    }
    static QStringList headerOf(QPoint origin) {
        return {QStringLiteral("X (%1)").arg(origin.x()), QStringLiteral("Y (%1)").arg(origin.y())};
    }
    // An automatic run from frame 0 to the end of the clip; the rows it wrote.
    void runToTheEnd(QList<QStringList>& rows);
};

void WholeFrameTest::clicksTakeTheFramePixelUnderThem_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("width"); // upright
    QTest::addColumn<int>("height");
    QTest::newRow("1080p") << QStringLiteral(LANDSCAPE_1080P_CLIP) << 1920 << 1080;
    QTest::newRow("portrait 1080p") << QStringLiteral(PORTRAIT_1080P_CLIP) << 1080 << 1920;
}

// The whole upright frame fits the panel; the origin and a mark clicked over the disc are the frame
// pixels under the clicks, within one panel pixel of where the generator painted the disc.
void WholeFrameTest::clicksTakeTheFramePixelUnderThem() {
    QFETCH(QString, clip);
    QFETCH(int, width);
    QFETCH(int, height);
    start(clip);
    window_->WholeFrame1->trigger();
    QVERIFY(window_->WholeFrame1->isChecked());
    const Fit fit = fitOf(width, height);
    const QRectF shown = window_->Panel1->frameRect();
    QVERIFY(std::abs(shown.left() - fit.left) < 1e-9 && std::abs(shown.top() - fit.top) < 1e-9);
    QVERIFY(std::abs(shown.width() - width * fit.scale) < 1e-9);
    QVERIFY(std::abs(shown.height() - height * fit.scale) < 1e-9);
    QCOMPARE(window_->Panel1->shownFrame().width, width); // converted whole, not cut at the panel
    QCOMPARE(window_->Panel1->shownFrame().height, height);

    // The origin over the disc of frame 0, in Center mode; the clip then steps to frame 1.
    const QPoint originClick = panelPixelOver(fit, CodedDisc::x(0, width), CodedDisc::y(0, height));
    click(originClick);
    const QPoint origin = framePixelUnder(fit, originClick);
    QCOMPARE(header(), headerOf(origin));
    QVERIFY(std::abs(origin.x() - CodedDisc::x(0, width)) <= 1 / fit.scale);
    QVERIFY(std::abs(origin.y() - CodedDisc::y(0, height)) <= 1 / fit.scale);

    // A mark over the disc of frame 3.
    window_->Pontok1->trigger();
    window_->MediaPlayer1->setPosition(3);
    const QPoint markClick = panelPixelOver(fit, CodedDisc::x(3, width), CodedDisc::y(3, height));
    click(markClick);
    const QPoint mark = framePixelUnder(fit, markClick);
    QCOMPARE(row(1), cells(mark.x(), mark.y()));
    QCOMPARE(window_->MediaPlayer1->position(), 4);

    // Beside the frame (the panel's grey above or left of it) a click is no mark and no step.
    click(QPoint(int(fit.left / 2), int(fit.top / 2)));
    QCOMPARE(window_->Table.RowCount(), 3);
    QCOMPARE(window_->MediaPlayer1->position(), 4);
    QCOMPARE(errors_, QStringList());
}

void WholeFrameTest::colourScanReadsEveryPixelOfTheFrame_data() {
    clicksTakeTheFramePixelUnderThem_data();
}

// In the Auto view the scan reads the frame at full resolution: its row is the centre of the
// selected pixels of the whole decoded frame, and Image1 shows that mask scaled as the panel shows
// the frame, the panel's grey beside it.
void WholeFrameTest::colourScanReadsEveryPixelOfTheFrame() {
    QFETCH(QString, clip);
    QFETCH(int, width);
    QFETCH(int, height);
    start(clip);
    window_->WholeFrame1->trigger();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    window_->ButtonStop->click(); // the run stops after its first tick: one row is enough
    click(QPoint(kPanelWidth / 2, kPanelHeight / 2));
    QTRY_VERIFY(!window_->Timer2->isActive());

    kinetrace::ClipReader reader(clip.toStdString());
    const Centre expected = selectedCentre(reader.frameAt(0));
    QVERIFY(expected.count > 100);
    QCOMPARE(row(1), cells(expected.x, expected.y));
    QVERIFY(std::abs(expected.x - 1 - CodedDisc::x(0, width)) <= 1);
    QVERIFY(std::abs(expected.y - 1 - CodedDisc::y(0, height)) <= 1);

    const QImage mask = window_->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(mask.size(), QSize(kPanelWidth, kPanelHeight));
    const Fit fit = fitOf(width, height);
    const QPoint disc = panelPixelOver(fit, CodedDisc::x(0, width), CodedDisc::y(0, height));
    QCOMPARE(QColor(mask.pixel(disc)), QColor(Qt::black));
    const QPoint beside(int(fit.left / 2), int(fit.top / 2));
    QCOMPARE(QColor(mask.pixel(beside)), QColor(240, 240, 240));
    const QPoint inFrameAwayFromTheDisc = panelPixelOver(fit, width - 3, 2);
    QCOMPARE(QColor(mask.pixel(inFrameAwayFromTheDisc)), QColor(Qt::white));
}

// The wheel zooms up to 8 panel pixels a frame pixel, keeping the frame pixel under the cursor
// where it is; zoomed in, 8 panel pixels to the right is the next frame pixel; a drag with the
// right button pans and is no mark; wheeling out comes back to the whole frame.
void WholeFrameTest::wheelZoomsAroundTheCursorAndRightDragPans() {
    start(QStringLiteral(LANDSCAPE_1080P_CLIP));
    window_->WholeFrame1->trigger();
    kinetrace::DisplayPanel* panel = window_->Panel1;
    const Fit fit = fitOf(1920, 1080);
    const QPoint cursor(170, 140);
    const QPoint under = framePixelUnder(fit, cursor);
    QCOMPARE(panel->framePixelAt(cursor), under);

    wheel(cursor, 30); // far more than is needed: the zoom stops at 8
    QCOMPARE(panel->zoom(), 8.0);
    QCOMPARE(panel->framePixelAt(cursor), under);
    const QPoint zoomedUnder = under;

    window_->Pontok1->trigger();
    click(cursor + QPoint(8, 0));
    QCOMPARE(row(1), cells(zoomedUnder.x() + 1, zoomedUnder.y()));

    QTest::mousePress(panel, Qt::RightButton, {}, cursor);
    QTest::mouseMove(panel, cursor - QPoint(40, 16));
    QTest::mouseRelease(panel, Qt::RightButton, {}, cursor - QPoint(40, 16));
    QCOMPARE(panel->framePixelAt(cursor), zoomedUnder + QPoint(5, 2));
    QCOMPARE(window_->Table.RowCount(), 3); // the drag made no mark

    wheel(cursor, -30);
    QCOMPARE(panel->zoom(), fit.scale);
    QCOMPARE(panel->framePixelAt(cursor), under);
    QCOMPARE(errors_, QStringList());
}

void WholeFrameTest::runToTheEnd(QList<QStringList>& rows) {
    window_->Trls1->trigger();
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    click(QPoint(20, 20));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Timer2->isActive(), 20000);
    rows.clear();
    for (int n = 1; n + 1 < window_->Table.RowCount(); ++n) {
        rows << row(n);
    }
}

void WholeFrameTest::sameRowsInEitherViewWithOrWithoutTheTrail_data() {
    QTest::addColumn<bool>("wholeFrame");
    QTest::addColumn<bool>("trail");
    QTest::newRow("native, trail") << false << true;
    QTest::newRow("whole frame, no trail") << true << false;
    QTest::newRow("whole frame, trail") << true << true;
}

// On a clip smaller than the panel, an automatic run gives the same rows in the native view and in
// the whole-frame view, and the trail drawn over the panel never reaches the scan.
void WholeFrameTest::sameRowsInEitherViewWithOrWithoutTheTrail() {
    QFETCH(bool, wholeFrame);
    QFETCH(bool, trail);
    start(QStringLiteral(WINDOW_TEST_CLIP));
    QList<QStringList> native;
    runToTheEnd(native);
    QCOMPARE(native.size(), window_->ClipLength);
    if (wholeFrame) {
        window_->WholeFrame1->trigger();
    }
    if (trail) {
        window_->Trail1->trigger();
        window_->Kzppont1->trigger(); // marks beforehand, so that the trail has crosses to draw
        click(QPoint(10, 10));
        window_->Pontok1->trigger();
        for (int i = 0; i < 4; ++i) {
            click(QPoint(40 + 10 * i, 40));
        }
        QVERIFY(!window_->Panel1->overlay().trail.empty());
    }
    QList<QStringList> rows;
    runToTheEnd(rows);
    QCOMPARE(rows, native);
    QCOMPARE(errors_, QStringList());
}

// The trail holds the marks of this clip on the frame shown and the 49 frames before it, each at
// the frame pixel clicked, and follows the frame shown.
void WholeFrameTest::trailShowsTheMarksOfTheLast50Frames() {
    start(QStringLiteral(NAV_LONG_CLIP));
    window_->Trail1->trigger();
    click(QPoint(5, 5)); // the origin, on frame 0
    window_->Pontok1->trigger();
    const auto markAt = [](int frame) { return QPoint(10 + frame % 80, 5 + frame % 50); };
    for (int frame = 0; frame < 60; ++frame) {
        click(markAt(frame));
    }
    QCOMPARE(window_->MediaPlayer1->position(), 60);
    const auto expectTrail = [&](int from, int to) {
        std::vector<QPointF> expected;
        for (int frame = from; frame <= to; ++frame) {
            expected.emplace_back(markAt(frame));
        }
        QCOMPARE(window_->Panel1->overlay().trail, expected);
    };
    expectTrail(11, 59);

    window_->MediaPlayer1->setPosition(30);
    window_->ShowPosition();
    expectTrail(0, 30);

    window_->Trail1->trigger();
    QVERIFY(window_->Panel1->overlay().trail.empty());
}

// "Whole frame" and "Trail" come back as they were left.
void WholeFrameTest::viewOptionsAreRememberedBetweenRuns() {
    start(QStringLiteral(WINDOW_TEST_CLIP));
    QVERIFY(!window_->WholeFrame1->isChecked());
    QVERIFY(!window_->Trail1->isChecked());
    window_->WholeFrame1->trigger();
    window_->Trail1->trigger();
    window_.reset();
    Form1 = nullptr;

    window_ = std::make_unique<TForm1>();
    Form1 = window_.get();
    QVERIFY(window_->WholeFrame1->isChecked());
    QVERIFY(window_->Trail1->isChecked());
    QVERIFY(window_->Panel1->wholeFrame());
    QCOMPARE(window_->Panel1->zoom(), fitOf(160, 120).scale);
}

QTEST_MAIN(WholeFrameTest)
#include "WholeFrameTest.moc"
