/*
 * Sends error text to a replaceable process-wide sink, or to a modal box while none is set.
 */
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace kinetrace {

namespace {
ErrorSink& sink() {
    // Built on first use, empty.
    static ErrorSink s;
    return s;
}
} // namespace

void setErrorSink(ErrorSink s) {
    sink() = std::move(s);
}

void showError(const QString& message) {
    if (sink()) {
        sink()(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Kinetrace"), message);
}

} // namespace kinetrace
