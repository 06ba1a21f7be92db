// The program entry: the application, the main window, the message loop.

#include "app/Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kHelp =
    "Usage: Kinetrace [FILE]\n"
    "Measure motion from video: open a clip, mark the object frame after frame (by clicking, or by\n"
    "its colour), and get its positions from a chosen origin, y up, with the time of each frame\n"
    "from the clip's own clock.\n"
    "\n"
    "  FILE         a clip (.avi, .mp4, .mov, .mkv, ...) or a project (.kinetrace) to open,\n"
    "               instead of \"ingaora.avi\" of the working directory (or, where there is none,\n"
    "               the sample clip installed with the program)\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "\n"
    "The batch tracker over many clips is kinetrace-track (see kinetrace-track --help).\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before the window's application starts, so that they need no display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Kinetrace %s\n", KINETRACE_VERSION);
        return 0;
    }
    QApplication application(argc, argv);
    // Where the remembered view options live: QSettings' file of "Kinetrace".
    QApplication::setOrganizationName(QStringLiteral("Kinetrace"));
    QApplication::setApplicationName(QStringLiteral("Kinetrace"));
    QApplication::setApplicationVersion(QStringLiteral(KINETRACE_VERSION));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.kinetrace.Kinetrace")));
    // A clip or a project named on the command line, as a file manager starts the program.
    const QStringList arguments = QApplication::arguments();
    Form1 = new TForm1(nullptr, arguments.size() > 1 ? arguments.at(1) : QString());
    Form1->setAttribute(Qt::WA_DeleteOnClose);
    Form1->show();
    return application.exec();
}
