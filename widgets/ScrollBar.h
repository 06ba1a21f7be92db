#pragma once

#include <QScrollBar>

namespace kinetrace {

// The scroll bar as the design's scroll bar behaves under the keyboard: the arrow keys step the
// way they point. The toolkit's horizontal bar swaps Left and Right (it inverts its controls so
// that the mouse wheel scrolls the natural way), which sent the clip backwards on Right. With the
// focus the bar keeps its own keys (Page Up / Page Down a page step, Home / End its ends) before any
// shortcut of the window that moves through the clip the same keys elsewhere.
class ScrollBar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kinetrace
