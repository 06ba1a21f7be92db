#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace kinetrace {

// The application's one default error handler: every event handler of the window runs inside
// `guarded`, and an exception that ends a handler is shown here as a message box. Tests replace
// the box with a recorder, so no modal box blocks a headless run.
using ErrorSink = std::function<void(const QString& message)>;

void setErrorSink(ErrorSink sink); // an empty sink restores the message box
void showError(const QString& message);

template <typename Handler> void guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("An unexpected error occurred."));
    }
}

} // namespace kinetrace
