// The clip's clock: the time each row is taken at, the rate a slow-motion clip was recorded at
// ("Frame rate...") and what a clip says of itself with the check of its clock ("Clip
// information..."). The check runs when a clip opens and stays quiet: its findings wait in the
// clip's information.

#include "app/Unit1.h"

#include "measure/RecordedRate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/ErrorBox.h"

void TForm1::createClockDialogs() {
    FrameRateDialog1 = new QDialog(this);
    FrameRateDialog1->setObjectName(QStringLiteral("FrameRateDialog1"));
    FrameRateDialog1->setWindowTitle(QStringLiteral("Frame rate"));
    LabelNominalRate = new QLabel(FrameRateDialog1);
    LabelNominalRate->setObjectName(QStringLiteral("LabelNominalRate"));
    LabelMeanRate = new QLabel(FrameRateDialog1);
    LabelMeanRate->setObjectName(QStringLiteral("LabelMeanRate"));
    EditRecordedRate = new QLineEdit(FrameRateDialog1);
    EditRecordedRate->setObjectName(QStringLiteral("EditRecordedRate"));
    EditRecordedRate->setPlaceholderText(QStringLiteral("as the clip says"));
    auto* recorded = new QHBoxLayout;
    recorded->addWidget(EditRecordedRate);
    recorded->addWidget(new QLabel(QStringLiteral("frames/s"), FrameRateDialog1));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Nominal rate:"), LabelNominalRate);
    form->addRow(QStringLiteral("Mean rate:"), LabelMeanRate);
    form->addRow(QStringLiteral("Recorded at:"), recorded);
    auto* hint =
        new QLabel(QStringLiteral("A slow-motion clip: type the rate the camera recorded at (such as "
                                  "240). Empty: as the clip says."),
                   FrameRateDialog1);
    hint->setWordWrap(true);
    FrameRateButtons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, FrameRateDialog1);
    FrameRateButtons->setObjectName(QStringLiteral("FrameRateButtons"));
    auto* frameRateColumn = new QVBoxLayout(FrameRateDialog1);
    frameRateColumn->addLayout(form);
    frameRateColumn->addWidget(hint);
    frameRateColumn->addWidget(FrameRateButtons);
    // OK closes the dialog only when the rate can be used; a rate that cannot leaves it open with
    // the text as typed, after one message.
    connect(FrameRateButtons, &QDialogButtonBox::accepted, this,
            [this] { kinetrace::guarded([this] { FrameRateDialog1Accept(); }); });
    connect(FrameRateButtons, &QDialogButtonBox::rejected, FrameRateDialog1, &QDialog::reject);

    ClipInformationDialog1 = new QDialog(this);
    ClipInformationDialog1->setObjectName(QStringLiteral("ClipInformationDialog1"));
    ClipInformationDialog1->setWindowTitle(QStringLiteral("Clip information"));
    ClipInformationDialog1->resize(460, 300);
    MemoClipInformation = new QPlainTextEdit(ClipInformationDialog1);
    MemoClipInformation->setObjectName(QStringLiteral("MemoClipInformation"));
    MemoClipInformation->setReadOnly(true);
    ClipInformationButtons = new QDialogButtonBox(QDialogButtonBox::Close, ClipInformationDialog1);
    ClipInformationButtons->setObjectName(QStringLiteral("ClipInformationButtons"));
    auto* informationColumn = new QVBoxLayout(ClipInformationDialog1);
    informationColumn->addWidget(MemoClipInformation);
    informationColumn->addWidget(ClipInformationButtons);
    connect(ClipInformationButtons, &QDialogButtonBox::rejected, ClipInformationDialog1, &QDialog::reject);
}

void TForm1::takeClipClock() {
    ++ClipNumber;
    RecordedRate.reset();
    ClipInfo = kinetrace::checkClock(*MediaPlayer1->reader());
}

double TForm1::clipTimeScale() const {
    return kinetrace::timeScale(ClipInfo.nominalRate, RecordedRate);
}

// A mark taken with no clip open (the step after it then reports the player's not-open error) has no
// frame to give it a time.
void TForm1::appendShownPoint(std::int64_t x, std::int64_t y, std::int64_t selectedPixels,
                              const kinetrace::PointQuality& quality) {
    if (!MediaPlayer1->isOpen()) {
        Table.AppendPoint(x, y);
        return;
    }
    // At the end position, which shows the last picture, this is where the last frame ends.
    const int position = MediaPlayer1->position();
    const double clipSeconds = MediaPlayer1->reader()->frameTime(position);
    Table.AppendPoint(x, y,
                      kinetrace::RowClock{clipSeconds, clipTimeScale(), ClipNumber, 1 / ClipInfo.nominalRate,
                                          position, selectedPixels, quality});
}

// "Frame rate...". With no clip open there is no rate to show: the player's not-open error.
void TForm1::FrameRate1Click() {
    MediaPlayer1->length();
    LabelNominalRate->setText(QString::fromStdString(kinetrace::rateText(ClipInfo.nominalRate)));
    LabelMeanRate->setText(QString::fromStdString(kinetrace::rateText(ClipInfo.meanRate)));
    EditRecordedRate->setText(RecordedRate ? QString::number(*RecordedRate, 'g', 10) : QString());
    FrameRateDialog1->open();
    EditRecordedRate->setFocus();
    EditRecordedRate->selectAll();
}

// OK in "Frame rate...": the rows already taken on this clip are rescaled with the new rate.
void TForm1::FrameRateDialog1Accept() {
    RecordedRate = kinetrace::parseRecordedRate(EditRecordedRate->text().toStdString());
    Table.rescaleClip(ClipNumber, clipTimeScale());
    FrameRateDialog1->accept();
}

// "Clip information...".
void TForm1::ClipInformation1Click() {
    MediaPlayer1->length();
    MemoClipInformation->setPlainText(QString::fromStdString(kinetrace::informationText(ClipInfo)));
    ClipInformationDialog1->open();
}
