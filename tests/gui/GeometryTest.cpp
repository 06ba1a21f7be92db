// The picture's geometry and the models through the real window, on the generator's clips against
// their truth: "Plane..." by four clicks on the puck's table seen 35 degrees off its normal, "Lens..."
// with a profile of the data folder and "View" > "Undistorted", "Angle about..." on the pendulum with
// the exact pendulum fit in the analysis window, and all of them kept by a project; the projectile's
// fit, the user's formula columns, formula fit and model, the picture and the video of the launched
// ball.

#include "WindowFixture.h"
#include "app/AnalysisWindow.h"
#include "app/dialogs/AngleDialog.h"
#include "app/dialogs/ColumnsDialog.h"
#include "app/dialogs/LensDialog.h"
#include "app/dialogs/ModelDialog.h"
#include "app/dialogs/PictureDialog.h"
#include "app/dialogs/PlaneDialog.h"
#include "app/dialogs/ScaleDialog.h"
#include "app/dialogs/VideoDialog.h"
#include "app/Unit1.h"
#include "export/Strobe.h"
#include "media/ClipReader.h"
#include "optics/Lens.h"
#include "optics/Plane.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kinetrace::FramePoint;

// A scene's truth: its notes ("# name value...") and, frame by frame, where the object is.
struct SceneTruth {
    std::map<std::string, std::vector<std::string>> notes;
    std::vector<FramePoint> pixels;
    std::vector<FramePoint> metres; // the plane scene's positions on the table
};

SceneTruth readTruth(const QString& clip) {
    const std::string path = clip.left(clip.lastIndexOf('.')).toStdString() + "-truth.txt";
    std::ifstream in(path);
    SceneTruth truth;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "#") {
            std::string name;
            fields >> name;
            std::vector<std::string>& values = truth.notes[name];
            while (fields >> word) {
                values.push_back(word);
            }
        } else if (!word.empty()) {
            int visible = 0;
            double shown = 0;
            FramePoint pixel, metres;
            fields >> visible >> pixel.x >> pixel.y >> shown >> metres.x >> metres.y;
            truth.pixels.push_back(pixel);
            truth.metres.push_back(metres);
        }
    }
    return truth;
}

QList<QStringList> records(const QString& text) {
    QList<QStringList> result;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        result << line.split(',');
    }
    return result;
}

// A profile of a barrel lens for 640 x 480 pictures, as a calibration would write it.
kinetrace::LensProfile barrelLens(int width = 640, int height = 480) {
    kinetrace::LensProfile lens;
    lens.name = "the test camera";
    lens.width = width;
    lens.height = height;
    lens.fx = lens.fy = 600;
    lens.cx = (width - 1) / 2.0;
    lens.cy = (height - 1) / 2.0;
    lens.k1 = -0.2;
    lens.reprojectionErrorPixels = 0.12;
    lens.framesUsed = 40;
    return lens;
}

} // namespace

class GeometryTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void planeFromFourClicksGivesMetresOnTheTable();
    void planeCornersThatMakeNoRectangle_data();
    void planeCornersThatMakeNoRectangle();
    void lensProfileUndistortsThePointsAndThePicture();
    void lensProfilesThatCannotBeUsed_data();
    void lensProfilesThatCannotBeUsed();
    void angleAboutAClickedPivotAndTheExactPendulum();
    void projectKeepsThePlaneTheLensAndTheAngle();
    void projectileFitIsDrawnOverThePicture();
    void strobePictureShowsTheBallAtItsRowsWithItsVelocity();
    void videoOfTheMeasurementPlaysAtTheClipsTimes();
    void energyColumnOfThePendulumStaysWithinItsUncertainty();
    void formulaFitOfTheLaunchedBallGivesG();
    void userModelIsDrawnOverThePictureWithItsResiduals();

  private:
    // "Columns..." given these columns (name, formula, unit) and constants, OK pressed.
    void giveColumns(const QList<QStringList>& columns, const QString& constants) {
        window_->Columns1->trigger();
        ColumnsDialog* dialog = window_->ColumnsDialog1;
        QVERIFY(dialog->isVisible());
        for (const QStringList& column : columns) {
            QTest::mouseClick(dialog->ButtonAddColumn, Qt::LeftButton);
            const int row = dialog->TableColumns1->rowCount() - 1;
            for (int c = 0; c < 3; ++c) {
                dialog->TableColumns1->item(row, c)->setText(column.value(c));
            }
        }
        dialog->EditConstants->clear();
        QTest::keyClicks(dialog->EditConstants, constants);
        QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // The launched ball's clip with the scale from its 1 m bar, the origin at the launch and the
    // ball clicked on each of its 60 frames.
    void markTheLaunchedBall(SceneTruth& truth);
    // The window large enough for the generator's 640 x 480 pictures at a panel pixel a frame pixel.
    void start(const QString& clip) {
        startWindow(true, clip);
        window_->resize(1400, 1000);
        QCoreApplication::processEvents();
        QVERIFY2(window_->Panel1->width() >= 640 && window_->Panel1->height() >= 480,
                 qPrintable(
                     QStringLiteral("%1 x %2").arg(window_->Panel1->width()).arg(window_->Panel1->height())));
    }
    void click(FramePoint at) {
        QTest::mouseClick(
            window_->Panel1, Qt::LeftButton, {},
            window_->Panel1->panelPointOf(QPointF(std::round(at.x), std::round(at.y))).toPoint());
    }
    // The four corners clicked in the order given and the size typed in the unit of the list's
    // index (m, cm, mm).
    void givePlane(const std::array<FramePoint, 4>& corners, const QString& width, const QString& height,
                   int unit) {
        window_->Plane1->trigger();
        for (const FramePoint& corner : corners) {
            click(corner);
        }
        if (!window_->PlaneDialog1->isVisible()) {
            return;
        }
        QTest::keyClicks(window_->PlaneDialog1->EditPlaneWidth, width);
        QTest::keyClicks(window_->PlaneDialog1->EditPlaneHeight, height);
        window_->PlaneDialog1->ComboPlaneUnit->setCurrentIndex(unit);
        QTest::mouseClick(window_->PlaneDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    QString exportFile() {
        const QString path = folder_->filePath(QStringLiteral("run.csv"));
        QFile::remove(path);
        TForm1::setNextFileName(path);
        window_->Export1->trigger();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // A profile file in the user's data folder, where "Lens..." lists it.
    QString writeProfile(const QString& name, const std::string& text) {
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                   .filePath(QStringLiteral("lenses"));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write(text.data(), qint64(text.size()));
        return path;
    }
    void chooseProfile(const QString& shownName) {
        window_->Lens1->trigger();
        QVERIFY(window_->LensDialog1->isVisible());
        const int index = window_->LensDialog1->ComboProfile->findText(shownName);
        QVERIFY2(index > 0, qPrintable(shownName));
        window_->LensDialog1->ComboProfile->setCurrentIndex(index);
        QTest::mouseClick(window_->LensDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
};

// The sheet's corners clicked in a shuffled order and its size typed in cm give the table's metres:
// the puck marked on 20 frames lies where the generator put it on the table, within 1 % of the
// motion's extent and within the plane's stated uncertainty (the corners are clicked on whole
// pixels), x along the sheet's bottom edge and
// y up its left edge from the origin's point; the grid and the sheet's size are drawn.
void GeometryTest::planeFromFourClicksGivesMetresOnTheTable() {
    start(QStringLiteral(PLANE_CLIP));
    const SceneTruth truth = readTruth(QStringLiteral(PLANE_CLIP));
    QCOMPARE(truth.pixels.size(), std::size_t(60));
    std::array<FramePoint, 4> corners;
    const char* names[] = {"top-left", "top-right", "bottom-right", "bottom-left"};
    // The corners are four notes of one name: read line by line.
    {
        std::ifstream in(QString(PLANE_CLIP).left(QString(PLANE_CLIP).lastIndexOf('.')).toStdString() +
                         "-truth.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string hash, word, which;
            fields >> hash >> word >> which;
            for (std::size_t i = 0; i < 4; ++i) {
                if (word == "corner" && which == names[i]) {
                    fields >> corners[i].x >> corners[i].y;
                }
            }
        }
    }
    givePlane({corners[2], corners[0], corners[3], corners[1]}, QStringLiteral("42"), QStringLiteral("29.7"),
              1);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(window_->FramePlane);
    QCOMPARE(window_->FramePlane->widthMetres, 0.42);
    QCOMPARE(window_->FramePlane->heightMetres, 0.297);
    const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
    QCOMPARE(overlay.planeCorners.size(), std::size_t(4));
    QVERIFY(overlay.planeGrid.size() > 4);
    QVERIFY2(overlay.planeText.contains(QStringLiteral("0.420 x 0.297 m")), qPrintable(overlay.planeText));

    // The origin on the sheet's bottom-left corner, then the puck on frames 0 to 19.
    click(corners[3]);
    window_->Pontok1->trigger(); // marks from frame 0
    for (int frame = 0; frame < 20; ++frame) {
        click(truth.pixels[std::size_t(frame)]);
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QString exported = exportFile();
    const QList<QStringList> file = records(exported);
    QCOMPARE(file.size(), 21);
    QCOMPARE(file[0].mid(3, 2), QStringList({"x (m)", "y (m)"}));
    // The table's point under the origin's pixel, from the generator's own corners.
    const kinetrace::Plane truePlane = kinetrace::makePlane(corners, 0.42, 0.297);
    const FramePoint originPixel{std::round(corners[3].x), std::round(corners[3].y)};
    const FramePoint origin = truePlane.metres(originPixel);
    double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9, largest = 0;
    for (int frame = 0; frame < 20; ++frame) {
        const FramePoint m = truth.metres[std::size_t(frame)];
        left = std::min(left, m.x), right = std::max(right, m.x);
        bottom = std::min(bottom, m.y), top = std::max(top, m.y);
        // The table's point under the pixel clicked, the puck's centre rounded to a whole pixel.
        const FramePoint p = truth.pixels[std::size_t(frame)];
        const FramePoint clicked = truePlane.metres({std::round(p.x), std::round(p.y)});
        const QStringList& r = file[frame + 1];
        largest = std::max(largest, std::hypot(r[3].toDouble() - (clicked.x - origin.x),
                                               r[4].toDouble() - (clicked.y - origin.y)));
    }
    const double extent = std::hypot(right - left, top - bottom);
    // The corners on whole pixels: the error is the plane's own, within what the window states for
    // a pixel per corner (the command, given the corners to a part of a pixel, keeps within 0.2 %).
    const double stated = window_->FramePlane->relativeUncertainty();
    qInfo("plane by four clicks: largest error %.2f mm over the motion's extent of %.3f m (%.3f %%); "
          "stated relative uncertainty %.2f %%",
          1000 * largest, extent, 100 * largest / extent, 100 * stated);
    QVERIFY2(largest < stated * extent, qPrintable(QString::number(largest)));
    QVERIFY2(largest < 0.01 * extent, qPrintable(QString::number(largest)));
}

void GeometryTest::planeCornersThatMakeNoRectangle_data() {
    QTest::addColumn<QList<QPointF>>("corners");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("said");
    QTest::newRow("three on one line") << QList<QPointF>{{100, 100}, {200, 100}, {300, 100}, {200, 300}}
                                       << QStringLiteral("42") << QStringLiteral("line");
    QTest::newRow("one corner twice") << QList<QPointF>{{100, 100}, {300, 100}, {300, 100}, {100, 300}}
                                      << QStringLiteral("42") << QStringLiteral("pixel");
    QTest::newRow("a width of zero") << QList<QPointF>{{100, 100}, {300, 110}, {310, 300}, {90, 290}}
                                     << QStringLiteral("0") << QStringLiteral("above");
}

// Corners on one line, a corner clicked twice, or a rectangle of no size: one message, and the plane
// set before stays as it was; the next click marks again.
void GeometryTest::planeCornersThatMakeNoRectangle() {
    QFETCH(QList<QPointF>, corners);
    QFETCH(QString, width);
    QFETCH(QString, said);
    start(QStringLiteral(PLANE_CLIP));
    givePlane({FramePoint{120, 120}, {420, 130}, {430, 380}, {110, 370}}, QStringLiteral("1"),
              QStringLiteral("1"), 0);
    QVERIFY(window_->FramePlane);
    const kinetrace::Plane before = *window_->FramePlane;
    givePlane({FramePoint{corners[0].x(), corners[0].y()},
               {corners[1].x(), corners[1].y()},
               {corners[2].x(), corners[2].y()},
               {corners[3].x(), corners[3].y()}},
              width, QStringLiteral("29.7"), 1);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(said), qPrintable(errors_[0]));
    window_->PlaneDialog1->reject();
    QVERIFY(window_->FramePlane);
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(window_->FramePlane->corners[i].x, before.corners[i].x);
        QCOMPARE(window_->FramePlane->corners[i].y, before.corners[i].y);
    }
    QCOMPARE(window_->FramePlane->widthMetres, 1.0);
    QVERIFY(window_->Pick == TForm1::PanelPick::Mark);
}

// A profile chosen from the data folder: every mark is undistorted before the plane maps it, and
// "Undistorted" shows the picture corrected while clicks still mark the frame's own pixels: a click
// on the corrected picture marks the pixel of the picture taken that shows there.
void GeometryTest::lensProfileUndistortsThePointsAndThePicture() {
    start(QStringLiteral(PLANE_CLIP));
    const kinetrace::LensProfile lens = barrelLens();
    writeProfile(QStringLiteral("the test camera.json"), kinetrace::lensProfileText(lens));
    chooseProfile(QStringLiteral("the test camera"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(window_->FrameLens);
    QCOMPARE(window_->FrameLens->k1, -0.2);

    window_->Undistorted1->trigger();
    QVERIFY(window_->Undistorted1->isChecked());
    QVERIFY(window_->Panel1->warped());
    // A click at the corrected picture's pixel (100, 80) marks where the picture taken shows it.
    const FramePoint shown{100, 80};
    const FramePoint taken = kinetrace::distortedPixel(lens, shown);
    window_->Undistorted1->trigger();
    click(FramePoint{300, 200}); // the origin, on the picture taken
    window_->Pontok1->trigger();
    window_->Undistorted1->trigger();
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(100, 80));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QList<QStringList> file = records(exportFile());
    QCOMPARE(file.size(), 2);
    QVERIFY2(std::abs(file[1][5].toDouble() - taken.x) <= 0.5 &&
                 std::abs(file[1][6].toDouble() - taken.y) <= 0.5,
             qPrintable(file[1].join(',')));
    // In pixels the export gives the undistorted point from the origin's, y up.
    const FramePoint origin = kinetrace::undistortedPixel(lens, 640, 480, {300, 200});
    const FramePoint mark =
        kinetrace::undistortedPixel(lens, 640, 480, {file[1][5].toDouble(), file[1][6].toDouble()});
    QVERIFY2(std::abs(file[1][3].toDouble() - (mark.x - origin.x)) < 0.01, qPrintable(file[1].join(',')));
    QVERIFY2(std::abs(file[1][4].toDouble() - (origin.y - mark.y)) < 0.01, qPrintable(file[1].join(',')));

    window_->Undistorted1->trigger();
    QVERIFY(!window_->Panel1->warped());
}

void GeometryTest::lensProfilesThatCannotBeUsed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said");
    QTest::newRow("a damaged file") << QStringLiteral("{ \"format\": \"kinetrace-lens\", ")
                                    << QStringLiteral("is not JSON");
    QTest::newRow("another picture size")
        << QString::fromStdString(kinetrace::lensProfileText(barrelLens(1280, 720)))
        << QStringLiteral("1280 x 720 pixels");
}

// A damaged profile, or one made for pictures of another size than the clip's: one message naming
// what is wrong, and the lens in use stays as it was.
void GeometryTest::lensProfilesThatCannotBeUsed() {
    QFETCH(QString, text);
    QFETCH(QString, said);
    start(QStringLiteral(PLANE_CLIP));
    writeProfile(QStringLiteral("good.json"), kinetrace::lensProfileText(barrelLens()));
    writeProfile(QStringLiteral("bad.json"), text.toStdString());
    chooseProfile(QStringLiteral("good"));
    QVERIFY(window_->FrameLens);
    chooseProfile(QStringLiteral("bad"));
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(said), qPrintable(errors_[0]));
    QVERIFY(window_->FrameLens);
    QCOMPARE(window_->FrameLens->width, 640);
    window_->LensDialog1->reject();
}

// The pivot clicked on the pendulum's screw and the bob marked on 130 frames (more than a swing):
// the export's angle columns follow the generator's angle, and the analysis window's exact pendulum
// fit of theta with the length 0.8 m gives the period and g of the truth, the small-angle figure
// beside them.
void GeometryTest::angleAboutAClickedPivotAndTheExactPendulum() {
    start(QStringLiteral(PENDULUM_CLIP));
    const SceneTruth truth = readTruth(QStringLiteral(PENDULUM_CLIP));
    QVERIFY(truth.pixels.size() >= 130);
    const std::vector<std::string>& pivotNote = truth.notes.at("pivot_px");
    QCOMPARE(pivotNote.size(), std::size_t(2));
    const FramePoint pivot{std::stod(pivotNote[0]), std::stod(pivotNote[1])};

    window_->AngleAbout1->trigger();
    QVERIFY(window_->AngleDialog1->isVisible());
    window_->AngleDialog1->ComboPivot->setCurrentIndex(0); // a point clicked on the picture
    QTest::mouseClick(window_->AngleDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(window_->Pick == TForm1::PanelPick::AnglePivot);
    click(pivot);
    QVERIFY(window_->FrameAngle && window_->FrameAngle->pivotPixel);
    QVERIFY(window_->Panel1->overlay().pivot);

    click(pivot);                // the origin
    window_->Pontok1->trigger(); // marks from frame 0
    constexpr int kFrames = 130;
    for (int frame = 0; frame < kFrames; ++frame) {
        click(truth.pixels[std::size_t(frame)]);
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QList<QStringList> file = records(exportFile());
    QCOMPARE(file.size(), kFrames + 1);
    const int theta = int(file[0].indexOf(QStringLiteral("theta (deg)")));
    QVERIFY2(theta > 0, qPrintable(file[0].join(',')));
    QVERIFY(file[0].contains(QStringLiteral("theta (rad)")));
    QVERIFY(file[0].contains(QStringLiteral("omega (rad/s)")));
    double largest = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const FramePoint bob = truth.pixels[std::size_t(frame)];
        const double trueDegrees = std::atan2(bob.x - pivot.x, bob.y - pivot.y) * 180 / M_PI;
        largest = std::max(largest, std::abs(file[frame + 1][theta].toDouble() - trueDegrees));
    }
    QVERIFY2(largest < 0.2, qPrintable(QString::number(largest)));

    window_->Analysis1->trigger();
    AnalysisWindow* analysis = window_->AnalysisWindow1;
    QVERIFY(analysis);
    const int plot = analysis->ComboPlot->findText(QStringLiteral("theta against t"));
    QVERIFY(plot >= 0);
    analysis->ComboPlot->setCurrentIndex(plot);
    QTest::keyClicks(analysis->EditLength, QStringLiteral("0.8"));
    const int fit = analysis->ComboFit->findText(QStringLiteral("pendulum"));
    QVERIFY(fit >= 0);
    analysis->ComboFit->setCurrentIndex(fit);
    analysis->refresh();
    const QString text = analysis->LabelFit->text();
    qInfo("the exact pendulum fit in the analysis window: %s",
          qPrintable(QString(text).replace('\n', QStringLiteral("; "))));
    const double period = std::stod(truth.notes.at("period_s").at(0));
    QVERIFY2(text.contains(QStringLiteral("period")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("small-angle")), qPrintable(text));
    const int at = int(text.indexOf(QStringLiteral("g = ")));
    QVERIFY2(at >= 0, qPrintable(text));
    const double g = text.mid(at + 4).section(' ', 0, 0).toDouble();
    QVERIFY2(std::abs(g - 9.81) < 0.01 * 9.81, qPrintable(text));
    const int p = int(text.indexOf(QStringLiteral("period = ")));
    QVERIFY2(p >= 0, qPrintable(text));
    QVERIFY2(std::abs(text.mid(p + 9).section(' ', 0, 0).toDouble() - period) < 0.002 * period,
             qPrintable(text));
}

// The plane, the lens and the angle saved in a project and opened again in a new window, as they
// were; a project without them is written as it always was (format 1).
void GeometryTest::projectKeepsThePlaneTheLensAndTheAngle() {
    start(QStringLiteral(PLANE_CLIP));
    const QString plain = folder_->filePath(QStringLiteral("plain.kinetrace"));
    TForm1::setNextFileName(plain);
    window_->SaveProject1->trigger();
    QFile plainFile(plain);
    QVERIFY(plainFile.open(QIODevice::ReadOnly));
    QVERIFY(plainFile.readAll().contains("\"version\": 1"));

    givePlane({FramePoint{120, 120}, {420, 130}, {430, 380}, {110, 370}}, QStringLiteral("420"),
              QStringLiteral("297"), 2);
    writeProfile(QStringLiteral("the test camera.json"), kinetrace::lensProfileText(barrelLens()));
    chooseProfile(QStringLiteral("the test camera"));
    window_->AngleAbout1->trigger();
    window_->AngleDialog1->ComboPivot->setCurrentIndex(0);
    window_->AngleDialog1->ComboAngleFrom->setCurrentIndex(1); // +x
    QTest::mouseClick(window_->AngleDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    click(FramePoint{320, 60});
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const kinetrace::Plane plane = *window_->FramePlane;
    const kinetrace::AngleSetting angle = *window_->FrameAngle;

    const QString path = folder_->filePath(QStringLiteral("geometry.kinetrace"));
    TForm1::setNextFileName(path);
    window_->SaveProject1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));

    window_.reset();
    startWindow(false);
    TForm1::setNextFileName(path);
    window_->OpenProject1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(window_->FramePlane && window_->FrameLens && window_->FrameAngle);
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(window_->FramePlane->corners[i].x, plane.corners[i].x);
        QCOMPARE(window_->FramePlane->corners[i].y, plane.corners[i].y);
    }
    QCOMPARE(window_->FramePlane->widthMetres, 0.42);
    QCOMPARE(window_->FrameLens->k1, -0.2);
    QCOMPARE(window_->FrameLens->name, std::string("the test camera"));
    QCOMPARE(window_->FrameAngle->pivotPixel->x, angle.pivotPixel->x);
    QCOMPARE(window_->FrameAngle->pivotPixel->y, angle.pivotPixel->y);
    QVERIFY(window_->FrameAngle->from == kinetrace::analysis::AngleFrom::plusX);
}

// The launched ball marked on its 60 frames with the scale from the 1 m bar: the analysis window's
// projectile fit gives its launch speed and g, with the parameters' correlation; the model's path is
// drawn over the picture in the object's colour, its marker at the frame shown where the ball is,
// and it goes when the analysis window closes.
void GeometryTest::markTheLaunchedBall(SceneTruth& truth) {
    start(QStringLiteral(PROJECTILE_CLIP));
    truth = readTruth(QStringLiteral(PROJECTILE_CLIP));
    QCOMPARE(truth.pixels.size(), std::size_t(60));
    window_->Scale1->trigger();
    click(FramePoint{60, 462});
    click(FramePoint{560, 462});
    QVERIFY(window_->ScaleDialog1->isVisible());
    QTest::keyClicks(window_->ScaleDialog1->EditScaleLength, QStringLiteral("1"));
    window_->ScaleDialog1->ComboScaleUnit->setCurrentIndex(0);
    QTest::mouseClick(window_->ScaleDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    click(truth.pixels[0]); // the origin, at the launch
    window_->Pontok1->trigger();
    for (const FramePoint& at : truth.pixels) {
        click(at);
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void GeometryTest::projectileFitIsDrawnOverThePicture() {
    SceneTruth truth;
    markTheLaunchedBall(truth);
    QVERIFY(!QTest::currentTestFailed());

    window_->Analysis1->trigger();
    AnalysisWindow* analysis = window_->AnalysisWindow1;
    QVERIFY(analysis);
    analysis->ComboPlot->setCurrentIndex(analysis->ComboPlot->findText(QStringLiteral("y against x")));
    const int fit = analysis->ComboFit->findText(QStringLiteral("projectile"));
    QVERIFY(fit > 0);
    analysis->ComboFit->setCurrentIndex(fit);
    analysis->refresh();
    const QString text = analysis->LabelFit->text();
    qInfo("the projectile fit in the analysis window: %s", qPrintable(text));
    const auto value = [&](const QString& name) {
        const int at = int(text.indexOf(QStringLiteral("<br>") + name + QStringLiteral(" = ")));
        return at < 0 ? NAN : text.mid(at + name.size() + 7).section(' ', 0, 0).toDouble();
    };
    // Clicked on whole pixels: within 1 % (the command, from the tracker's sub-pixel centres, within 0.3 %).
    QVERIFY2(std::abs(value(QStringLiteral("v0")) - 3.0) < 0.03, qPrintable(text));
    QVERIFY2(std::abs(value(QStringLiteral("g")) - 9.81) < 0.1, qPrintable(text));
    QVERIFY2(std::abs(value(QStringLiteral("launch_angle")) - 40) < 0.4, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("correlation")), qPrintable(text));

    // The residuals: measured minus model, every frame's, with the point's sigma as its error bar;
    // a good model leaves them about zero.
    analysis->ComboPlot->setCurrentIndex(
        analysis->ComboPlot->findText(QStringLiteral("y - model against t")));
    analysis->refresh();
    const std::vector<PlotPoint>& residuals = analysis->ChartView1->points();
    QCOMPARE(residuals.size(), std::size_t(60));
    int within = 0;
    for (const PlotPoint& r : residuals) {
        QVERIFY(std::isfinite(r.sigmaY) && r.sigmaY > 0);
        within += std::abs(r.y) < 2 * r.sigmaY ? 1 : 0;
    }
    QVERIFY2(within >= 54, qPrintable(QString::number(within)));

    const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
    QCOMPARE(overlay.models.size(), std::size_t(1));
    QVERIFY(overlay.models[0].path.size() > 100);
    QCOMPARE(overlay.models[0].colour, TForm1::objectColour(window_->Objects[0].colour));
    // The marker at frame 30, where the generator put the ball.
    window_->MediaPlayer1->setPosition(30);
    window_->ShowPosition();
    QVERIFY(window_->Panel1->overlay().models.at(0).marker);
    const QPointF marker = *window_->Panel1->overlay().models.at(0).marker;
    QVERIFY2(std::hypot(marker.x() - truth.pixels[30].x, marker.y() - truth.pixels[30].y) < 1.5,
             qPrintable(QStringLiteral("%1, %2").arg(marker.x()).arg(marker.y())));
    analysis->close();
    QVERIFY(window_->Panel1->overlay().models.empty());
}

// "Export picture..." of the marked ball, every 10th row over the median of its frames with the
// ball cut out of its own: the PNG at the clip's size shows the dark ball at each of those rows
// (its centre within 1 px of the row), each velocity arrow as long as the export's velocity times
// the key's pixels per m/s, and pointing its way; twice the size on asking; an SVG of shapes with
// the key's text; a folder that cannot be written: one message, nothing left.
void GeometryTest::strobePictureShowsTheBallAtItsRowsWithItsVelocity() {
    SceneTruth truth;
    markTheLaunchedBall(truth);
    QVERIFY(!QTest::currentTestFailed());
    const auto exportPicture = [&](const QString& name, int size) {
        window_->ExportPicture1->trigger();
        QVERIFY(window_->PictureDialog1->isVisible());
        window_->PictureDialog1->EditPictureEvery->setText(QStringLiteral("10"));
        window_->PictureDialog1->CheckVelocity->setChecked(true);
        window_->PictureDialog1->ComboPictureSize->setCurrentIndex(size);
        window_->PictureDialog1->EditPictureTitle->setText(QStringLiteral("A ball launched at 40 degrees"));
        TForm1::setNextFileName(folder_->filePath(name));
        QTest::mouseClick(window_->PictureDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
    exportPicture(QStringLiteral("strobe.png"), 0);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QImage png(folder_->filePath(QStringLiteral("strobe.png")));
    QCOMPARE(png.size(), QSize(640, 480));
    QVERIFY(window_->PictureLayout);
    const kinetrace::StrobeLayout& layout = *window_->PictureLayout;
    QCOMPARE(layout.marks.size(), std::size_t(6)); // rows 0, 10, ..., 50

    const QList<QStringList> rows = records(exportFile());
    const int vxColumn = int(rows[0].indexOf(QStringLiteral("vx (m/s)")));
    const int vyColumn = int(rows[0].indexOf(QStringLiteral("vy (m/s)")));
    QVERIFY(vxColumn > 0 && vyColumn > 0);
    QCOMPARE(layout.keys.size(), std::size_t(1));
    const kinetrace::StrobeKey& key = layout.keys[0];
    QCOMPARE(QString::fromStdString(key.text), QStringLiteral("2 m/s"));
    const double pixelsPerUnit = key.pixels / key.value;
    for (const kinetrace::StrobeMark& mark : layout.marks) {
        const auto frame = std::size_t(mark.frame);
        const FramePoint row{std::round(truth.pixels[frame].x), std::round(truth.pixels[frame].y)};
        QVERIFY(std::hypot(mark.pixel.x - row.x, mark.pixel.y - row.y) < 1e-6);
        // The dark ball in the picture, inside the mark's ring (but for the launch, where the axes
        // are drawn from the origin over it).
        if (frame == 0) {
            continue;
        }
        double sum = 0, sx = 0, sy = 0;
        for (int y = int(row.y) - 10; y <= int(row.y) + 10; ++y) {
            for (int x = int(row.x) - 10; x <= int(row.x) + 10; ++x) {
                if (x < 0 || y < 0 || x >= 640 || y >= 480 || std::hypot(x - row.x, y - row.y) > 10) {
                    continue;
                }
                const QRgb c = png.pixel(x, y);
                const double dark = std::max(0, 300 - (qRed(c) + qGreen(c) + qBlue(c)));
                sum += dark;
                sx += dark * x;
                sy += dark * y;
            }
        }
        QVERIFY2(sum > 0, qPrintable(QStringLiteral("no ball at frame %1").arg(frame)));
        QVERIFY2(std::hypot(sx / sum - truth.pixels[frame].x, sy / sum - truth.pixels[frame].y) < 1.0,
                 qPrintable(
                     QStringLiteral("frame %1: the ball at %2, %3").arg(frame).arg(sx / sum).arg(sy / sum)));
        // Its arrow, from the row's velocity: |v| times the key's pixels per m/s, y up the picture.
        const auto arrow = std::find_if(layout.arrows.begin(), layout.arrows.end(), [&](const auto& a) {
            return std::hypot(a.from.x - mark.pixel.x, a.from.y - mark.pixel.y) < 1e-9;
        });
        const QStringList& r = rows[int(frame) + 1];
        if (r[vxColumn].isEmpty()) {
            QVERIFY(arrow == layout.arrows.end());
            continue;
        }
        QVERIFY(arrow != layout.arrows.end());
        const double vx = r[vxColumn].toDouble(), vy = r[vyColumn].toDouble();
        QVERIFY(std::abs(arrow->to.x - arrow->from.x - vx * pixelsPerUnit) < 1.0);
        QVERIFY(std::abs(arrow->to.y - arrow->from.y + vy * pixelsPerUnit) < 1.0);
    }

    exportPicture(QStringLiteral("strobe-twice.png"), 1);
    QCOMPARE(QImage(folder_->filePath(QStringLiteral("strobe-twice.png"))).size(), QSize(1280, 960));
    exportPicture(QStringLiteral("strobe.svg"), 0);
    QFile svg(folder_->filePath(QStringLiteral("strobe.svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    QVERIFY(drawing.contains("<svg"));
    QVERIFY(drawing.contains("2 m/s"));
    QVERIFY(drawing.contains("<image"));
    QVERIFY(drawing.contains("every 10th frame"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));

    QFile blocker(folder_->filePath(QStringLiteral("a-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    exportPicture(QStringLiteral("a-file/strobe.png"), 0);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(QStringLiteral("cannot be written")), qPrintable(errors_[0]));
    window_->PictureDialog1->reject();
    QCOMPARE(QDir(folder_->path()).entryList({QStringLiteral("*.png")}).size(), 2);
}

// "Export video..." of the marked ball: the clip range's 60 frames again, each at its source time
// from the first, the ball ringed; a Cancel halfway leaves the file of an earlier export as it was
// and nothing else in the folder.
void GeometryTest::videoOfTheMeasurementPlaysAtTheClipsTimes() {
    SceneTruth truth;
    markTheLaunchedBall(truth);
    QVERIFY(!QTest::currentTestFailed());
    const QString path = folder_->filePath(QStringLiteral("ball.mp4"));
    const auto exportVideo = [&] {
        window_->ExportVideo1->trigger();
        QVERIFY(window_->VideoDialog1->isVisible());
        TForm1::setNextFileName(path);
        QTest::mouseClick(window_->VideoDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
    exportVideo();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    kinetrace::ClipReader source(PROJECTILE_CLIP);
    {
        kinetrace::ClipReader exported(QFile::encodeName(path).toStdString());
        QCOMPARE(exported.length(), 60);
        for (int n : {0, 1, 30, 59}) {
            QVERIFY(std::abs(exported.frameTime(n) - (source.frameTime(n) - source.frameTime(0))) < 2e-5);
        }
        // The ring round the ball at frame 30, in the object's red on the grey wall: its pixels 8 px
        // from the centre (H.264 halves the colour's resolution: the red is paler there, still red).
        const kinetrace::RgbFrame& frame = exported.frameAt(30);
        QCOMPARE(TForm1::objectColour(window_->Objects[0].colour).name(), QStringLiteral("#d62728"));
        int ringed = 0;
        for (int k = 0; k < 16; ++k) {
            const double a = 2 * M_PI * k / 16;
            const int x = int(std::lround(std::round(truth.pixels[30].x) + 8 * std::cos(a)));
            const int y = int(std::lround(std::round(truth.pixels[30].y) + 8 * std::sin(a)));
            const std::uint32_t c = frame.at(x, y);
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            ringed += r > g + 40 && r > b + 40 ? 1 : 0;
        }
        QVERIFY2(ringed >= 12, qPrintable(QString::number(ringed)));
    }
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Cancel while it writes: the progress bar's Cancel, pressed as soon as it is there.
    QTimer cancel;
    connect(&cancel, &QTimer::timeout, this, [this] {
        if (auto* progress = window_->findChild<QProgressDialog*>(QStringLiteral("VideoProgress1"))) {
            if (progress->value() > 5) {
                progress->cancel();
            }
        }
    });
    cancel.start(1);
    exportVideo();
    cancel.stop();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(QStringLiteral("ancel")), qPrintable(errors_[0]));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QVERIFY(after.readAll() == before);
    QCOMPARE(QDir(folder_->path())
                 .entryList({QStringLiteral("*.mp4*"), QStringLiteral(".*.mp4*")}, QDir::Files | QDir::Hidden)
                 .size(),
             1);

    // Another clip opened: the ball's rows belong to the clip before it, and its video draws none of
    // them on its own frames.
    errors_.clear();
    TForm1::setNextFileName(QStringLiteral(PENDULUM_CLIP));
    window_->Beolvass1->trigger();
    const QString other = folder_->filePath(QStringLiteral("other.mp4"));
    window_->ExportVideo1->trigger();
    TForm1::setNextFileName(other);
    QTest::mouseClick(window_->VideoDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    kinetrace::ClipReader exported(QFile::encodeName(other).toStdString());
    const kinetrace::RgbFrame& frame = exported.frameAt(30);
    int red = 0;
    for (int k = 0; k < 16; ++k) {
        const double a = 2 * M_PI * k / 16;
        const std::uint32_t c = frame.at(int(std::lround(truth.pixels[30].x + 8 * std::cos(a))),
                                         int(std::lround(truth.pixels[30].y + 8 * std::sin(a))));
        red += int(c & 0xFF) > int((c >> 8) & 0xFF) + 40 ? 1 : 0;
    }
    QCOMPARE(red, 0);
}

// The pendulum clicked on 130 frames (in pixels, 400 a metre) with an energy column per unit mass,
// E = 0.5*s^2*(vx^2+vy^2) + g*s*y: the export's E stays at the truth's g y of the start (at rest,
// 40 degrees out) within its propagated uncertainty over the swing, the column is plotted, a formula
// that does not parse or names an unknown quantity gets one message and changes nothing, a row that
// divides by zero is left empty, and a project keeps the columns.
void GeometryTest::energyColumnOfThePendulumStaysWithinItsUncertainty() {
    start(QStringLiteral(PENDULUM_CLIP));
    const SceneTruth truth = readTruth(QStringLiteral(PENDULUM_CLIP));
    const std::vector<std::string>& pivotNote = truth.notes.at("pivot_px");
    const FramePoint pivot{std::stod(pivotNote[0]), std::stod(pivotNote[1])};
    click(pivot);                // the origin
    window_->Pontok1->trigger(); // marks from frame 0
    constexpr int kFrames = 130;
    for (int frame = 0; frame < kFrames; ++frame) {
        click(truth.pixels[std::size_t(frame)]);
    }
    giveColumns({{QStringLiteral("E"), QStringLiteral("0.5*s^2*(vx^2+vy^2) + g*s*y"), QStringLiteral("J/kg")},
                 {QStringLiteral("rate"), QStringLiteral("1/t"), QStringLiteral("1/s")}},
                QStringLiteral("g = 9.81, s = 0.0025"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(window_->FormulaColumns.size(), std::size_t(2));

    const QList<QStringList> file = records(exportFile());
    QCOMPARE(file.size(), kFrames + 1);
    const int e = int(file[0].indexOf(QStringLiteral("E (J/kg)")));
    const int ue = int(file[0].indexOf(QStringLiteral("u(E) (J/kg)")));
    const int rate = int(file[0].indexOf(QStringLiteral("rate (1/s)")));
    QVERIFY2(e > 0 && ue == e + 1 && rate > ue, qPrintable(file[0].join(',')));
    QVERIFY(file[1][rate].isEmpty()); // t = 0
    QVERIFY(!file[2][rate].isEmpty());
    // The truth: at rest 40 degrees out, E = g y with y = -L cos(40 deg) below the pivot.
    const double truthE = 9.81 * -0.8 * std::cos(40 * M_PI / 180);
    std::vector<double> values, sigmas;
    for (int row = 1; row <= kFrames; ++row) {
        if (!file[row][e].isEmpty()) {
            values.push_back(file[row][e].toDouble());
            sigmas.push_back(file[row][ue].toDouble());
        }
    }
    QCOMPARE(int(values.size()), kFrames - 2); // the first and the last row have no velocity
    double mean = 0, meanSigma = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        mean += values[i] / double(values.size());
        meanSigma += sigmas[i] / double(values.size());
    }
    int within = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        within += std::abs(values[i] - truthE) <= 2 * sigmas[i] ? 1 : 0;
    }
    qInfo("the pendulum's energy column: mean %.5f J/kg against the truth's %.5f, mean u(E) %.5f, %d of %d "
          "rows within 2 u(E) of the truth",
          mean, truthE, meanSigma, within, int(values.size()));
    QVERIFY2(within >= int(0.9 * double(values.size())), qPrintable(QString::number(within)));
    QVERIFY2(std::abs(mean - truthE) < meanSigma, qPrintable(QString::number(mean)));

    window_->Analysis1->trigger();
    AnalysisWindow* analysis = window_->AnalysisWindow1;
    QVERIFY(analysis);
    // The columns follow the table's own plots (whose "E against t" is of the masses).
    const int plot = analysis->ComboPlot->count() - 2;
    QCOMPARE(analysis->ComboPlot->itemText(plot), QStringLiteral("E against t"));
    QCOMPARE(analysis->ComboPlot->itemText(plot + 1), QStringLiteral("rate against t"));
    analysis->ComboPlot->setCurrentIndex(plot);
    analysis->refresh();
    QCOMPARE(analysis->ChartView1->points().size(), values.size());
    QCOMPARE(analysis->ChartView1->points().front().y, values.front());
    QVERIFY(analysis->ChartView1->chart()->axes(Qt::Vertical).first()->property("titleText").toString() ==
            QStringLiteral("E (J/kg)"));

    // Formulas that cannot be used: one message each, the dialog still open, nothing changed.
    for (const QString& formula : {QStringLiteral("0.5*vx^2 +* y"), QStringLiteral("q*2")}) {
        errors_.clear();
        giveColumns({{QStringLiteral("bad"), formula, QString()}}, QStringLiteral("g = 9.81, s = 0.0025"));
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(formula.startsWith('q') ? QStringLiteral("'q'")
                                                             : QStringLiteral("character")),
                 qPrintable(errors_[0]));
        QVERIFY(window_->ColumnsDialog1->isVisible());
        window_->ColumnsDialog1->reject();
        QCOMPARE(window_->FormulaColumns.size(), std::size_t(2));
    }
    errors_.clear();

    const QString path = folder_->filePath(QStringLiteral("energy.kinetrace"));
    TForm1::setNextFileName(path);
    window_->SaveProject1->trigger();
    const std::vector<kinetrace::FormulaColumn> columns = window_->FormulaColumns;
    window_.reset();
    startWindow(false);
    TForm1::setNextFileName(path);
    window_->OpenProject1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(window_->FormulaColumns == columns);
    QCOMPARE(window_->FormulaConstants.size(), std::size_t(2));
    QCOMPARE(window_->FormulaConstants[1].value, 0.0025);
}

// "Fit" > "Formula..." in the analysis window: y of the launched ball fitted with a formula of the
// user's, y0 + vy0*t - g*t^2/2, gives g within 1 % of the truth (clicked on whole pixels), with the
// curve drawn; a formula that does not converge or names an unknown parameter, or start values that are
// no numbers, say why beside the plot.
void GeometryTest::formulaFitOfTheLaunchedBallGivesG() {
    SceneTruth truth;
    markTheLaunchedBall(truth);
    QVERIFY(!QTest::currentTestFailed());
    window_->Analysis1->trigger();
    AnalysisWindow* analysis = window_->AnalysisWindow1;
    QVERIFY(analysis);
    analysis->ComboPlot->setCurrentIndex(analysis->ComboPlot->findText(QStringLiteral("y against t")));
    analysis->FitFormula1->trigger();
    QCOMPARE(analysis->ComboFit->currentText(), QStringLiteral("formula"));
    QTest::keyClicks(analysis->EditFitFormula, QStringLiteral("y0 + vy0*t - g*t^2/2"));
    QTest::keyClicks(analysis->EditFitStart, QStringLiteral("y0 = 0, vy0 = 1, g = 1"));
    analysis->refresh();
    const QString text = analysis->LabelFit->text();
    qInfo("the formula fit in the analysis window: %s",
          qPrintable(QString(text).replace('\n', QStringLiteral("; "))));
    const int at = int(text.indexOf(QStringLiteral("\ng = ")));
    QVERIFY2(at >= 0, qPrintable(text));
    const double g = text.mid(at + 5).section(' ', 0, 0).toDouble();
    QVERIFY2(std::abs(g - 9.81) < 0.01 * 9.81, qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("reduced chi-squared")));
    QVERIFY(analysis->FitCurve1->count() > 100);

    const QString good = analysis->EditFitFormula->text();
    for (const auto& [formula, starts, says] :
         {std::tuple(QStringLiteral("y0 + vy0*t - g*t^2/2 + z"), QStringLiteral("y0 = 0, vy0 = 1, g = 1"),
                     QStringLiteral("'z'")),
          std::tuple(QStringLiteral("y0*exp(vy0*t*1000) + g"), QStringLiteral("y0 = 0, vy0 = 1, g = 1"),
                     QStringLiteral("No formula fit")),
          std::tuple(good, QStringLiteral("y0 = 0, vy0 = one, g = 1"), QStringLiteral("the start values"))}) {
        analysis->EditFitFormula->setText(formula);
        analysis->EditFitStart->setText(starts);
        analysis->refresh();
        QVERIFY2(analysis->LabelFit->text().contains(says), qPrintable(analysis->LabelFit->text()));
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// "Model..." with the launch the generator used, x = v0 cos(a) t, y = v0 sin(a) t - g t^2/2: its
// path is drawn over the picture with a ring where the ball is at the frame shown (within 1.5 px of
// the truth), the residual plots take it without a projectile fit (the marks' rounding within their
// error bars), a model that does not parse is refused, and a project keeps the model.
void GeometryTest::userModelIsDrawnOverThePictureWithItsResiduals() {
    SceneTruth truth;
    markTheLaunchedBall(truth);
    QVERIFY(!QTest::currentTestFailed());
    giveColumns({}, QStringLiteral("v0 = 3, a = 0.6981317008, g = 9.81"));
    window_->Model1->trigger();
    QVERIFY(window_->ModelDialog1->isVisible());
    QCOMPARE(window_->ModelDialog1->LabelModelUnits->text(),
             QStringLiteral("x and y in m from the origin, y up."));
    QTest::keyClicks(window_->ModelDialog1->EditModelX, QStringLiteral("v0*cos(a)*t"));
    QTest::keyClicks(window_->ModelDialog1->EditModelY, QStringLiteral("v0*sin(a)*t - g*t^2/2"));
    QTest::mouseClick(window_->ModelDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    window_->MediaPlayer1->setPosition(30);
    window_->ShowPosition();
    const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
    QCOMPARE(overlay.models.size(), std::size_t(1));
    QVERIFY(overlay.models[0].path.size() > 100);
    QVERIFY(overlay.models[0].marker);
    const QPointF marker = *overlay.models[0].marker;
    QVERIFY2(std::hypot(marker.x() - truth.pixels[30].x, marker.y() - truth.pixels[30].y) < 1.5,
             qPrintable(QStringLiteral("%1, %2").arg(marker.x()).arg(marker.y())));

    window_->Analysis1->trigger();
    AnalysisWindow* analysis = window_->AnalysisWindow1;
    analysis->ComboPlot->setCurrentIndex(
        analysis->ComboPlot->findText(QStringLiteral("x - model against t")));
    analysis->refresh();
    const std::vector<PlotPoint>& residuals = analysis->ChartView1->points();
    QCOMPARE(residuals.size(), std::size_t(60));
    int within = 0;
    for (const PlotPoint& r : residuals) {
        within += std::abs(r.y) < 2 * r.sigmaY ? 1 : 0;
    }
    QVERIFY2(within >= 54, qPrintable(QString::number(within)));
    QVERIFY2(analysis->LabelFit->text().contains(QStringLiteral("Data > Model")),
             qPrintable(analysis->LabelFit->text()));
    // The analysis window's closing leaves the user's model on the picture.
    analysis->close();
    QCOMPARE(window_->Panel1->overlay().models.size(), std::size_t(1));

    window_->Model1->trigger();
    window_->ModelDialog1->EditModelY->setText(QStringLiteral("v0*sin(a)*t - g*t^2/"));
    QTest::mouseClick(window_->ModelDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith(QStringLiteral("y(t)")), qPrintable(errors_[0]));
    window_->ModelDialog1->reject();
    errors_.clear();
    QCOMPARE(window_->UserModelSetting->y, std::string("v0*sin(a)*t - g*t^2/2"));

    // The video with the model, the velocity arrows and the scale drawn: at frame 30 the model's ring
    // 12 px round the ball, the arrow along the ball's velocity, the scale's bar over the 1 m bar.
    const QString video = folder_->filePath(QStringLiteral("model.mp4"));
    window_->ExportVideo1->trigger();
    for (QCheckBox* box : {window_->VideoDialog1->CheckVideoModel, window_->VideoDialog1->CheckVideoVelocity,
                           window_->VideoDialog1->CheckVideoScale}) {
        box->setChecked(true);
    }
    TForm1::setNextFileName(video);
    QTest::mouseClick(window_->VideoDialog1->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    {
        kinetrace::ClipReader exported(QFile::encodeName(video).toStdString());
        const kinetrace::RgbFrame& frame = exported.frameAt(30);
        const auto red = [&](double x, double y) {
            const std::uint32_t c = frame.at(int(std::lround(x)), int(std::lround(y)));
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            return r > g + 40 && r > b + 40;
        };
        const FramePoint ball = truth.pixels[30];
        int ringed = 0;
        for (int k = 0; k < 16; ++k) {
            const double a = 2 * M_PI * k / 16;
            ringed += red(ball.x + 12 * std::cos(a), ball.y + 12 * std::sin(a)) ? 1 : 0;
        }
        QVERIFY2(ringed >= 10, qPrintable(QString::number(ringed)));
        const double vx = truth.pixels[31].x - truth.pixels[29].x,
                     vy = truth.pixels[31].y - truth.pixels[29].y;
        const double along = 25 / std::hypot(vx, vy);
        QVERIFY(red(ball.x + vx * along, ball.y + vy * along));
        const std::uint32_t bar = frame.at(310, 462);
        QVERIFY2((bar & 0xFF) > ((bar >> 8) & 0xFF) + 60, qPrintable(QString::number(bar, 16))); // magenta
    }

    const QString path = folder_->filePath(QStringLiteral("model.kinetrace"));
    TForm1::setNextFileName(path);
    window_->SaveProject1->trigger();
    window_.reset();
    startWindow(false);
    TForm1::setNextFileName(path);
    window_->OpenProject1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(window_->UserModelSetting && window_->UserModelSetting->x == "v0*cos(a)*t");
    QCOMPARE(window_->Panel1->overlay().models.size(), std::size_t(1));
}

QTEST_MAIN(GeometryTest)
#include "GeometryTest.moc"
