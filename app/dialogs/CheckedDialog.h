#pragma once

// The window's dialogs, each a class that owns its widgets and says what the user chose; the main
// window only opens one and acts on the answer. Every dialog is shown with open(), which returns at
// once: none holds up the event loop, and tests type into it and press its buttons with real key
// and mouse events. Where OK checks what was typed, text that cannot be used gets one message and
// leaves the dialog open with the text as typed.

#include <QDialog>

#include <functional>

class QDialogButtonBox;

// A dialog with OK and Cancel whose OK takes what was typed: `take` throws when it cannot be used,
// and the message is shown by the window's default error handler.
class CheckedDialog : public QDialog {
    Q_OBJECT
  public:
    QDialogButtonBox* Buttons = nullptr;

  protected:
    CheckedDialog(QWidget* parent, const char* name, const QString& title);
    // Makes the OK and Cancel buttons; OK runs `take` and closes the dialog only when it returns.
    QDialogButtonBox* makeButtons(std::function<void()> take);
};
