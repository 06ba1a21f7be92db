// Moving through a clip: "Open", the scroll bar, the player's Play, Pause and Stop buttons, and the
// position follower (Timer1) that keeps LabelPos and ScrollBar1 on the player's position.

#include "app/Unit1.h"

#include "app/dialogs/ClipRangeDialog.h"
#include "app/dialogs/GoToFrameDialog.h"

#include <QFileDialog>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

using Button = kinetrace::MediaPlayer::Button;

namespace {

// A timer is enabled or disabled as a switch: enabling one that runs leaves its ticks as they are.
void switchTimer(QTimer* timer, bool enabled) {
    if (enabled && !timer->isActive()) {
        timer->start();
    } else if (!enabled) {
        timer->stop();
    }
}

} // namespace

// "Open". A clip that cannot be opened ends the command at the player's Open: the player stays
// closed, while ClipLength and the follower keep what they were (and the table is never touched).
void TForm1::Beolvass1Click() {
    const QString fileName = chooseFile(OpenDialog1);
    if (fileName.isEmpty()) {
        return;
    }
    openClipFile(fileName); // the clip's own clock; rows already taken keep theirs
    forgetOtherClipsCalibration();
    checkLensOnOpen();
    MediaPlayer1->setPosition(1); // a new clip starts on frame 1, not frame 0
    switchTimer(Timer1, true);
}

// The follower's tick. The bar's range already follows the open clip (set when it opens).
void TForm1::Timer1Timer() {
    ShowPosition();
    ScrollBar1->setMaximum(ClipLength);
    ScrollBar1->setValue(MediaPlayer1->position());
}

// Only the user's moves of the bar arrive here: the program's own setValue calls are no scroll.
// The move's action comes before the bar's value follows it, so the bar's place after the move is
// its slider position.
void TForm1::ScrollBar1Scroll() {
    showChosenFrame(ScrollBar1->sliderPosition());
}

void TForm1::showChosenFrame(int frame) {
    switchTimer(Timer1, false);
    MediaPlayer1->setPosition(frame);
    ShowPosition();
}

// A frame chosen elsewhere (a point of the analysis window, a key, "Go to frame..."): as a move of
// the bar, and the bar follows.
void TForm1::GoToFrame(int frame) {
    showChosenFrame(frame);
    ScrollBar1->setValue(MediaPlayer1->position());
}

void TForm1::stepFrames(int frames) {
    GoToFrame(std::clamp(MediaPlayer1->position() + frames, ScrollBar1->minimum(),
                         MediaPlayer1->isOpen() ? ClipLength : ScrollBar1->maximum()));
}

// "Go to frame...". With no clip open: the player's not-open error.
void TForm1::GoToFrame1Click() {
    GoToFrameDialog1->ask(MediaPlayer1->position(), MediaPlayer1->length());
}

// "Clip range...": the frames marking by hand and the run take. With no clip open there are no
// frames to choose from: the player's not-open error.
void TForm1::ClipRange1Click() {
    ClipRangeDialog1->ask(Range, MediaPlayer1->length());
}

void TForm1::ClipRangeDialog1Accept(const kinetrace::ClipRange& range) {
    if (range == Range) {
        return;
    }
    Range = range;
    noteCalibratedClip();
    measurementSetUpChanged();
    showStatus();
}

// After the player has carried out a button. Three separate tests, not one choice: each button
// does exactly one thing to the follower.
void TForm1::MediaPlayer1PostClick(kinetrace::MediaPlayer::Button button) {
    if (button == Button::Play) {
        switchTimer(Timer1, true);
    }
    if (button == Button::Stop) {
        switchTimer(Timer1, false);
    }
    if (button == Button::Pause) {
        switchTimer(Timer1, !Timer1->isActive());
    }
}
