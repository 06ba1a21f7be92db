// The clip's clock: the time each row is taken at, the rate a slow-motion clip was recorded at
// ("Frame rate...") and what a clip says of itself with the check of its clock ("Clip
// information..."). The check runs when a clip opens and stays quiet: its findings wait in the
// clip's information.

#include "app/Unit1.h"

#include "app/dialogs/ClipInformationDialog.h"
#include "app/dialogs/FrameRateDialog.h"
#include "measure/RecordedRate.h"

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
    kinetrace::RowClock taken;
    taken.selectedPixels = selectedPixels;
    taken.quality = quality;
    appendPointAt(MediaPlayer1->position(), x, y, taken);
}

void TForm1::appendPointAt(int frame, std::int64_t x, std::int64_t y, kinetrace::RowClock taken) {
    Table.AppendPoint(x, y, clockAt(frame, taken));
}

kinetrace::RowClock TForm1::clockAt(int frame, kinetrace::RowClock taken) const {
    // At the end position, which shows the last picture, this is where the last frame ends.
    taken.clipSeconds = MediaPlayer1->reader()->frameTime(frame);
    taken.scale = clipTimeScale();
    taken.clip = ClipNumber;
    taken.frameSeconds = 1 / ClipInfo.nominalRate;
    taken.frame = frame;
    return taken;
}

// "Frame rate...". With no clip open there is no rate to show: the player's not-open error.
void TForm1::FrameRate1Click() {
    MediaPlayer1->length();
    FrameRateDialog1->ask(QString::fromStdString(kinetrace::rateText(ClipInfo.nominalRate)),
                          QString::fromStdString(kinetrace::rateText(ClipInfo.meanRate)), RecordedRate);
}

// OK in "Frame rate...": the rows already taken on this clip are rescaled with the new rate.
void TForm1::FrameRateDialog1Accept(std::optional<double> recordedRate) {
    RecordedRate = recordedRate;
    Table.rescaleClip(ClipNumber, clipTimeScale());
    for (kinetrace::MeasureTable::Contents& rows : objectRows_) {
        for (std::optional<kinetrace::RowClock>& clock : rows.clocks) {
            if (clock && clock->clip == ClipNumber) {
                clock->scale = clipTimeScale(); // the other objects' rows of this clip too
            }
        }
    }
    measurementSetUpChanged();
}

// "Clip information...".
void TForm1::ClipInformation1Click() {
    MediaPlayer1->length();
    ClipInformationDialog1->show(QString::fromStdString(kinetrace::informationText(ClipInfo)));
}
