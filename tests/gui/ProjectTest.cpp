// Projects through the real window: "Save project..." and "Open project..." restore the window as
// it was; a clip that has moved is looked for, a different clip under the clip's name is warned
// about; bad project files change nothing; the crash journal is offered back at the next start;
// a clip or a project named on the command line opens instead of the default clip; "Recent".

#include "WindowFixture.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// What the window shows of a measurement, to compare before and after.
struct Shown {
    kinetrace::MeasureTable::Contents table;
    int position = 0;
    QString clip;
    QStringList thresholds;
    bool autoView = false;
    bool centre = false;
    bool wholeFrame = false;
    bool trail = false;
    std::optional<double> recordedRate;
    double axes = 0;
    bool scale = false;

    bool operator==(const Shown& other) const {
        return table.rows == other.table.rows && table.clocks.size() == other.table.clocks.size() &&
               table.topRow == other.table.topRow && position == other.position && clip == other.clip &&
               thresholds == other.thresholds && autoView == other.autoView && centre == other.centre &&
               wholeFrame == other.wholeFrame && trail == other.trail && recordedRate == other.recordedRate &&
               axes == other.axes && scale == other.scale;
    }
};

} // namespace

class ProjectTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void saveAndOpenRestoresTheWindow();
    void aClipThatHasMovedIsLookedFor();
    void aDifferentClipIsWarnedAbout();
    void badProjectFilesChangeNothing_data();
    void badProjectFilesChangeNothing();
    void theJournalIsOfferedBackAfterACrash_data();
    void theJournalIsOfferedBackAfterACrash();
    void aFileOnTheCommandLineOpensInstead();
    void recentListsTheLastTenFiles();

  private:
    QString path(const QString& name) const { return folder_->filePath(name); }
    void click(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    // An origin and four marks, thresholds typed, whole frame and trail on, a recorded rate and
    // tilted axes: something of every kind the project keeps.
    void measure();
    Shown shown() const;
    void saveProject(const QString& name) {
        TForm1::setNextFileName(path(name));
        window_->SaveProject1->trigger();
        QCOMPARE(errors_, QStringList());
        QVERIFY(QFile::exists(path(name)));
    }
    void openProject(const QString& name) {
        TForm1::setNextFileName(path(name));
        window_->OpenProject1->trigger();
    }
    // The program started as `Kinetrace FILE` with a project: it opens once the window is up.
    void startProjectWindow(const QString& project) {
        window_ = std::make_unique<TForm1>(nullptr, project);
        Form1 = window_.get();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    void restartWindow() {
        window_.reset();
        Form1 = nullptr;
        startWindow(false);
        errors_.clear(); // the missing default clip's message
    }
};

void ProjectTest::measure() {
    click(QPoint(30, 90)); // the origin, frame 0
    window_->Pontok1->trigger();
    window_->MediaPlayer1->setPosition(1);
    for (int i = 0; i < 3; ++i) {
        click(QPoint(40 + 20 * i, 80 - 10 * i));
    }
    window_->EditR->setText(QStringLiteral("150"));
    window_->EditB->setText(QStringLiteral("x7")); // no number: kept as typed
    window_->WholeFrame1->trigger();
    window_->Trail1->trigger();
    window_->RecordedRate = 100.0;
    window_->FrameAxes.angleRadians = 0.25;
    window_->FrameScale = kinetrace::makeScale({10, 10}, {90, 10}, 0.2);
    window_->MediaPlayer1->setPosition(2);
}

Shown ProjectTest::shown() const {
    Shown s;
    s.table = window_->Table.contents();
    s.position = window_->MediaPlayer1->isOpen() ? window_->MediaPlayer1->position() : -1;
    s.clip = QFileInfo(window_->MediaPlayer1->fileName()).fileName();
    s.thresholds = {window_->EditR->text(), window_->EditG->text(), window_->EditB->text()};
    s.autoView = window_->Auto1->isChecked();
    s.centre = window_->CenterMode;
    s.wholeFrame = window_->WholeFrame1->isChecked();
    s.trail = window_->Trail1->isChecked();
    s.recordedRate = window_->RecordedRate;
    s.axes = window_->FrameAxes.angleRadians;
    s.scale = window_->FrameScale.has_value();
    return s;
}

// Everything comes back: rows with their clocks, the header's origin, the frame shown, the
// thresholds as typed, the views, the recorded rate, the axes and the scale. The clip is named
// relative to the project beside it.
void ProjectTest::saveAndOpenRestoresTheWindow() {
    startWindow();
    measure();
    const Shown before = shown();
    saveProject(QStringLiteral("lesson.kinetrace"));
    QFile file(path(QStringLiteral("lesson.kinetrace")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value("clip").toObject().value("path").toString(), QStringLiteral("ingaora.avi"));
    QCOMPARE(saved.value("version").toInt(), 1);

    window_->Trls1->trigger();
    window_->WholeFrame1->trigger();
    QVERIFY(!(shown() == before));
    openProject(QStringLiteral("lesson.kinetrace"));
    QCOMPARE(errors_, QStringList());
    QVERIFY(shown() == before);
    for (std::size_t row = 1; row + 1 < before.table.clocks.size(); ++row) {
        QCOMPARE(window_->Table.rowClock(int(row))->frame, before.table.clocks[row]->frame);
        QCOMPARE(window_->Table.rowClock(int(row))->clipSeconds, before.table.clocks[row]->clipSeconds);
        QCOMPARE(window_->Table.rowClock(int(row))->selectedPixels, before.table.clocks[row]->selectedPixels);
    }
    QCOMPARE(window_->Table.rowSeconds(), [&] {
        kinetrace::MeasureTable table;
        table.restore(before.table);
        return table.rowSeconds();
    }());
    QCOMPARE(window_->Panel1->wholeFrame(), true);
}

// A project whose clip is no longer beside it asks where the clip is now (the open dialog); given
// up, nothing opens; found, the measurement comes back on it.
void ProjectTest::aClipThatHasMovedIsLookedFor() {
    startWindow();
    measure();
    const Shown before = shown();
    saveProject(QStringLiteral("lesson.kinetrace"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("moved"))));
    window_.reset();
    Form1 = nullptr;
    QVERIFY(QFile::rename(path(QStringLiteral("ingaora.avi")), path(QStringLiteral("moved/ingaora.avi"))));

    TForm1::setNextFileName(QString()); // the clip's dialog is cancelled
    startProjectWindow(path(QStringLiteral("lesson.kinetrace")));
    QVERIFY(!window_->MediaPlayer1->isOpen());
    QCOMPARE(window_->Table.RowCount(), 2);
    window_.reset();
    Form1 = nullptr;

    TForm1::setNextFileName(path(QStringLiteral("moved/ingaora.avi")));
    startProjectWindow(path(QStringLiteral("lesson.kinetrace")));
    QCOMPARE(errors_, QStringList());
    QVERIFY(shown() == before);
}

// Another clip under the clip's name: the user is asked first; no keeps the window as it was, yes
// opens the measurement on it.
void ProjectTest::aDifferentClipIsWarnedAbout() {
    startWindow();
    measure();
    const Shown before = shown();
    saveProject(QStringLiteral("lesson.kinetrace"));
    window_->MediaPlayer1->close();
    QVERIFY(QFile::remove(path(QStringLiteral("ingaora.avi"))));
    QVERIFY(QFile::copy(QStringLiteral(NAV_LONG_CLIP), path(QStringLiteral("ingaora.avi"))));
    restartWindow();
    window_->MediaPlayer1->setFileName(path(QStringLiteral("ingaora.avi")));
    window_->MediaPlayer1->open();
    const Shown other = shown();

    TForm1::setNextAnswer(false);
    openProject(QStringLiteral("lesson.kinetrace"));
    QVERIFY(shown() == other);
    QCOMPARE(errors_, QStringList());

    TForm1::setNextAnswer(true);
    openProject(QStringLiteral("lesson.kinetrace"));
    QCOMPARE(errors_, QStringList());
    QCOMPARE(shown().table.rows, before.table.rows);
    QCOMPARE(window_->MediaPlayer1->length(), 250);
}

void ProjectTest::badProjectFilesChangeNothing_data() {
    QTest::addColumn<QString>("find");    // in the good file's text
    QTest::addColumn<QString>("replace"); // by this; an empty find cuts the file in half
    QTest::addColumn<QString>("message"); // a part of the one message
    QTest::newRow("truncated") << QString() << QString() << "not a complete JSON file";
    QTest::newRow("not JSON") << "{"
                              << "<?xml "
                              << "not a complete JSON file";
    QTest::newRow("not a project") << "\"kinetrace-project\""
                                   << "\"something-else\""
                                   << "not a Kinetrace project";
    QTest::newRow("newer format") << "\"version\": 1"
                                  << "\"version\": 7"
                                  << "written by a newer Kinetrace";
    QTest::newRow("wrong type") << "\"trail\": true"
                                << "\"trail\": \"yes\""
                                << "view.trail is not true or false";
    QTest::newRow("missing field") << "\"position\": 2"
                                   << "\"place\": 2"
                                   << "view.position is missing";
    QTest::newRow("scale of 0") << "\"lengthMetres\": 0.2"
                                << "\"lengthMetres\": 0"
                                << "its scale is impossible";
    QTest::newRow("row past the end") << "\"frame\": 3,"
                                      << "\"frame\": 9,"
                                      << "past the clip's end (5 frames)";
    QTest::newRow("negative frame") << "\"frame\": 3,"
                                    << "\"frame\": -4,"
                                    << "is not a whole number from -1";
}

// One message naming the file; the window keeps every row and setting it had.
void ProjectTest::badProjectFilesChangeNothing() {
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(QString, message);
    startWindow();
    measure();
    saveProject(QStringLiteral("good.kinetrace"));
    QFile good(path(QStringLiteral("good.kinetrace")));
    QVERIFY(good.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(good.readAll());
    if (find.isEmpty()) {
        text.truncate(text.size() / 2);
    } else {
        QVERIFY2(text.contains(find), qPrintable(find));
        text.replace(text.indexOf(find), find.size(), replace);
    }
    QFile bad(path(QStringLiteral("bad.kinetrace")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(text.toUtf8());
    bad.close();

    window_->Trls1->trigger();
    click(QPoint(12, 12));
    const Shown before = shown();
    openProject(QStringLiteral("bad.kinetrace"));
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith(QStringLiteral("'bad.kinetrace' cannot be opened as a project: ")),
             qPrintable(errors_[0]));
    QVERIFY2(errors_[0].contains(message), qPrintable(errors_[0]));
    QVERIFY(shown() == before);
}

void ProjectTest::theJournalIsOfferedBackAfterACrash_data() {
    QTest::addColumn<bool>("recover");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// The journal follows the measurement within a second; a window that ended without closing leaves
// it behind, and the next start asks about it: yes brings the measurement back exactly, no
// discards it. A window that closes removes its journal.
void ProjectTest::theJournalIsOfferedBackAfterACrash() {
    QFETCH(bool, recover);
    startWindow();
    measure();
    const Shown before = shown();
    const QString journals = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString journal = QDir(journals).filePath(QStringLiteral("journal-0.kinetrace"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(journal), 1500);
    QTest::qWait(700); // the last change is on disk too
    QFile::remove(journal + QStringLiteral(".kept"));
    QVERIFY(QFile::copy(journal, journal + QStringLiteral(".kept")));
    window_.reset(); // a clean end removes the journal ...
    Form1 = nullptr;
    QVERIFY(!QFile::exists(journal));
    QVERIFY(QFile::rename(journal + QStringLiteral(".kept"), journal)); // ... a crash would have left it

    TForm1::setNextAnswer(recover);
    startWindow(false);
    QTRY_VERIFY(!QFile::exists(journal) || window_->Table.RowCount() > 2);
    QCOMPARE(errors_, QStringList());
    if (recover) {
        QVERIFY(shown() == before);
    } else {
        QCOMPARE(window_->Table.RowCount(), 2);
        QVERIFY(!QFile::exists(journal));
    }
}

// `Kinetrace FILE`: a clip opens instead of the default clip (none is needed); a project opens once
// the window is up.
void ProjectTest::aFileOnTheCommandLineOpensInstead() {
    QVERIFY(QFile::copy(QStringLiteral(NAV_LONG_CLIP), path(QStringLiteral("long.avi"))));
    window_ = std::make_unique<TForm1>(nullptr, path(QStringLiteral("long.avi")));
    Form1 = window_.get();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCoreApplication::processEvents();
    QCOMPARE(errors_, QStringList());
    QCOMPARE(window_->MediaPlayer1->length(), 250);

    click(QPoint(30, 30));
    saveProject(QStringLiteral("long.kinetrace"));
    window_.reset();
    Form1 = nullptr;
    startProjectWindow(path(QStringLiteral("long.kinetrace")));
    QCOMPARE(QString::fromStdString(window_->Table.cell(0, 0)), QStringLiteral("X (30)"));
    QCOMPARE(window_->MediaPlayer1->length(), 250);
    QCOMPARE(errors_, QStringList());
}

// The last ten clips and projects opened or saved, newest first; choosing one opens it.
void ProjectTest::recentListsTheLastTenFiles() {
    startWindow();
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("clip%1.avi").arg(i);
        QVERIFY(QFile::copy(QStringLiteral(WINDOW_TEST_CLIP), path(name)));
        TForm1::setNextFileName(path(name));
        window_->Beolvass1->trigger();
    }
    const QList<QAction*> items = window_->Recent1->actions();
    QCOMPARE(items.size(), 10);
    QCOMPARE(items.first()->text(), QStringLiteral("clip11.avi"));
    QCOMPARE(items.last()->text(), QStringLiteral("clip2.avi"));
    items.last()->trigger();
    QCOMPARE(QFileInfo(window_->MediaPlayer1->fileName()).fileName(), QStringLiteral("clip2.avi"));
    QCOMPARE(window_->Recent1->actions().first()->text(), QStringLiteral("clip2.avi"));
    QCOMPARE(errors_, QStringList());
}

QTEST_MAIN(ProjectTest)
#include "ProjectTest.moc"
