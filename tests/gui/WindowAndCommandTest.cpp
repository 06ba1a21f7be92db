// The automatic run in the window and kinetrace-track on the same clip write the same file, and
// "Export..." and --format csv the same table with units, velocities and accelerations: the command
// is the window's tracker without the window.

#include "tests/gui/WindowFixture.h"

#include "widgets/DisplayPanel.h"
#include "widgets/MediaPlayer.h"
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

// Runs the window first and the command second, on the same clip with the same origin and
// thresholds, and compares the files they write byte for byte.
class WindowAndCommandTest : public QObject, kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    // Qt Test calls init and cleanup around each data row, so the fixed file names used below
    // start from a newly opened folder each time.
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }
    void sameRows_data();
    void sameRows();

  private:
    // A file that can't be opened reads as "(missing)", which keeps it distinct from an empty one
    // in a failed comparison.
    QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
};

void WindowAndCommandTest::sameRows_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("red");
    QTest::newRow("the pendulum sample") << QStringLiteral(SAMPLE_CLIP) << QStringLiteral("100");
    QTest::newRow("a frame smaller than the panel")
        << QStringLiteral(WINDOW_TEST_CLIP) << QStringLiteral("100");
    // With this row the command receives --rgb -2,100,100.
    QTest::newRow("the panel's border selected too")
        << QStringLiteral(WINDOW_TEST_CLIP) << QStringLiteral("-2");
    QTest::newRow("a frame larger than the panel, B-frames")
        << QStringLiteral(LARGE_CLIP) << QStringLiteral("100");
}

void WindowAndCommandTest::sameRows() {
    QFETCH(QString, clip);
    QFETCH(QString, red);
    // The copy goes into the test folder before the window starts; the command further down reads
    // the original clip.
    QVERIFY(QFile::copy(clip, folder_->filePath(QStringLiteral("ingaora.avi"))));
    startWindow(false);
    QVERIFY(errors_.isEmpty());

    // The origin by a click in Center mode, then the run in Plots mode from frame 0.
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(100, 120));
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    // Only red is entered here, while the command is given 100 for the other two channels, so the
    // rows can agree only if the window already works with equivalent values. It must be set
    // before the next click, which starts the run.
    window_->EditR->setText(red);
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE_WITH_TIMEOUT(window_->MediaPlayer1->position(), window_->ClipLength, 60000);
    // Two rows are not marks: the header at row 0 and the last row. A clip of 5 frames therefore
    // gives 7 rows.
    QCOMPARE(window_->Table.RowCount() - 2, window_->ClipLength);

    const QString fromWindow = folder_->filePath(QStringLiteral("window.txt"));
    // The name answers the file dialog that the next trigger opens, so it has to be set first.
    TForm1::setNextFileName(fromWindow);
    window_->Ments1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));

    const QString fromCommand = folder_->filePath(QStringLiteral("command.txt"));
    QProcess command;
    command.start(QStringLiteral(TRACK_COMMAND),
                  {QStringLiteral("-q"), QStringLiteral("--origin"), QStringLiteral("100,120"),
                   QStringLiteral("--rgb"), red + QStringLiteral(",100,100"), QStringLiteral("-o"),
                   fromCommand, clip});
    QVERIFY(command.waitForFinished(60000));
    QCOMPARE(command.exitCode(), 0);
    QCOMPARE(readAll(fromCommand), readAll(fromWindow));

    const QString csvFromWindow = folder_->filePath(QStringLiteral("window.csv"));
    TForm1::setNextFileName(csvFromWindow);
    window_->Export1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QString csvFromCommand = folder_->filePath(QStringLiteral("command.csv"));
    // The same QProcess can start again because the earlier wait saw it finish.
    command.start(QStringLiteral(TRACK_COMMAND),
                  {QStringLiteral("-q"), QStringLiteral("--format"), QStringLiteral("csv"),
                   QStringLiteral("--origin"), QStringLiteral("100,120"), QStringLiteral("--rgb"),
                   red + QStringLiteral(",100,100"), QStringLiteral("-o"), csvFromCommand, clip});
    QVERIFY(command.waitForFinished(60000));
    QCOMPARE(command.exitCode(), 0);
    const QByteArray csv = readAll(csvFromCommand);
    // Equality alone would also hold if both exports lacked the velocity column.
    QVERIFY(csv.contains("vx (px/s)"));
    QCOMPARE(csv, readAll(csvFromWindow));
}

QTEST_MAIN(WindowAndCommandTest)
#include "WindowAndCommandTest.moc"
