// Taking back an automatic run and doing it again, in the real window (offscreen): the window opens
// CLIP, runs the colour tracker over the whole of it in Plots mode (the stepper's work frame after
// frame, without its 10 ms wait), and then times "Undo" and "Redo" of that run, each until the
// window has drawn what it shows (the table, the panel, the analysis window when open). Repeats the
// pair and prints the best and the median.
//
// usage: bench_undo CLIP [--analysis] [--without-journal] [--repeat N]
//   --analysis         with "View" > "Analysis" open (x against t), which follows every change at once.
//   --without-journal  the crash journal's timer stopped, to tell its share (it writes the whole
//                      measurement half a second after a change).

#include "app/AnalysisWindow.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Everything the change left for the event loop (layout, painting, the analysis window's redraw),
// done.
void settle(QApplication& app, TForm1& window) {
    app.processEvents();
    window.repaint();
    if (window.AnalysisWindow1) {
        window.AnalysisWindow1->refresh();
        window.AnalysisWindow1->repaint();
    }
    app.processEvents();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kinetrace"));
    QApplication::setApplicationName(QStringLiteral("Kinetrace-bench"));
    QString clip;
    bool analysis = false;
    bool journal = true;
    int repeat = 5;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--analysis")) {
            analysis = true;
        } else if (args[i] == QStringLiteral("--without-journal")) {
            journal = false;
        } else if (args[i] == QStringLiteral("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else {
            clip = QFileInfo(args[i]).absoluteFilePath();
        }
    }
    if (clip.isEmpty()) {
        std::fprintf(stderr, "usage: bench_undo CLIP [--analysis] [--without-journal] [--repeat N]\n");
        return 2;
    }
    bool failed = false;
    kinetrace::setErrorSink([&failed](const QString& message) {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
        failed = true;
    });
    QTemporaryDir folder;
    if (!folder.isValid() || !QFile::link(clip, folder.filePath(QStringLiteral("ingaora.avi"))) ||
        !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "cannot set up a folder for the window\n");
        return 1;
    }
    TForm1 window;
    Form1 = &window;
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        app.processEvents(QEventLoop::WaitForMoreEvents);
    }
    app.processEvents();
    if (failed || !window.MediaPlayer1->isOpen()) {
        return 1;
    }
    const int frames = window.ClipLength;
    if (!journal) {
        window.JournalTimer1->stop();
    }
    // An origin, so that the analysis window has points to plot.
    QTest::mouseClick(window.Panel1, Qt::LeftButton, {}, QPoint(5, 40));
    window.Pontok1->trigger();
    window.Auto1->trigger();
    if (analysis) {
        window.Analysis1->trigger();
    }
    settle(app, window);

    // The run: the click on the first frame, then the stepper's ticks back to back.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window.Panel1, Qt::LeftButton, {}, QPoint(20, 20));
    while (window.MediaPlayer1->position() < frames && !failed) {
        window.Timer2Timer();
    }
    window.Timer2->stop();
    settle(app, window);
    const double runSeconds = clock.nsecsElapsed() * 1e-9;
    const int rows = window.Table.RowCount() - 2;
    if (failed || rows != frames || window.UndoStack1->count() != 2) {
        std::fprintf(stderr, "the run gave %d rows in %d undo entries, not %d after the origin's\n", rows,
                     window.UndoStack1->count(), frames);
        return 1;
    }

    std::vector<double> undoMs, redoMs;
    for (int i = 0; i < repeat; ++i) {
        clock.start();
        window.UndoStack1->undo();
        settle(app, window);
        undoMs.push_back(clock.nsecsElapsed() * 1e-6);
        if (window.Table.RowCount() != 2) {
            std::fprintf(stderr, "undo left %d rows\n", window.Table.RowCount() - 2);
            return 1;
        }
        clock.start();
        window.UndoStack1->redo();
        settle(app, window);
        redoMs.push_back(clock.nsecsElapsed() * 1e-6);
        if (window.Table.RowCount() - 2 != frames) {
            std::fprintf(stderr, "redo gave %d rows\n", window.Table.RowCount() - 2);
            return 1;
        }
    }
    std::printf("%s: %d rows%s%s; the run %.2f s (%.3f ms a frame without the stepper's wait)\n",
                qPrintable(QFileInfo(clip).fileName()), rows, analysis ? ", the analysis window open" : "",
                journal ? "" : ", no crash journal", runSeconds, runSeconds * 1e3 / frames);
    std::printf("  undo: best %.1f ms, median %.1f ms; redo: best %.1f ms, median %.1f ms (%d each)\n",
                *std::min_element(undoMs.begin(), undoMs.end()), median(undoMs),
                *std::min_element(redoMs.begin(), redoMs.end()), median(redoMs), repeat);
    Form1 = nullptr;
    return 0;
}
