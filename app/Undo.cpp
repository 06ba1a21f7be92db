// Taking back marks and Clear: Qt's undo stack, each entry the table before and after one change and
// the frames shown then. Undo puts the table back and returns the clip to the frame the mark was
// taken on; redo puts the later table back and the frame after it, without marking again.

#include "app/Unit1.h"

#include <QScrollBar>
#include <QUndoCommand>
#include <QUndoStack>

#include <optional>

namespace {

// A change of the table with the frames shown before and after it. A mark or a tracking step only
// appends rows (or sets the origin in the header): it keeps just what it appended, so that the steps
// of a long run join into one entry at the cost of their own rows, and undo drops them without a
// copy of the table. Clear rewrites the table: it keeps the whole of it, before and after.
class TableChange : public QUndoCommand {
  public:
    using Contents = kinetrace::MeasureTable::Contents;
    using Appended = kinetrace::MeasureTable::Appended;

    TableChange(TForm1* window, const QString& text, Contents before, int frameBefore, Contents after,
                int frameAfter)
        : QUndoCommand(text), window_(window), before_(std::move(before)), after_(std::move(after)),
          frameBefore_(frameBefore), frameAfter_(frameAfter) {}
    TableChange(TForm1* window, const QString& text, Appended mark, int frameBefore, Appended appended,
                int frameAfter)
        : QUndoCommand(text), window_(window), mark_(std::move(mark)), appended_(std::move(appended)),
          frameBefore_(frameBefore), frameAfter_(frameAfter) {}

    void undo() override {
        if (mark_) {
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
        if (other->id() != id() || !next->mark_ || next->frameBefore_ != frameAfter_ ||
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
                window_->Table.reappend(*appended_);
                window_->showMarksAt(frameAfter_);
            } else {
                window_->restoreMarks(*after_, frameAfter_);
            }
        }
        pushed_ = true;
    }

  private:
    TForm1* window_;
    std::optional<Contents> before_;
    std::optional<Contents> after_;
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

bool sameContents(const kinetrace::MeasureTable::Contents& a, const kinetrace::MeasureTable::Contents& b) {
    return a.rows == b.rows;
}

} // namespace

void TForm1::pushUndo(const QString& text, const kinetrace::MeasureTable::Contents& before, int frameBefore) {
    kinetrace::MeasureTable::Contents after = Table.contents();
    if (sameContents(before, after)) {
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
    UndoStack1->push(new TableChange(this, text, mark, frameBefore, std::move(appended), frameAfter));
}

void TForm1::restoreMarks(const kinetrace::MeasureTable::Contents& contents, int frame) {
    Table.restore(contents);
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
    UndoStack1->push(
        new CalibrationChange(this, text, Calibration{FrameScale, FrameAxes, Range, calibratedClip_}, after));
}

void TForm1::restoreCalibration(const Calibration& calibration) {
    FrameScale = calibration.scale;
    FrameAxes = calibration.axes;
    Range = calibration.range;
    calibratedClip_ = calibration.clip;
    measurementSetUpChanged();
    showOverlay();
    showStatus();
}
