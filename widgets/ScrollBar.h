#pragma once

#include <QScrollBar>

namespace kinetrace {

// The scroll bar as the design's scroll bar behaves under the keyboard: the arrow keys step the
// way they point. The toolkit's horizontal bar swaps Left and Right (it inverts its controls so
// that the mouse wheel scrolls the natural way), which sent the clip backwards on Right.
class ScrollBar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kinetrace
