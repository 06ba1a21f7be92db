#include "widgets/MediaPlayer.h"

#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace kinetrace {

MediaPlayer::MediaPlayer(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    const struct {
        Button which;
        const char* name;
        QStyle::StandardPixmap icon;
    } bar[] = {{Button::Play, "Play", QStyle::SP_MediaPlay},
               {Button::Pause, "Pause", QStyle::SP_MediaPause},
               {Button::Stop, "Stop", QStyle::SP_MediaStop}};
    for (const auto& b : bar) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setToolTip(QString::fromLatin1(b.name));
        button->setIcon(style()->standardIcon(b.icon));
        button->setIconSize(QSize(12, 12));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
        buttons_[int(b.which)] = button;
        const Button which = b.which;
        connect(button, &QToolButton::clicked, this, [this, which] { press(which); });
    }
    playTimer_.setTimerType(Qt::PreciseTimer);
    playTimer_.setInterval(5);
    connect(&playTimer_, &QTimer::timeout, this, [this] { playTick(); });
}

MediaPlayer::~MediaPlayer() = default;

QToolButton* MediaPlayer::button(Button which) const {
    return buttons_[int(which)];
}

void MediaPlayer::setDisplay(DisplayPanel* display) {
    display_ = display;
    // A larger panel shows more of the clip in the native view: the frame shown is converted again
    // for it (from the picture already decoded).
    connect(display_, &DisplayPanel::resized, this, [this] {
        if (reader_ && !wholeFrame_) {
            limitConversion();
            guarded([this] { show(position_); });
        }
    });
}

void MediaPlayer::setFileName(const QString& fileName) {
    fileName_ = fileName;
}

void MediaPlayer::open() {
    close();
    try {
        reader_ = std::make_unique<ClipReader>(fileName_.toStdString());
        limitConversion();
        position_ = 0;
        show(0);
    } catch (const std::exception& e) {
        reader_.reset();
        if (display_)
            display_->clearFrame();
        throw PlayerError(e.what());
    }
}

void MediaPlayer::limitConversion() {
    if (!reader_)
        return;
    // The native view can show only the display's own size from the top-left corner.
    if (wholeFrame_ || !display_)
        reader_->limitConversion(reader_->width(), reader_->height());
    else
        reader_->limitConversion(std::max(1, display_->width()), std::max(1, display_->height()));
}

void MediaPlayer::setWholeFrame(bool wholeFrame) {
    wholeFrame_ = wholeFrame;
    if (display_)
        display_->setWholeFrame(wholeFrame);
    if (reader_) {
        limitConversion();
        show(position_);
    }
}

void MediaPlayer::close() {
    playTimer_.stop();
    playing_ = paused_ = false;
    reader_.reset();
    position_ = 0;
    if (display_)
        display_->clearFrame();
}

void MediaPlayer::requireOpen() const {
    if (!reader_)
        throw PlayerError("No clip is open.");
}

int MediaPlayer::length() const {
    requireOpen();
    return reader_->length();
}

int MediaPlayer::position() const {
    return reader_ ? position_ : 0;
}

void MediaPlayer::setPosition(int frame) {
    requireOpen();
    if (frame < 0 || frame > reader_->length())
        return; // the device refuses: nothing changes
    show(frame);
    if (playing_ && !paused_)
        startClock();
}

// Position `frame` shows frame `frame`; the end position (Length) shows the last frame.
void MediaPlayer::show(int frame) {
    // Converted straight into a buffer the display then takes over: no copy of the picture a step.
    reader_->readFrame(std::min(frame, reader_->length() - 1), spare_);
    position_ = frame;
    if (display_)
        display_->takeFrame(spare_);
    emit positionChanged(frame);
}

void MediaPlayer::startClock() {
    clock_.start();
    clockStartFrame_ = position_;
}

void MediaPlayer::play() {
    requireOpen();
    if (position_ >= reader_->length())
        show(0);
    playing_ = true;
    paused_ = false;
    startClock();
    playTimer_.start();
}

void MediaPlayer::pause() {
    requireOpen();
    if (!playing_)
        return;
    paused_ = !paused_;
    if (paused_) {
        playTimer_.stop();
    } else {
        startClock();
        playTimer_.start();
    }
}

void MediaPlayer::stop() {
    playTimer_.stop();
    playing_ = paused_ = false;
}

// Real time at the clip's own rate: the frame due now is shown; frames that fall due while
// decoding lags behind are skipped, never stretched. At the end the last frame stays, with
// Position = Length. A frame that cannot be decoded stops the playback and goes to the default
// error handler: no handler of the window's runs under this tick to catch it.
void MediaPlayer::playTick() {
    if (!reader_ || !playing_ || paused_)
        return;
    const double fps = reader_->nominalFrameRate();
    const auto due = clockStartFrame_ + static_cast<int>(std::floor(clock_.nsecsElapsed() * 1e-9 * fps));
    if (due <= position_)
        return;
    const int length = reader_->length();
    guarded([&] {
        try {
            show(std::min(due, length));
        } catch (...) {
            stop();
            throw;
        }
        if (due >= length)
            stop();
    });
}

void MediaPlayer::press(Button which) {
    // The button's action first, then the notification, as the toolkit's player does.
    try {
        switch (which) {
        case Button::Play:
            play();
            break;
        case Button::Pause:
            pause();
            break;
        case Button::Stop:
            stop();
            break;
        }
    } catch (const std::exception&) {
        // A button with no clip open does nothing; the program still hears about the press.
    }
    emit postClick(which);
}

} // namespace kinetrace
