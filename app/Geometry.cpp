// The picture's geometry: "Plane..." (four clicked corners of a rectangle of known size in the plane of
// the motion), "Lens..." (a camera profile from the user's data folder, or one calibrated from a
// chessboard clip), "View" > "Undistorted", and "Angle about..." (the pivot the angles are taken
// about). The mappings are the window-free optics/ and export/AngleSeries.

#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "app/dialogs/AngleDialog.h"
#include "app/dialogs/LensDialog.h"
#include "app/dialogs/PlaneDialog.h"
#include "export/TextExport.h"
#include "widgets/DisplayPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

#include <cmath>
#include <memory>

namespace {

// The profiles live in the user's data folder, one JSON file each, named after the profile.
QString lensFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("lenses"));
}

// The file name of a profile called `name`: its letters, digits and the harmless punctuation kept,
// every other character (a slash, a dot leading) a '_', so that no name reaches outside the folder.
QString lensFileName(const std::string& name) {
    QString file;
    for (const QChar c : QString::fromStdString(name)) {
        const bool kept = c.isLetterOrNumber() || QStringLiteral(" -_,()").contains(c) ||
                          (c == QLatin1Char('.') && !file.isEmpty());
        file += kept ? c : QLatin1Char('_');
    }
    return file.left(100).trimmed() + QStringLiteral(".json");
}

// Lines of the plane's grid across the picture: the rectangle's edges first, then every quarter of
// its width and height, out to twice the rectangle on each side, each a polyline of frame pixels
// that stops at the plane's horizon; through the lens, when there is one, bent as the picture shows it.
std::vector<std::vector<QPointF>> planeGrid(const kinetrace::Plane& plane,
                                            const kinetrace::LensProfile* lens) {
    const double w = plane.widthMetres, h = plane.heightMetres;
    std::vector<std::vector<QPointF>> lines;
    const auto line = [&](kinetrace::FramePoint from, kinetrace::FramePoint to) {
        constexpr int kSteps = 24;
        std::vector<QPointF> points;
        const auto endLine = [&] {
            if (points.size() > 1) {
                lines.push_back(std::move(points));
            }
            points.clear();
        };
        for (int k = 0; k <= kSteps; ++k) {
            const double f = double(k) / kSteps;
            const std::optional<kinetrace::FramePoint> at =
                plane.pixel({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
            if (!at) {
                break;
            }
            if (!lens) {
                points.emplace_back(at->x, at->y);
                continue;
            }
            // The lens's model holds over its picture; far beyond it, it folds back.
            if (at->x < -0.25 * lens->width || at->x > 1.25 * lens->width || at->y < -0.25 * lens->height ||
                at->y > 1.25 * lens->height) {
                endLine();
                continue;
            }
            const kinetrace::FramePoint shown = kinetrace::distortedPixel(*lens, *at);
            points.emplace_back(shown.x, shown.y);
        }
        endLine();
    };
    line({0, 0}, {w, 0});
    line({w, 0}, {w, h});
    line({w, h}, {0, h});
    line({0, h}, {0, 0});
    for (int i = -8; i <= 12; ++i) {
        if (i == 0 || i == 4) {
            continue; // the edges
        }
        line({w * i / 4, -2 * h}, {w * i / 4, 3 * h});
        line({-2 * w, h * i / 4}, {3 * w, h * i / 4});
    }
    return lines;
}

} // namespace

kinetrace::Calibration TForm1::frameCalibration() const {
    std::optional<kinetrace::Plane> plane = FramePlane;
    if (plane && FrameLens) { // the corners were clicked on the picture taken through the lens
        plane = kinetrace::planeThroughLens(*plane, *FrameLens);
    }
    return {FrameScale, FrameAxes, plane, FrameLens};
}

void TForm1::createGeometryDialogs() {
    PlaneDialog1 = new PlaneDialog(this);
    connect(PlaneDialog1, &PlaneDialog::sizeChosen, this,
            [this](double width, double height) { PlaneDialog1Accept(width, height); });
    connect(PlaneDialog1, &QDialog::rejected, this, [this] {
        planeCorners_.clear();
        showOverlay();
    });
    LensDialog1 = new LensDialog(this);
    connect(LensDialog1, &LensDialog::profileChosen, this, [this](const QString& path) {
        if (path.isEmpty()) {
            LensDialog1Accept(std::nullopt, QString());
            return;
        }
        LensDialog1Accept(kinetrace::readLensProfile(QFile::encodeName(path).toStdString()), path);
    });
    connect(LensDialog1, &LensDialog::calibrationAsked, this,
            [this](const QString& clip, const kinetrace::Chessboard& board, int every,
                   const std::string& name) { calibrateLens(clip, board, every, name); });
    AngleDialog1 = new AngleDialog(this);
    connect(AngleDialog1, &AngleDialog::angleChosen, this,
            [this](const std::optional<kinetrace::AngleSetting>& setting) { AngleDialog1Accept(setting); });
}

// ---- The plane of the motion ------------------------------------------------------------------------

// "Plane...": the next four clicks are the rectangle's corners, in any order; a plane already set
// stays until a new one is accepted.
void TForm1::Plane1Click() {
    planeCorners_.clear();
    Pick = PanelPick::PlaneCorner;
    showOverlay();
    showStatus();
}

void TForm1::takePlaneCorner(kinetrace::FramePoint at) {
    planeCorners_.push_back(at);
    if (planeCorners_.size() < 4) {
        showOverlay();
        showStatus();
        return;
    }
    Pick = PanelPick::Mark;
    showStatus();
    try {
        // The corners' own check (on one line, repeated, a dent) before the size is asked.
        kinetrace::makePlane({planeCorners_[0], planeCorners_[1], planeCorners_[2], planeCorners_[3]}, 1, 1);
    } catch (const kinetrace::PlaneError&) {
        planeCorners_.clear();
        showOverlay();
        throw;
    }
    showOverlay();
    PlaneDialog1->ask();
}

void TForm1::PlaneDialog1Accept(double widthMetres, double heightMetres) {
    const kinetrace::Plane plane = kinetrace::makePlane(
        {planeCorners_[0], planeCorners_[1], planeCorners_[2], planeCorners_[3]}, widthMetres, heightMetres);
    planeCorners_.clear();
    Calibration after{FrameScale, FrameAxes, Range, calibratedClip_, plane};
    if (MediaPlayer1->isOpen()) {
        after.clip = QFileInfo(MediaPlayer1->fileName()).canonicalFilePath();
    }
    pushCalibrationChange(QStringLiteral("Plane"), after);
    showNotice(QString::fromStdString(kinetrace::planeText(plane)));
}

void TForm1::addGeometryOverlay(kinetrace::PanelOverlay& overlay) const {
    if (Pick == PanelPick::PlaneCorner || (!planeCorners_.empty() && planeCorners_.size() == 4)) {
        for (const kinetrace::FramePoint& corner : planeCorners_) {
            overlay.planeCorners.emplace_back(corner.x, corner.y);
        }
    } else if (FramePlane) {
        for (const kinetrace::FramePoint& corner : FramePlane->corners) {
            overlay.planeCorners.emplace_back(corner.x, corner.y);
        }
        overlay.planeGrid = planeGrid(*frameCalibration().plane, FrameLens ? &*FrameLens : nullptr);
        overlay.planeText = QString::fromStdString(kinetrace::planeText(*FramePlane));
    }
    if (FrameAngle && FrameAngle->pivotPixel) {
        overlay.pivot = QPointF(FrameAngle->pivotPixel->x, FrameAngle->pivotPixel->y);
    }
}

// ---- The lens ----------------------------------------------------------------------------------------

void TForm1::Lens1Click() {
    QStringList profiles;
    const QDir folder(lensFolder());
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        profiles << folder.filePath(name);
    }
    LensDialog1->ask(profiles, lensFile_, MediaPlayer1->isOpen() ? MediaPlayer1->fileName() : QString());
}

void TForm1::LensDialog1Accept(const std::optional<kinetrace::LensProfile>& lens, const QString& file) {
    if (lens && MediaPlayer1->isOpen()) {
        // A profile made for another picture size says so, and nothing changes.
        kinetrace::checkLensFits(*lens, MediaPlayer1->reader()->width(), MediaPlayer1->reader()->height());
    }
    FrameLens = lens;
    lensFile_ = lens ? file : QString();
    measurementSetUpChanged();
    showUndistorted();
    showOverlay();
    if (lens) {
        showNotice(QStringLiteral("Lens '%1': reprojection error %2 px")
                       .arg(QString::fromStdString(lens->name))
                       .arg(lens->reprojectionErrorPixels, 0, 'f', 3));
    }
}

// A new profile from a chessboard clip: the clip read frame by frame (a progress bar with Cancel),
// the profile saved in the data folder under its name, and used from then on.
void TForm1::calibrateLens(const QString& clip, const kinetrace::Chessboard& board, int every,
                           const std::string& name) {
    const QString file = QDir(lensFolder()).filePath(lensFileName(name));
    if (QFileInfo::exists(file)) {
        throw kinetrace::LensError("A profile named '" + name + "' exists already: choose another name.");
    }
    QProgressDialog progress(
        QStringLiteral("Finding the chessboard in '%1'...").arg(QFileInfo(clip).fileName()),
        QStringLiteral("Cancel"), 0, 100, this);
    progress.setObjectName(QStringLiteral("LensProgress1"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    kinetrace::LensProfile lens = kinetrace::calibrateLensFromClip(
        QFile::encodeName(clip).toStdString(), board, every, [&](int done, int total) {
            progress.setMaximum(std::max(1, total));
            progress.setValue(done);
            return !progress.wasCanceled();
        });
    lens.name = name;
    if (!QDir().mkpath(lensFolder())) {
        throw kinetrace::LensError("The folder for camera profiles '" + lensFolder().toStdString() +
                                   "' cannot be made.");
    }
    kinetrace::saveTextAtomically(kinetrace::lensProfileText(lens), QFile::encodeName(file).toStdString());
    LensDialog1Accept(lens, file);
}

void TForm1::checkLensOnOpen() {
    if (!FrameLens || !MediaPlayer1->isOpen()) {
        return;
    }
    try {
        kinetrace::checkLensFits(*FrameLens, MediaPlayer1->reader()->width(),
                                 MediaPlayer1->reader()->height());
    } catch (const kinetrace::LensError& e) {
        FrameLens.reset();
        lensFile_.clear();
        showUndistorted();
        measurementSetUpChanged();
        showNotice(QStringLiteral("Lens not used: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TForm1::Undistorted1Click() {
    const bool on = !Undistorted1->isChecked();
    if (on && !FrameLens) {
        throw kinetrace::LensError("Choose a camera profile first: Data > Lens....");
    }
    Undistorted1->setChecked(on);
    showUndistorted();
}

// ---- Angles --------------------------------------------------------------------------------------------

void TForm1::AngleAbout1Click() {
    AngleDialog1->ask(Objects, FrameAngle);
}

void TForm1::AngleDialog1Accept(const std::optional<kinetrace::AngleSetting>& setting) {
    if (setting && !setting->pivotPixel && setting->pivotObject.empty()) {
        pendingAngle_ = *setting;
        Pick = PanelPick::AnglePivot;
        showStatus();
        return;
    }
    FrameAngle = setting;
    measurementSetUpChanged();
    showOverlay();
}

void TForm1::takeAnglePivot(kinetrace::FramePoint at) {
    Pick = PanelPick::Mark;
    pendingAngle_.pivotPixel = at;
    FrameAngle = pendingAngle_;
    measurementSetUpChanged();
    showStatus();
    showOverlay();
}

// The panel shows the picture through the lens's profile while "Undistorted" is ticked and the
// profile fits the clip's pictures; the marks, the clicks and the colour scan stay on the frame as
// taken.
void TForm1::showUndistorted() {
    if (!FrameLens) {
        Undistorted1->setChecked(false);
    }
    if (!Undistorted1->isChecked() || !FrameLens) {
        Panel1->setWarp(std::nullopt);
        return;
    }
    const kinetrace::LensProfile lens = *FrameLens;
    auto undistortion = std::make_shared<const kinetrace::Undistortion>(lens);
    kinetrace::PictureWarp warp;
    warp.redraw = [undistortion](const kinetrace::RgbFrame& taken, kinetrace::RgbFrame& shown) {
        if (taken.width != undistortion->width() || taken.height != undistortion->height()) {
            shown = taken; // a picture of another size than the profile's: as it is
            return;
        }
        shown.width = taken.width;
        shown.height = taken.height;
        shown.pixels.resize(taken.pixels.size());
        undistortion->apply(taken.pixels.data(), shown.pixels.data());
    };
    warp.shownOf = [lens](QPointF taken) {
        const kinetrace::FramePoint at =
            kinetrace::undistortedPixel(lens, lens.width, lens.height, {taken.x(), taken.y()});
        return QPointF(at.x, at.y);
    };
    warp.takenOf = [lens](QPointF shown) {
        const kinetrace::FramePoint at = kinetrace::distortedPixel(lens, {shown.x(), shown.y()});
        return QPointF(at.x, at.y);
    };
    Panel1->setWarp(std::move(warp));
}
