// The main window as a user meets it: started in a folder of its own whose "ingaora.avi" is a short
// clip with each frame's number stamped into its picture, clicked with real mouse events on Panel1,
// saved to real files. The error box is replaced by a recorder and the save dialog by the next file
// name, so nothing modal blocks the run.

#include "WindowFixture.h"
#include "app/Unit1.h"
#include "tools/FrameCode.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

// The clip's frames are numbered 0 to 4, yet position 5 is valid too: it is the end position,
// which still shows frame 4. So the scroll bar's maximum and the second number in LabelPos are 5,
// not 4.
constexpr int kClipFrames = 5;

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison
// with expected text fails in either case. Without the Text flag the line ends come back
// untranslated, which lets the tests check "\r\n".
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Truncate drops longer content left from before, and the file is closed when `file` goes out of
// scope, so the bytes are in place on return. A failed QVERIFY or QCOMPARE here returns from this
// helper alone; the calling test is marked as failed but runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no window or
// folder is shared between them. init() prepares the folder but starts no window: each test calls
// startWindow() itself, because one of them needs the clip to be absent. QObject has to stay the
// first base class, as moc requires.
class WindowTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void startUpState();
    // Qt Test finds a function named like a test plus "_data" by its name, calls it first, and
    // then runs the test once for each row it added. Renaming one of the pair without the other
    // separates them.
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void menuItems_data();
    void menuItems();
    void laterControlsLieAbove();
    void tabOrder();
    void threeClicksInCenterMode();
    void clicksInPlotsModeAppendAndStep();
    void stepRefusedAtTheEndOfTheClip();
    void clearEmptiesTheTable();
    void plotsRewindsWhenAlreadyInPlotsMode();
    void newestRowsStayInView_data();
    void newestRowsStayInView();
    void saveWritesTheExport();
    void saveWithoutOriginKeepsTheEarlierFile();
    void defaultClipMissing();
    void closeClosesTheWindow();
    void autoViewStaysOnTheScreen();

  private:
    void click(QPoint at);
    void choose(QAction* item);
    std::optional<int> frameShown() const;
    int position() const { return window_->MediaPlayer1->position(); }
    // The column comes first, then the row. Row 0 holds the headers with the origin, the marks
    // start at row 1, and the last row is an empty one waiting for the next mark.
    QString cell(int col, int row) const { return QString::fromStdString(window_->Table.cell(col, row)); }
};

// If a check inside openFolder() fails, Qt Test skips the test function, so no test starts a
// window outside its own folder.
void WindowTest::init() {
    openFolder();
}

// This runs after a failed test as well, since a failed check simply returns from the test
// function. The next test therefore starts without the earlier window.
void WindowTest::cleanup() {
    closeFolder();
}

// Sends a press and a release to Panel1 itself, so `at` is in the panel's own coordinates, not the
// window's. In the view the window starts with, these are also the numbers that reach the table: a
// click at {123, 45} gives "X (123)" and "Y (45)".
void WindowTest::click(QPoint at) {
    QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at);
}

// Triggers the item without opening its menu, so no popup has to be handled. The tests look at the
// outcome right after this returns, without waiting for events.
void WindowTest::choose(QAction* item) {
    item->trigger();
}

// Reads the frame number from the colours Panel1 shows, independently of position(). Checking both
// catches a player that moved while the picture stayed behind. Callers compare with a filled
// optional, so a picture without a readable number fails the comparison instead of being
// dereferenced.
std::optional<int> WindowTest::frameShown() const {
    const kinetrace::DisplayPanel* panel = window_->Panel1;
    return kinetrace::tools::FrameCode::read(
        [panel](int x, int y) { return static_cast<std::uint32_t>(panel->colourAt(x, y)); });
}

void WindowTest::startUpState() {
    startWindow(true);
    QVERIFY(errors_.isEmpty());
    QCOMPARE(window_->windowTitle(), QStringLiteral("Kinetrace (Tavrinel)"));
    QCOMPARE(window_->size(), QSize(577, 386));
    QCOMPARE(cell(0, 0), QStringLiteral("X ()"));
    QCOMPARE(cell(1, 0), QStringLiteral("Y ()"));
    // Two rows are the header and the empty pending row. The grid's model keeps the headers apart
    // and therefore reports one row fewer, here 1.
    QCOMPARE(window_->Table.RowCount(), 2);
    // Qt treats a null QString and an empty one as equal, so this holds for a cell with empty
    // text.
    QCOMPARE(cell(0, 1), QString());
    QCOMPARE(window_->StringGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("X ()"));
    QCOMPARE(window_->StringGrid1->model()->rowCount(), 1);
    QCOMPARE(window_->LabelPont->text(), QStringLiteral("center"));
    // The clip is already open with 5 frames, but the label keeps its starting text until
    // ShowPosition() is called, as the end of this test does.
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("0/0"));
    QVERIFY(window_->Kzppont1->isChecked());
    QVERIFY(!window_->Pontok1->isChecked());
    QVERIFY(window_->Normal1->isChecked());
    QVERIFY(!window_->Auto1->isChecked());
    QVERIFY(window_->CenterMode);
    QVERIFY(window_->AutoRun);
    QCOMPARE(window_->ClipLength, kClipFrames);
    QCOMPARE(position(), 0);
    QCOMPARE(frameShown(), std::optional<int>(0));
    QCOMPARE(window_->ScrollBar1->minimum(), 0);
    QCOMPARE(window_->ScrollBar1->maximum(), kClipFrames); // the bar follows the open clip at once
    QCOMPARE(window_->EditR->text(), QStringLiteral("100"));
    QVERIFY(!window_->Timer1->isActive());
    QVERIFY(!window_->Timer2->isActive());
    QCOMPARE(window_->Timer1->interval(), 1);
    QCOMPARE(window_->Timer2->interval(), 10);
    QCOMPARE(window_->font().pixelSize(), 11);

    window_->ShowPosition();
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("0/5"));
}

// The rectangles are relative to ClientArea, not to the window, so the menu bar's height does not
// enter into them. A width of 0 marks a control whose width has to be worked out from its text.
void WindowTest::controlsAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    const struct {
        const char* name;
        QRect geometry;
        bool visible;
        const char* text;
    } controls[] = {
        {"LabelPont", {304, 320, 50, 13}, true, "center"},
        {"Image1", {10, 340, 340, 280}, false, ""},
        {"Label1", {515, 15, 0, 13}, true, "R:"}, // 0: as wide as its text
        {"StringGrid1", {360, 0, 153, 329}, true, ""},
        {"Panel2", {3, 2, 354, 296}, true, "Panel2"},
        {"MediaPlayer1", {136, 316, 85, 20}, true, ""},
        {"Panel1", {10, 10, 340, 280}, true, "You can see the clip here."},
        {"ScrollBar1", {10, 299, 340, 16}, true, ""},
        {"ButtonStop", {144, 625, 75, 25}, false, "&Leállítás"},
        {"EditR", {525, 10, 41, 21}, true, "100"},
        {"EditG", {525, 35, 41, 21}, true, "100"},
        {"EditB", {525, 60, 41, 21}, true, "100"},
    };
    for (const auto& c : controls) {
        // The captions are decoded as UTF-8 because the stop button's has accented letters; the
        // object names are plain ASCII.
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << c.geometry << c.visible
                              << QString::fromUtf8(c.text);
    }
}

void WindowTest::controlsAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(bool, visible);
    QFETCH(QString, text);
    startWindow(true);
    // Only direct children count: geometry() is relative to the parent, so a control nested deeper
    // would be measured from another corner.
    auto* control = window_->ClientArea->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(control != nullptr);
    // The width of the text depends on the font at hand, so it is computed from the control's own
    // font metrics instead of being fixed in the table.
    if (geometry.width() == 0) {
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        QCOMPARE(control->width(), control->fontMetrics().horizontalAdvance(text));
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    // isVisible() is true only when the parents are shown as well, so this relies on startWindow()
    // having shown the window.
    QCOMPARE(control->isVisible(), visible);
    // Stays empty for a control that is none of the four kinds below, which matches the "" in its
    // data row.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control)) {
        shown = label->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        shown = edit->text();
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        shown = button->text();
    } else if (auto* panel = qobject_cast<kinetrace::DisplayPanel*>(control)) {
        shown = panel->caption();
    }
    QCOMPARE(shown, text);
    // The client area starts below the menu bar.
    QCOMPARE(window_->ClientArea->y(), window_->menuBar()->height());
}

// The menu and item names are object names, while the caption is what the user reads. An item that
// cannot be checked reports isChecked() as false, so "checked" is false for the plain commands
// too.
void WindowTest::menuItems_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("checked");
    QTest::newRow("Open") << "File1"
                          << "Beolvass1"
                          << "Open" << false;
    QTest::newRow("Save") << "File1"
                          << "Ments1"
                          << "Save" << false;
    QTest::newRow("Close") << "File1"
                           << "Kilps1"
                           << "Close" << false;
    QTest::newRow("Clear") << "Adatoik1"
                           << "Trls1"
                           << "Clear" << false;
    QTest::newRow("Center") << "Adatoik1"
                            << "Kzppont1"
                            << "Center" << true;
    QTest::newRow("Plots") << "Adatoik1"
                           << "Pontok1"
                           << "Plots" << false;
    QTest::newRow("Normal") << "View1"
                            << "Normal1"
                            << "Normal" << true;
    QTest::newRow("Auto") << "View1"
                          << "Auto1"
                          << "Auto" << false;
}

void WindowTest::menuItems() {
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, checked);
    startWindow(true);
    auto* owner = window_->menuBar()->findChild<QMenu*>(menu);
    QVERIFY(owner != nullptr);
    QAction* item = nullptr;
    // Searching the actions of this one menu, rather than the whole window, also proves that the
    // item sits in the right menu.
    for (QAction* action : owner->actions()) {
        if (action->objectName() == name) {
            item = action;
        }
    }
    QVERIFY(item != nullptr);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->isChecked(), checked);
}

// childAt() returns the topmost visible child at a point, so points where two controls overlap
// reveal their stacking. (20, 20) lies in both panels, while (5, 5) lies in Panel2 but outside
// Panel1, which starts at (10, 10).
void WindowTest::laterControlsLieAbove() {
    startWindow(true);
    QWidget* client = window_->ClientArea;
    QCOMPARE(client->childAt(20, 20), window_->Panel1);                        // Panel1 over Panel2
    QCOMPARE(client->childAt(5, 5), window_->Panel2);                          // Panel2's frame around it
    QCOMPARE(client->childAt(525, 20), static_cast<QWidget*>(window_->EditR)); // EditR over Label1
}

void WindowTest::tabOrder() {
    startWindow(true);
    // The widgets that Tab visits, in the order it visits them (the hidden stop button included: Tab
    // skips it only while it is hidden). The panels take no focus.
    const QStringList expected = {"Play",       "Pause", "Stop",  "StringGrid1", "ScrollBar1",
                                  "ButtonStop", "EditR", "EditG", "EditB", "ObjectList1"};
    QStringList order;
    // The focus chain is a ring, so the walk may start anywhere in it and ends on coming back to
    // the same widget. Starting at Play makes the collected order begin with the first expected
    // name.
    QWidget* start = window_->MediaPlayer1->button(kinetrace::MediaPlayer::Button::Play);
    QWidget* w = start;
    do {
        // The chain also holds widgets that Tab passes over and ones outside the client area; both
        // are left out. The focus policy is a set of bits, so it is tested with a mask:
        // StrongFocus contains TabFocus.
        if (w->focusPolicy() & Qt::TabFocus && window_->ClientArea->isAncestorOf(w)) {
            order << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != start);
    QCOMPARE(order, expected);
    QCOMPARE(window_->Panel1->focusPolicy(), Qt::ClickFocus); // a click takes the focus, Tab does not
    QCOMPARE(window_->Panel2->focusPolicy(), Qt::NoFocus);
}

// In Center mode a click replaces the origin and steps one frame on, without adding a row. After
// three clicks the last point, 123 and 45, is the origin, the position is 3, and the table still
// has its 2 starting rows.
void WindowTest::threeClicksInCenterMode() {
    startWindow(true);
    click({40, 50});
    click({60, 70});
    click({123, 45});
    QVERIFY(errors_.isEmpty());
    QCOMPARE(cell(0, 0), QStringLiteral("X (123)"));
    QCOMPARE(cell(1, 0), QStringLiteral("Y (45)"));
    QCOMPARE(window_->StringGrid1->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Y (45)"));
    QCOMPARE(window_->Table.RowCount(), 2);
    QCOMPARE(position(), 3);
    QCOMPARE(frameShown(), std::optional<int>(3));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("3/5"));
    QCOMPARE(window_->ScrollBar1->value(), 3);
}

void WindowTest::clicksInPlotsModeAppendAndStep() {
    startWindow(true);
    click({170, 24}); // the origin, on frame 0; moves to frame 1
    choose(window_->Pontok1);
    // The origin click had moved the clip to frame 1; choosing "Plots" rewinds it, so that the
    // first mark belongs to frame 0.
    QCOMPARE(position(), 0);
    QCOMPARE(window_->LabelPont->text(), QStringLiteral("plots"));
    QVERIFY(!window_->Kzppont1->isChecked());
    QVERIFY(window_->Pontok1->isChecked());

    click({30, 40});
    QCOMPARE(frameShown(), std::optional<int>(1));
    // A right-button press moves the click place but is no click; the left press marks where it went
    // down, even when released elsewhere on the panel.
    QTest::mouseClick(window_->Panel1, Qt::RightButton, {}, QPoint(300, 250));
    QCOMPARE(window_->ClickX, 300);
    QCOMPARE(window_->ClickY, 250);
    // The header, the mark at 30/40 and the pending row make 3. The right button has added none,
    // and the left press below brings the count to 4.
    QCOMPARE(window_->Table.RowCount(), 3);
    QTest::mousePress(window_->Panel1, Qt::LeftButton, {}, QPoint(77, 88));
    QTest::mouseRelease(window_->Panel1, Qt::LeftButton, {}, QPoint(80, 90));

    QVERIFY(errors_.isEmpty());
    QCOMPARE(window_->Table.RowCount(), 4);
    // The table keeps the clicked coordinates as they are. The origin at 170/24 is not subtracted
    // here; that happens in the export.
    QCOMPARE(cell(0, 1), QStringLiteral("30"));
    QCOMPARE(cell(1, 1), QStringLiteral("40"));
    QCOMPARE(cell(0, 2), QStringLiteral("77"));
    QCOMPARE(cell(1, 2), QStringLiteral("88"));
    QCOMPARE(cell(0, 3), QString());
    QCOMPARE(cell(0, 0), QStringLiteral("X (170)"));
    QCOMPARE(position(), 2);
    QCOMPARE(frameShown(), std::optional<int>(2));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("2/5"));
    QCOMPARE(window_->ScrollBar1->value(), 2);
    // The grid shows the same rows.
    const QAbstractItemModel* model = window_->StringGrid1->model();
    // Model row 0 is table row 1, so the mark 77/88 in table row 2 is found at model row 1.
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("77"));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("88"));
    QVERIFY(!(model->flags(model->index(1, 0)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(1, 0)) & Qt::ItemIsSelectable);
}

// The first five clicks mark frames 0 to 4 and leave the clip at position 5. The two after that
// still add their rows, but the position stays at 5 and no error is reported.
void WindowTest::stepRefusedAtTheEndOfTheClip() {
    startWindow(true);
    choose(window_->Pontok1);
    for (int i = 0; i < kClipFrames; ++i) {
        click({10 + i, 20});
    }
    QCOMPARE(position(), kClipFrames); // the end position shows the last frame
    QCOMPARE(frameShown(), std::optional<int>(kClipFrames - 1));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("5/5"));

    click({99, 98});
    click({97, 96});
    QVERIFY(errors_.isEmpty());
    QCOMPARE(position(), kClipFrames);
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("5/5"));
    // 5 + 2 marks plus the header and the pending row make 9 rows. The two late marks are in rows
    // 6 and 7.
    QCOMPARE(window_->Table.RowCount(), kClipFrames + 2 + 2);
    QCOMPARE(cell(0, kClipFrames + 1), QStringLiteral("99"));
    QCOMPARE(cell(1, kClipFrames + 2), QStringLiteral("96"));
}

// Builds up an origin, two marks, Plots mode and position 2 first, so that each of them has
// something to be reset from.
void WindowTest::clearEmptiesTheTable() {
    startWindow(true);
    click({50, 60});
    choose(window_->Pontok1);
    click({1, 2});
    click({3, 4});
    QCOMPARE(position(), 2);

    choose(window_->Trls1);
    QVERIFY(errors_.isEmpty());
    QCOMPARE(cell(0, 0), QStringLiteral("X ()"));
    QCOMPARE(cell(1, 0), QStringLiteral("Y ()"));
    QCOMPARE(window_->Table.RowCount(), 2);
    QCOMPARE(cell(0, 1), QString());
    QCOMPARE(cell(1, 1), QString());
    QCOMPARE(window_->StringGrid1->model()->rowCount(), 1);
    QCOMPARE(window_->LabelPont->text(), QStringLiteral("center"));
    QVERIFY(window_->Kzppont1->isChecked());
    QVERIFY(!window_->Pontok1->isChecked());
    QVERIFY(window_->CenterMode);
    QCOMPARE(position(), 0);
    QCOMPARE(frameShown(), std::optional<int>(0));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("0/5"));

    // Center mode again: the next click sets the origin.
    click({7, 8});
    QCOMPARE(cell(0, 0), QStringLiteral("X (7)"));
    QCOMPARE(window_->Table.RowCount(), 2);
}

void WindowTest::plotsRewindsWhenAlreadyInPlotsMode() {
    startWindow(true);
    choose(window_->Pontok1);
    click({11, 12});
    click({13, 14});
    QCOMPARE(position(), 2);

    choose(window_->Pontok1);
    QVERIFY(errors_.isEmpty());
    QCOMPARE(position(), 0);
    QCOMPARE(frameShown(), std::optional<int>(0));
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("0/5"));
    QCOMPARE(window_->ScrollBar1->value(), 0);
    QVERIFY(window_->Pontok1->isChecked()); // chosen twice, still checked: the item never flips itself
    QVERIFY(!window_->Kzppont1->isChecked());
    // Rewinding keeps the marks: the header, two marks and the pending row.
    QCOMPARE(window_->Table.RowCount(), 4);
    QCOMPARE(cell(0, 2), QStringLiteral("13"));
}

// Twelve rows fit below the header, so the expected top row is RowCount - 12, but at least 1, as
// row 0 is the header. 13 rows give 1, 14 give 2 and 20 give 8.
void WindowTest::newestRowsStayInView_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("topRow");
    // Rows in the table are the clicks plus the header and the pending row.
    QTest::newRow("RowCount 12") << 10 << 1;
    QTest::newRow("RowCount 13") << 11 << 1;
    QTest::newRow("RowCount 14") << 12 << 2;
    QTest::newRow("RowCount 20") << 18 << 8;
}

// Most of these runs click far more often than the clip has frames. That works because a click at
// the end position still adds its row.
void WindowTest::newestRowsStayInView() {
    QFETCH(int, clicks);
    QFETCH(int, topRow);
    startWindow(true);
    choose(window_->Pontok1);
    for (int i = 0; i < clicks; ++i) {
        click({i, 100 + i});
    }
    QCOMPARE(window_->Table.RowCount(), clicks + 2);
    QCOMPARE(window_->Table.TopRow(), topRow);

    kinetrace::StringGrid* grid = window_->StringGrid1;
    QCOMPARE(grid->fullyVisibleRows(), 12);
    QCOMPARE(grid->shownTopRow(), topRow);
    // The pending row, the table's last, is wholly in view at the bottom or above it.
    const QAbstractItemModel* model = grid->model();
    // visualRect() is in viewport coordinates, and contains() demands the whole rectangle, so a
    // pending row cut off at the bottom edge fails.
    const QRect pending = grid->visualRect(model->index(model->rowCount() - 1, 0));
    QVERIFY(grid->viewport()->rect().contains(pending));
    // rowAt() gives a model row, which is one less than the table row because the header is not
    // counted.
    QCOMPARE(grid->rowAt(0), topRow - 1);
}

void WindowTest::saveWritesTheExport() {
    startWindow(true);
    click({100, 200});
    choose(window_->Pontok1);
    click({110, 190});
    click({125, 171});
    click({97, 195}); // 3 to the left of the origin and 5 above it

    const QString path = folder_->filePath(QStringLiteral("pendulum.txt"));
    // An earlier file is put in place first, so that the exact comparison below also shows that
    // the save replaces its content instead of appending to it.
    writeAll(path, "an earlier file\n");
    TForm1::setNextFileName(path);
    choose(window_->Ments1);
    QVERIFY(errors_.isEmpty());
    // The values are relative to the origin at 100/200, with Y turned to point up: 110 - 100 = 10
    // and 200 - 190 = 10, then 25 and 29, then 97 - 100 = -3 and 200 - 195 = 5. T grows by 40 from
    // row to row.
    QCOMPARE(readAll(path), QByteArray("T\tX\tY\r\n"
                                       "0\t10\t10\r\n"
                                       "40\t25\t29\r\n"
                                       "80\t-3\t5\r\n"));
    QCOMPARE(window_->Table.RowCount(), 5); // the table is kept as it was

    // A cancelled dialog writes nothing.
    TForm1::setNextFileName(QString());
    const QString other = folder_->filePath(QStringLiteral("other.txt"));
    choose(window_->Ments1);
    QVERIFY(errors_.isEmpty());
    QVERIFY(!QFile::exists(other));
}

// Without a click in Center mode the header still reads "X ()", so there is no origin number to
// convert, and the save ends with that one message. It must fail before touching the file on disk.
void WindowTest::saveWithoutOriginKeepsTheEarlierFile() {
    startWindow(true);
    choose(window_->Pontok1);
    click({10, 20});
    const QString path = folder_->filePath(QStringLiteral("earlier.txt"));
    const QByteArray earlier("T\tX\tY\r\n0\t1\t2\r\n");
    writeAll(path, earlier);
    // Taken after the earlier file is written and with hidden files included, so a temporary file
    // left behind by the failed save would show up as a difference.
    const QStringList before = QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden);

    TForm1::setNextFileName(path);
    choose(window_->Ments1);
    QCOMPARE(errors_, QStringList{QStringLiteral("'' is not a valid integer value")});
    QCOMPARE(readAll(path), earlier);
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(window_->Table.RowCount(), 3);
    QCOMPARE(cell(0, 1), QStringLiteral("10"));
    QVERIFY(window_->isVisible());
}

void WindowTest::defaultClipMissing() {
    startWindow(false);
    // startWindow() has already processed the queued events, so the message is here without
    // waiting. The recorder is not cleared within a test, which is why the counts below go on to 2
    // and 3.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.first().contains(QStringLiteral("'ingaora.avi'")), qPrintable(errors_.first()));
    QVERIFY2(errors_.first().contains(QStringLiteral("Open")), qPrintable(errors_.first()));
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->Panel1->hasFrame());
    QCOMPARE(window_->Panel1->caption(), QStringLiteral("You can see the clip here."));
    QCOMPARE(window_->ClipLength, 0);
    QCOMPARE(window_->LabelPos->text(), QStringLiteral("0/0"));
    QCOMPARE(cell(0, 0), QStringLiteral("X ()"));
    QVERIFY(window_->CenterMode);

    // Still usable: a click records its mark, then the step tells that no clip is open.
    click({5, 6});
    QCOMPARE(cell(0, 0), QStringLiteral("X (5)"));
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(errors_.last(), QStringLiteral("No clip is open."));
    // "Plots" stops at its first step, the rewind: the marks stay as they were.
    choose(window_->Pontok1);
    QCOMPARE(errors_.size(), 3);
    QVERIFY(window_->Kzppont1->isChecked());
    QVERIFY(!window_->Pontok1->isChecked());
    QCOMPARE(window_->LabelPont->text(), QStringLiteral("center"));
    QVERIFY(window_->isVisible());
}

// Closing must hide the window without deleting it: window_ still owns it, isVisible() is called
// on it here, and cleanup() destroys it. With no marks in the table, no question about unwritten
// work comes up.
void WindowTest::closeClosesTheWindow() {
    startWindow(true);
    choose(window_->Kilps1);
    QVERIFY(errors_.isEmpty());
    QVERIFY(!window_->isVisible());
}

// The Auto view is 700 pixels tall; the offscreen screen is smaller than that, as a laptop's is
// smaller than a window centred at 386 pixels and then grown: the window moves up so that it starts
// at the top of the screen, where the stop button is nearest to being reachable, and never above it.
void WindowTest::autoViewStaysOnTheScreen() {
    startWindow(true);
    const QRect available = window_->screen()->availableGeometry();
    // A precondition for the rest: only a window that starts below the top edge can show that it
    // was moved up.
    QVERIFY(window_->frameGeometry().top() > available.top()); // centred at the start
    choose(window_->Auto1);
    QCOMPARE(window_->height(), 700);
    // Which branch runs depends on the screen. If 700 pixels fit, the bottom edge must stay on the
    // screen; otherwise the top edge must lie exactly at the top of the available area.
    if (700 <= available.height()) {
        QVERIFY(window_->frameGeometry().bottom() <= available.bottom());
    } else {
        QCOMPARE(window_->frameGeometry().top(), available.top());
    }
    choose(window_->Normal1);
    // "Normal" sets a height of 385, one less than the 386 the window starts with.
    QCOMPARE(window_->height(), 385);
    QVERIFY(window_->frameGeometry().top() >= available.top());
}

// Generates main() with the application object that the widgets need. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
