// The automatic run end to end in the real window: the window starts (offscreen unless a platform
// is chosen) in a folder of its own whose "ingaora.avi" is the clip given, switches to "Plots" and
// the Auto view, is clicked on frame 0, and the message loop runs until the position reaches the
// clip's length. Prints frames per second of the whole run, and what one frame's work (scan, mask,
// step, table, labels) costs without the stepper's wait.
//
// With --truth FILE (frame, time, x, y of the object's centre, the centre of pixel (i, j) at
// (i, j); lines starting with # are comments) every recorded row is compared with the truth. The
// recorded centre is the mean of x + 1 and y + 1 rounded down, so row - 1 is compared.
//
// With --object X,Y,W,H the colour run is followed, in the same window, by the object tracker's run
// ("Data" > "Track object...", the template method) from frame 0 with that box: the two rates side
// by side in one process.
//
// usage: bench_autorun CLIP [--truth FILE] [--precise] [--analysis] [--memory-at FRAME,FRAME...]
//                     [--object X,Y,W,H] [--window WxH]
//   --window      the window's size (the panel takes what it has beyond the design's 577 x 386),
//                 so that a larger clip is shown at its own size.
//   --precise     runs the stepper as a precise timer instead of the window's own timer type.
//   --analysis    runs with "View" > "Analysis" open, plotting x against t with a sine fit (the
//                 heaviest redraw: the fit is made again at every redraw).
//   --memory-at   prints the process's peak and present memory (VmHWM, VmRSS) when the run starts
//                 and when its position first reaches each frame given: a long run's memory
//                 should stay flat but for the table's rows.

#include "app/AnalysisWindow.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRect>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits the stepper's period into the tick's own work and the wait before the next tick: the
// filter sees the timer's event before the window's handler, the last slot of timeout after it.
class TickClock : public QObject {
  public:
    explicit TickClock(QTimer* timer) {
        timer->installEventFilter(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] { ended_ = clock_.nsecsElapsed(); });
        clock_.start();
    }
    double meanTickMs() const { return ticks_ > 1 ? tickNs_ * 1e-6 / (ticks_ - 1) : 0; }
    double meanWaitMs() const { return ticks_ > 1 ? waitNs_ * 1e-6 / (ticks_ - 1) : 0; }
    double largestWaitMs() const { return largestWaitNs_ * 1e-6; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            const qint64 now = clock_.nsecsElapsed();
            if (ticks_ > 0) {
                tickNs_ += ended_ - started_;
                waitNs_ += now - ended_;
                largestWaitNs_ = std::max(largestWaitNs_, now - ended_);
            }
            started_ = now;
            ++ticks_;
        }
        return false;
    }

  private:
    QElapsedTimer clock_;
    qint64 started_ = 0, ended_ = 0, tickNs_ = 0, waitNs_ = 0, largestWaitNs_ = 0;
    int ticks_ = 0;
};

struct TruthRow {
    double x = 0;
    double y = 0;
};

std::vector<TruthRow> readTruth(const std::string& path) {
    std::ifstream in(path);
    std::vector<TruthRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        int frame = 0;
        double time = 0;
        TruthRow row;
        if (fields >> frame >> time >> row.x >> row.y) {
            rows.push_back(row);
        }
    }
    return rows;
}

// The process's peak resident memory (VmHWM) and its resident memory now (VmRSS), in KiB.
struct Memory {
    long peakKiB = -1;
    long residentKiB = -1;
};

Memory memoryNow() {
    std::ifstream status("/proc/self/status");
    Memory memory;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        long kib = 0;
        if (!(fields >> key >> kib)) {
            continue;
        }
        if (key == "VmHWM:") {
            memory.peakKiB = kib;
        } else if (key == "VmRSS:") {
            memory.residentKiB = kib;
        }
    }
    return memory;
}

void printMemory(const char* when, int frame, int rows) {
    const Memory memory = memoryNow();
    std::printf("  memory %s frame %d (%d rows): peak (VmHWM) %.1f MiB, resident (VmRSS) %.1f MiB\n", when,
                frame, rows, memory.peakKiB / 1024.0, memory.residentKiB / 1024.0);
    std::fflush(stdout);
}

void clickPanel(TForm1& window) {
    const QPointF at(20, 20);
    const QPointF global = window.Panel1->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.Panel1, &press);
    QApplication::sendEvent(window.Panel1, &release);
}

// Mean and largest distance between row - 1 and the truth; with `shift` added to the row as well.
void compareWithTruth(const TForm1& window, const std::vector<TruthRow>& truth, double shift) {
    const int rows = window.Table.RowCount() - 2;
    const int n = std::min<int>(rows, static_cast<int>(truth.size()));
    double sum = 0, largest = 0, sumDx = 0, sumDy = 0;
    int largestAt = 0;
    for (int i = 0; i < n; ++i) {
        const double x = std::stod(window.Table.cell(0, i + 1)) - 1 + shift;
        const double y = std::stod(window.Table.cell(1, i + 1)) - 1 + shift;
        const double dx = x - truth[i].x;
        const double dy = y - truth[i].y;
        const double error = std::hypot(dx, dy);
        sum += error;
        sumDx += dx;
        sumDy += dy;
        if (error > largest) {
            largest = error;
            largestAt = i;
        }
    }
    std::printf(
        "  row - 1%+.1f against the truth over %d rows: mean error %.3f px, largest %.3f px (frame %d), "
        "mean dx %+.3f, dy %+.3f\n",
        shift, n, n ? sum / n : 0.0, largest, largestAt, n ? sumDx / n : 0.0, n ? sumDy / n : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QString clip;
    QString truthPath;
    bool precise = false;
    bool analysis = false;
    std::vector<int> memoryAt; // frames at which to print the memory, in increasing order
    std::optional<QRect> objectBox;
    QSize windowSize;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--truth") && i + 1 < args.size()) {
            truthPath = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == QLatin1String("--precise")) {
            precise = true;
        } else if (args[i] == QLatin1String("--analysis")) {
            analysis = true;
        } else if (args[i] == QLatin1String("--object") && i + 1 < args.size()) {
            const QStringList box = args[++i].split(QLatin1Char(','));
            if (box.size() == 4) {
                objectBox = QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
            }
        } else if (args[i] == QLatin1String("--window") && i + 1 < args.size()) {
            const QStringList size = args[++i].split(QLatin1Char('x'));
            if (size.size() == 2) {
                windowSize = QSize(size[0].toInt(), size[1].toInt());
            }
        } else if (args[i] == QLatin1String("--memory-at") && i + 1 < args.size()) {
            for (const QString& frame : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                memoryAt.push_back(frame.toInt());
            }
            std::sort(memoryAt.begin(), memoryAt.end());
        } else {
            clip = QFileInfo(args[i]).absoluteFilePath();
        }
    }
    if (clip.isEmpty()) {
        std::fprintf(stderr, "usage: bench_autorun CLIP [--truth FILE] [--precise] [--analysis] [--memory-at "
                             "FRAME,FRAME...]\n");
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
    if (precise) {
        window.Timer2->setTimerType(Qt::PreciseTimer);
    }
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        app.processEvents(QEventLoop::WaitForMoreEvents);
    }
    app.processEvents();
    if (failed || !window.MediaPlayer1->isOpen()) {
        return 1;
    }
    const int frames = window.ClipLength;
    const kinetrace::RgbFrame& shown = window.Panel1->shownFrame();
    std::printf("%s: %d frames, %d x %d shown in the panel, stepper %s, %s\n",
                qPrintable(QFileInfo(clip).fileName()), frames, shown.width, shown.height,
                precise ? "precise" : "the window's own timer type",
                analysis ? "the analysis window open (x against t, sine fit)" : "no analysis window");

    // One frame's work without the stepper's wait: clicks in a row in Center mode (no rows).
    window.Auto1->trigger();
    if (windowSize.isValid()) {
        window.resize(windowSize);
        app.processEvents();
        std::printf("  window %d x %d: the panel %d x %d, the frame shown %d x %d\n", window.width(),
                    window.height(), window.Panel1->width(), window.Panel1->height(), shown.width,
                    shown.height);
    }
    // The first pass only warms up (fonts, caches, first allocations); the second is timed.
    const int workFrames = std::min(frames, 100);
    QElapsedTimer clock;
    double workMs = 0;
    for (int pass = 0; pass < 2; ++pass) {
        window.Kzppont1->trigger();
        clock.start();
        for (int i = 0; i < workFrames; ++i) {
            kinetrace::guarded([&] { window.Panel1Click(); });
        }
        workMs = clock.nsecsElapsed() * 1e-6 / workFrames;
        window.Timer2->stop();
    }
    // The same steps without the scan and its mask: decoding, table, labels and scroll bar.
    window.Kzppont1->trigger();
    clock.start();
    for (int i = 0; i < workFrames; ++i) {
        kinetrace::guarded([&] { window.StepAndScroll(23); });
    }
    const double stepMs = clock.nsecsElapsed() * 1e-6 / workFrames;

    // The run itself, from frame 0 in Plots mode.
    window.Pontok1->trigger();
    if (analysis) {
        window.Analysis1->trigger();
        window.AnalysisWindow1->ComboPlot->setCurrentIndex(0);
        window.AnalysisWindow1->ComboFit->setCurrentIndex(window.AnalysisWindow1->ComboFit->findText("sine"));
        app.processEvents();
    }
    const TickClock ticks(window.Timer2);
    if (!memoryAt.empty()) {
        printMemory("at the start, on", 0, 0);
    }
    auto nextMemory = memoryAt.begin();
    clock.start();
    clickPanel(window);
    for (;;) {
        const int position = window.MediaPlayer1->position();
        for (; nextMemory != memoryAt.end() && *nextMemory <= position; ++nextMemory) {
            printMemory("reaching", position, window.Table.RowCount() - 2);
        }
        if (position >= frames || failed) {
            break;
        }
        app.processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double seconds = clock.nsecsElapsed() * 1e-9;
    if (failed) {
        return 1;
    }
    std::printf("  run: %d frames in %.3f s = %.1f frames per second (%.3f ms a frame)\n", frames, seconds,
                frames / seconds, seconds * 1e3 / frames);
    std::printf("  one frame's work without the stepper: %.3f ms, of which the step alone %.3f ms\n", workMs,
                stepMs);
    std::printf("  stepper ticks: %.3f ms in the tick, then %.3f ms waiting (largest wait %.3f ms)\n",
                ticks.meanTickMs(), ticks.meanWaitMs(), ticks.largestWaitMs());
    if (window.Table.RowCount() - 2 != frames) {
        std::fprintf(stderr, "expected %d rows, got %d\n", frames, window.Table.RowCount() - 2);
        return 1;
    }
    if (!truthPath.isEmpty()) {
        const std::vector<TruthRow> truth = readTruth(truthPath.toStdString());
        compareWithTruth(window, truth, 0.0);
        compareWithTruth(window, truth, 0.5);
    }
    if (objectBox) {
        // The object run from frame 0, Clear first: the template method on the box given.
        window.Trls1->trigger();
        window.Pontok1->trigger();
        window.TrackObjectDialog1Accept(kinetrace::track::Settings{}, false);
        const TickClock objectTicks(window.Timer2);
        clock.start();
        kinetrace::guarded([&] { window.Panel1Boxed(*objectBox); });
        while (window.objectRun() && !failed) {
            app.processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double objectSeconds = clock.nsecsElapsed() * 1e-9;
        const int rows = window.Table.RowCount() - 2;
        std::printf(
            "  object run (template): %d frames in %.3f s = %.1f frames per second (%.3f ms a frame)\n", rows,
            objectSeconds, rows / objectSeconds, objectSeconds * 1e3 / std::max(rows, 1));
        std::printf("  stepper ticks: %.3f ms in the tick, then %.3f ms waiting (largest wait %.3f ms)\n",
                    objectTicks.meanTickMs(), objectTicks.meanWaitMs(), objectTicks.largestWaitMs());
        if (failed || rows != frames) {
            std::fprintf(stderr, "the object run took %d of %d frames\n", rows, frames);
            return 1;
        }
    }
    Form1 = nullptr;
    return 0;
}
