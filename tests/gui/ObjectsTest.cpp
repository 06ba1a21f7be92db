// Several objects in one measurement through the real window: the list beside the table, "Every
// object on each frame", undo and redo across objects, removing one and taking it back, masses
// typed in "Object..." (and refused when they are no mass), the export of every object, the total
// momentum in the analysis window, and a project of three objects that opens again as it was.

#include "WindowFixture.h"
#include "app/AnalysisWindow.h"
#include "app/dialogs/ObjectDialog.h"
#include "app/Unit1.h"
#include "project/Project.h"
#include "widgets/DisplayPanel.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <QValueAxis>

#include <cmath>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ObjectsTest : public QObject, protected kinetrace::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { openFolder(); }
    void cleanup() { closeFolder(); }

    void everyObjectOnEachFrameWithUndoAcrossObjects();
    void removingAnObjectIsTakenBack();
    void aMassThatIsNoMassChangesNothing_data();
    void aMassThatIsNoMassChangesNothing();
    void twoObjectsOfOneNameAreRefused();
    void theTotalMomentumIsPlottedAndEveryObjectExported();
    void threeObjectsRoundTripThroughAProjectAndTheJournal();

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
    // A click on the object's line of the list beside the table.
    void chooseInList(int row) {
        QListWidget* list = window_->ObjectList1;
        const QRect at = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        window_->Panel1->setFocus();
    }
    // The frames each object has rows on, in order.
    QList<QList<int>> framesOfObjects() const {
        QList<QList<int>> all;
        for (const kinetrace::MeasureTable& table : window_->objectTables()) {
            QList<int> frames;
            for (int row = 1; row + 1 < table.RowCount(); ++row) {
                frames << int(table.rowClock(row)->frame);
            }
            all << frames;
        }
        return all;
    }
    // "Object...": the name and mass typed into the dialog, then OK.
    void typeObject(const QString& name, const QString& mass, const QString& sigma = QString(),
                    const QString& unit = QStringLiteral("kg")) {
        window_->EditObject1->trigger();
        ObjectDialog* dialog = window_->ObjectDialog1;
        QVERIFY(dialog->isVisible());
        for (auto [edit, text] : {std::pair{dialog->EditObjectName, name}, std::pair{dialog->EditMass, mass},
                                  std::pair{dialog->EditMassSigma, sigma}}) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, text);
        }
        dialog->ComboMassUnit->setCurrentText(unit);
        QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // The origin on frame 0, a second object B, and "Every object on each frame" on, from frame 0
    // with A selected.
    void twoObjectsInTurn() {
        click({30, 40}); // Center: the origin
        window_->Pontok1->trigger();
        window_->AddObject1->trigger();
        QCOMPARE(window_->SelectedObject, 1);
        QCOMPARE(window_->ObjectList1->count(), 2);
        chooseInList(0);
        QCOMPARE(window_->SelectedObject, 0);
        window_->EveryObject1->trigger();
        QVERIFY(window_->EveryObject1->isChecked());
    }
};

// A click marks the selected object; in "Every object on each frame" the next object is marked on
// the same frame and the clip steps after the last. Undo takes back the last mark whichever object
// it was of, selecting that object and its frame; redo puts the marks back in turn.
void ObjectsTest::everyObjectOnEachFrameWithUndoAcrossObjects() {
    start();
    twoObjectsInTurn();
    QVERIFY2(window_->LabelStatus->text().startsWith(QStringLiteral("Click object A: frame 0")),
             qPrintable(window_->LabelStatus->text()));
    click({50, 60}); // A on frame 0
    QCOMPARE(position(), 0);
    QCOMPARE(window_->SelectedObject, 1);
    QVERIFY(window_->LabelStatus->text().startsWith(QStringLiteral("Click object B: frame 0")));
    click({90, 60}); // B on frame 0
    QCOMPARE(position(), 1);
    QCOMPARE(window_->SelectedObject, 0);
    click({55, 62}); // A on frame 1
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0, 1}, {0}}));
    QCOMPARE(window_->SelectedObject, 1);
    // The grid shows the selected object's rows: B's one row.
    QCOMPARE(window_->Table.RowCount(), 3);
    QCOMPARE(window_->Table.cell(0, 1), std::string("90"));

    undo(); // A's mark on frame 1
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0}, {0}}));
    QCOMPARE(window_->SelectedObject, 0);
    QCOMPARE(position(), 1);
    undo(); // B's mark on frame 0
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0}, {}}));
    QCOMPARE(window_->SelectedObject, 1);
    QCOMPARE(position(), 0);
    redo();
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0}, {0}}));
    QCOMPARE(window_->SelectedObject, 0); // the object the next click marks, as after the click
    QCOMPARE(position(), 1);
    redo();
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0, 1}, {0}}));
    QCOMPARE(window_->SelectedObject, 1);
    // The trail draws both objects' marks, each in its object's colour.
    window_->Trail1->trigger();
    const kinetrace::PanelOverlay& overlay = window_->Panel1->overlay();
    QCOMPARE(overlay.trail.size(), std::size_t(3));
    QCOMPARE(overlay.trailColours.size(), std::size_t(3));
    QVERIFY(overlay.trailColours[0] != overlay.trailColours[2]);
    QCOMPARE(errors_, QStringList());
}

// Removing an object takes its rows with it; undo brings the object back with its rows, selected.
void ObjectsTest::removingAnObjectIsTakenBack() {
    start();
    twoObjectsInTurn();
    click({50, 60});
    click({90, 60});
    click({55, 62});
    chooseInList(1);
    window_->RemoveObject1->trigger();
    QCOMPARE(window_->Objects.size(), std::size_t(1));
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0, 1}}));
    QCOMPARE(window_->ObjectList1->count(), 1);
    QVERIFY(!window_->RemoveObject1->isEnabled()); // the last object stays
    undo();
    QCOMPARE(window_->Objects.size(), std::size_t(2));
    QCOMPARE(window_->Objects[1].name, std::string("B"));
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0, 1}, {0}}));
    QCOMPARE(window_->SelectedObject, 1);
    QCOMPARE(window_->Table.cell(0, 1), std::string("90"));
    redo();
    QCOMPARE(window_->Objects.size(), std::size_t(1));
    QCOMPARE(errors_, QStringList());
}

void ObjectsTest::aMassThatIsNoMassChangesNothing_data() {
    QTest::addColumn<QString>("mass");
    QTest::addColumn<QString>("sigma");
    QTest::newRow("text") << "heavy"
                          << "";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("negative") << "-0.2"
                              << "";
    QTest::newRow("negative uncertainty") << "0.2"
                                          << "-0.01";
}

// A mass that is no number, zero or negative gets one message; the dialog stays open with the text
// as typed and the object keeps its mass.
void ObjectsTest::aMassThatIsNoMassChangesNothing() {
    QFETCH(QString, mass);
    QFETCH(QString, sigma);
    start();
    typeObject(QStringLiteral("A"), QStringLiteral("0.25"), QStringLiteral("0.001"));
    QCOMPARE(errors_, QStringList());
    const kinetrace::MeasuredObject before = window_->Objects[0];
    QVERIFY(before.mass);
    QCOMPARE(before.mass->value, 0.25);
    const int entries = window_->UndoStack1->count();
    typeObject(QStringLiteral("cart"), mass, sigma);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(QStringLiteral("mass")), qPrintable(errors_[0]));
    QVERIFY(window_->ObjectDialog1->isVisible());
    QCOMPARE(window_->ObjectDialog1->EditMass->text(), mass);
    QVERIFY(window_->Objects[0] == before);
    QCOMPARE(window_->UndoStack1->count(), entries);
}

void ObjectsTest::twoObjectsOfOneNameAreRefused() {
    start();
    window_->AddObject1->trigger();
    typeObject(QStringLiteral("A"), QString());
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(QStringLiteral("\"A\"")), qPrintable(errors_[0]));
    QCOMPARE(window_->Objects[1].name, std::string("B"));
}

// Two objects with masses moving apart at even steps: the total momentum against t is the sum of
// m v over both, with an error bar; the export writes both objects' rows with the object column
// first and the masses' columns.
void ObjectsTest::theTotalMomentumIsPlottedAndEveryObjectExported() {
    start();
    twoObjectsInTurn();
    typeObject(QStringLiteral("A"), QStringLiteral("0.2"), QStringLiteral("0.002"));
    chooseInList(1);
    typeObject(QStringLiteral("B"), QStringLiteral("300"), QString(), QStringLiteral("g"));
    chooseInList(0);
    QCOMPARE(errors_, QStringList());
    // A moves +10 px a frame, B -4 px a frame, over the clip's five frames.
    for (int n = 0; n < 5; ++n) {
        click({20 + 10 * n, 60});
        click({120 - 4 * n, 60});
    }
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}));

    window_->Analysis1->trigger();
    AnalysisWindow* analysis = window_->AnalysisWindow1;
    QVERIFY(analysis);
    analysis->ComboObject->setCurrentIndex(
        analysis->ComboObject->findText(QStringLiteral("total (objects with a mass)")));
    analysis->ComboPlot->setCurrentIndex(analysis->ComboPlot->findText(QStringLiteral("px against t")));
    analysis->refresh();
    const std::vector<PlotPoint>& points = analysis->ChartView1->points();
    QCOMPARE(points.size(), std::size_t(3)); // the central difference has none at either end
    kinetrace::ClipReader clip(WINDOW_TEST_CLIP);
    const double frame = clip.frameTime(1) - clip.frameTime(0);
    const double expected = 0.2 * 10 / frame + 0.3 * -4 / frame; // kg px/s
    for (const PlotPoint& p : points) {
        QVERIFY2(std::abs(p.y - expected) < 1e-9 * std::abs(expected), qPrintable(QString::number(p.y)));
        QVERIFY(std::isfinite(p.sigmaY) && p.sigmaY > 0);
    }
    QVERIFY2(analysis->LabelMethod->text().startsWith(QStringLiteral("Total px: the sum of the objects")),
             qPrintable(analysis->LabelMethod->text()));
    // A click on a point shows its frame.
    analysis->ComboObject->setCurrentIndex(analysis->ComboObject->findText(QStringLiteral("all objects")));
    analysis->ComboPlot->setCurrentIndex(analysis->ComboPlot->findText(QStringLiteral("x against t")));
    analysis->refresh();
    QCOMPARE(analysis->ChartView1->points().size(), std::size_t(10));

    const QString path = folder_->filePath(QStringLiteral("both.csv"));
    TForm1::setNextFileName(path);
    window_->Export1->trigger();
    const QStringList lines =
        QString::fromUtf8(readAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 11);
    QVERIFY2(lines[0].startsWith(QStringLiteral("object,frame,t (s),")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("m (kg),u(m) (kg),px (kg px/s)")), qPrintable(lines[0]));
    QVERIFY(lines[1].startsWith(QStringLiteral("A,0,")));
    QVERIFY(lines[6].startsWith(QStringLiteral("B,0,")));
    QCOMPARE(errors_, QStringList());
}

// Three objects with masses and a centre of mass save and open again exactly, the undo of the
// rows aside; the journal holds the same.
void ObjectsTest::threeObjectsRoundTripThroughAProjectAndTheJournal() {
    start();
    twoObjectsInTurn();
    window_->AddObject1->trigger();
    chooseInList(0);
    for (int n = 0; n < 2; ++n) {
        click({20 + 10 * n, 60});
        click({120 - 4 * n, 60});
        click({70, 20 + 5 * n});
    }
    typeObject(QStringLiteral("cart"), QStringLiteral("0.5"), QStringLiteral("0.01"));
    chooseInList(2);
    typeObject(QStringLiteral("ball"), QStringLiteral("57"), QStringLiteral("1"), QStringLiteral("g"));
    window_->CentreOfMass1->trigger();
    QCOMPARE(errors_, QStringList());
    QCOMPARE(window_->DerivedObjects.size(), std::size_t(1));
    const TForm1::Measurement before = window_->measurement();

    const QString path = folder_->filePath(QStringLiteral("three.kinetrace"));
    TForm1::setNextFileName(path);
    window_->SaveProject1->trigger();
    kinetrace::Project saved;
    try {
        saved = kinetrace::readProject(readAll(path).toStdString(), "three.kinetrace");
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QCOMPARE(saved.objects.size(), std::size_t(3));
    QCOMPARE(saved.objects[2].name, std::string("ball"));
    QCOMPARE(saved.objects[2].mass->unit, std::string("g"));
    QCOMPARE(saved.objects[2].mass->kilograms(), 0.057);

    // The journal has the same measurement.
    const QString journals = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString journal = QDir(journals).filePath(QStringLiteral("journal-0.kinetrace"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(journal), 1500);
    QTest::qWait(700);
    kinetrace::Project journaled;
    try {
        journaled = kinetrace::readProject(readAll(journal).toStdString(), "journal-0.kinetrace");
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QVERIFY(journaled.objects == saved.objects);
    QVERIFY(journaled.derived == saved.derived);
    QCOMPARE(journaled.moreTables.size(), std::size_t(2));
    QVERIFY(journaled.moreTables[1].rows == saved.moreTables[1].rows);

    window_->Trls1->trigger(); // Clear: every object's rows go
    QCOMPARE(framesOfObjects(), (QList<QList<int>>{{}, {}, {}}));
    TForm1::setNextFileName(path);
    window_->OpenProject1->trigger();
    QCOMPARE(errors_, QStringList());
    const TForm1::Measurement after = window_->measurement();
    QVERIFY(after.objects == before.objects);
    QVERIFY(after.derived == before.derived);
    QCOMPARE(after.selected, before.selected);
    QCOMPARE(after.rows.size(), before.rows.size());
    for (std::size_t i = 0; i < after.rows.size(); ++i) {
        QVERIFY(after.rows[i].rows == before.rows[i].rows);
    }
    QVERIFY(window_->EveryObject1->isChecked());
    QCOMPARE(window_->ObjectList1->count(), 4); // three objects and the centre of mass
}

QTEST_MAIN(ObjectsTest)
#include "ObjectsTest.moc"
