#pragma once

#include "media/ClipReader.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <stdexcept>

class QToolButton;

namespace kinetrace {

class DisplayPanel;

// Raised by the player: "No clip is open.", "'name.avi' cannot be opened: ...".
class PlayerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The clip player control: a bar of Play, Pause and Stop buttons over a ClipReader, drawing the
// frame shown into its display panel. The program polls it for Length and Position.
class MediaPlayer : public QWidget {
    Q_OBJECT
  public:
    enum class Button { Play, Pause, Stop };
    Q_ENUM(Button)

    explicit MediaPlayer(QWidget* parent = nullptr);
    ~MediaPlayer() override;

    void setDisplay(DisplayPanel* display);
    DisplayPanel* display() const { return display_; }

    // Whole frame: every picture is converted whole, for a display that shows the whole frame;
    // otherwise only the part the display shows from the top-left corner. The frame shown is shown
    // again at once.
    void setWholeFrame(bool wholeFrame);
    bool wholeFrame() const { return wholeFrame_; }

    void setFileName(const QString& fileName);
    QString fileName() const { return fileName_; }

    // Opens the named clip, whatever its extension, and shows its first frame. On failure the
    // player stays closed and PlayerError carries the reason.
    void open();
    void close();
    bool isOpen() const { return reader_ != nullptr; }

    // Frames of the open clip; raises the not-open error with no clip open.
    int length() const;
    // The number of the frame shown, counting from 0; 0 with no clip open.
    int position() const;
    // Seek: shows frame `frame`. A seek below 0 or beyond Length changes nothing; Position :=
    // Length is accepted and shows the last frame. Raises the not-open error with no clip open.
    void setPosition(int frame);

    // The buttons' actions; clicking a button runs one of these and then emits postClick.
    void play();
    void pause(); // pauses a playing clip, resumes a paused one
    void stop();
    bool isPlaying() const { return playing_; }
    bool isPaused() const { return paused_; }

    ClipReader* reader() const { return reader_.get(); }
    QToolButton* button(Button which) const;

  signals:
    void postClick(kinetrace::MediaPlayer::Button button);
    // After every frame shown (a seek, a step, playing): the new Position.
    void positionChanged(int frame);

  private:
    void press(Button which);
    void playTick();
    void show(int frame);
    void requireOpen() const;
    void startClock();
    void limitConversion();

    DisplayPanel* display_ = nullptr;
    QString fileName_;
    std::unique_ptr<ClipReader> reader_;
    RgbFrame spare_; // the buffer the next picture is converted into
    int position_ = 0;
    bool wholeFrame_ = false;
    bool playing_ = false;
    bool paused_ = false;
    QTimer playTimer_;
    QElapsedTimer clock_;
    int clockStartFrame_ = 0;
    QToolButton* buttons_[3] = {};
};

} // namespace kinetrace
