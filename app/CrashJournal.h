#pragma once

#include "project/Project.h"

#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <optional>
#include <string>

class QLockFile;

// The crash journal: the whole measurement written as a project into the data folder whenever it
// has changed, so that a window that ends without closing loses nothing. Each running window takes
// a slot of its own (journal-N.kinetrace with its lock), so that two windows never write one file;
// a slot whose lock no running process holds is one a crashed window left behind.
class CrashJournal {
  public:
    CrashJournal();
    ~CrashJournal();

    // Takes a slot and gives the journals that windows which ended without closing left behind.
    QStringList start();
    // Writes `project()` on a thread of its own, unless `fingerprint` (everything the journal holds,
    // cheaply) is the one of the last write, or a write is still under way (the next call takes
    // what has changed meanwhile). Without a slot nothing is written.
    template <typename MakeProject> void write(const QString& fingerprint, MakeProject project);
    // A measurement cleared away: the journal written goes.
    void clear();
    // The window's clean end: the journal goes and the slot is given up (after a write under way).
    void remove();
    // Why the write just finished failed, said once until a write succeeds again; none otherwise.
    std::optional<std::string> takeFailure();
    bool hasSlot() const { return !path_.isEmpty(); }

  private:
    bool writing();
    void startWrite(kinetrace::Project project);

    std::unique_ptr<QLockFile> lock_;
    QString path_;
    // A measurement of 10,000 rows takes a fifth of a second to write out, which would hold the
    // window up twice a second: one write at a time, on a thread of its own; its result (an error's
    // message, or none) is taken at the next call.
    std::future<std::string> write_;
    // The text last written, read and written only by the write under way.
    std::shared_ptr<std::string> written_ = std::make_shared<std::string>();
    QString fingerprint_;
    std::optional<std::string> failure_;
    bool failed_ = false;
};

template <typename MakeProject> void CrashJournal::write(const QString& fingerprint, MakeProject project) {
    if (path_.isEmpty() || writing() || fingerprint == fingerprint_) {
        return;
    }
    kinetrace::Project made = project(); // may throw: nothing is written then
    fingerprint_ = fingerprint;
    startWrite(std::move(made));
}
