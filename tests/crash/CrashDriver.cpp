// The window as the program runs it, for the crash test: "run" starts an automatic run in Plots mode
// on the folder's "ingaora.avi" and reports each new row on standard output with the moment it
// appeared (steady clock, milliseconds), so that the test can kill it at any moment and know what
// was on the screen a second before; "recover" starts the window again, answers yes to the recovery
// question and prints the rows it got back.
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printRows(const TForm1& window) {
    for (int row = 1; row + 1 < window.Table.RowCount(); ++row) {
        std::printf("R %s %s\n", window.Table.cell(0, row).c_str(), window.Table.cell(1, row).c_str());
    }
    std::printf("END %d\n", window.Table.RowCount() - 2);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kinetrace"));
    QApplication::setApplicationName(QStringLiteral("Kinetrace"));
    kinetrace::setErrorSink(
        [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); });
    const bool recover = argc > 1 && std::strcmp(argv[1], "recover") == 0;
    if (recover) {
        TForm1::setNextAnswer(true);
    }
    TForm1 window;
    Form1 = &window;
    window.show();
    QTest::qWait(100); // the recovery question comes once the window is up
    if (recover) {
        printRows(window);
        Form1 = nullptr;
        return 0;
    }
    window.Pontok1->trigger();
    window.Auto1->trigger();
    QTest::mouseClick(window.Panel1, Qt::LeftButton, {}, QPoint(20, 20));
    int reported = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int rows = window.Table.RowCount() - 2;
        if (rows != reported) {
            reported = rows;
            std::printf("%lld %d\n", nowMilliseconds(), rows);
            std::fflush(stdout);
        }
        if (!window.Timer2->isActive()) {
            printRows(window);
            // Quitting closes the window, which would ask what to do with the measurement.
            TForm1::setNextCloseAnswer(TForm1::CloseAnswer::Discard);
            QApplication::quit();
        }
    });
    watch.start(1);
    application.exec();
    Form1 = nullptr;
    return 0;
}
