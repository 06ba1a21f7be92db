// The clip's clock in the window: each row's T is the time of the frame it was taken on, checked
// against ffprobe's reading of the clip; "Frame rate..." takes a slow-motion clip's recorded rate,
// typed into the real dialog, and rescales the rows already taken; "Clip information..." shows
// the check of the clock, which says nothing when the clip opens.

#include "WindowFixture.h"
#include "app/dialogs/ClipInformationDialog.h"
#include "app/dialogs/FrameRateDialog.h"
#include "app/Unit1.h"
#include "media/ClipReader.h"
#include "media/ClockCheck.h"
#include "tests/support/ProbedClock.h"
#include "widgets/DisplayPanel.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const QString kClips = QStringLiteral(KINETRACE_TEST_CLIPS);

QString clipPath(const QString& file) {
    return kClips + QLatin1Char('/') + file;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The T column of an export file.
std::vector<std::int64_t> timeColumn(const QByteArray& text) {
    std::vector<std::int64_t> times;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].trimmed().isEmpty())
            times.push_back(lines[i].left(lines[i].indexOf('\t')).toLongLong());
    }
    return times;
}

QString joined(const std::vector<std::int64_t>& values) {
    QStringList texts;
    for (const std::int64_t v : values)
        texts << QString::number(v);
    return texts.join(QLatin1Char(' '));
}

} // namespace

class ClipClockTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void markedRowsHaveTheirFramesTimes_data();
    void markedRowsHaveTheirFramesTimes();
    void recordedRateRescalesRowsAlreadyTaken();
    void rowsKeepTheirTimesAcrossAnOpen();
    void recordedRateThatCannotBe_data();
    void recordedRateThatCannotBe();
    void clipInformationShowsTheCheck();
    void dialogsWithoutAClip();

  private:
    void open(const QString& file);
    void click(QPoint at = {60, 50}) { QTest::mouseClick(window_->Panel1, Qt::LeftButton, {}, at); }
    void markOriginThenPlots();
    std::vector<std::int64_t> savedTimes();
    // Types `text` into "Frame rate..." and presses `button`.
    void typeRecordedRate(const QString& text,
                          QDialogButtonBox::StandardButton button = QDialogButtonBox::Ok);
    int position() const { return window_->MediaPlayer1->position(); }
};

void ClipClockTest::init() {
    openFolder();
}

void ClipClockTest::cleanup() {
    closeFolder();
}

void ClipClockTest::open(const QString& file) {
    TForm1::setNextFileName(clipPath(file));
    window_->Beolvass1->trigger();
}

void ClipClockTest::markOriginThenPlots() {
    window_->Kzppont1->trigger();
    click({10, 270});
    window_->Pontok1->trigger();
    QCOMPARE(position(), 0);
}

std::vector<std::int64_t> ClipClockTest::savedTimes() {
    const QString path = folder_->filePath(QStringLiteral("motion.txt"));
    TForm1::setNextFileName(path);
    window_->Ments1->trigger();
    return timeColumn(readAll(path));
}

void ClipClockTest::typeRecordedRate(const QString& text, QDialogButtonBox::StandardButton button) {
    window_->FrameRate1->trigger();
    QVERIFY(window_->FrameRateDialog1->isVisible());
    QLineEdit* field = window_->FrameRateDialog1->EditRecordedRate;
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::mouseClick(window_->FrameRateDialog1->Buttons->button(button), Qt::LeftButton);
}

// By hand and by the automatic run, from frame 0 to the end position (which shows the last picture)
// and once more there, where the step is refused: each row has the probe's time of its frame, the
// end position the end of the last frame.
void ClipClockTest::markedRowsHaveTheirFramesTimes_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("Avi at 25 by hand") << QStringLiteral("mjpeg.avi") << false;
    QTest::newRow("Mp4 at 30 by hand") << QStringLiteral("h264-30fps.mp4") << false;
    QTest::newRow("Avi at 29.97 by hand") << QStringLiteral("mjpeg-29.97fps.avi") << false;
    QTest::newRow("Mkv variable with a gap by hand") << QStringLiteral("ffv1-uneven.mkv") << false;
    QTest::newRow("Avi with repeat chunks by hand") << QStringLiteral("repeat.avi") << false;
    QTest::newRow("Mp4 variable with a gap, automatic") << QStringLiteral("h264-uneven.mp4") << true;
    QTest::newRow("Mp4 at 30, automatic") << QStringLiteral("h264-30fps.mp4") << true;
}

void ClipClockTest::markedRowsHaveTheirFramesTimes() {
    QFETCH(QString, clip);
    QFETCH(bool, automatic);
    startWindow();
    open(clip);
    markOriginThenPlots();
    const int length = window_->ClipLength;
    const std::vector<std::int64_t> probed =
        kinetrace::testing::probedFrameTimes(clipPath(clip).toStdString());
    QCOMPARE(static_cast<int>(probed.size()), length + 1);
    std::vector<std::int64_t> expected;
    for (const std::int64_t t : probed)
        expected.push_back(kinetrace::testing::roundedMilliseconds(t));

    if (automatic) {
        // The run measures every frame and stops at the end position.
        window_->Auto1->trigger();
        click();
        QTRY_COMPARE_WITH_TIMEOUT(position(), length, 20000);
        expected.pop_back();
    } else {
        for (int n = 0; n <= length + 1; ++n)
            click();
        QCOMPARE(position(), length);
        expected.push_back(expected.back()); // the refused step leaves the end position
    }
    QCOMPARE(joined(savedTimes()), joined(expected));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// Recorded at 240 frames/s, stored at 30: the rows taken before the rate was typed and those after
// are 8 times closer than the clip's own times; emptying the field gives the clip's times back.
void ClipClockTest::recordedRateRescalesRowsAlreadyTaken() {
    startWindow();
    open(QStringLiteral("h264-30fps.mp4"));
    markOriginThenPlots();
    for (int n = 0; n < 6; ++n)
        click();

    window_->FrameRate1->trigger();
    QCOMPARE(window_->FrameRateDialog1->LabelNominalRate->text(), QStringLiteral("30.00 frames/s"));
    QCOMPARE(window_->FrameRateDialog1->LabelMeanRate->text(), QStringLiteral("30.00 frames/s"));
    QCOMPARE(window_->FrameRateDialog1->EditRecordedRate->text(), QString());
    typeRecordedRate(QStringLiteral("240"));
    QVERIFY(!window_->FrameRateDialog1->isVisible());
    for (int n = 0; n < 6; ++n)
        click();

    const std::vector<std::int64_t> probed =
        kinetrace::testing::probedFrameTimes(clipPath(QStringLiteral("h264-30fps.mp4")).toStdString());
    const kinetrace::testing::ProbedRate rate =
        kinetrace::testing::probedAverageRate(clipPath(QStringLiteral("h264-30fps.mp4")).toStdString());
    std::vector<std::int64_t> slow, own;
    for (int n = 0; n < 12; ++n) {
        slow.push_back(kinetrace::testing::roundedMilliseconds(probed[n], rate.num, rate.den * 240));
        own.push_back(kinetrace::testing::roundedMilliseconds(probed[n]));
    }
    QCOMPARE(joined(savedTimes()), joined(slow));

    window_->FrameRate1->trigger();
    QCOMPARE(window_->FrameRateDialog1->EditRecordedRate->text(), QStringLiteral("240"));
    typeRecordedRate(QString());
    QCOMPARE(joined(savedTimes()), joined(own));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// A recorded rate belongs to its clip: after an Open the new clip runs at its own rate, and the rows
// of the clip before keep the times they were taken with.
void ClipClockTest::rowsKeepTheirTimesAcrossAnOpen() {
    startWindow();
    open(QStringLiteral("h264-30fps.mp4"));
    markOriginThenPlots();
    typeRecordedRate(QStringLiteral("120"));
    for (int n = 0; n < 3; ++n)
        click(); // frames 0, 1, 2 at a quarter of 33.3 ms each

    open(QStringLiteral("mjpeg.avi")); // 25 frames/s; the clip starts on frame 1
    window_->FrameRate1->trigger();
    QCOMPARE(window_->FrameRateDialog1->EditRecordedRate->text(), QString());
    QCOMPARE(window_->FrameRateDialog1->LabelNominalRate->text(), QStringLiteral("25.00 frames/s"));
    QTest::mouseClick(window_->FrameRateDialog1->Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    click();
    click();
    // 0, 8.3, 16.7 ms; then the second clip one of its frames (40 ms) after the last row, 40 apart.
    QCOMPARE(joined(savedTimes()), QStringLiteral("0 8 17 57 97"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// A rate that is no number, zero, negative or above 100,000 frames/s: one message, the dialog stays
// open with the text as typed, and the rate and every row's time stay as they were.
void ClipClockTest::recordedRateThatCannotBe_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("text") << QStringLiteral("fast")
                          << QStringLiteral(
                                 "'fast' is not a frame rate: type the frames per second the clip was "
                                 "recorded at, such as 240, or leave the field empty.");
    QTest::newRow("zero") << QStringLiteral("0")
                          << QStringLiteral("'0' frames/s cannot be: a recorded rate is above 0 frames/s.");
    QTest::newRow("negative") << QStringLiteral("-240")
                              << QStringLiteral(
                                     "'-240' frames/s cannot be: a recorded rate is above 0 frames/s.");
    QTest::newRow("above 100000") << QStringLiteral("100001")
                                  << QStringLiteral(
                                         "'100001' frames/s is more than any camera records: a recorded "
                                         "rate is at most 100000 frames/s.");
}

void ClipClockTest::recordedRateThatCannotBe() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    startWindow();
    open(QStringLiteral("h264-30fps.mp4"));
    markOriginThenPlots();
    typeRecordedRate(QStringLiteral("120"));
    for (int n = 0; n < 4; ++n)
        click();
    const std::vector<std::int64_t> before = savedTimes();

    typeRecordedRate(typed);
    QCOMPARE(errors_, QStringList{message});
    QVERIFY(window_->FrameRateDialog1->isVisible());
    QCOMPARE(window_->FrameRateDialog1->EditRecordedRate->text(), typed);
    QVERIFY(window_->RecordedRate == 120.0);
    QTest::mouseClick(window_->FrameRateDialog1->Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(!window_->FrameRateDialog1->isVisible());

    // The window goes on as before: the next row is a quarter of a frame on.
    click();
    std::vector<std::int64_t> after = before;
    after.push_back(kinetrace::testing::roundedMilliseconds(4 * 1000000 / 30, 1, 4));
    QCOMPARE(joined(savedTimes()), joined(after));
    QCOMPARE(errors_.size(), 1);
}

// Opening a clip whose clock the check doubts shows nothing; "Clip information..." shows what the
// clip says of itself and the check's findings in plain words.
void ClipClockTest::clipInformationShowsTheCheck() {
    startWindow();
    open(QStringLiteral("repeat.avi"));
    QCoreApplication::processEvents();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));

    window_->ClipInformation1->trigger();
    QVERIFY(window_->ClipInformationDialog1->isVisible());
    // The report whose every line the reader tests check, and the same that kinetrace-track --info prints.
    const kinetrace::ClipReader reader(clipPath(QStringLiteral("repeat.avi")).toStdString());
    QCOMPARE(window_->ClipInformationDialog1->MemoClipInformation->toPlainText(),
             QString::fromStdString(kinetrace::informationText(kinetrace::checkClock(reader))));
    QVERIFY(window_->ClipInformationDialog1->MemoClipInformation->toPlainText().contains(QStringLiteral(
        "Clock: 11 frames repeat the one before; times are taken from the clip's own clock.")));
    QTest::mouseClick(window_->ClipInformationDialog1->Buttons->button(QDialogButtonBox::Close), Qt::LeftButton);
    QVERIFY(!window_->ClipInformationDialog1->isVisible());

    open(QStringLiteral("h264-uneven.mp4"));
    window_->ClipInformation1->trigger();
    const QString shown = window_->ClipInformationDialog1->MemoClipInformation->toPlainText();
    QVERIFY2(
        shown.contains(QStringLiteral("Clock: 1 gap in the clock, where frames seem to be missing: 150.0 ms "
                                      "after frame 29.")),
        qPrintable(shown));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// Without a clip neither dialog opens: the player's not-open error, once each.
void ClipClockTest::dialogsWithoutAClip() {
    startWindow(false);
    errors_.clear();
    window_->FrameRate1->trigger();
    window_->ClipInformation1->trigger();
    QCOMPARE(errors_.size(), 2);
    QVERIFY(!window_->FrameRateDialog1->isVisible());
    QVERIFY(!window_->ClipInformationDialog1->isVisible());
}

QTEST_MAIN(ClipClockTest)
#include "ClipClockTest.moc"
