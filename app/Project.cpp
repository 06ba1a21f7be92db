// Projects and the crash journal: "Save project...", "Open project...", "Recent", opening a clip or
// a project named on the command line, and the journal that keeps every change to the measurement
// on disk so that a crash loses at most the last second of it.

#include "app/Unit1.h"

#include "export/TextExport.h"
#include "project/Project.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QUndoStack>

#include <fstream>
#include <map>
#include <sstream>

// One value shared by all windows, since it is static. While it is set, the next ask() returns it
// instead of showing a message box.
std::optional<bool> TForm1::nextAnswer_;

namespace {

// The setting holds absolute paths as a string list, the most recently opened first.
const QString kRecentSetting = QStringLiteral("files/recent");
constexpr int kRecentFiles = 10;
// The journal is written when the measurement has changed, checked this often: a change is on disk
// at most this long (and the write's own time) after it was made.
constexpr int kJournalMilliseconds = 500;

// Reads in binary, so the caller gets the bytes exactly as they are on disk. An empty file gives
// an empty string and no error here; only a file that cannot be opened throws, with a message that
// names the file without its folder.
std::string readWholeFile(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    if (!in) {
        throw kinetrace::ProjectError("'" + QFileInfo(path).fileName().toStdString() +
                                      "' cannot be opened: it does not exist or cannot be read.");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ending alone decides, whatever its case: "RUN.KINETRACE" counts as a project. The contents
// are not looked at.
bool isProjectFile(const QString& path) {
    return path.endsWith(QStringLiteral(".kinetrace"), Qt::CaseInsensitive);
}

} // namespace

void TForm1::setNextAnswer(std::optional<bool> answer) {
    nextAnswer_ = answer;
}

// A preset answer serves one question: it is cleared before it is returned, so the question after
// it reaches the user again. In the message box anything but Yes, closing it included, counts as
// no.
bool TForm1::ask(const QString& question) {
    if (nextAnswer_) {
        const bool answer = *nextAnswer_;
        nextAnswer_.reset();
        return answer;
    }
    return QMessageBox::question(this, QStringLiteral("Kinetrace"), question) == QMessageBox::Yes;
}

// The constructor calls this after createMenu(), and showRecent() at the end needs the Recent menu
// to exist. The journal's timer is only prepared here; it first ticks after startJournal() has
// started it.
void TForm1::createProjectControls() {
    ProjectSaveDialog1 = new QFileDialog(this);
    ProjectSaveDialog1->setObjectName(QStringLiteral("ProjectSaveDialog1"));
    ProjectSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    ProjectSaveDialog1->setNameFilter(QStringLiteral("Kinetrace projects (*.kinetrace)"));
    ProjectSaveDialog1->setDefaultSuffix(QStringLiteral("kinetrace"));
    ProjectOpenDialog1 = new QFileDialog(this);
    ProjectOpenDialog1->setObjectName(QStringLiteral("ProjectOpenDialog1"));
    ProjectOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    ProjectOpenDialog1->setFileMode(QFileDialog::ExistingFile);
    ProjectOpenDialog1->setNameFilters(
        {QStringLiteral("Kinetrace projects (*.kinetrace)"), QStringLiteral("All files (*)")});

    JournalTimer1 = new QTimer(this);
    JournalTimer1->setObjectName(QStringLiteral("JournalTimer1"));
    JournalTimer1->setInterval(kJournalMilliseconds);
    // No guarded() around the call: writeJournal() itself catches what goes wrong while the
    // journal is built or written, and shows it.
    connect(JournalTimer1, &QTimer::timeout, this, [this] { writeJournal(); });
    showRecent();
}

// ---- Opening a clip or a project by its name ---------------------------------------------------

void TForm1::openClipFile(const QString& fileName) {
    endObjectRun(); // its rows take their times from the clip it ran on
    // The order matters: the clip's clock and length can be taken only once the new clip is open.
    // If open() throws, the former clip is already closed, and neither the length nor the recent
    // list has changed.
    MediaPlayer1->close();
    MediaPlayer1->setFileName(fileName);
    MediaPlayer1->open();
    takeClipClock(); // rows already taken keep the times of the clip they were taken on
    ClipLength = MediaPlayer1->length();
    ScrollBar1->setMaximum(ClipLength); // the bar reaches every frame of the clip at once
    rememberRecent(fileName);
}

void TForm1::openFile(const QString& path) {
    // A project brings its own clip, calibration and position, so none of the steps for a bare
    // clip below may run after it.
    if (isProjectFile(path)) {
        openProject(path);
        return;
    }
    openClipFile(path);
    // These two steps belong to a bare clip only. applyProject() calls openClipFile() directly and
    // then sets the scale, axes, plane and lens from the project.
    forgetOtherClipsCalibration();
    checkLensOnOpen();
    MediaPlayer1->setPosition(1); // as "Open": a new clip starts on frame 1
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
}

// ---- Recent ------------------------------------------------------------------------------------

void TForm1::rememberRecent(const QString& path) {
    // The path is made absolute so that the same file opened by a relative name is one entry, and
    // so that the entry still works from another working directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QSettings settings;
    QStringList recent = settings.value(kRecentSetting).toStringList();
    // Removing the path before putting it in front moves a known file to the top instead of
    // listing it twice. With ten entries, a new file pushes out the last one, while reopening the
    // fourth only reorders the list.
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentFiles) {
        recent.removeLast();
    }
    settings.setValue(kRecentSetting, recent);
    showRecent();
}

void TForm1::showRecent() {
    // The menu is rebuilt from the settings each time, so it shows what is stored there, including
    // what another window of the program has added by then.
    Recent1->clear();
    const QStringList recent = QSettings().value(kRecentSetting).toStringList();
    for (const QString& path : recent) {
        QAction* item = Recent1->addAction(QFileInfo(path).fileName());
        item->setToolTip(path);
        item->setData(path);
        // The path is captured by copy, because the list it comes from is gone by the time the
        // item is chosen.
        connect(item, &QAction::triggered, this,
                [this, path] { kinetrace::guarded([&] { openFile(path); }); });
    }
    Recent1->setEnabled(!recent.isEmpty());
}

// ---- The project -------------------------------------------------------------------------------

const kinetrace::ClipIdentity& TForm1::shownClipIdentity() {
    // The identity is worked out once for each clip number and then reused; without this, every
    // journal write during a measurement would identify the clip again. A clip must be open, as
    // the player's reader is used without a check; currentProject() makes sure of that first.
    if (identityClip_ != ClipNumber) {
        // The player's reader converts only what the view shows: the identity is of whole pictures.
        kinetrace::ClipReader& reader = *MediaPlayer1->reader();
        reader.limitConversion(reader.width(), reader.height());
        identity_ =
            kinetrace::identifyClip(reader, QFile::encodeName(MediaPlayer1->fileName()).toStdString());
        MediaPlayer1->setWholeFrame(MediaPlayer1->wholeFrame()); // the view's conversion, the frame again
        // Set last, so that an exception from identifyClip() leaves the old number in place and
        // the next call tries again instead of returning an identity that was never completed.
        identityClip_ = ClipNumber;
    }
    return identity_;
}

// Gathers the window's state into one value, for both "Save project..." and the journal. An empty
// folder, as the journal passes, keeps the clip's path absolute. A setting added here must also be
// put back in applyProject(), or it is lost on opening.
kinetrace::Project TForm1::currentProject(const QString& projectFolder) {
    kinetrace::Project project;
    if (!MediaPlayer1->isOpen()) {
        throw kinetrace::ProjectError("There is no clip to save a project of: open one with File > Open.");
    }
    const QString clip = QFileInfo(MediaPlayer1->fileName()).absoluteFilePath();
    QString stored = clip;
    if (!projectFolder.isEmpty()) {
        // With the project in /lab, the clip /lab/clips/ball.avi is stored as "clips/ball.avi", so
        // the folder can be moved as a whole. The clip /ball.avi would become "../ball.avi" and
        // keeps its absolute path instead.
        const QString relative = QDir(projectFolder).relativeFilePath(clip);
        if (!relative.startsWith(QStringLiteral(".."))) {
            stored = relative; // beside the project, or in a folder below it
        }
    }
    project.clipPath = QFile::encodeName(stored).toStdString();
    project.clip = shownClipIdentity();
    project.recordedRate = RecordedRate;
    project.scale = FrameScale;
    project.axes = FrameAxes;
    project.range = Range;
    // The thresholds are kept as the text of the edit boxes, not as numbers, so that opening the
    // project shows just what was typed.
    project.thresholds = {EditR->text().toStdString(), EditG->text().toStdString(),
                          EditB->text().toStdString()};
    project.autoView = Auto1->isChecked();
    project.centreMode = CenterMode;
    project.wholeFrame = WholeFrame1->isChecked();
    project.trail = Trail1->isChecked();
    project.position = MediaPlayer1->position();
    const Measurement m = measurement();
    // The measurement has one table for each object, in the objects' order. The first goes into
    // table and the rest into moreTables, so object n, counted from 0, has its rows in
    // moreTables[n - 1]; applyProject() relies on this.
    project.table = m.rows.at(0);
    project.moreTables.assign(m.rows.begin() + 1, m.rows.end());
    project.objects = m.objects;
    project.selectedObject = m.selected;
    project.derived = m.derived;
    project.everyObjectOnEachFrame = EveryObject1->isChecked();
    // The rows' clocks name their clip by this number. It is saved with them so that
    // applyProject() can tell the rows of this clip from rows taken on clips opened before it.
    project.clipNumber = ClipNumber;
    if (FramePlane) {
        project.plane =
            kinetrace::Project::Plane{FramePlane->corners, FramePlane->widthMetres, FramePlane->heightMetres};
    }
    if (FrameLens) {
        // The whole profile is stored as text, so opening the project does not need the lens file;
        // its name is only carried along.
        project.lensProfile = kinetrace::lensProfileText(*FrameLens);
        project.lensFile = QFile::encodeName(lensFile_).toStdString();
    }
    if (FrameAngle) {
        project.angle = kinetrace::Project::Angle{FrameAngle->pivotPixel, FrameAngle->pivotObject,
                                                  FrameAngle->from == kinetrace::analysis::AngleFrom::plusX};
    }
    for (const kinetrace::FormulaColumn& column : FormulaColumns) {
        project.columns.push_back({column.name, column.formula, column.unit});
    }
    for (const kinetrace::analysis::NamedValue& constant : FormulaConstants) {
        project.constants.push_back({constant.name, constant.value});
    }
    project.model = UserModelSetting;
    return project;
}

void TForm1::SaveProject1Click() {
    // Without a clip currentProject() throws, so the user reads the reason before any file dialog
    // appears and nothing below runs.
    if (!MediaPlayer1->isOpen()) {
        currentProject({}); // its message
    }
    QString path = chooseFile(ProjectSaveDialog1);
    if (path.isEmpty()) {
        return;
    }
    // A name can also come from setNextFileName(), past the dialog and its default suffix. A name
    // such as "run.txt" becomes "run.txt.kinetrace", since openFile() knows a project by its
    // ending alone.
    if (!isProjectFile(path)) {
        path += QStringLiteral(".kinetrace");
    }
    const kinetrace::Project project = currentProject(QFileInfo(path).absolutePath());
    kinetrace::saveTextAtomically(kinetrace::writeProject(project), QFile::encodeName(path).toStdString());
    // Reached only when the file has been written. If saving throws, the changes still count as
    // unwritten, and closeEvent() keeps the window open.
    measurementWritten();
    rememberRecent(path);
}

void TForm1::OpenProject1Click() {
    const QString path = chooseFile(ProjectOpenDialog1);
    if (!path.isEmpty()) {
        openProject(path);
    }
}

void TForm1::openProject(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const kinetrace::Project project =
        kinetrace::readProject(readWholeFile(path), QFile::encodeName(name).toStdString());
    QString clip = QString::fromLocal8Bit(project.clipPath.c_str());
    // A relative clip path is meant from the project's folder, not from the working directory.
    // This undoes what currentProject() did when it stored the path.
    if (QFileInfo(clip).isRelative()) {
        clip = QFileInfo(path).absoluteDir().filePath(clip);
    }
    // False means the user declined, and then the window, its written state and the recent list
    // stay as they were. On success the project is remembered after openClipFile() has remembered
    // the clip, so it stands above the clip in the menu.
    if (applyProject(project, clip)) {
        measurementWritten(); // as the file has it
        rememberRecent(path);
    }
}

// Works in two halves: first it checks the project against the clip using local values, then it
// changes the window. It returns false when the user declines and throws ProjectError when the
// project does not fit. A new check belongs in the first half, before Timer2 is stopped. The clip
// is taken by value because the user may point to another file.
bool TForm1::applyProject(const kinetrace::Project& project, QString clip) {
    // Everything is checked before anything of the window changes.
    if (!QFileInfo::exists(clip)) {
        OpenDialog1->setWindowTitle(QStringLiteral("Where is '%1' now?").arg(QFileInfo(clip).fileName()));
        clip = chooseFile(OpenDialog1);
        OpenDialog1->setWindowTitle(QString());
        if (clip.isEmpty()) {
            return false; // the user gave up looking: nothing changes
        }
    }
    kinetrace::ClipIdentity found;
    {
        // A reader separate from the player's, so the clip now shown stays open while the other is
        // examined. A clip that cannot be read throws here, and the block closes the reader before
        // the player opens the same file.
        kinetrace::ClipReader reader(QFile::encodeName(clip).toStdString());
        found = kinetrace::identifyClip(reader, QFile::encodeName(clip).toStdString());
    }
    const std::string difference = kinetrace::identityDifference(project.clip, found);
    if (!difference.empty()) {
        const QString question =
            QStringLiteral("'%1' is not the clip this measurement was taken on (%2). Open the measurement "
                           "with it all the same? Its rows then belong to another picture.")
                .arg(QFileInfo(clip).fileName(), QString::fromStdString(difference));
        if (!ask(question)) {
            return false;
        }
        // The user has accepted a different clip, but rows past its end could not be shown on it.
        // For a clip of 200 frames, a row from frame 200 passes and one from frame 201 is refused.
        // The loop starts at row 1, as row 0 is the header with the origin. Rows without a clock,
        // or from other clips, are not held against this one.
        for (std::size_t object = 0; object < project.objects.size(); ++object) {
            const auto& table = object == 0 ? project.table : project.moreTables.at(object - 1);
            for (std::size_t row = 1; row < table.clocks.size(); ++row) {
                const auto& clock = table.clocks[row];
                if (clock && clock->clip == project.clipNumber && clock->frame > found.frames) {
                    throw kinetrace::ProjectError(
                        (project.objects.size() > 1 ? "Object " + project.objects[object].name + ": row "
                                                    : std::string("Row ")) +
                        std::to_string(row) + " was taken on frame " + std::to_string(clock->frame) +
                        ", past the end of '" + QFileInfo(clip).fileName().toStdString() + "' (" +
                        std::to_string(found.frames) + " frames).");
                }
            }
        }
    }
    try {
        kinetrace::checkClipRange(project.range, found.frames); // another clip under the name may be shorter
    } catch (const kinetrace::ClipRangeError& e) {
        throw kinetrace::ProjectError("The measurement's clip range does not fit '" +
                                      QFileInfo(clip).fileName().toStdString() + "': " + e.reason() + ".");
    }
    if (project.position > found.frames) {
        throw kinetrace::ProjectError("The measurement shows frame " + std::to_string(project.position) +
                                      ", past the end of the clip.");
    }
    // The plane and the lens checked as the window takes them.
    std::optional<kinetrace::Plane> plane;
    if (project.plane) {
        try {
            plane = kinetrace::makePlane(project.plane->corners, project.plane->widthMetres,
                                         project.plane->heightMetres);
        } catch (const kinetrace::PlaneError& e) {
            throw kinetrace::ProjectError(std::string("The measurement's plane cannot be used: ") + e.what());
        }
    }
    std::optional<kinetrace::LensProfile> lens;
    if (project.lensProfile) {
        try {
            lens = kinetrace::parseLensProfile(*project.lensProfile, "the measurement's lens");
            // The lens is checked against the size of the clip actually found, which may differ
            // from the one the project was saved with.
            kinetrace::checkLensFits(*lens, found.width, found.height);
        } catch (const kinetrace::LensError& e) {
            throw kinetrace::ProjectError(std::string("The measurement's lens cannot be used: ") + e.what());
        }
    }
    // The formula columns and the model parsed as "Columns..." and "Model..." take them.
    std::vector<kinetrace::FormulaColumn> columns;
    std::vector<kinetrace::analysis::NamedValue> constants;
    for (const kinetrace::Project::Column& column : project.columns) {
        columns.push_back({column.name, column.formula, column.unit});
    }
    for (const kinetrace::Project::Constant& constant : project.constants) {
        constants.push_back({constant.name, constant.value});
    }
    std::shared_ptr<const ParsedModel> model;
    try {
        // Called only for its checks: the result is dropped, and a formula that cannot be used
        // throws here, while the former measurement is still in the window.
        kinetrace::formulaColumns(columns, kinetrace::rowQuantities(true, true), constants);
        if (project.model) {
            model = parseUserModel(*project.model, constants);
        }
    } catch (const kinetrace::analysis::AnalysisError& e) {
        throw kinetrace::ProjectError(std::string("The measurement's formulas cannot be used: ") + e.what() +
                                      ".");
    }

    // From here on the window changes. A tracking run still going would add its rows to the
    // measurement about to be put in, so it is stopped first.
    Timer2->stop();
    AutoRun = true;
    // Must come before the clocks are renumbered below, which uses ClipNumber as it stands with
    // this clip open.
    openClipFile(clip);
    // Rows of the project's clip belong to the clip now open; rows of clips opened before it keep
    // clocks of their own, apart from every clip number this window gives.
    Measurement m{project.objects, {project.table}, project.selectedObject, project.derived};
    m.rows.insert(m.rows.end(), project.moreTables.begin(), project.moreTables.end());
    std::map<int, int> otherClips;
    for (kinetrace::MeasureTable::Contents& contents : m.rows) {
        for (auto& clock : contents.clocks) {
            if (!clock) {
                continue;
            }
            if (clock->clip == project.clipNumber) {
                clock->clip = ClipNumber;
            } else {
                // Each other clip gets the next negative number when first met, and the same one
                // afterwards. If the project's clip was 3 and the open one is 1, rows of clips 3,
                // 2, 5, 2 become 1, -1, -2, -1. The map's size is taken before the new entry goes
                // in, so the first number is -1.
                clock->clip = otherClips.try_emplace(clock->clip, -1 - int(otherClips.size())).first->second;
            }
        }
    }
    restoreMeasurement(m);
    EveryObject1->setChecked(project.everyObjectOnEachFrame);
    // The entries hold rows and frames of the former measurement; undoing one now would put them
    // into the opened one.
    UndoStack1->clear();
    RecordedRate = project.recordedRate;
    FrameScale = project.scale;
    FrameAxes = project.axes;
    Range = project.range;
    FramePlane = plane;
    FrameLens = lens;
    lensFile_ = lens ? QFile::decodeName(project.lensFile.c_str()) : QString();
    FrameAngle.reset();
    if (project.angle) {
        FrameAngle = kinetrace::AngleSetting{project.angle->pivotPixel, project.angle->pivotObject,
                                             project.angle->fromPlusX
                                                 ? kinetrace::analysis::AngleFrom::plusX
                                                 : kinetrace::analysis::AngleFrom::downwardVertical};
    }
    FormulaColumns = columns;
    FormulaConstants = constants;
    UserModelSetting = project.model;
    userModelFormulas_ = std::move(model);
    refreshUserModel();
    showUndistorted();
    noteCalibratedClip();
    // Ends a pick that was under way, such as the second end of a scale. Otherwise the next click
    // would be taken for that pick and not as a mark.
    Pick = PanelPick::Mark;
    EditR->setText(QString::fromStdString(project.thresholds.red));
    EditG->setText(QString::fromStdString(project.thresholds.green));
    EditB->setText(QString::fromStdString(project.thresholds.blue));
    chooseView(project.autoView);
    CenterMode = project.centreMode;
    Kzppont1->setChecked(CenterMode);
    Pontok1->setChecked(!CenterMode);
    setLabelCaption(LabelPont, CenterMode ? QStringLiteral("center") : QStringLiteral("plots"), false);
    showWholeFrame(project.wholeFrame);
    Trail1->setChecked(project.trail);
    MediaPlayer1->setPosition(project.position);
    // The bar follows the player's own position, not the stored number, so the two agree whatever
    // frame the player has settled on.
    ScrollBar1->setValue(MediaPlayer1->position());
    ShowPosition();
    showOverlay();
    return true;
}

// ---- The journal -------------------------------------------------------------------------------

// Takes a journal slot of its own and finds the journals that windows which ended without closing
// left behind.
void TForm1::startJournal() {
    // Called from the constructor, before the window is shown. The journals found are only listed
    // here; offerRecovery() asks about them after the first show.
    crashedJournals_ = journal_.start();
    JournalTimer1->start();
}

void TForm1::offerRecovery() {
    // Taking the list out leaves it empty, so a second call would not ask about the same journals
    // again.
    const QStringList crashed = std::exchange(crashedJournals_, {});
    for (const QString& journal : crashed) {
        const QString name = QFileInfo(journal).fileName();
        kinetrace::Project project;
        try {
            project = kinetrace::readProject(readWholeFile(journal), QFile::encodeName(name).toStdString());
        } catch (const std::exception& e) {
            // Kept aside, never deleted: it may still be read by hand.
            QFile::rename(journal, journal + QStringLiteral(".damaged"));
            kinetrace::showError(
                QStringLiteral("An unsaved measurement could not be recovered: %1 It is kept as "
                               "'%2'.")
                    .arg(QString::fromUtf8(e.what()), journal + QStringLiteral(".damaged")));
            continue;
        }
        const QString clip = QString::fromLocal8Bit(project.clipPath.c_str());
        // A table has two rows more than it has points, as the closing question also counts:
        // tables of 7 and 4 rows give 5 + 2 = 7 points. The size is cast to int before the
        // subtraction, as an unsigned size below 2 would wrap round.
        int points = int(project.table.rows.size()) - 2;
        for (const kinetrace::MeasureTable::Contents& rows : project.moreTables) {
            points += int(rows.rows.size()) - 2; // every object's
        }
        // The journal file's last change is the time of its last write, so it tells the user how
        // recent the measurement is.
        const QString when = QFileInfo(journal).lastModified().toString(QStringLiteral("HH:mm"));
        const QString question = QStringLiteral("Recover the unsaved measurement of '%1' (%2 points, %3)?")
                                     .arg(QFileInfo(clip).fileName())
                                     .arg(points)
                                     .arg(when);
        if (ask(question)) {
            // Unlike openProject(), this does not call measurementWritten(): recovered rows are in
            // no project file yet, so closing the window still asks whether to save them.
            kinetrace::guarded([&] { applyProject(project, clip); });
        }
        QFile::remove(journal);
    }
}

// Everything the journal holds but the table, which counts its own changes: when this is the same
// as at the last write, nothing need be written.
QString TForm1::journalFingerprint() {
    // Two counters stand in for the table and the set-up, which keeps this cheap enough to run at
    // every tick. The four view switches share one number as bits 1, 2, 4 and 8: the Auto view
    // with the trail on gives 1 + 8 = 9. Anything new that currentProject() saves must show up
    // here or raise a counter, or a change of it alone is not noticed.
    QStringList parts{QString::number(tableChanges_),
                      QString::number(setUpChanges_),
                      MediaPlayer1->fileName(),
                      QString::number(MediaPlayer1->position()),
                      EditR->text(),
                      EditG->text(),
                      EditB->text(),
                      QString::number(int(Auto1->isChecked()) | int(CenterMode) << 1 |
                                      int(WholeFrame1->isChecked()) << 2 | int(Trail1->isChecked()) << 3),
                      QString::number(ClipNumber),
                      QString::number(SelectedObject),
                      QString::number(int(EveryObject1->isChecked()))};
    // The objects, their masses and the derived ones: few, and cheap to compare.
    for (const kinetrace::MeasuredObject& object : Objects) {
        // Seventeen significant digits tell any two different doubles apart, so even the smallest
        // change of a mass is seen. An object without a mass adds an empty part.
        parts << QString::fromStdString(object.name) << QString::number(object.colour)
              << (object.mass ? QStringLiteral("%1 %2 %3")
                                    .arg(object.mass->value, 0, 'g', 17)
                                    .arg(object.mass->sigma, 0, 'g', 17)
                                    .arg(QString::fromStdString(object.mass->unit))
                              : QString());
    }
    for (const kinetrace::DerivedObject& derived : DerivedObjects) {
        parts << QString::fromStdString(derived.name) << QString::number(derived.of.size());
    }
    // The null character keeps neighbouring parts apart: without it "1" and "23" would read the
    // same as "12" and "3".
    return parts.join(QChar(0));
}

// Written only when the measurement has changed since the last write, and only while there is one
// (an origin or a row); a measurement cleared away leaves no journal.
void TForm1::writeJournal() {
    if (!journal_.hasSlot() || !MediaPlayer1->isOpen()) {
        return;
    }
    // Empty means no marks, no origin and a single object still as it was created. A sole object
    // that has been given a name or a mass is therefore already worth keeping.
    const bool empty = Table.RowCount() <= 2 && kinetrace::originText(Table.cell(0, 0)).empty() &&
                       Objects.size() == 1 && Objects[0] == kinetrace::MeasuredObject{};
    try {
        if (empty) {
            journal_.clear();
        } else {
            // The project is handed over as a function, so it need not be built when the
            // fingerprint has not changed.
            journal_.write(journalFingerprint(), [this] { return currentProject({}); });
        }
    } catch (const std::exception& e) {
        kinetrace::showError(QString::fromUtf8(e.what()));
    }
    // Failures the journal has noted itself do not arrive as exceptions; they are fetched here at
    // each tick, whichever branch ran above.
    if (const std::optional<std::string> failure = journal_.takeFailure()) {
        kinetrace::showError(QStringLiteral("The measurement cannot be kept safe against a crash: %1")
                                 .arg(QString::fromStdString(*failure)));
    }
}

// On an ordinary close this runs twice, from closeEvent() and again from the destructor. A session
// that ends without either leaves its journal for the next startJournal() to find.
void TForm1::removeJournal() {
    journal_.remove();
}
