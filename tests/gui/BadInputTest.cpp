// Bad input met through the real window: files that are no clip, or a damaged one, chosen with
// "Open"; threshold texts that are no 32-bit number, met by a click in the Auto view; "Save" into a
// folder that does not exist. Each starts from a window that has measured something (an origin and
// two rows on its own clip) and checks what the user sees and keeps: one clear message or none, the
// same table and origin, the clip as it was unless "Open" replaced it, and a window that still works.

#include "WindowFixture.h"
#include "WithoutPermissionOverride.h"
#include "tools/FrameCode.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>

#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

constexpr int kDamagedFromFrames = 40; // the clip the damaged files are made from

const QString kGoodClip = QStringLiteral(NAV_BFRAME_CLIP); // MPEG-4 Part 2 with B-frames, 160 x 120

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray littleEndian(quint32 value, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        out[i] = char(value >> (8 * i) & 0xFF);
    }
    return out;
}

// A second of 8 kHz mono silence: a file a media layer opens, with sound and no pictures.
QByteArray silence() {
    const quint32 rate = 8000;
    const quint32 bytes = rate * 2;
    return "RIFF" + littleEndian(36 + bytes, 4) + "WAVEfmt " + littleEndian(16, 4) + littleEndian(1, 2) +
           littleEndian(1, 2) + littleEndian(rate, 4) + littleEndian(rate * 2, 4) + littleEndian(2, 2) +
           littleEndian(16, 2) + "data" + littleEndian(bytes, 4) + QByteArray(int(bytes), '\0');
}

// The AVI's stream format header (a bitmap header: its width and height follow its size field)
// claiming a picture of `side` x `side`.
QByteArray claimingPictureOf(QByteArray avi, quint32 side) {
    const qsizetype at = avi.indexOf("strf");
    avi.replace(at + 12, 4, littleEndian(side, 4));
    avi.replace(at + 16, 4, littleEndian(side, 4));
    return avi;
}

QByteArray garbageOverTheMiddle(QByteArray bytes) {
    QRandomGenerator noise(1);
    for (qsizetype i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; ++i) {
        bytes[i] = char(noise.generate());
    }
    return bytes;
}

} // namespace

class BadInputTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void oneMessageAndNothingLost_data();
    void oneMessageAndNothingLost();

  private:
    // Makes the bad input named in the row inside the folder; returns the path to choose.
    QString makeFile(const QString& kind);
    void click(QPoint at) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    std::optional<int> frameShown() const {
        const kinetrace::DisplayPanel* panel = window_->Panel1;
        return kinetrace::tools::FrameCode::read(
            [panel](int x, int y) { return static_cast<std::uint32_t>(panel->colourAt(x, y)); });
    }
    int position() const { return window_->MediaPlayer1->position(); }
    QStringList tableCells() const;
    // Once the scroll bar spans the clip: every frame reached with the scroll bar gives no message; returns
    // how many frames from the first on show their own number.
    int framesReadingThemselves();
};

QString BadInputTest::makeFile(const QString& kind) {
    const QByteArray good = readAll(kGoodClip);
    const auto made = [this](const char* name, const QByteArray& bytes) {
        const QString path = folder_->filePath(QString::fromLatin1(name));
        return writeAll(path, bytes) ? path : QString();
    };
    if (kind == QLatin1String("zero bytes")) {
        return made("empty.avi", {});
    }
    if (kind == QLatin1String("text")) {
        return made("notes.avi", "These are my lab notes, not a clip.\n");
    }
    if (kind == QLatin1String("cut in half")) {
        return made("half.avi", good.left(good.size() / 2));
    }
    if (kind == QLatin1String("garbage middle")) {
        return made("damaged.avi", garbageOverTheMiddle(good));
    }
    if (kind == QLatin1String("audio only")) {
        return made("sound.avi", silence());
    }
    if (kind == QLatin1String("enormous picture")) {
        return made("huge.avi", claimingPictureOf(good, 60000));
    }
    if (kind == QLatin1String("folder")) {
        return QDir(folder_->path()).mkdir(QStringLiteral("clips.avi")) ? folder_->filePath("clips.avi")
                                                                        : QString();
    }
    if (kind == QLatin1String("no read permission")) {
        const QString path = made("locked.avi", good);
        return QFile::setPermissions(path, QFileDevice::WriteOwner) ? path : QString();
    }
    return {};
}

QStringList BadInputTest::tableCells() const {
    QStringList cells;
    for (int row = 0; row < window_->Table.RowCount(); ++row) {
        for (int col = 0; col < window_->Table.ColCount(); ++col) {
            cells << QString::fromStdString(window_->Table.cell(col, row));
        }
    }
    return cells;
}

int BadInputTest::framesReadingThemselves() {
    QScrollBar* bar = window_->ScrollBar1;
    QTest::keyClick(bar, Qt::Key_Home);
    int leading = 0;
    for (int n = 0; n < window_->ClipLength; ++n) {
        if (n > 0) {
            QTest::keyClick(bar, Qt::Key_Right);
        }
        if (position() != n || !errors_.isEmpty()) {
            break;
        }
        if (leading == n && frameShown() == n) {
            ++leading;
        }
    }
    return leading;
}

void BadInputTest::oneMessageAndNothingLost_data() {
    QTest::addColumn<QString>("action"); // "open", "threshold" or "save"
    QTest::addColumn<QString>("input");  // the kind of file, the red threshold's text, the file name
    // The one message, naming the file or the text ("<folder>" stands for the window's folder);
    // empty where nothing is said.
    QTest::addColumn<QString>("message");
    // A clip that opens: every frame shows its own number, not only those before the damage.
    QTest::addColumn<bool>("allFrames");

    const QString open = QStringLiteral("open");
    // Refused by the reader: the player stays closed.
    QTest::newRow("zero-byte .avi") << open << "zero bytes"
                                    << "'empty.avi' cannot be opened: it is not a clip that can be read."
                                    << false;
    QTest::newRow("text named .avi") << open << "text"
                                     << "'notes.avi' cannot be opened: it is not a clip that can be read."
                                     << false;
    QTest::newRow("audio only") << open << "audio only"
                                << "'sound.avi' cannot be opened: it holds no video." << false;
    QTest::newRow("folder chosen as the file")
        << open << "folder"
        << "'clips.avi' cannot be opened: it is a folder, not a clip." << false;
    QTest::newRow("no read permission") << open << "no read permission"
                                        << "'locked.avi' cannot be opened: permission denied." << false;
    // Opened by the reader: a clip cut short has the frames that decode; a damaged one plays what
    // decodes, its frames before the damage themselves; a header's claimed size gives way to the
    // size its pictures have. No message.
    QTest::newRow("AVI cut in half") << open << "cut in half" << QString() << true;
    QTest::newRow("garbage over the middle") << open << "garbage middle" << QString() << false;
    QTest::newRow("header claims 60000 x 60000") << open << "enormous picture" << QString() << true;
    // The red threshold is converted at the scan's first pixel: the scan stops before any row or step.
    for (const char* text : {"", "abc", "99999999999", " 100"}) {
        QTest::addRow("threshold \"%s\"", text)
            << QStringLiteral("threshold") << text
            << QStringLiteral("'%1' is not a valid integer value").arg(text) << false;
    }
    QTest::newRow("save into a missing folder")
        << QStringLiteral("save") << "missing/measured.txt"
        << "<folder>/missing/measured.txt: No such file or directory" << false;
}

void BadInputTest::oneMessageAndNothingLost() {
    QFETCH(QString, action);
    QFETCH(QString, input);
    QFETCH(QString, message);
    QFETCH(bool, allFrames);
    startWindow();
    const int defaultLength = window_->ClipLength;

    // Measured before: the origin on frame 0, then two rows from frame 0 on.
    click({100, 120});
    window_->Pontok1->trigger();
    click({110, 100});
    click({130, 90});
    QVERIFY(errors_.isEmpty());
    const QStringList cells = tableCells();
    QCOMPARE(cells.mid(0, 2), QStringList({"X (100)", "Y (120)"}));
    QCOMPARE(window_->Table.RowCount(), 4);
    const int frameBefore = position();
    QCOMPARE(frameShown(), std::optional<int>(frameBefore));

    const bool opening = action == QLatin1String("open");
    if (opening) {
        const QString path = makeFile(input);
        QVERIFY2(!path.isEmpty(), qPrintable(input));
        TForm1::setNextFileName(path);
        std::optional<kinetrace::testing::WithoutPermissionOverride> denied;
        if (input == QLatin1String("no read permission")) {
            denied.emplace();
            if (QFile(path).open(QIODevice::ReadOnly)) {
                QSKIP("this user reads files without read permission and cannot give that up here");
            }
        }
        window_->Beolvass1->trigger();
    } else if (action == QLatin1String("threshold")) {
        window_->Auto1->trigger();
        window_->EditR->setText(input);
        click({20, 20});
    } else {
        TForm1::setNextFileName(folder_->filePath(input));
        window_->Ments1->trigger();
    }

    if (message.isEmpty()) {
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    } else {
        QCOMPARE(errors_, QStringList{message.replace(QStringLiteral("<folder>"), folder_->path())});
    }
    const int messages = int(errors_.size());
    QCOMPARE(tableCells(), cells);

    if (opening && message.isEmpty()) {
        // The damaged clip is the one now open, at the size its pictures have, on frame 1.
        QVERIFY(window_->MediaPlayer1->isOpen());
        QCOMPARE(position(), 1);
        QCOMPARE(frameShown(), std::optional<int>(1));
        QCOMPARE(window_->Panel1->shownFrame().width, 160);
        const int length = window_->ClipLength;
        QVERIFY(length > 1 && length <= kDamagedFromFrames);
        QTRY_COMPARE(window_->LabelPos->text(), QStringLiteral("1/%1").arg(length)); // the first tick
        QCOMPARE(window_->ScrollBar1->maximum(), length);
        const int reading = framesReadingThemselves();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        QVERIFY(reading >= 2);
        if (allFrames) {
            QCOMPARE(reading, length);
        }
    } else if (opening) {
        // The player stays closed, with the length it had; a good clip opens after it.
        QVERIFY(!window_->MediaPlayer1->isOpen());
        QVERIFY(!window_->Panel1->hasFrame());
        QCOMPARE(window_->ClipLength, defaultLength);
        TForm1::setNextFileName(kGoodClip);
        window_->Beolvass1->trigger();
        QCOMPARE(errors_.size(), messages);
        QCOMPARE(window_->ClipLength, kDamagedFromFrames);
        QCOMPARE(frameShown(), std::optional<int>(1));
    } else {
        // The clip is the one open before, on the frame it showed.
        QVERIFY(window_->MediaPlayer1->isOpen());
        QCOMPARE(window_->MediaPlayer1->fileName(), QStringLiteral("ingaora.avi"));
        QCOMPARE(window_->ClipLength, defaultLength);
        QCOMPARE(position(), frameBefore);
        QCOMPARE(frameShown(), std::optional<int>(frameBefore));
        QVERIFY(!window_->Timer2->isActive()); // a stopped scan leaves no run to say it again
        QVERIFY(!QDir(folder_->filePath(QStringLiteral("missing"))).exists());
    }

    // The window goes on: a click in the Normal view appends a row and steps on.
    window_->Normal1->trigger();
    const int from = position();
    click({140, 80});
    QCOMPARE(errors_.size(), messages);
    QCOMPARE(window_->Table.RowCount(), 5);
    QCOMPARE(tableCells().mid(0, cells.size() - 2), cells.mid(0, cells.size() - 2));
    QCOMPARE(tableCells().mid(cells.size() - 2, 2), QStringList({"140", "80"}));
    QCOMPARE(position(), from + 1);
}

QTEST_MAIN(BadInputTest)
#include "BadInputTest.moc"
