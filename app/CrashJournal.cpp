#include "app/CrashJournal.h"

#include "export/TextExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <chrono>

namespace {

// The slots, one a running window.
constexpr int kSlots = 10;

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString fileOf(int slot) {
    return QDir(folder()).filePath(QStringLiteral("journal-%1.kinetrace").arg(slot));
}

} // namespace

CrashJournal::CrashJournal() = default;

CrashJournal::~CrashJournal() {
    if (write_.valid()) {
        write_.wait();
    }
}

// The locks of the slots crashed windows left behind are stale, held by no running process.
QStringList CrashJournal::start() {
    QStringList crashed;
    QDir().mkpath(folder());
    for (int slot = 0; slot < kSlots; ++slot) {
        auto lock =
            std::make_unique<QLockFile>(QDir(folder()).filePath(QStringLiteral("journal-%1.lock").arg(slot)));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            continue; // a running window's
        }
        if (QFileInfo::exists(fileOf(slot))) {
            crashed << fileOf(slot);
        }
        if (!lock_) {
            lock_ = std::move(lock);
            path_ = fileOf(slot);
        }
    }
    return crashed;
}

// The result of the write under way, once it is done: a full disk or a folder that cannot be
// written is said once, and tried again at each change.
bool CrashJournal::writing() {
    if (!write_.valid()) {
        return false;
    }
    if (write_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return true;
    }
    const std::string error = write_.get();
    if (error.empty()) {
        failed_ = false;
        return false;
    }
    fingerprint_.clear(); // written again at the next call
    if (!failed_) {
        failed_ = true;
        failure_ = error;
    }
    return false;
}

void CrashJournal::startWrite(kinetrace::Project project) {
    // The copy of the measurement goes to the thread; the window goes on with its own.
    write_ =
        std::async(std::launch::async,
                   [project = std::move(project), path = path_, written = written_]() -> std::string {
                       try {
                           std::string text = kinetrace::writeProject(project);
                           if (text != *written) {
                               kinetrace::saveTextAtomically(text, QFile::encodeName(path).toStdString());
                               *written = std::move(text);
                           }
                           return {};
                       } catch (const std::exception& e) {
                           return e.what();
                       }
                   });
}

void CrashJournal::clear() {
    if (path_.isEmpty() || writing()) {
        return;
    }
    if (!written_->empty()) {
        QFile::remove(path_);
        written_->clear();
        fingerprint_.clear();
    }
}

void CrashJournal::remove() {
    if (write_.valid()) {
        write_.wait(); // a write under way would put the journal back
        write_.get();
    }
    if (!path_.isEmpty()) {
        QFile::remove(path_);
    }
    lock_.reset();
}

std::optional<std::string> CrashJournal::takeFailure() {
    return std::exchange(failure_, std::nullopt);
}
