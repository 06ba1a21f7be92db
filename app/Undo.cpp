// Taking back marks, Clear and the objects' changes: Qt's undo stack, each entry the table (or the
// whole measurement) before and after one change and the frames shown then. Undo puts the table
// back, with its object selected, and returns the clip to the frame the mark was taken on; redo puts
// the later table back and the frame after it, without marking again.

#include "app/Unit1.h"

#include <QScrollBar>
#include <QUndoCommand>
#include <QUndoStack>

#include <optional>

namespace {

// A change of the table with the frames shown before and after it. A mark or a tracking step only
// appends rows to one object's table (or sets the origin in the header): it keeps just what it
// appended and whose rows they are, so that the steps of a long run join into one entry at the cost
// of their own rows, and undo drops them without a copy of the table. Clear and the objects' own
// changes rewrite the measurement: they keep the whole of it, before and after.
class TableChange : public QUndoCommand {
  public:
    using Measurement = TForm1::Measurement;
    using Appended = kinetrace::MeasureTable::Appended;

    TableChange(TForm1* window, const QString& text, Measurement before, int frameBefore, Measurement after,
                int frameAfter)
        : QUndoCommand(text), window_(window), before_(std::move(before)), after_(std::move(after)),
          frameBefore_(frameBefore), frameAfter_(frameAfter) {}
    TableChange(TForm1* window, const QString& text, int object, Appended mark, int frameBefore,
                Appended appended, int frameAfter)
        : QUndoCommand(text), window_(window), object_(object), mark_(std::move(mark)),
          appended_(std::move(appended)), frameBefore_(frameBefore), frameAfter_(frameAfter) {}

    void undo() override {
        if (mark_) {
            window_->selectObject(object_);
            window_->Table.dropAppended(*mark_);
            window_->showMarksAt(frameBefore_);
        } else {
            window_->restoreMarks(*before_, frameBefore_);
        }
    }
    int id() const override { return text() == TForm1::kTrackingStep && mark_ ? 1 : -1; }
    // A tracking step that carries on from where the entry's last step left the clip and the table
    // joins it.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const TableChange*>(other);
        if (other->id() != id() || !next->mark_ || next->object_ != object_ ||
            next->frameBefore_ != frameAfter_ ||
            next->mark_->rowCount != appended_->rowCount + int(appended_->rows.size())) {
            return false;
        }
        appended_->rows.insert(appended_->rows.end(), next->appended_->rows.begin(),
                               next->appended_->rows.end());
        appended_->clocks.insert(appended_->clocks.end(), next->appended_->clocks.begin(),
                                 next->appended_->clocks.end());
        appended_->header = next->appended_->header;
        appended_->topRow = next->appended_->topRow;
        frameAfter_ = next->frameAfter_;
        return true;
    }
    // The first redo is the push: the change has just been made.
    void redo() override {
        if (pushed_) {
            if (appended_) {
                window_->selectObject(object_);
                window_->Table.reappend(*appended_);
                window_->selectObject(window_->objectAfterMark(object_));
                window_->showMarksAt(frameAfter_);
            } else {
                window_->restoreMarks(*after_, frameAfter_);
            }
        }
        pushed_ = true;
    }

  private:
    TForm1* window_;
    std::optional<Measurement> before_;
    std::optional<Measurement> after_;
    int object_ = 0;
    std::optional<Appended> mark_;
    std::optional<Appended> appended_;
    int frameBefore_;
    int frameAfter_;
    bool pushed_ = false;
};

// Clearing the scale, the axes and the clip range of another clip: undo puts them back, redo clears
// them again. The clip shown stays as it is.
class CalibrationChange : public QUndoCommand {
  public:
    CalibrationChange(TForm1* window, const QString& text, TForm1::Calibration before,
                      TForm1::Calibration after)
        : QUndoCommand(text), window_(window), before_(std::move(before)), after_(std::move(after)) {}
    void undo() override { window_->restoreCalibration(before_); }
    void redo() override { window_->restoreCalibration(after_); }

  private:
    TForm1* window_;
    TForm1::Calibration before_;
    TForm1::Calibration after_;
};

bool sameMeasurement(const TForm1::Measurement& a, const TForm1::Measurement& b) {
    if (a.objects != b.objects || a.derived != b.derived || a.rows.size() != b.rows.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        if (a.rows[i].rows != b.rows[i].rows) {
            return false;
        }
    }
    return true;
}

} // namespace

void TForm1::pushMeasurementChange(const QString& text, const Measurement& before, int frameBefore) {
    Measurement after = measurement();
    if (sameMeasurement(before, after)) {
        return; // nothing to take back
    }
    const int frameAfter = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    UndoStack1->push(new TableChange(this, text, before, frameBefore, std::move(after), frameAfter));
}

void TForm1::pushAppended(const QString& text, const kinetrace::MeasureTable::Appended& mark, long rewrites,
                          int frameBefore) {
    if (Table.rewrites() != rewrites) {
        UndoStack1->clear(); // a change that was to append only rewrote the table: nothing before it holds
        return;
    }
    kinetrace::MeasureTable::Appended appended = Table.appendedSince(mark);
    if (appended.rows.empty() && appended.header == mark.header) {
        return; // a scan in Center mode, a click without a clip: nothing to take back
    }
    const int frameAfter = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    UndoStack1->push(
        new TableChange(this, text, SelectedObject, mark, frameBefore, std::move(appended), frameAfter));
}

void TForm1::restoreMarks(const Measurement& measurement, int frame) {
    restoreMeasurement(measurement);
    showMarksAt(frame);
}

void TForm1::showMarksAt(int frame) {
    if (MediaPlayer1->isOpen()) {
        MediaPlayer1->setPosition(frame);
        ScrollBar1->setValue(MediaPlayer1->position());
    }
    ShowPosition();
    showOverlay();
}

void TForm1::pushCalibrationChange(const QString& text, const Calibration& after) {
    UndoStack1->push(new CalibrationChange(
        this, text, Calibration{FrameScale, FrameAxes, Range, calibratedClip_, FramePlane}, after));
}

void TForm1::restoreCalibration(const Calibration& calibration) {
    FrameScale = calibration.scale;
    FrameAxes = calibration.axes;
    Range = calibration.range;
    calibratedClip_ = calibration.clip;
    FramePlane = calibration.plane;
    measurementSetUpChanged();
    showOverlay();
    showStatus();
}
