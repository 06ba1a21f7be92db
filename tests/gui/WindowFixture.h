#pragma once

// How the window tests start the program: in a folder of their own, which is the program's working
// directory and whose "ingaora.avi" is the window tests' generated clip, with the error box replaced
// by a recorder and the next file dialog answered beforehand, so that nothing modal blocks a run.
// A test class derives from it next to QObject, calls openFolder() from init() and closeFolder()
// from cleanup().

#include "app/Unit1.h"
#include "widgets/ErrorBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace kinetrace::testing {

class WindowFixture {
  protected:
    void openFolder() {
        // The window's remembered options live in a test folder of their own, and every test
        // starts from the defaults.
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        // No crash journal of an earlier test: a window would ask about it at start.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        TForm1::setNextAnswer(std::nullopt);
        errors_.clear();
        kinetrace::setErrorSink([this](const QString& message) { errors_ << message; });
        TForm1::setNextFileName(std::nullopt);
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        startingFolder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder_->path()));
    }

    void closeFolder() {
        window_.reset();
        Form1 = nullptr;
        QDir::setCurrent(startingFolder_);
        folder_.reset();
        kinetrace::setErrorSink({});
        TForm1::setNextFileName(std::nullopt);
        TForm1::setNextAnswer(std::nullopt);
    }

    // Starts the window in the folder, with or without its clip, and lets it settle: anything it
    // queued for its first moments (the message about a missing clip) has happened on return.
    // `clip` is the clip copied in as "ingaora.avi" (the window tests' clip unless told).
    void startWindow(bool withClip = true, const QString& clip = QStringLiteral(WINDOW_TEST_CLIP)) {
        if (withClip) {
            QVERIFY(QFile::copy(clip, folder_->filePath(QStringLiteral("ingaora.avi"))));
        }
        window_ = std::make_unique<TForm1>();
        Form1 = window_.get();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QTemporaryDir> folder_;
    QString startingFolder_;
    std::unique_ptr<TForm1> window_;
    QStringList errors_; // every message the window's default error handler was given
};

} // namespace kinetrace::testing
