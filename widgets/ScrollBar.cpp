#include "widgets/ScrollBar.h"

#include <QKeyEvent>

namespace kinetrace {

void ScrollBar::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (orientation() == Qt::Horizontal && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const bool onward = (key == Qt::Key_Right) != isRightToLeft();
        triggerAction(onward ? SliderSingleStepAdd : SliderSingleStepSub);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

} // namespace kinetrace
