// The scale and the axes: "Scale..." (two clicks on the ends of an object of known length, then its
// length and unit), "Axes..." (one click along +x from the origin), both drawn over the panel; and
// the table in units: "Export..." (CSV) and "Copy" (tab-separated, for a spreadsheet). The
// conversions are the window-free measure/Calibration and export/TableExport.

#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "export/TableExport.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const kinetrace::LengthUnit kUnits[] = {kinetrace::LengthUnit::Metre, kinetrace::LengthUnit::Centimetre,
                                        kinetrace::LengthUnit::Millimetre};

} // namespace

void TForm1::createCalibrationDialogs() {
    ScaleDialog1 = new QDialog(this);
    ScaleDialog1->setObjectName(QStringLiteral("ScaleDialog1"));
    ScaleDialog1->setWindowTitle(QStringLiteral("Scale"));
    LabelScalePixels = new QLabel(ScaleDialog1);
    LabelScalePixels->setObjectName(QStringLiteral("LabelScalePixels"));
    EditScaleLength = new QLineEdit(ScaleDialog1);
    EditScaleLength->setObjectName(QStringLiteral("EditScaleLength"));
    ComboScaleUnit = new QComboBox(ScaleDialog1);
    ComboScaleUnit->setObjectName(QStringLiteral("ComboScaleUnit"));
    for (kinetrace::LengthUnit unit : kUnits) {
        ComboScaleUnit->addItem(QString::fromLatin1(kinetrace::unitSymbol(unit)));
    }
    auto* length = new QHBoxLayout;
    length->addWidget(EditScaleLength);
    length->addWidget(ComboScaleUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Between the ends:"), LabelScalePixels);
    form->addRow(QStringLiteral("Length:"), length);
    ScaleButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ScaleDialog1);
    ScaleButtons->setObjectName(QStringLiteral("ScaleButtons"));
    auto* column = new QVBoxLayout(ScaleDialog1);
    column->addLayout(form);
    column->addWidget(ScaleButtons);
    // OK closes the dialog only when the length can be used; otherwise one message, and the dialog
    // stays open with the text as typed.
    connect(ScaleButtons, &QDialogButtonBox::accepted, this,
            [this] { kinetrace::guarded([this] { ScaleDialog1Accept(); }); });
    connect(ScaleButtons, &QDialogButtonBox::rejected, ScaleDialog1, &QDialog::reject);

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
}

// "Axes...": the next click on the panel sets +x from the origin, which must be set first.
void TForm1::Axes1Click() {
    if (kinetrace::originText(Table.cell(0, 0)).empty()) {
        throw kinetrace::CalibrationError("Set the origin first: Data > Center and a click on it.");
    }
    Pick = PanelPick::AxisX;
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
        return true;
    case PanelPick::ScaleEnd2: {
        Pick = PanelPick::Mark;
        const kinetrace::Scale ends = kinetrace::makeScale(scaleEnd1_, at, 1); // the ends' check
        scaleEnd2_ = at;
        LabelScalePixels->setText(QStringLiteral("%1 px").arg(ends.lengthPixels(), 0, 'f', 1));
        EditScaleLength->clear();
        ScaleDialog1->open();
        EditScaleLength->setFocus();
        return true;
    }
    case PanelPick::AxisX:
        Pick = PanelPick::Mark;
        FrameAxes = kinetrace::makeAxes({double(Table.ReadOrigin(0)), double(Table.ReadOrigin(1))}, at);
        showOverlay();
        return true;
    }
    return false;
}

void TForm1::ScaleDialog1Accept() {
    const double length = kinetrace::parseLength(EditScaleLength->text().toStdString());
    const kinetrace::LengthUnit unit = kUnits[std::max(0, ComboScaleUnit->currentIndex())];
    FrameScale = kinetrace::makeScale(scaleEnd1_, scaleEnd2_, kinetrace::lengthInMetres(length, unit));
    ScaleDialog1->accept();
    showOverlay();
}

// The bar of the scale with its value, and the axes' arrows from the origin while one is set.
void TForm1::showOverlay() {
    kinetrace::PanelOverlay overlay;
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
        // The marks of this clip taken on the frame shown and the 49 before it.
        for (int row = 1; row + 1 < Table.RowCount(); ++row) {
            const std::optional<kinetrace::RowClock>& clock = Table.rowClock(row);
            if (clock && clock->clip == ClipNumber && clock->frame <= position &&
                clock->frame > position - 50) {
                overlay.trail.emplace_back(Table.ReadValue(0, row), Table.ReadValue(1, row));
            }
        }
    }
    trailPosition_ = position;
    trailRowCount_ = Table.RowCount();
    Panel1->setOverlay(overlay);
    if (AnalysisWindow1) {
        AnalysisWindow1->scheduleRefresh(); // the plots follow the scale and the axes
    }
}

void TForm1::followTrail() {
    const int position = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    if (Trail1->isChecked() && (position != trailPosition_ || Table.RowCount() != trailRowCount_)) {
        showOverlay();
    }
}

void TForm1::Export1Click() {
    const QString path = chooseFile(ExportDialog1);
    if (path.isEmpty()) {
        return;
    }
    kinetrace::saveCsv(Table, {FrameScale, FrameAxes}, QFile::encodeName(path).toStdString(),
                       {SmoothingWindowFrames});
}

void TForm1::Copy1Click() {
    const std::string text =
        kinetrace::exportTable(Table, {FrameScale, FrameAxes}, '\t', {SmoothingWindowFrames});
    QApplication::clipboard()->setText(QString::fromStdString(text));
}
