// Marking by hand: the origin and the points clicked on the panel with their precision ("Mark
// precision..."), the two marking modes, Clear and Save.
#include "app/Unit1.h"

#include "export/TextExport.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

void TForm1::createMarkingDialogs() {
    MarkPrecisionDialog1 = new QDialog(this);
    MarkPrecisionDialog1->setObjectName(QStringLiteral("MarkPrecisionDialog1"));
    MarkPrecisionDialog1->setWindowTitle(QStringLiteral("Mark precision"));
    EditMarkPrecision = new QLineEdit(MarkPrecisionDialog1);
    EditMarkPrecision->setObjectName(QStringLiteral("EditMarkPrecision"));
    auto* field = new QHBoxLayout;
    field->addWidget(new QLabel(QStringLiteral("A click is within"), MarkPrecisionDialog1));
    field->addWidget(EditMarkPrecision);
    field->addWidget(new QLabel(QStringLiteral("panel pixels (standard uncertainty)"), MarkPrecisionDialog1));
    auto* hint = new QLabel(QStringLiteral("Each point marked by hand carries this uncertainty, in frame "
                                           "pixels divided by the zoom. Default 0.5."),
                            MarkPrecisionDialog1);
    hint->setWordWrap(true);
    MarkPrecisionButtons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, MarkPrecisionDialog1);
    MarkPrecisionButtons->setObjectName(QStringLiteral("MarkPrecisionButtons"));
    auto* column = new QVBoxLayout(MarkPrecisionDialog1);
    column->addLayout(field);
    column->addWidget(hint);
    column->addWidget(MarkPrecisionButtons);
    // As in "Frame rate...": a precision that cannot be used leaves the dialog open after one message.
    connect(MarkPrecisionButtons, &QDialogButtonBox::accepted, this,
            [this] { kinetrace::guarded([this] { MarkPrecisionDialog1Accept(); }); });
    connect(MarkPrecisionButtons, &QDialogButtonBox::rejected, MarkPrecisionDialog1, &QDialog::reject);
}

// "Mark precision...".
void TForm1::MarkPrecision1Click() {
    EditMarkPrecision->setText(QString::number(HandMarkSigma, 'g', 10));
    MarkPrecisionDialog1->open();
    EditMarkPrecision->setFocus();
    EditMarkPrecision->selectAll();
}

// ---- Marking by hand -------------------------------------------------------------------------

void TForm1::Panel1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    ClickX = x;
    ClickY = y;
}

void TForm1::Panel1Click() {
    if (Normal1->isChecked()) {
        if (CenterMode) {
            Table.SetOrigin(ClickX, ClickY);
            showOverlay(); // the axes' arrows start at the new origin
        } else {
            // The setting is in panel pixels; a panel pixel is 1 / zoom frame pixels.
            appendShownPoint(ClickX, ClickY, -1,
                             kinetrace::handMarkQuality(ClickX, ClickY, HandMarkSigma / Panel1->zoom()));
        }
        StepAndScroll(12);
        return;
    }
    trackShownFrame(); // the colour tracker, with the automatic run in app/AutoRun.cpp
}

void TForm1::StepAndScroll(int k) {
    MediaPlayer1->setPosition(MediaPlayer1->position() + 1);
    Table.ShowLastRows(k);
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
}

// "Center" and "Plots": both rewind the clip, also when the mode does not change; neither touches
// the table.
void TForm1::chooseMarkingMode(bool centre) {
    MediaPlayer1->setPosition(0);
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
    setLabelCaption(LabelPont, centre ? QStringLiteral("center") : QStringLiteral("plots"), false);
    CenterMode = centre;
    Kzppont1->setChecked(centre);
    Pontok1->setChecked(!centre);
}

void TForm1::Kzppont1Click() {
    chooseMarkingMode(true);
}

void TForm1::Pontok1Click() {
    chooseMarkingMode(false);
}

void TForm1::Trls1Click() {
    Table.ResetTable();
    Kzppont1Click();
    showOverlay(); // the axes' arrows go with the origin
}

// ---- The export ------------------------------------------------------------------------------

void TForm1::Ments1Click() {
    const QString path = chooseFile(SaveDialog1);
    if (path.isEmpty()) {
        return;
    }
    kinetrace::saveExport(Table, QFile::encodeName(path).toStdString());
}
