// A measurement survives SIGKILL: the window is killed at 20 random moments of an automatic run on
// the sample clip, started again, and asked to recover. Every recovery must hold every row that was
// in the table a second before the kill, and each of its rows must be the row an uninterrupted run
// gives at that place (no damaged or invented row).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <random>

namespace {

long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Run {
    QList<QPair<long long, int>> rowsAt; // when the table reached that many rows
    QStringList rows;                    // "x y", when the run printed them
    bool ended = false;                  // the run reached the clip's end and closed by itself
};

void readLines(QProcess& process, Run& run) {
    while (process.canReadLine()) {
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (line.startsWith(QLatin1String("R "))) {
            run.rows << line.mid(2);
        } else if (line.startsWith(QLatin1String("END"))) {
            run.ended = true;
        } else {
            const QStringList parts = line.split(QLatin1Char(' '));
            run.rowsAt.append({parts.value(0).toLongLong(), parts.value(1).toInt()});
        }
    }
}

} // namespace

class CrashRecoveryTest : public QObject {
    Q_OBJECT

  private slots:
    void killedAtRandomMomentsOfARun();

  private:
    QProcess* start(const QString& mode) {
        auto* process = new QProcess(this);
        process->setWorkingDirectory(folder_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(CRASH_DRIVER), {mode});
        return process;
    }
    QTemporaryDir folder_;
};

void CrashRecoveryTest::killedAtRandomMomentsOfARun() {
    QVERIFY(folder_.isValid());
    QVERIFY(QFile::copy(QStringLiteral(SAMPLE_CLIP), folder_.filePath(QStringLiteral("ingaora.avi"))));

    // The rows of an uninterrupted run, and how long it takes here.
    Run whole;
    QProcess* reference = start(QStringLiteral("run"));
    QVERIFY(reference->waitForFinished(120000));
    readLines(*reference, whole);
    QVERIFY2(whole.rows.size() == 250, qPrintable(QString::number(whole.rows.size())));

    // Each round is killed once its table has a random part of the run's rows: a moment of the run
    // itself, however fast this machine runs it at the time (a moment of the reference run's clock
    // fell after the end whenever a round ran faster than the reference did).
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> moment(0.05, 0.9);
    int recoveredSome = 0;
    for (int round = 0; round < 20; ++round) {
        Run killed;
        QProcess* run = start(QStringLiteral("run"));
        QVERIFY(run->waitForStarted());
        // From the first row on, for a random part of the run's length.
        while (killed.rowsAt.isEmpty() && run->state() == QProcess::Running) {
            run->waitForReadyRead(100);
            readLines(*run, killed);
        }
        const int killAtRows = static_cast<int>(moment(random) * double(whole.rows.size()));
        while ((killed.rowsAt.isEmpty() || killed.rowsAt.last().second < killAtRows) &&
               run->state() == QProcess::Running) {
            run->waitForReadyRead(20);
            readLines(*run, killed);
        }
        const long long killedAt = nowMilliseconds();
        if (run->state() != QProcess::NotRunning) {
            run->kill(); // SIGKILL: nothing of the program runs after it
            QVERIFY(run->waitForFinished(10000));
        }
        readLines(*run, killed);
        int shownASecondBefore = 0;
        for (const auto& [when, rows] : killed.rowsAt) {
            if (when <= killedAt - 1000) {
                shownASecondBefore = rows;
            }
        }

        const QDir journals(folder_.filePath(QStringLiteral("data/Kinetrace/Kinetrace")));
        const QString leftBehind = journals.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' '));
        Run recovered;
        QProcess* recovery = start(QStringLiteral("recover"));
        QVERIFY(recovery->waitForFinished(60000));
        readLines(*recovery, recovered);
        const QString said = QString::fromUtf8(recovery->readAllStandardError());
        // A run that reached the end first (this machine ran it faster than the reference run) was
        // closing cleanly, and a clean close removes the journal: nothing need be recovered.
        QVERIFY2(killed.ended || recovered.rows.size() >= shownASecondBefore,
                 qPrintable(QStringLiteral(
                                "round %1: %2 rows recovered, %3 were in the table a second "
                                "before the kill; the killed run said '%4', the recovery '%5'; it found %6")
                                .arg(round)
                                .arg(recovered.rows.size())
                                .arg(shownASecondBefore)
                                .arg(QString::fromUtf8(run->readAllStandardError()), said, leftBehind)));
        QVERIFY2(recovered.rows == whole.rows.mid(0, recovered.rows.size()),
                 qPrintable(QStringLiteral("round %1: a recovered row differs from the run's").arg(round)));
        QVERIFY2(!said.contains(QLatin1String("could not be recovered")), qPrintable(said));
        qInfo("round %d: killed with %d rows in the table, %d a second before; %lld rows recovered", round,
              killed.rowsAt.isEmpty() ? 0 : killed.rowsAt.last().second, shownASecondBefore,
              static_cast<long long>(recovered.rows.size()));
        recoveredSome += recovered.rows.isEmpty() || killed.ended ? 0 : 1;
        // The recovered window ended cleanly: no journal is left for the next round.
        QCOMPARE(journals.entryList({QStringLiteral("journal-*.kinetrace")}, QDir::Files), QStringList());
        delete run;
        delete recovery;
    }
    QVERIFY(recoveredSome >= 10); // the moments are spread over the run: most kills had rows to lose
}

QTEST_GUILESS_MAIN(CrashRecoveryTest)
#include "CrashRecoveryTest.moc"
