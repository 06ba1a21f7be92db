// Taking back marks and Clear through the real window with the real keys: Ctrl+Z and
// Ctrl+Shift+Z on the window's undo stack, and the shortcuts of Open, Save and Export.

#include "WindowFixture.h"
#include "app/Unit1.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kFrames = 5;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class UndoTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void undoAndRedoMarks_data();
    void undoAndRedoMarks();
    void clearCanBeTakenBack();
    void anAutomaticRunIsOneEntry();
    void shortcutsOfOpenSaveAndExport();

  private:
    void start() {
        WindowFixture::startWindow();
        QVERIFY(!QTest::currentTestFailed());
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        window_->Panel1->setFocus();
    }
    void click(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    void undo() { QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier); }
    void redo() { QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    int position() const { return window_->MediaPlayer1->position(); }
    QStringList cells() const {
        QStringList all;
        for (int row = 0; row < window_->Table.RowCount(); ++row) {
            all << QString::fromStdString(window_->Table.cell(0, row))
                << QString::fromStdString(window_->Table.cell(1, row));
        }
        return all;
    }
    // The origin on frame 0, then a mark on frames 0, 1 and 2.
    QList<QStringList> markThree() {
        QList<QStringList> states{cells()};
        click({30, 40});
        states << cells();
        window_->Pontok1->trigger();
        for (int n = 0; n < 3; ++n) {
            click({50 + 10 * n, 60});
            states << cells();
        }
        return states;
    }
};

void UndoTest::undoAndRedoMarks_data() {
    QTest::addColumn<int>("steps");
    QTest::newRow("the last mark") << 1;
    QTest::newRow("every mark and the origin") << 4;
}

// Each Ctrl+Z takes back one mark: its row goes (or the origin goes back) and the clip returns to
// the frame it was taken on; Ctrl+Shift+Z puts it back and shows the frame after it again.
void UndoTest::undoAndRedoMarks() {
    QFETCH(int, steps);
    start();
    const QList<QStringList> states = markThree(); // the origin on frame 0, marks on frames 0, 1, 2
    const int markFrames[] = {0, 0, 1, 2};
    QCOMPARE(position(), 3);
    for (int k = 0; k < steps; ++k) {
        undo();
        const int index = int(states.size()) - 2 - k;
        QCOMPARE(cells(), states[index]);
        QCOMPARE(position(), markFrames[3 - k]);
        QCOMPARE(window_->ScrollBar1->value(), markFrames[3 - k]);
    }
    for (int k = steps - 1; k >= 0; --k) {
        redo();
        QCOMPARE(cells(), states[states.size() - 1 - k]);
        QCOMPARE(position(), markFrames[3 - k] + 1);
    }
    QVERIFY(errors_.isEmpty());
    // A mark after an undo is the newest entry; the undone mark cannot come back.
    undo();
    click({90, 90});
    QCOMPARE(window_->Table.cell(0, 3), std::string("90"));
    QVERIFY(!window_->Redo1->isEnabled());
}

void UndoTest::clearCanBeTakenBack() {
    start();
    const QList<QStringList> states = markThree();
    window_->Trls1->trigger();
    QCOMPARE(window_->Table.RowCount(), 2);
    QCOMPARE(position(), 0);
    undo();
    QCOMPARE(cells(), states.last());
    QCOMPARE(position(), 3);
    redo();
    QCOMPARE(window_->Table.RowCount(), 2);
    QCOMPARE(position(), 0);
}

// Ctrl+O opens, Ctrl+S saves, Ctrl+E exports, each through its file dialog's answer.
void UndoTest::shortcutsOfOpenSaveAndExport() {
    start();
    click({30, 40});
    window_->Pontok1->trigger();
    click({50, 60});
    const QString saved = folder_->filePath(QStringLiteral("run.txt"));
    TForm1::setNextFileName(saved);
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFile::exists(saved));
    const QString exported = folder_->filePath(QStringLiteral("run.csv"));
    TForm1::setNextFileName(exported);
    QTest::keyClick(window_.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(QFile::exists(exported));
    QVERIFY(QFile::copy(QStringLiteral(WINDOW_TEST_CLIP), folder_->filePath(QStringLiteral("again.avi"))));
    TForm1::setNextFileName(folder_->filePath(QStringLiteral("again.avi")));
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(position(), 1); // a new clip starts on frame 1
    QCOMPARE(window_->ClipLength, kFrames);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

QTEST_MAIN(UndoTest)
// The steps of a run are one entry: one undo takes back every row of the run and returns to the
// frame it started on; one redo puts them all back.
void UndoTest::anAutomaticRunIsOneEntry() {
    start();
    click({30, 40}); // the origin
    window_->Pontok1->trigger();
    window_->Auto1->trigger();
    const QStringList beforeRun = cells();
    click({50, 60});
    QTRY_COMPARE_WITH_TIMEOUT(position(), kFrames, 10000);
    QTRY_VERIFY(!window_->Timer2->isActive());
    const QStringList afterRun = cells();
    QCOMPARE(window_->Table.RowCount(), kFrames + 2);
    const QString exported = folder_->filePath(QStringLiteral("run.csv"));
    TForm1::setNextFileName(exported);
    window_->Export1->trigger();
    const QByteArray afterRunExport = readAll(exported);
    undo();
    QCOMPARE(cells(), beforeRun);
    QCOMPARE(position(), 0);
    redo();
    QCOMPARE(cells(), afterRun);
    QCOMPARE(position(), kFrames);
    // Every row's frame, time and quality came back with it: the export is the same.
    TForm1::setNextFileName(exported);
    window_->Export1->trigger();
    QCOMPARE(readAll(exported), afterRunExport);
    // Undo and redo again, from the entry that the redo put back.
    undo();
    QCOMPARE(cells(), beforeRun);
    redo();
    QCOMPARE(cells(), afterRun);
}

#include "UndoTest.moc"
