// The colour tracker of the Auto view and its automatic run. A click on the panel scans the frame
// shown, paints the mask into Image1, records the centre of the selected pixels and steps on; the
// stepper Timer2 then repeats the click frame after frame until the clip ends (the run is then
// over), the stop button is pressed or, with "Stop when the object is lost", a frame's point is
// flagged (nothing selected, or a jump). These are members of the window, built into the window
// library; the scan, the point's quality and its flags are window-free (measure/).

#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <utility>

namespace {

// Runs its action when the scope ends, also when an error ends it.
template <typename Action> class AtScopeEnd {
  public:
    explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

  private:
    Action action_;
};

} // namespace

// Panel1Click in the Auto view.
void TForm1::trackShownFrame() {
    // Held while the scan runs, so that a tick falling due meanwhile never starts a second scan.
    Timer2->stop();
    const kinetrace::ThresholdTexts thresholds{EditR->text().toStdString(), EditG->text().toStdString(),
                                               EditB->text().toStdString()};
    kinetrace::ScanResult found;
    {
        // A threshold text that is not a number stops the scan part way; the mask then shows what
        // was written up to that pixel.
        const AtScopeEnd refreshMask([this] { showMask(); });
        found = scanShownFrame(thresholds);
    }
    kinetrace::PointQuality quality = kinetrace::scanQuality(found);
    const bool open = MediaPlayer1->isOpen();
    const int frame = open ? MediaPlayer1->position() : -1;
    if (!CenterMode) {
        if (open) {
            kinetrace::flagJump(Table, frame, ClipNumber, quality);
        }
        // A flagged point keeps its row (0 / 0 when nothing was selected), as "Save" has always
        // written it; its quality says it is flagged, and the analysis leaves it out.
        appendShownPoint(found.centreX(), found.centreY(), found.count, quality);
    }
    StepAndScroll(23);
    if (!CenterMode && open && StopWhenLost1->isChecked() && quality.flag != kinetrace::PointFlag::none) {
        // The run ends here, its row taken and the clip one frame on, so that a new click goes on
        // from the next frame rather than stopping at this one again.
        kinetrace::showError(QStringLiteral("Frame %1: %2. The run stopped there (\"Data\" > \"Stop when "
                                            "the object is lost\").")
                                 .arg(frame)
                                 .arg(QString::fromStdString(kinetrace::flagText(quality.flag))));
        return;
    }
    Timer2->start();
}

// The panel as it shows the clip in the native view: the frame at its top-left corner. The panel's own grey
// around a smaller frame, and the whole panel while no clip is open, read as unreadable pixels, so that the
// grey never passes the thresholds and drags the centre towards the panel's corner.
kinetrace::ScanResult TForm1::scanShownFrame(const kinetrace::ThresholdTexts& thresholds) {
    if (!Panel1->hasFrame()) {
        return kinetrace::scanPanelFrame(nullptr, 0, 0, thresholds, mask_, Panel1->width(), Panel1->height());
    }
    const kinetrace::RgbFrame& frame = Panel1->shownFrame();
    if (Panel1->wholeFrame()) {
        // Every pixel of the frame at full resolution, not the scaled picture on the screen.
        return kinetrace::scanWholeFrame(frame.pixels.data(), frame.width, frame.height, thresholds, mask_);
    }
    // The panel as large as the window lets it be: the design's 340 x 280, or more.
    return kinetrace::scanPanelFrame(frame.pixels.data(), frame.width, frame.height, thresholds, mask_,
                                     Panel1->width(), Panel1->height());
}

// Image1's picture is the mask: none until a scan first writes a pixel, then the last scan's
// result, kept while the image is hidden.
void TForm1::showMask() {
    if (mask_.empty()) {
        return;
    }
    // Black 0 and white 16777215 with red in the lowest byte are RGBX8888 in memory.
    const QImage picture(reinterpret_cast<const uchar*>(mask_.pixels.data()), mask_.width, mask_.height,
                         mask_.width * 4, QImage::Format_RGBX8888);
    if (!Panel1->wholeFrame()) {
        Image1->setPixmap(QPixmap::fromImage(picture));
        return;
    }
    // The whole frame's mask, scaled and placed as the panel shows the frame; the panel's grey
    // beside it.
    QImage shown(Panel1->size(), QImage::Format_RGB32);
    shown.fill(QColor(240, 240, 240));
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, Panel1->zoom() < 1);
    painter.drawImage(Panel1->frameRect(), picture);
    painter.end();
    Image1->setPixmap(QPixmap::fromImage(shown));
}

void TForm1::Timer2Timer() {
    if (objectRun_) {
        if (objectRun_->state == ObjectRun::State::running) {
            objectRunTick(); // the object tracker's run, app/ObjectRun.cpp
        } else {
            Timer2->stop();
        }
        return;
    }
    // A run ends when it reaches the end of the clip: the stepper halts there rather than waiting,
    // so that a later rewind (Plots, Center, Clear, the scroll bar, Open) never starts tracking
    // again by itself. A new run needs a new click.
    if (!Range.goesOnFrom(MediaPlayer1->position(), ClipLength)) {
        Timer2->stop();
        AutoRun = true;
        showStatus();
        return;
    }
    // Image1's own visible flag is the Auto view, whether or not the window is on the screen.
    if (!Image1->isHidden() && AutoRun) {
        undoable(kTrackingStep, [this] { Panel1Click(); });
    }
    if (!AutoRun) {
        Timer2->stop();
        AutoRun = true;
        showStatus();
    }
}

void TForm1::ButtonStopClick() {
    AutoRun = false;
}
