// Taking back marks and Clear: Qt's undo stack, each entry the table before and after one change and
// the frames shown then. Undo puts the table back and returns the clip to the frame the mark was
// taken on; redo puts the later table back and the frame after it, without marking again.

#include "app/Unit1.h"

#include <QScrollBar>
#include <QUndoCommand>
#include <QUndoStack>

namespace {

class TableChange : public QUndoCommand {
  public:
    TableChange(TForm1* window, const QString& text, kinetrace::MeasureTable::Contents before,
                int frameBefore, kinetrace::MeasureTable::Contents after, int frameAfter)
        : QUndoCommand(text), window_(window), before_(std::move(before)), after_(std::move(after)),
          frameBefore_(frameBefore), frameAfter_(frameAfter) {}

    void undo() override { window_->restoreMarks(before_, frameBefore_); }
    int id() const override { return text() == TForm1::kTrackingStep ? 1 : -1; }
    // A tracking step that carries on from where the entry's last step left the clip joins it.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const TableChange*>(other);
        if (other->id() != id() || next->frameBefore_ != frameAfter_)
            return false;
        after_ = next->after_;
        frameAfter_ = next->frameAfter_;
        return true;
    }
    // The first redo is the push: the change has just been made.
    void redo() override {
        if (pushed_) {
            window_->restoreMarks(after_, frameAfter_);
        }
        pushed_ = true;
    }

  private:
    TForm1* window_;
    kinetrace::MeasureTable::Contents before_;
    kinetrace::MeasureTable::Contents after_;
    int frameBefore_;
    int frameAfter_;
    bool pushed_ = false;
};

bool sameContents(const kinetrace::MeasureTable::Contents& a, const kinetrace::MeasureTable::Contents& b) {
    return a.rows == b.rows;
}

} // namespace

void TForm1::pushUndo(const QString& text, const kinetrace::MeasureTable::Contents& before, int frameBefore) {
    kinetrace::MeasureTable::Contents after = Table.contents();
    if (sameContents(before, after)) {
        return; // a scan in Center mode, a click without a clip: nothing to take back
    }
    const int frameAfter = MediaPlayer1->isOpen() ? MediaPlayer1->position() : 0;
    UndoStack1->push(new TableChange(this, text, before, frameBefore, std::move(after), frameAfter));
}

void TForm1::restoreMarks(const kinetrace::MeasureTable::Contents& contents, int frame) {
    Table.restore(contents);
    if (MediaPlayer1->isOpen()) {
        MediaPlayer1->setPosition(frame);
        ScrollBar1->setValue(MediaPlayer1->position());
    }
    ShowPosition();
    showOverlay();
}
