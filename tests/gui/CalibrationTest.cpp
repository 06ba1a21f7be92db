// The scale, the axes and the table in units through the real window: "Scale..." on a generated
// clip with a grey bar of 80 px at an angle (48 px across, 64 px up), "Axes..." along a 3-4-5
// direction, marks clicked at known pixels, then "Export..." read back from the file and "Copy" read
// back from the clipboard. Expected positions are worked out here from that geometry.

#include "WindowFixture.h"
#include "app/dialogs/ScaleDialog.h"
#include "app/Unit1.h"
#include "media/ClipReader.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace {

const QPoint kBarEnd1(40, 200);
const QPoint kBarEnd2(88, 136);
constexpr double kBarPixels = 80; // hypot(48, 64)
const QPoint kOrigin(100, 150);
const QPoint kAlongPlusX(130, 110); // (3, 4) / 5 from the origin: up and to the right

// A table read back from CSV or the clipboard; no field of ours is ever quoted.
QList<QStringList> records(const QString& text, QChar separator) {
    QList<QStringList> result;
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (const QString& line : lines) {
        result << line.split(separator);
    }
    return result;
}

// The records of a one-object export without its object column, which must be "object" and then
// the object's name "A" on every row.
QList<QStringList> objectRecords(const QString& text, QChar separator) {
    QList<QStringList> list = records(text, separator);
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].value(0) != (i == 0 ? QStringLiteral("object") : QStringLiteral("A"))) {
            qWarning("record %d does not start with the object column: %s", i, qPrintable(list[i].join(',')));
            return {};
        }
        list[i].removeFirst();
    }
    return list;
}

} // namespace

class CalibrationTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void scaleFromTheBar_data();
    void scaleFromTheBar();
    void scaleThatCannotBeUsed_data();
    void scaleThatCannotBeUsed();
    void exportAndCopyInMetresOnTiltedAxes();
    void exportInPixelsWithoutAScale();
    void colourScanRowsSayHowTheyWereTaken();
    void axesNeedAnOriginAndAPointBesideIt();
    void failedExportLeavesTheFileAsItWas();

  private:
    void start() {
        WindowFixture::startWindow(true, QStringLiteral(CALIBRATION_CLIP));
        QVERIFY(!QTest::currentTestFailed());
    }
    void click(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    void clickTheBar() {
        window_->Scale1->trigger();
        click(kBarEnd1);
        click(kBarEnd2);
    }
    void giveLength(const QString& length, int unitIndex) {
        QVERIFY(window_->ScaleDialog1->isVisible());
        QTest::keyClicks(window_->ScaleDialog1->EditScaleLength, length);
        window_->ScaleDialog1->ComboScaleUnit->setFocus();
        QTest::keyClick(window_->ScaleDialog1->ComboScaleUnit, Qt::Key_Home);
        for (int i = 0; i < unitIndex; ++i) {
            QTest::keyClick(window_->ScaleDialog1->ComboScaleUnit, Qt::Key_Down);
        }
        QTest::mouseClick(window_->ScaleDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    void setOriginAndAxes() {
        click(kOrigin); // Center mode: the origin, on frame 0
        window_->Axes1->trigger();
        click(kAlongPlusX);
        window_->Pontok1->trigger(); // back to frame 0
    }
    QString exportFile() {
        const QString path = folder_->filePath(QStringLiteral("run.csv"));
        TForm1::setNextFileName(path);
        window_->Export1->trigger();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

void CalibrationTest::scaleFromTheBar_data() {
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("unit");
    QTest::newRow("0.20 m") << "0.20" << 0;
    QTest::newRow("20 cm") << "20" << 1;
    QTest::newRow("200 mm") << "200" << 2;
    QTest::newRow("0,2 m with a decimal comma") << "0,2" << 0;
}

// Two clicks on the bar's ends and its length give 0.20 m / 80 px with u = s * sqrt(2) / 80; the
// bar and its value are drawn over the panel; the clicks are no marks and do not step the clip.
void CalibrationTest::scaleFromTheBar() {
    QFETCH(QString, length);
    QFETCH(int, unit);
    start();
    clickTheBar();
    QCOMPARE(window_->ScaleDialog1->LabelScalePixels->text(), QStringLiteral("80.0 px"));
    giveLength(length, unit);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(!window_->ScaleDialog1->isVisible());
    QVERIFY(window_->FrameScale);
    const double perPixel = 0.20 / kBarPixels;
    QCOMPARE(window_->FrameScale->metresPerPixel(), perPixel);
    QCOMPARE(window_->FrameScale->metresPerPixelUncertainty(), perPixel * std::sqrt(2.0) / kBarPixels);
    const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
    QCOMPARE(overlay.scaleEnd1, std::optional<QPointF>(kBarEnd1));
    QCOMPARE(overlay.scaleEnd2, std::optional<QPointF>(kBarEnd2));
    QCOMPARE(overlay.scaleText, QStringLiteral("0.2000 m over 80.0 px: 0.002500 \u00b1 0.000044 m/px"));
    QCOMPARE(window_->MediaPlayer1->position(), 0);
    QCOMPARE(window_->Table.RowCount(), 2);
    QCOMPARE(window_->Table.cell(0, 0), std::string("X ()"));

    // Redone: a new bar replaces the old one.
    window_->Scale1->trigger();
    click({10, 10});
    click({10, 50});
    giveLength(QStringLiteral("1"), 0);
    QCOMPARE(window_->FrameScale->metresPerPixel(), 1.0 / 40);
}

void CalibrationTest::scaleThatCannotBeUsed_data() {
    QTest::addColumn<QPoint>("end2");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("message");
    QTest::newRow("text where a number belongs") << kBarEnd2 << "twenty"
                                                 << "'twenty' is not a valid length.";
    QTest::newRow("zero length") << kBarEnd2 << "0"
                                 << "The length of the scale must be a number above zero.";
    QTest::newRow("both ends on one pixel")
        << kBarEnd1 << QString()
        << "The two ends of the scale are the same pixel: click the two ends of an object of known length.";
}

// One message; the dialog stays open with the text as typed (or never opens for ends on one pixel);
// no scale is set and the window goes on working.
void CalibrationTest::scaleThatCannotBeUsed() {
    QFETCH(QPoint, end2);
    QFETCH(QString, length);
    QFETCH(QString, message);
    start();
    window_->Scale1->trigger();
    click(kBarEnd1);
    click(end2);
    if (!length.isEmpty()) {
        giveLength(length, 0);
        QVERIFY(window_->ScaleDialog1->isVisible());
        QCOMPARE(window_->ScaleDialog1->EditScaleLength->text(), length);
        window_->ScaleDialog1->reject();
    } else {
        QVERIFY(!window_->ScaleDialog1->isVisible());
    }
    QCOMPARE(errors_, QStringList{message});
    QVERIFY(!window_->FrameScale);
    click(kOrigin); // the next click is a mark again: the origin
    QCOMPARE(window_->Table.cell(0, 0), std::string("X (100)"));
}

// Marks on tilted axes with the bar's scale: the file and the clipboard hold the same table, each
// position the mark's pixel turned onto the axes and scaled, the raw pixels and how it was taken.
void CalibrationTest::exportAndCopyInMetresOnTiltedAxes() {
    start();
    clickTheBar();
    giveLength(QStringLiteral("20"), 1);
    setOriginAndAxes();
    const QPoint marks[] = {{160, 70}, {20, 90}, {130, 110}};
    for (QPoint mark : marks) {
        click(mark);
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
    QCOMPARE(overlay.axesOrigin, std::optional<QPointF>(kOrigin));
    QCOMPARE(overlay.axesAngleRadians, std::atan2(4.0, 3.0));

    const QList<QStringList> file = objectRecords(exportFile(), ',');
    window_->Copy1->trigger();
    const QList<QStringList> copied = objectRecords(QApplication::clipboard()->text(), '\t');
    QCOMPARE(copied, file);
    QCOMPARE(file.size(), 4);
    QCOMPARE(file[0], QStringList({"frame", "t (s)", "x (m)", "y (m)", "X (px)", "Y (px)", "taken",
                                   "selected pixels", "vx (m/s)", "u(vx) (m/s)", "vy (m/s)", "u(vy) (m/s)",
                                   "ax (m/s^2)", "u(ax) (m/s^2)", "ay (m/s^2)", "u(ay) (m/s^2)"}));
    kinetrace::ClipReader clip(CALIBRATION_CLIP);
    for (int n = 0; n < 3; ++n) {
        const QStringList& r = file[n + 1];
        const double dx = marks[n].x() - kOrigin.x(), dy = kOrigin.y() - marks[n].y();
        QCOMPARE(r[0], QString::number(n));
        QVERIFY(std::abs(r[1].toDouble() - (clip.frameTime(n) - clip.frameTime(0))) < 1e-6);
        QVERIFY(std::abs(r[2].toDouble() - (dx * 0.6 + dy * 0.8) * 0.0025) < 1e-6);
        QVERIFY(std::abs(r[3].toDouble() - (-dx * 0.8 + dy * 0.6) * 0.0025) < 1e-6);
        QCOMPARE(r.mid(4, 4),
                 QStringList({QString::number(marks[n].x()), QString::number(marks[n].y()), "click", ""}));
    }
    // The middle row's velocity on the tilted axes, in metres: the central difference of its
    // neighbours; the end rows have none.
    const double vx =
        (file[3][2].toDouble() - file[1][2].toDouble()) / (clip.frameTime(2) - clip.frameTime(0));
    QVERIFY2(std::abs(file[2][8].toDouble() - vx) < 2e-6, qPrintable(file[2].join(',')));
    QCOMPARE(file[1][8], QString());
    QCOMPARE(file[3][8], QString());
    // The mark on the +x direction lies 50 px = 0.125 m out along x, on y = 0.
    QCOMPARE(file[3][2], QStringLiteral("0.125000"));
    QCOMPARE(file[3][3], QStringLiteral("0.000000"));
}

void CalibrationTest::exportInPixelsWithoutAScale() {
    start();
    click(kOrigin);
    window_->Pontok1->trigger();
    click({130, 110});
    const QList<QStringList> file = objectRecords(exportFile(), ',');
    QCOMPARE(file.size(), 2);
    QCOMPARE(file[0].mid(2, 2), QStringList({"x (px)", "y (px)"}));
    QCOMPARE(file[1].mid(2, 2), QStringList({"30.000", "40.000"}));
}

// The colour scan's rows are "colour scan" with the count of the pixels it selected: every channel
// above 100, counted here on the decoded frame.
void CalibrationTest::colourScanRowsSayHowTheyWereTaken() {
    start();
    click(kOrigin);
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    click({20, 20});
    QTRY_VERIFY(!window_->Timer2->isActive());
    kinetrace::ClipReader clip(CALIBRATION_CLIP);
    const QList<QStringList> file = objectRecords(exportFile(), ',');
    QCOMPARE(file.size(), clip.length() + 1);
    for (int n = 0; n < clip.length(); ++n) {
        const kinetrace::RgbFrame frame = clip.frameAt(n);
        int selected = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const std::uint32_t c = frame.at(x, y);
                selected += (c & 0xFF) > 100 && (c >> 8 & 0xFF) > 100 && (c >> 16 & 0xFF) > 100;
            }
        }
        QCOMPARE(file[n + 1][6], QStringLiteral("colour scan"));
        QCOMPARE(file[n + 1][7], QString::number(selected));
    }
}

void CalibrationTest::axesNeedAnOriginAndAPointBesideIt() {
    start();
    window_->Axes1->trigger();
    QCOMPARE(errors_, QStringList{"Set the origin first: Data > Center and a click on it."});
    click(kOrigin);
    window_->Axes1->trigger();
    click(kOrigin);
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(
        errors_[1],
        QStringLiteral("The direction of +x needs a pixel other than the origin: click a point along +x."));
    QCOMPARE(window_->FrameAxes.angleRadians, 0.0);
    window_->Axes1->trigger(); // redone
    click({100, 50});
    QCOMPARE(window_->FrameAxes.angleRadians, M_PI / 2);
}

// An export that cannot be made (no origin yet) says so once and leaves the file there untouched.
void CalibrationTest::failedExportLeavesTheFileAsItWas() {
    start();
    const QString path = folder_->filePath(QStringLiteral("run.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
    }
    TForm1::setNextFileName(path);
    window_->Export1->trigger();
    QCOMPARE(errors_.size(), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept\r\n"));
}

QTEST_MAIN(CalibrationTest)
#include "CalibrationTest.moc"
