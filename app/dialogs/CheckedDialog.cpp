/*
 * Gives the input dialogs their shared OK and Cancel behaviour.
 */
#include "app/dialogs/CheckedDialog.h"

#include "widgets/ErrorBox.h"

#include <QDialogButtonBox>

#include <functional>

CheckedDialog::CheckedDialog(QWidget* parent, const char* name, const QString& title) : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(title);
}

QDialogButtonBox* CheckedDialog::makeButtons(std::function<void()> take) {
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Relies on the object name set by the constructor: "AngleDialog1" gives "AngleButtons".
    Buttons->setObjectName(objectName().replace(QStringLiteral("Dialog1"), QStringLiteral("Buttons")));
    connect(Buttons, &QDialogButtonBox::accepted, this, [this, take = std::move(take)] {
        kinetrace::guarded([&] {
            // accept() must follow take(): a throw then skips it, and the dialog stays open.
            take();
            accept();
        });
    });
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return Buttons;
}
