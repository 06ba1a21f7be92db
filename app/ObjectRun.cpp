// The object tracker's run, "Data" > "Track object...": the user boxes the object on the frame
// shown (or clicks it), and the tracker (track/) follows it frame after frame with the Auto view's
// stepper, forward to the clip range's end or backward to its start, the mask showing what it
// matched. Where the object is lost the run stops with one message naming the frame and why; a
// click on the object there gives that frame's point by hand, the tracker takes its look again
// from it, and the run goes on. The steps of a run, the clicks among them too, are one undo entry.

#include "app/Unit1.h"

#include "app/dialogs/TrackObjectDialog.h"
#include "track/TrackedRow.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

using kinetrace::track::Found;
using kinetrace::track::Method;

// The doubtful frames in a row of one object that stop a run: the tracker doubts where it cannot
// tell the object from a look-alike, and the rows it keeps then have no position in the analysis.
constexpr int kDoubtfulInARow = 3;

QString methodName(Method method) {
    switch (method) {
    case Method::colour:
        return QStringLiteral("colour");
    case Method::threshold:
        return QStringLiteral("the thresholds");
    case Method::templateMatch:
        break;
    }
    return QStringLiteral("template");
}

} // namespace

// "Track object...". With no clip open there is nothing to box: the player's not-open error.
void TForm1::TrackObject1Click() {
    MediaPlayer1->length();
    trackSettings_.thresholds = {EditR->text().toStdString(), EditG->text().toStdString(),
                                 EditB->text().toStdString()};
    TrackObjectDialog1->ask(trackSettings_, trackBackward_,
                            EveryObject1->isChecked() ? int(Objects.size()) : 1);
}

// OK in "Track object...": the Auto view (the stepper, the mask and the stop button), and the next
// drag on the panel is the object's box.
void TForm1::TrackObjectDialog1Accept(const kinetrace::track::Settings& settings, bool backward) {
    endObjectRun();
    trackSettings_ = settings;
    trackBackward_ = backward;
    if (!Auto1->isChecked()) {
        chooseView(true);
    }
    if (CenterMode) {
        // The run writes rows: "Plots", without the rewind that choosing it makes, so that the
        // frame shown stays the one the box is drawn on.
        CenterMode = false;
        Kzppont1->setChecked(false);
        Pontok1->setChecked(true);
        setLabelCaption(LabelPont, QStringLiteral("plots"), false);
    }
    // The tracker follows the object over the whole frame; the native view converts only the part
    // of a larger clip that the panel shows.
    const kinetrace::ClipReader& reader = *MediaPlayer1->reader();
    if (!WholeFrame1->isChecked() &&
        (Panel1->shownFrame().width < reader.width() || Panel1->shownFrame().height < reader.height())) {
        showWholeFrame(true);
        showNotice(
            QStringLiteral("The object is tracked over the whole frame: \"View\" > \"Whole frame\" is on"));
    }
    objectRun_.emplace();
    objectRun_->settings = settings;
    objectRun_->backward = backward;
    objectRun_->tracker = kinetrace::track::makeTracker(settings);
    if (Objects.size() > 1 && EveryObject1->isChecked()) {
        for (int object = 0; object < int(Objects.size()); ++object) {
            objectRun_->followed.push_back({object, kinetrace::track::makeTracker(settings), {}, {}});
        }
        selectObject(0);
    }
    Panel1->setBoxing(true);
    showStatus();
}

kinetrace::track::Picture TForm1::shownPicture() {
    ObjectRun& run = *objectRun_;
    // The player has just read this frame: the reader hands over its picture without decoding.
    MediaPlayer1->reader()->decodeFrame(MediaPlayer1->position(), run.decoded);
    return kinetrace::track::pictureOf(Panel1->shownFrame(), &run.decoded);
}

void TForm1::Panel1Boxed(QRect framePixels) {
    if (!objectRun_ || objectRun_->state != ObjectRun::State::boxing || !Panel1->hasFrame()) {
        return;
    }
    const kinetrace::track::Picture picture = shownPicture();
    // A click without a drag (or a box too small to hold anything): a box of the object's size
    // round the pixel.
    const kinetrace::track::Box box =
        framePixels.width() < 3 || framePixels.height() < 3
            ? kinetrace::track::defaultBox(picture, framePixels.center().x(), framePixels.center().y())
            : kinetrace::track::Box{framePixels.left(), framePixels.top(), framePixels.width(),
                                    framePixels.height()};
    // A box the tracker cannot start on keeps the run waiting for another: the message says why.
    kinetrace::track::Tracker& tracker =
        followsSeveral() ? *objectRun_->followed[objectRun_->boxed].tracker : *objectRun_->tracker;
    try {
        tracker.init(picture, box, MediaPlayer1->position());
    } catch (const kinetrace::track::TrackError& e) {
        QString message = QString::fromStdString(e.what());
        if (!message.isEmpty()) {
            message[0] = message[0].toUpper();
        }
        kinetrace::showError(message + QStringLiteral(". Drag another box round the object."));
        return;
    }
    if (followsSeveral() && ++objectRun_->boxed < objectRun_->followed.size()) {
        showStatus(); // the next object's box
        return;
    }
    Panel1->setBoxing(false);
    mask_ = {}; // the colour scan's last mask, or another run's: this run's mask starts white
    objectRun_->state = ObjectRun::State::running;
    objectRun_->frameBefore = MediaPlayer1->position();
    AutoRun = true;
    if (followsSeveral()) {
        trackObjectStep(); // its rows wait for the run's end, and its undo entry with them
    } else {
        undoable(kTrackingStep, [this] { trackObjectStep(); });
    }
    if (objectRun_ && objectRun_->state == ObjectRun::State::running) {
        Timer2->start();
    }
    showStatus();
}

// Timer2's tick while an object run goes on.
void TForm1::objectRunTick() {
    if (!AutoRun) {
        // The stop button: the run ends where it is.
        Timer2->stop();
        AutoRun = true;
        endObjectRun();
        return;
    }
    if (followsSeveral()) {
        trackObjectStep();
    } else {
        undoable(kTrackingStep, [this] { trackObjectStep(); });
    }
}

bool TForm1::followObjectsFrom(std::size_t first) {
    ObjectRun& run = *objectRun_;
    const int position = MediaPlayer1->position();
    const kinetrace::track::Picture picture = shownPicture(); // one decode for every object
    for (std::size_t k = first; k < run.followed.size(); ++k) {
        ObjectRun::Followed& followed = run.followed[k];
        const kinetrace::track::Point point = followed.tracker->update(picture, position);
        if (k == 0) {
            showTrackerMask(followed.tracker->mask());
            trackedBox_ = QRectF(point.box.left, point.box.top, point.box.width, point.box.height);
        }
        const QString name = QString::fromStdString(Objects[std::size_t(followed.object)].name);
        const bool doubts = tooManyDoubts(followed.doubts, point, position);
        const bool doubtful = point.flag == Found::doubtful && StopWhenLost1->isChecked();
        if (!doubts && (point.flag == Found::lost || doubtful)) {
            run.lostObject = k;
            stopObjectRun(true);
            kinetrace::showError(
                QStringLiteral("Frame %1: object %2 is %3 (%4). The run stopped there: click object %2 on "
                               "this frame to give its point by hand, and the run goes on.")
                    .arg(position)
                    .arg(name,
                         point.flag == Found::lost ? QStringLiteral("lost") : QStringLiteral("doubtful"),
                         QString::fromStdString(point.why)));
            return false;
        }
        kinetrace::RowClock taken;
        kinetrace::track::takeTrackedPoint(taken, point, run.settings.method);
        followed.rows.push_back(
            {position, kinetrace::track::rowPixel(point.x), kinetrace::track::rowPixel(point.y), taken});
        if (doubts) {
            run.lostObject = k;
            stopForDoubts(followed.doubts, point, QStringLiteral("object %1").arg(name));
            return false;
        }
    }
    return true;
}

void TForm1::trackObjectStep() {
    ObjectRun& run = *objectRun_;
    if (followsSeveral()) {
        if (followObjectsFrom(0) && stepObjectRunOn()) {
            showOverlay();
        }
        return;
    }
    const int position = MediaPlayer1->position();
    const kinetrace::track::Point point = run.tracker->update(shownPicture(), position);
    showTrackerMask(run.tracker->mask());
    if (point.flag == Found::lost) {
        trackedBox_.reset();
        stopObjectRun(true);
        kinetrace::showError(
            QStringLiteral("Frame %1: the object is lost (%2). The run stopped there: click the "
                           "object on this frame to give its point by hand, and the run goes "
                           "on.")
                .arg(position)
                .arg(QString::fromStdString(point.why)));
        return;
    }
    kinetrace::RowClock taken;
    kinetrace::track::takeTrackedPoint(taken, point, run.settings.method);
    const std::int64_t x = kinetrace::track::rowPixel(point.x), y = kinetrace::track::rowPixel(point.y);
    keepObjectRow(position, x, y, taken);
    trackedBox_ = QRectF(point.box.left, point.box.top, point.box.width, point.box.height);
    if (tooManyDoubts(run.doubts, point, position)) {
        stopForDoubts(run.doubts, point, QStringLiteral("the object"));
        return;
    }
    if (point.flag == Found::doubtful && StopWhenLost1->isChecked()) {
        stopObjectRun(true);
        kinetrace::showError(QStringLiteral("Frame %1: the match is doubtful (%2). The run stopped there "
                                            "(\"Data\" > \"Stop when the object is lost\"): click the object "
                                            "on this frame to give its point by hand, and the run goes on.")
                                 .arg(position)
                                 .arg(QString::fromStdString(point.why)));
        return;
    }
    if (stepObjectRunOn()) {
        showOverlay();
    }
}

bool TForm1::tooManyDoubts(ObjectRun::Doubts& doubts, const kinetrace::track::Point& point, int frame) {
    if (point.flag != Found::doubtful) {
        doubts = {};
        return false;
    }
    if (doubts.count == 0) {
        doubts.first = frame;
    }
    return ++doubts.count >= kDoubtfulInARow;
}

void TForm1::stopForDoubts(ObjectRun::Doubts& doubts, const kinetrace::track::Point& point,
                           const QString& what) {
    stopObjectRun(true);
    objectRun_->stopped =
        QStringLiteral(
            "Frames %1 to %2: %3 is doubtful; click it to give its point, and the run goes on (%4)")
            .arg(doubts.first)
            .arg(MediaPlayer1->position())
            .arg(what, QString::fromStdString(point.why));
    doubts = {};
    showOverlay();
    showStatus();
}

void TForm1::takeLostObjectClick() {
    ObjectRun& run = *objectRun_;
    run.stopped.clear();
    const int position = MediaPlayer1->position();
    const kinetrace::PointQuality quality =
        kinetrace::handMarkQuality(ClickX, ClickY, HandMarkSigma / Panel1->zoom());
    kinetrace::RowClock taken;
    taken.quality = quality;
    if (followsSeveral()) {
        ObjectRun::Followed& lost = run.followed[run.lostObject];
        lost.tracker->retake(shownPicture(), ClickX, ClickY, position);
        lost.rows.push_back({position, ClickX, ClickY, taken});
        run.state = ObjectRun::State::running;
        AutoRun = true;
        // The objects after it on this frame, then on.
        if (followObjectsFrom(run.lostObject + 1) && stepObjectRunOn()) {
            Timer2->start();
            showStatus();
        }
        return;
    }
    run.tracker->retake(shownPicture(), ClickX, ClickY, position);
    keepObjectRow(position, ClickX, ClickY, taken);
    run.state = ObjectRun::State::running;
    AutoRun = true;
    if (stepObjectRunOn()) {
        Timer2->start();
        showStatus();
    }
}

// On to the next frame of the clip range the way the run goes; false when the run is over.
bool TForm1::stepObjectRunOn() {
    const int position = MediaPlayer1->position();
    if (objectRun_->backward) {
        if (position <= Range.first) {
            endObjectRun();
            return false;
        }
        GoToFrame(std::max(Range.first, position - Range.step));
        return true;
    }
    StepAndScroll(23);
    if (!Range.goesOnFrom(MediaPlayer1->position(), ClipLength)) {
        endObjectRun();
        return false;
    }
    return true;
}

// A row of the run: into the table at once, or kept aside by a backward run.
void TForm1::keepObjectRow(int frame, std::int64_t x, std::int64_t y, const kinetrace::RowClock& taken) {
    if (objectRun_->backward) {
        objectRun_->pending.push_back({frame, x, y, taken});
    } else {
        appendPointAt(frame, x, y, taken);
    }
}

void TForm1::stopObjectRun(bool waitForClick) {
    Timer2->stop();
    if (!waitForClick || !followsSeveral()) {
        appendPendingRows(); // several objects' rows wait over a stop for a click
    }
    if (waitForClick) {
        objectRun_->state = ObjectRun::State::lostHere;
        showStatus();
    }
}

void TForm1::endObjectRun() {
    if (!objectRun_) {
        return;
    }
    stopObjectRun(false);
    objectRun_.reset();
    trackedBox_.reset();
    Panel1->setBoxing(false);
    showOverlay();
    showStatus();
}

// A backward run's rows, earliest frame first.
void TForm1::appendPendingRows() {
    if (followsSeveral() && MediaPlayer1->isOpen()) {
        // Every followed object's rows into its own table, earliest frame first, as one undo entry.
        const Measurement before = measurement();
        Measurement after = before;
        bool any = false;
        for (ObjectRun::Followed& followed : objectRun_->followed) {
            std::stable_sort(followed.rows.begin(), followed.rows.end(),
                             [](const auto& a, const auto& b) { return a.frame < b.frame; });
            kinetrace::MeasureTable::Contents& rows = after.rows[std::size_t(followed.object)];
            for (const ObjectRun::Row& row : followed.rows) {
                rows.rows.insert(rows.rows.end() - 1, {std::to_string(row.x), std::to_string(row.y)});
                rows.clocks.insert(rows.clocks.end() - 1, clockAt(row.frame, row.taken));
                any = true;
            }
            followed.rows.clear();
        }
        if (any) {
            restoreMeasurement(after);
            Table.ShowLastRows(23);
            pushMeasurementChange(kTrackingStep, before, objectRun_->frameBefore);
        }
        return;
    }
    if (!objectRun_ || objectRun_->pending.empty() || !MediaPlayer1->isOpen()) {
        return;
    }
    std::vector<ObjectRun::Row> rows = std::move(objectRun_->pending);
    objectRun_->pending.clear();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    for (const ObjectRun::Row& row : rows) {
        appendPointAt(row.frame, row.x, row.y, row.taken);
    }
    Table.ShowLastRows(23);
}

// The tracker's mask over the whole frame: black where it selected a pixel or matched best, grey
// for the template's weaker scores, white elsewhere.
void TForm1::showTrackerMask(const kinetrace::track::Mask& mask) {
    const kinetrace::RgbFrame& frame = Panel1->shownFrame();
    const std::size_t framePixels = std::size_t(frame.width) * std::size_t(frame.height);
    if (mask_.width != frame.width || mask_.height != frame.height || mask_.pixels.size() != framePixels) {
        mask_.width = frame.width;
        mask_.height = frame.height;
        mask_.pixels.assign(framePixels, kinetrace::maskUnselected);
    } else {
        // Only the last frame's area holds anything: it goes back to white.
        const kinetrace::track::Box& last = trackerMaskArea_;
        for (int y = std::max(0, last.top); y < std::min(frame.height, last.top + last.height); ++y) {
            const auto row = mask_.pixels.begin() + std::ptrdiff_t(y) * frame.width;
            std::fill(row + std::clamp(last.left, 0, frame.width),
                      row + std::clamp(last.left + last.width, 0, frame.width), kinetrace::maskUnselected);
        }
    }
    const kinetrace::track::Box& area = mask.area;
    trackerMaskArea_ = area;
    for (int y = 0; y < area.height; ++y) {
        const int frameY = area.top + y;
        if (frameY < 0 || frameY >= frame.height) {
            continue;
        }
        for (int x = 0; x < area.width; ++x) {
            const int frameX = area.left + x;
            const std::size_t at = std::size_t(y) * std::size_t(area.width) + std::size_t(x);
            if (frameX < 0 || frameX >= frame.width || at >= mask.values.size()) {
                continue;
            }
            const std::uint32_t level = 255u - mask.values[at];
            mask_.pixels[std::size_t(frameY) * std::size_t(frame.width) + std::size_t(frameX)] =
                level | level << 8 | level << 16;
        }
    }
    showMask();
}

// What the status line says while an object run is set up; empty otherwise.
QString TForm1::objectRunStatus() const {
    if (!objectRun_) {
        return {};
    }
    if (objectRun_->state == ObjectRun::State::lostHere && !objectRun_->stopped.isEmpty()) {
        return objectRun_->stopped;
    }
    const int position = MediaPlayer1->position();
    if (followsSeveral()) {
        const std::size_t k = objectRun_->state == ObjectRun::State::boxing
                                  ? std::min(objectRun_->boxed, objectRun_->followed.size() - 1)
                                  : objectRun_->lostObject;
        const QString name =
            QString::fromStdString(Objects[std::size_t(objectRun_->followed[k].object)].name);
        switch (objectRun_->state) {
        case ObjectRun::State::boxing:
            return QStringLiteral(
                       "Drag a box round object %1 on frame %2 (or click it): tracking %3 objects by "
                       "%4, %5")
                .arg(name)
                .arg(position)
                .arg(objectRun_->followed.size())
                .arg(methodName(objectRun_->settings.method),
                     objectRun_->backward ? QStringLiteral("backward") : QStringLiteral("forward"));
        case ObjectRun::State::running:
            return QStringLiteral("Tracking %1 objects by %2: frame %3 of %4")
                .arg(objectRun_->followed.size())
                .arg(methodName(objectRun_->settings.method))
                .arg(position)
                .arg(ClipLength);
        case ObjectRun::State::lostHere:
            break;
        }
        return QStringLiteral(
                   "Object %1 is lost on frame %2: click it to give its point, and the run goes on")
            .arg(name)
            .arg(position);
    }
    switch (objectRun_->state) {
    case ObjectRun::State::boxing:
        return QStringLiteral("Drag a box round the object on frame %1 (or click it): tracking by %2, %3")
            .arg(position)
            .arg(methodName(objectRun_->settings.method),
                 objectRun_->backward ? QStringLiteral("backward") : QStringLiteral("forward"));
    case ObjectRun::State::running:
        return QStringLiteral("Tracking the object by %1: frame %2 of %3")
            .arg(methodName(objectRun_->settings.method))
            .arg(position)
            .arg(ClipLength);
    case ObjectRun::State::lostHere:
        break;
    }
    return QStringLiteral("The object is lost on frame %1: click it to give its point, and the run goes on")
        .arg(position);
}
