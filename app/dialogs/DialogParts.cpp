/*
 * Small factories that the dialogs' constructors share, plus the focus step their ask() methods
 * finish with. Each widget is created with its owner as parent, so Qt deletes it together with the
 * dialog.
 */
#include "app/dialogs/DialogParts.h"

#include <QLabel>
#include <QLineEdit>

namespace kinetrace::dialogs {

QLineEdit* field(QWidget* owner, const char* name) {
    auto* edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* namedLabel(QWidget* owner, const char* name) {
    auto* label = new QLabel(owner);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLabel* hint(QWidget* owner, const QString& text) {
    auto* label = new QLabel(text, owner);
    label->setWordWrap(true);
    return label;
}

void typeInto(QLineEdit* edit) {
    edit->setFocus();
    edit->selectAll();
}

} // namespace kinetrace::dialogs
