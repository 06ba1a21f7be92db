/*
 * Claims plain navigation keys before window shortcuts, and steps a horizontal bar the way its
 * arrow keys point.
 */
#include "widgets/ScrollBar.h"

#include <QKeyEvent>

namespace kinetrace {

bool ScrollBar::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Keypad keys carry KeypadModifier; combinations such as Ctrl+Home go to the base
            // class.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                // Accepting the override makes Qt deliver a normal key press instead of firing the
                // shortcut.
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QScrollBar::event(event);
}

void ScrollBar::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (orientation() == Qt::Horizontal && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        // In a left-to-right layout Right gives true != false, an add; right-to-left flips it.
        const bool onward = (key == Qt::Key_Right) != isRightToLeft();
        triggerAction(onward ? SliderSingleStepAdd : SliderSingleStepSub);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

} // namespace kinetrace
