// The program entry: the application, the main window, the message loop.

#include "app/Unit1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Where the remembered view options live: QSettings' file of "Kinetrace".
    QApplication::setOrganizationName(QStringLiteral("Kinetrace"));
    QApplication::setApplicationName(QStringLiteral("Kinetrace"));
    // A clip or a project named on the command line, as a file manager starts the program.
    const QStringList arguments = QApplication::arguments();
    Form1 = new TForm1(nullptr, arguments.size() > 1 ? arguments.at(1) : QString());
    Form1->setAttribute(Qt::WA_DeleteOnClose);
    Form1->show();
    return application.exec();
}
