// The scale and the axes: "Scale..." (two clicks on the ends of an object of known length, then its
// length and unit), "Axes..." (one click along +x from the origin), both drawn over the panel; and
// the table in units: "Export..." (CSV) and "Copy" (tab-separated, for a spreadsheet). The
// conversions are the window-free measure/Calibration and export/TableExport.

#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "export/AngleSeries.h"
#include "export/TableExport.h"
#include "export/TextExport.h"
#include "measure/IntText.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include "app/dialogs/ScaleDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

void TForm1::createCalibrationDialogs() {
    ExportDialog1 = new QFileDialog(this);
    ExportDialog1->setObjectName(QStringLiteral("ExportDialog1"));
    ExportDialog1->setAcceptMode(QFileDialog::AcceptSave);
    ExportDialog1->setFileMode(QFileDialog::AnyFile);
    ExportDialog1->setNameFilter(QStringLiteral("*.csv"));
    ExportDialog1->setDefaultSuffix(QStringLiteral("csv"));
}

// "Scale...": the next two clicks on the panel are the ends; a scale already set stays until a new
// one is accepted.
void TForm1::Scale1Click() {
    Pick = PanelPick::ScaleEnd1;
    showOverlay();
    showStatus();
}

// "Axes...": the next click on the panel sets +x from the origin, which must be set first.
void TForm1::Axes1Click() {
    if (kinetrace::originText(Table.cell(0, 0)).empty()) {
        throw kinetrace::CalibrationError("Set the origin first: Data > Center and a click on it.");
    }
    Pick = PanelPick::AxisX;
    showStatus();
}

bool TForm1::takeCalibrationClick() {
    const kinetrace::FramePoint at{double(ClickX), double(ClickY)};
    switch (Pick) {
    case PanelPick::Mark:
        return false;
    case PanelPick::ScaleEnd1:
        scaleEnd1_ = at;
        Pick = PanelPick::ScaleEnd2;
        showOverlay();
        showStatus();
        return true;
    case PanelPick::ScaleEnd2: {
        Pick = PanelPick::Mark;
        showStatus();
        const kinetrace::Scale ends = kinetrace::makeScale(scaleEnd1_, at, 1); // the ends' check
        scaleEnd2_ = at;
        ScaleDialog1->ask(ends.lengthPixels());
        return true;
    }
    case PanelPick::PlaneCorner:
        takePlaneCorner(at);
        return true;
    case PanelPick::AnglePivot:
        takeAnglePivot(at);
        return true;
    case PanelPick::AxisX:
        Pick = PanelPick::Mark;
        showStatus();
        FrameAxes = kinetrace::makeAxes({double(Table.ReadOrigin(0)), double(Table.ReadOrigin(1))}, at);
        noteCalibratedClip();
        measurementSetUpChanged();
        showOverlay();
        return true;
    }
    return false;
}

void TForm1::ScaleDialog1Accept(double lengthMetres) {
    FrameScale = kinetrace::makeScale(scaleEnd1_, scaleEnd2_, lengthMetres);
    noteCalibratedClip();
    showOverlay();
    measurementSetUpChanged();
}

// The bar of the scale with its value, and the axes' arrows from the origin while one is set.
void TForm1::setModelOnPicture(std::optional<ModelOnPicture> model) {
    ShownModel = std::move(model);
    showOverlay();
}

void TForm1::showOverlay() {
    kinetrace::PanelOverlay overlay;
    if (UserModelSetting && userModelKey() != userModelKey_) {
        refreshUserModel(); // the rows or the set-up changed since its path was made
    }
    for (const std::optional<ModelOnPicture>* model : {&ShownModel, &UserModel}) {
        if (!*model || (*model)->object >= Objects.size()) {
            continue;
        }
        kinetrace::PanelOverlay::Model shown{(*model)->path, std::nullopt,
                                             objectColour(Objects[(*model)->object].colour)};
        if (MediaPlayer1->isOpen()) {
            const double clipSeconds = MediaPlayer1->reader()->frameTime(MediaPlayer1->position());
            if (const std::optional<double> t =
                    kinetrace::tableSecondsAt((*model)->points, ClipNumber, clipSeconds)) {
                shown.marker = (*model)->at(*t);
            }
        }
        overlay.models.push_back(std::move(shown));
    }
    if (Pick == PanelPick::ScaleEnd2) {
        overlay.scaleEnd1 = QPointF(scaleEnd1_.x, scaleEnd1_.y);
    } else if (FrameScale) {
        overlay.scaleEnd1 = QPointF(FrameScale->end1.x, FrameScale->end1.y);
        overlay.scaleEnd2 = QPointF(FrameScale->end2.x, FrameScale->end2.y);
        overlay.scaleText = QString::fromStdString(kinetrace::scaleText(*FrameScale));
    }
    if (!kinetrace::originText(Table.cell(0, 0)).empty() &&
        !kinetrace::originText(Table.cell(1, 0)).empty()) {
        overlay.axesOrigin = QPointF(Table.ReadOrigin(0), Table.ReadOrigin(1));
        overlay.axesAngleRadians = FrameAxes.angleRadians;
    }
    const int position = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    if (Trail1->isChecked()) {
        // The marks of this clip taken on the frame shown and the 49 before it, every object's in
        // its colour (one object's in the trail's own).
        // Read where the rows are (the selected object's in the table), not copied: this runs on
        // every frame of a run.
        const auto mark = [&](std::size_t object, const std::optional<kinetrace::RowClock>& clock,
                              const std::string& x, const std::string& y) {
            if (clock && clock->clip == ClipNumber && clock->frame <= position &&
                clock->frame > position - 50) {
                overlay.trail.emplace_back(kinetrace::StrToInt(x), kinetrace::StrToInt(y));
                overlay.trailDoubtful.push_back(clock->quality.flag == kinetrace::PointFlag::doubtful);
                if (Objects.size() > 1) {
                    overlay.trailColours.push_back(objectColour(Objects[object].colour));
                }
            }
        };
        for (std::size_t object = 0; object < Objects.size(); ++object) {
            if (int(object) == SelectedObject) {
                for (int row = 1; row + 1 < Table.RowCount(); ++row) {
                    mark(object, Table.rowClock(row), Table.cell(0, row), Table.cell(1, row));
                }
                continue;
            }
            const kinetrace::MeasureTable::Contents& rows = objectRows_[object];
            for (std::size_t row = 1; row + 1 < rows.rows.size(); ++row) {
                mark(object, rows.clocks[row], rows.rows[row][0], rows.rows[row][1]);
            }
        }
    }
    if (objectRun_ && Trail1->isChecked()) {
        // A backward run's points, not yet in the table: those of the 49 frames after the one shown.
        for (const ObjectRun::Row& row : objectRun_->pending) {
            if (row.frame >= position && row.frame < position + 50) {
                overlay.trail.emplace_back(double(row.x), double(row.y));
                overlay.trailDoubtful.push_back(row.taken.quality.flag == kinetrace::PointFlag::doubtful);
            }
        }
        // Several objects' rows, kept until the run stops: those of the 49 frames the run has left.
        overlay.trailColours.resize(overlay.trail.size(), QColor(255, 230, 0));
        for (const ObjectRun::Followed& followed : objectRun_->followed) {
            const QColor colour = objectColour(Objects[std::size_t(followed.object)].colour);
            for (const ObjectRun::Row& row : followed.rows) {
                if (std::abs(row.frame - position) < 50) {
                    overlay.trail.emplace_back(double(row.x), double(row.y));
                    overlay.trailDoubtful.push_back(row.taken.quality.flag == kinetrace::PointFlag::doubtful);
                    overlay.trailColours.push_back(colour);
                }
            }
        }
        if (objectRun_->followed.empty() && overlay.trailColours.size() == overlay.trail.size() &&
            Objects.size() == 1) {
            overlay.trailColours.clear(); // one object: the trail's own colour
        }
    }
    if (trackedBox_ && objectRun_) {
        overlay.objectBox = trackedBox_;
    }
    addGeometryOverlay(overlay);
    trailPosition_ = position;
    trailRowCount_ = Table.RowCount();
    Panel1->setOverlay(overlay);
    if (AnalysisWindow1) {
        AnalysisWindow1->scheduleRefresh(); // the plots follow the scale and the axes
    }
}

void TForm1::followTrail() {
    const int position = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    if ((Trail1->isChecked() || ShownModel || UserModel) &&
        (position != trailPosition_ || Table.RowCount() != trailRowCount_)) {
        showOverlay();
    }
}

void TForm1::Export1Click() {
    const QString path = chooseFile(ExportDialog1);
    if (path.isEmpty()) {
        return;
    }
    kinetrace::saveTextAtomically(measurementText(','), QFile::encodeName(path).toStdString());
    measurementWritten();
}

// Every object's rows with their units (exportObjects), with an angle set its columns after them,
// and then the user's formula columns.
std::string TForm1::measurementText(char separator) const {
    const std::vector<kinetrace::MeasureTable> tables = objectTables();
    const std::vector<kinetrace::ObjectTable> objects = objectTablesOf(tables);
    const kinetrace::Calibration calibration = frameCalibration();
    const kinetrace::analysis::DerivativeOptions options{SmoothingWindowFrames};
    std::string text = kinetrace::exportObjects(objects, DerivedObjects, calibration, separator, options);
    if (!FrameAngle && FormulaColumns.empty()) {
        return text;
    }
    const std::vector<kinetrace::ObjectKinematics> kinematics =
        kinetrace::objectKinematics(objects, calibration, options);
    std::vector<kinetrace::ObjectAngles> angles;
    if (FrameAngle) {
        angles = kinetrace::objectAngles(objects, kinematics, calibration, *FrameAngle, options);
        text = kinetrace::withAngleColumns(text, angles, separator);
    }
    if (!FormulaColumns.empty()) {
        text = kinetrace::withFormulaColumns(text, FormulaColumns, parsedFormulaColumns(), kinematics, angles,
                                             separator);
    }
    return text;
}

// ---- A scale belongs to its clip ----------------------------------------------------------------

void TForm1::noteCalibratedClip() {
    if (MediaPlayer1->isOpen()) {
        calibratedClip_ = QFileInfo(MediaPlayer1->fileName()).canonicalFilePath();
    }
}

// The scale, the axes and the clip range were measured on the picture of the clip they were set on:
// another clip (filmed elsewhere, from another distance) must not inherit them unnoticed.
void TForm1::forgetOtherClipsCalibration() {
    const QString opened = QFileInfo(MediaPlayer1->fileName()).canonicalFilePath();
    const bool scaleOrAxes = FrameScale || FrameAxes.angleRadians != 0 || FramePlane;
    if ((!scaleOrAxes && Range.wholeClip()) || calibratedClip_.isEmpty() || opened == calibratedClip_) {
        return;
    }
    const QString before = QFileInfo(calibratedClip_).fileName();
    QStringList cleared;
    if (FrameScale || FrameAxes.angleRadians != 0) {
        cleared << QStringLiteral("scale") << QStringLiteral("axes");
    }
    if (FramePlane) {
        cleared << QStringLiteral("plane");
    }
    if (!Range.wholeClip()) {
        cleared << QStringLiteral("clip range");
    }
    QString what = cleared.size() == 1 ? cleared[0]
                                       : cleared.mid(0, cleared.size() - 1).join(QStringLiteral(", ")) +
                                             QStringLiteral(" and ") + cleared.back();
    what[0] = what[0].toUpper();
    what += QStringLiteral(" cleared");
    pushCalibrationChange(what, Calibration{{}, {}, {}, opened, {}});
    const QString were = cleared.size() > 1 ? QStringLiteral("they were") : QStringLiteral("it was");
    showNotice(QStringLiteral("%1: %2 set on '%3'").arg(what, were, before));
}

void TForm1::Copy1Click() {
    QApplication::clipboard()->setText(QString::fromStdString(measurementText('\t')));
}
