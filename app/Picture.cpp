// "File" > "Export video...": the clip range written again (H.264 in MP4, each frame at its own time)
// with each object's point, its trail, the axes and the time stamp drawn on it (export/VideoExport),
// with a progress bar and Cancel.
//
// "File" > "Export picture...": the measurement as a stroboscopic picture, each object at every Nth
// of its rows over a background (the median of its frames, which leaves the moving objects out, or
// the frame shown), cut out of its own frames or marked alone, with its velocity and acceleration
// arrows and their key, the scale and the axes; a PNG at the clip's resolution or twice it, or an
// SVG whose marks, arrows and labels are shapes over the embedded picture. The layout is the
// window-free export/Strobe, the median background and the cut-outs export/StrobePicture's.

#include "app/Unit1.h"

#include "app/dialogs/PictureDialog.h"
#include "app/dialogs/VideoDialog.h"
#include "export/StrobePicture.h"
#include "export/VideoExport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// A frame as an image of its own (the reader keeps reusing its buffers).
QImage imageOf(const kinetrace::RgbFrame& frame) {
    return QImage(reinterpret_cast<const uchar*>(frame.pixels.data()), frame.width, frame.height,
                  frame.width * 4, QImage::Format_RGBX8888)
        .copy();
}

// An arrow from `from` to `to` with a head of `head` pixels.
void drawArrow(QPainter& p, QPointF from, QPointF to, double head) {
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (length < 1e-9) {
        return;
    }
    const QPointF u = d / length, n(-u.y(), u.x());
    const double h = std::min(head, 0.5 * length);
    QPainterPath tip;
    tip.moveTo(to);
    tip.lineTo(to - u * h + n * (h / 2.5));
    tip.lineTo(to - u * h - n * (h / 2.5));
    tip.closeSubpath();
    p.fillPath(tip, p.pen().color());
}

} // namespace

void TForm1::createPictureControls() {
    VideoDialog1 = new VideoDialog(this);
    connect(VideoDialog1, &VideoDialog::videoChosen, this, [this](const VideoChoice& choice) {
        const QString path = chooseFile(VideoSaveDialog1);
        if (!path.isEmpty()) {
            exportVideo(path, choice);
        }
    });
    VideoSaveDialog1 = new QFileDialog(this);
    VideoSaveDialog1->setObjectName(QStringLiteral("VideoSaveDialog1"));
    VideoSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    VideoSaveDialog1->setFileMode(QFileDialog::AnyFile);
    VideoSaveDialog1->setNameFilter(QStringLiteral("MP4 clip (*.mp4)"));
    PictureDialog1 = new PictureDialog(this);
    connect(PictureDialog1, &PictureDialog::pictureChosen, this, [this](const PictureChoice& choice) {
        const QString path = chooseFile(PictureSaveDialog1);
        if (!path.isEmpty()) {
            exportPicture(path, choice);
        }
    });
    PictureSaveDialog1 = new QFileDialog(this);
    PictureSaveDialog1->setObjectName(QStringLiteral("PictureSaveDialog1"));
    PictureSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    PictureSaveDialog1->setFileMode(QFileDialog::AnyFile);
    PictureSaveDialog1->setNameFilters(
        {QStringLiteral("PNG picture (*.png)"), QStringLiteral("SVG drawing (*.svg)")});
}

void TForm1::ExportVideo1Click() {
    if (!MediaPlayer1->isOpen()) {
        throw kinetrace::CalibrationError("There is no clip to export: open one with File > Open.");
    }
    VideoDialog1->ask();
}

void TForm1::exportVideo(const QString& path, const VideoChoice& choice) {
    // Only the rows taken on the open clip are drawn on its frames: a row of a clip opened before it
    // has a frame of that clip.
    std::vector<kinetrace::MeasureTable> tables = objectTables();
    for (kinetrace::MeasureTable& table : tables) {
        const kinetrace::MeasureTable::Contents all = table.contents();
        kinetrace::MeasureTable::Contents kept{{all.rows.front()}, {all.clocks.front()}, 1};
        for (std::size_t row = 1; row + 1 < all.rows.size(); ++row) {
            if (all.clocks[row] && all.clocks[row]->clip == ClipNumber) {
                kept.rows.push_back(all.rows[row]);
                kept.clocks.push_back(all.clocks[row]);
            }
        }
        kept.rows.push_back(all.rows.back()); // the pending row
        kept.clocks.push_back(all.clocks.back());
        table.restore(kept);
    }
    kinetrace::Overlay overlay = kinetrace::overlayOf(objectTablesOf(tables), FrameAxes);
    overlay.timeStamp = choice.timeStamp;
    if (!choice.trail) {
        overlay.trailFrames = 1; // the point of the frame alone
    }
    const kinetrace::Calibration calibration = frameCalibration();
    const kinetrace::FramePoint origin{double(Table.ReadOrigin(0)), double(Table.ReadOrigin(1))};
    if (choice.velocity || choice.acceleration) {
        const auto objects = objectTablesOf(tables);
        kinetrace::addArrows(overlay,
                             kinetrace::objectKinematics(objects, calibration, {SmoothingWindowFrames}),
                             calibration, origin, choice.velocity, choice.acceleration);
    }
    if (choice.scale && FrameScale) {
        overlay.scale = kinetrace::overlayScaleOf(*FrameScale);
    }
    const std::unique_ptr<kinetrace::ClipReader> reader = MediaPlayer1->reader()->sameClip(2);
    if (choice.model) {
        // Each model as the picture shows it: its path, and at each frame of the range its ring.
        const int last = Range.last.value_or(reader->length() - 1);
        for (const std::optional<ModelOnPicture>* shown : {&ShownModel, &UserModel}) {
            if (!*shown || (*shown)->object >= Objects.size()) {
                continue;
            }
            kinetrace::OverlayModel model;
            model.colour = Objects[(*shown)->object].colour;
            for (const QPointF& at : (*shown)->path) {
                model.path.push_back({at.x(), at.y()});
            }
            for (int n = Range.first; n <= last; n += std::max(1, Range.step)) {
                const std::optional<double> t =
                    kinetrace::tableSecondsAt((*shown)->points, ClipNumber, reader->frameTime(n));
                if (const std::optional<QPointF> at = t ? (*shown)->at(*t) : std::nullopt) {
                    model.markers.push_back({n, at->x(), at->y()});
                }
            }
            overlay.models.push_back(std::move(model));
        }
    }
    kinetrace::VideoSettings settings;
    settings.encode.slowDown = choice.slowDown;
    settings.timeScale = clipTimeScale();
    QProgressDialog progress(QStringLiteral("Writing '%1'...").arg(QFileInfo(path).fileName()),
                             QStringLiteral("Cancel"), 0, 100, this);
    progress.setObjectName(QStringLiteral("VideoProgress1"));
    progress.setWindowModality(Qt::WindowModal);
    // Shown at once: only a dialog already shown takes the events of Cancel while the clip is written.
    progress.setMinimumDuration(0);
    const int written = kinetrace::saveVideo(*reader, overlay, Range, QFile::encodeName(path).toStdString(),
                                             settings, [&](int done, int total) {
                                                 progress.setMaximum(std::max(1, total));
                                                 progress.setValue(done);
                                                 return !progress.wasCanceled();
                                             });
    showNotice(QStringLiteral("%1 frames written to '%2'").arg(written).arg(QFileInfo(path).fileName()));
}

void TForm1::ExportPicture1Click() {
    if (!MediaPlayer1->isOpen()) {
        throw kinetrace::CalibrationError(
            "There is no clip to make a picture of: open one with File > Open.");
    }
    PictureDialog1->ask();
}

void TForm1::exportPicture(const QString& path, const PictureChoice& choice) {
    const std::vector<kinetrace::MeasureTable> tables = objectTables();
    const kinetrace::Calibration calibration = frameCalibration();
    const std::vector<kinetrace::ObjectKinematics> objects =
        kinetrace::objectKinematics(objectTablesOf(tables), calibration, {SmoothingWindowFrames});
    const kinetrace::FramePoint origin{double(Table.ReadOrigin(0)), double(Table.ReadOrigin(1))};
    kinetrace::StrobeLayout layout = kinetrace::strobeLayout(
        objects, calibration, origin, {choice.every, choice.velocity, choice.acceleration});
    // Only this clip's rows have frames to show.
    std::vector<kinetrace::StrobeMark> marks;
    for (const kinetrace::StrobeMark& mark : layout.marks) {
        const auto& clocks = objects[mark.object].kinematics.points.clocks;
        const bool here = std::any_of(clocks.begin(), clocks.end(), [&](const auto& clock) {
            return clock && clock->clip == ClipNumber && clock->frame == mark.frame;
        });
        if (here) {
            marks.push_back(mark);
        }
    }
    if (marks.empty()) {
        throw kinetrace::CalibrationError(
            "The picture needs rows taken on this clip: mark the object first.");
    }

    // The background and each mark's own frame, read by a reader of their own.
    const std::unique_ptr<kinetrace::ClipReader> reader = MediaPlayer1->reader()->sameClip(1);
    kinetrace::RgbFrame background;
    if (choice.medianBackground) {
        background = kinetrace::medianBackground(*reader, marks);
    } else {
        reader->readFrame(std::min(MediaPlayer1->position(), reader->length() - 1), background);
    }
    // Where a mark's frame differs from the background near the mark: the object as it was.
    const QImage picture =
        imageOf(choice.cutOut ? kinetrace::cutOutMarks(*reader, background, marks) : background);
    layout.marks = marks;

    // The picture and what is drawn over it, at `s` picture pixels a frame pixel.
    const auto paint = [&](QPainter& p, double s) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRectF(0, 0, picture.width() * s, picture.height() * s), picture);
        const auto at = [s](kinetrace::FramePoint f) { return QPointF((f.x + 0.5) * s, (f.y + 0.5) * s); };
        for (const kinetrace::StrobeArrow& arrow : layout.arrows) {
            QPen pen(objectColour(Objects.at(arrow.object).colour), 2 * s,
                     arrow.quantity == 'v' ? Qt::SolidLine : Qt::DashLine);
            p.setPen(pen);
            drawArrow(p, at(arrow.from), at(arrow.to), 8 * s);
        }
        for (const kinetrace::StrobeMark& mark : marks) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0, 0, 0), 3 * s));
            p.drawEllipse(at(mark.pixel), 12 * s, 12 * s);
            p.setPen(QPen(objectColour(Objects.at(mark.object).colour), 1.5 * s));
            p.drawEllipse(at(mark.pixel), 12 * s, 12 * s);
        }
        // The scale, the axes, the keys, the title and the time step.
        QFont font = p.font();
        font.setPixelSize(int(13 * s));
        p.setFont(font);
        if (FrameScale) {
            p.setPen(QPen(QColor(200, 0, 200), 2 * s));
            p.drawLine(at(FrameScale->end1), at(FrameScale->end2));
            p.drawText(at(FrameScale->end1) + QPointF(0, 16 * s),
                       QString::fromStdString(kinetrace::scaleText(*FrameScale)));
        }
        const double c = std::cos(FrameAxes.angleRadians), sn = std::sin(FrameAxes.angleRadians);
        p.setPen(QPen(QColor(200, 0, 200), 2 * s));
        drawArrow(p, at(origin), at(origin) + QPointF(40 * c, -40 * sn) * s, 7 * s);
        drawArrow(p, at(origin), at(origin) + QPointF(-40 * sn, -40 * c) * s, 7 * s);
        p.drawText(at(origin) + QPointF(44 * c, -44 * sn) * s, QStringLiteral("x"));
        p.drawText(at(origin) + QPointF(-44 * sn, -44 * c) * s, QStringLiteral("y"));
        double keyY = picture.height() * s - 12 * s;
        for (const kinetrace::StrobeKey& key : layout.keys) {
            QPen pen(QColor(20, 20, 20), 2 * s, key.quantity == 'v' ? Qt::SolidLine : Qt::DashLine);
            p.setPen(pen);
            const QPointF from(12 * s, keyY);
            drawArrow(p, from, from + QPointF(key.pixels * s, 0), 8 * s);
            p.drawText(from + QPointF(key.pixels * s + 8 * s, 5 * s), QString::fromStdString(key.text));
            keyY -= 20 * s;
        }
        p.setPen(QColor(20, 20, 20));
        double textY = 18 * s;
        if (!choice.title.isEmpty()) {
            p.drawText(QPointF(12 * s, textY), choice.title);
            textY += 18 * s;
        }
        p.drawText(QPointF(12 * s, textY), QString::fromStdString(layout.stepText));
    };

    // Written to a temporary file beside the target and renamed into place, as every export.
    QSaveFile file(path);
    const auto failed = [&path](const QString& why) {
        return std::runtime_error(
            QStringLiteral("The picture '%1' cannot be written: %2.").arg(path, why).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) {
        throw failed(file.errorString());
    }
    bool written = false;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(picture.size());
        svg.setViewBox(QRect(QPoint(0, 0), picture.size()));
        svg.setTitle(choice.title.isEmpty() ? QFileInfo(MediaPlayer1->fileName()).fileName() : choice.title);
        QPainter p(&svg);
        paint(p, 1);
        written = p.end();
    } else {
        QImage out(picture.size() * choice.scale, QImage::Format_RGB32);
        {
            QPainter p(&out);
            paint(p, choice.scale);
        }
        written = out.save(&file, "PNG");
    }
    if (!written) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw failed(why.isEmpty() ? QStringLiteral("the picture could not be encoded") : why);
    }
    if (!file.commit()) {
        throw failed(file.errorString());
    }
    PictureLayout = std::move(layout);
    showNotice(QStringLiteral("Picture written to '%1'").arg(QFileInfo(path).fileName()));
}
