// The objects of a measurement: the list beside the table, the selected object whose rows the table
// shows and a click marks, adding, renaming, removing, masses, "Every object on each frame" and the
// derived objects (the centre of mass, a relative position).
#include "app/Unit1.h"

#include "app/AnalysisWindow.h"
#include "app/dialogs/ObjectDialog.h"
#include "app/dialogs/RelativePositionDialog.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

// The object's colour, with a white rim so that it shows on the selected line's highlight too.
QIcon swatch(std::uint32_t rgb) {
    // A 12 by 12 white square with a 10 by 10 fill starting at (1, 1) leaves the rim one pixel
    // wide on each side.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.fillRect(1, 1, 10, 10, TForm1::objectColour(rgb));
    painter.end();
    QIcon icon(pixmap);
    icon.addPixmap(pixmap, QIcon::Selected); // not tinted with the highlight
    return icon;
}

// The mass is shown with up to six significant digits and its uncertainty with up to three, so
// 0.25 with 0.001 and the unit kg reads "0.25 +- 0.001 kg". The unit is filled in last, so a
// percent sign in it cannot be taken for a place marker.
QString massText(const kinetrace::MeasuredObject& object) {
    if (!object.mass) {
        return QStringLiteral("no mass");
    }
    return QStringLiteral("%1 +- %2 %3")
        .arg(object.mass->value, 0, 'g', 6)
        .arg(object.mass->sigma, 0, 'g', 3)
        .arg(QString::fromStdString(object.mass->unit));
}

// The menu owns the action, so callers keep the plain pointer and never delete it.
QAction* objectItem(QMenu* menu, const char* name, const QString& caption, bool checkable = false) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

} // namespace

// The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xff8000
// gives 255, 128, 0. Higher bits are masked away.
QColor TForm1::objectColour(std::uint32_t rgb) {
    return QColor(int(rgb >> 16 & 0xff), int(rgb >> 8 & 0xff), int(rgb & 0xff));
}

// Builds the list, the menu and the two dialogs, and connects them to the handlers below.
// ClientArea and Adatoik1 must exist by then, and showObjects comes last because it sets the state
// of the actions created here.
void TForm1::createObjectControls() {
    ObjectList1 = new QListWidget(ClientArea);
    ObjectList1->setObjectName(QStringLiteral("ObjectList1"));
    ObjectList1->setToolTip(QStringLiteral("The objects: a click marks the one selected here"));
    connect(ObjectList1, &QListWidget::currentRowChanged, this, [this](int row) {
        kinetrace::guarded([&] {
            // The row is -1 when nothing is current, and rows from Objects.size() on are derived
            // objects, so neither may reach selectObject. The run is ended before the selection
            // moves, since it can hold rows back until it stops.
            if (row >= 0 && row < int(Objects.size()) && row != SelectedObject) {
                endObjectRun();
                selectObject(row);
            }
        });
    });
    connect(ObjectList1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem*) { kinetrace::guarded([this] { EditObject1Click(); }); });

    Objects1 = Adatoik1->addMenu(QStringLiteral("Objects"));
    Objects1->setObjectName(QStringLiteral("Objects1"));
    AddObject1 = objectItem(Objects1, "AddObject1", QStringLiteral("Add object"));
    EditObject1 = objectItem(Objects1, "EditObject1", QStringLiteral("Object..."));
    RemoveObject1 = objectItem(Objects1, "RemoveObject1", QStringLiteral("Remove object"));
    Objects1->addSeparator();
    EveryObject1 = objectItem(Objects1, "EveryObject1", QStringLiteral("Every object on each frame"), true);
    Objects1->addSeparator();
    CentreOfMass1 = objectItem(Objects1, "CentreOfMass1", QStringLiteral("Centre of mass"), true);
    RelativePosition1 = objectItem(Objects1, "RelativePosition1", QStringLiteral("Relative position..."));
    const std::pair<QAction*, void (TForm1::*)()> handlers[] = {
        {AddObject1, &TForm1::AddObject1Click},       {EditObject1, &TForm1::EditObject1Click},
        {RemoveObject1, &TForm1::RemoveObject1Click}, {EveryObject1, &TForm1::EveryObject1Click},
        {CentreOfMass1, &TForm1::CentreOfMass1Click}, {RelativePosition1, &TForm1::RelativePosition1Click}};
    // The lambda takes its own copy of the member pointer, because the connection outlives this
    // local array.
    for (const auto& [action, handler] : handlers) {
        connect(action, &QAction::triggered, this,
                [this, handler = handler] { kinetrace::guarded([&] { (this->*handler)(); }); });
    }

    ObjectDialog1 = new ObjectDialog(this);
    connect(ObjectDialog1, &ObjectDialog::objectChosen, this,
            [this](const std::string& name, const std::optional<kinetrace::Mass>& mass) {
                ObjectDialog1Accept(name, mass);
            });
    RelativePositionDialog1 = new RelativePositionDialog(this);
    connect(RelativePositionDialog1, &RelativePositionDialog::objectsChosen, this,
            [this](int object, int reference) { RelativePositionDialog1Accept(object, reference); });
    showObjects();
}

// The list as the objects are: each measured object with its colour and mass, then the derived
// ones, the selected object current.
void TForm1::showObjects() {
    // Callers such as restoreMeasurement need not know whether the controls have been created yet.
    if (!ObjectList1) {
        return;
    }
    // Clearing and refilling the list must not pass for a user's choice: the currentRowChanged
    // handler can end a run and come back here through selectObject.
    const QSignalBlocker quiet(ObjectList1);
    ObjectList1->clear();
    for (const kinetrace::MeasuredObject& object : Objects) {
        auto* item =
            new QListWidgetItem(swatch(object.colour), QString::fromStdString(object.name), ObjectList1);
        item->setToolTip(QStringLiteral("%1: %2").arg(QString::fromStdString(object.name), massText(object)));
    }
    for (const kinetrace::DerivedObject& derived : DerivedObjects) {
        auto* item =
            new QListWidgetItem(QStringLiteral("= ") + QString::fromStdString(derived.name), ObjectList1);
        item->setFlags(Qt::ItemIsEnabled); // computed, never marked
        item->setForeground(QColor(110, 110, 110));
        QStringList of;
        for (const std::string& name : derived.of) {
            of << QString::fromStdString(name);
        }
        // A relative position keeps its two names in order, object first and reference second, so
        // "ball" and "cart" read "The position of ball from cart".
        item->setToolTip(derived.kind == kinetrace::DerivedObject::Kind::centreOfMass
                             ? QStringLiteral("The centre of mass of %1").arg(of.join(QStringLiteral(", ")))
                             : QStringLiteral("The position of %1").arg(of.join(QStringLiteral(" from "))));
    }
    // Measured objects fill the first rows in the order of Objects, so an index into Objects is
    // also a row of the list.
    ObjectList1->setCurrentRow(SelectedObject);
    if (AnalysisWindow1) {
        AnalysisWindow1->scheduleRefresh(); // its choice of objects follows the list
    }
    EveryObject1->setEnabled(Objects.size() > 1);
    RemoveObject1->setEnabled(Objects.size() > 1);
    RelativePosition1->setEnabled(Objects.size() > 1);
    // The tick is taken from DerivedObjects and not from the click, so it stays right after a
    // refused click or a restored measurement.
    CentreOfMass1->setChecked(std::any_of(DerivedObjects.begin(), DerivedObjects.end(), [](const auto& d) {
        return d.kind == kinetrace::DerivedObject::Kind::centreOfMass;
    }));
}

// The selected object's rows live in Table and its slot in objectRows_ is left empty; the other
// objects' rows wait in their slots. A switch stores the one and loads the other. Objects must
// hold at least one entry, or the clamp would have no valid range. Choosing the object already
// selected only refreshes the display.
void TForm1::selectObject(int index) {
    index = std::clamp(index, 0, int(Objects.size()) - 1);
    if (index != SelectedObject) {
        // Row 0 holds the origin. It is read before Table is overwritten, because the copy in the
        // other object's slot may date from before the origin was last moved.
        const kinetrace::MeasureTable::Row header{Table.cell(0, 0), Table.cell(1, 0)};
        objectRows_[std::size_t(SelectedObject)] = Table.contents();
        kinetrace::MeasureTable::Contents rows = std::move(objectRows_[std::size_t(index)]);
        rows.rows.at(0) = header; // one origin for every object
        objectRows_[std::size_t(index)] = {};
        SelectedObject = index;
        Table.restore(rows);
    }
    showObjects();
    showStatus();
    showOverlay();
}

// With three objects the marks go 0, 1, 2 and back to 0, as (2 + 1) % 3 is 0. With the option off,
// a single object or no menu yet, the same object stays.
int TForm1::objectAfterMark(int object) const {
    if (!EveryObject1 || !EveryObject1->isChecked() || Objects.size() < 2) {
        return object;
    }
    return (object + 1) % int(Objects.size());
}

// Takes a complete copy of the measurement. The slot of the selected object is filled from Table,
// which has its current rows, and every other slot gets Table's origin row, so that all objects in
// the copy share one origin.
TForm1::Measurement TForm1::measurement() const {
    Measurement m{Objects, objectRows_, SelectedObject, DerivedObjects};
    const kinetrace::MeasureTable::Row header{Table.cell(0, 0), Table.cell(1, 0)};
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        if (int(i) == SelectedObject) {
            m.rows[i] = Table.contents();
        } else {
            // An object without stored rows gets the contents of a fresh table, so that there is a
            // row 0 to put the origin in.
            if (m.rows[i].rows.empty()) {
                m.rows[i] = kinetrace::MeasureTable().contents();
            }
            m.rows[i].rows.at(0) = header;
        }
    }
    return m;
}

// The reverse of measurement(): the selected object's rows move into Table and their slot is
// emptied again. The copy must have at least one object and one entry of rows for each.
void TForm1::restoreMeasurement(const Measurement& m) {
    Objects = m.objects;
    DerivedObjects = m.derived;
    objectRows_ = m.rows;
    SelectedObject = std::clamp(m.selected, 0, int(Objects.size()) - 1);
    kinetrace::MeasureTable::Contents selected = std::move(objectRows_[std::size_t(SelectedObject)]);
    objectRows_[std::size_t(SelectedObject)] = {};
    Table.restore(selected);
    showObjects();
    showStatus();
}

// The tables are copies in the order of Objects, so a caller can filter them, as exportVideo does,
// without touching the measurement.
std::vector<kinetrace::MeasureTable> TForm1::objectTables() const {
    const Measurement m = measurement();
    std::vector<kinetrace::MeasureTable> tables(m.rows.size());
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        tables[i].restore(m.rows[i]);
    }
    return tables;
}

// The result points into Objects and into the caller's tables. Both must outlive it, and neither
// may grow or shrink while it is in use.
std::vector<kinetrace::ObjectTable>
TForm1::objectTablesOf(const std::vector<kinetrace::MeasureTable>& tables) const {
    std::vector<kinetrace::ObjectTable> objects;
    for (std::size_t i = 0; i < tables.size() && i < Objects.size(); ++i) {
        objects.push_back({&Objects[i], &tables[i]});
    }
    return objects;
}

// ---- The objects' own changes, each undoable ------------------------------------------------------

void TForm1::AddObject1Click() {
    // The run ends before the undoable change starts, because its rows belong to the run's own
    // undo entry.
    endObjectRun();
    undoableRewrite(QStringLiteral("Add object"), [this] {
        std::string name;
        // The search starts at the number of objects and moves on while the name is taken. If the
        // first of three default-named objects was removed, two are left, number 2 is still in use
        // and number 3 is chosen.
        for (int k = int(Objects.size());; ++k) {
            name = kinetrace::defaultObjectName(k);
            if (std::none_of(Objects.begin(), Objects.end(), [&](const auto& o) { return o.name == name; })) {
                break;
            }
        }
        Measurement m = measurement();
        m.objects.push_back({name, kinetrace::defaultObjectColour(int(Objects.size())), std::nullopt});
        kinetrace::MeasureTable::Contents rows = kinetrace::MeasureTable().contents();
        rows.rows.at(0) = {Table.cell(0, 0), Table.cell(1, 0)};
        m.rows.push_back(std::move(rows));
        m.selected = int(m.objects.size()) - 1;
        restoreMeasurement(m);
    });
    showOverlay();
}

// Only opens the dialog; the answer comes back through objectChosen to ObjectDialog1Accept.
void TForm1::EditObject1Click() {
    ObjectDialog1->ask(Objects[std::size_t(SelectedObject)]);
}

void TForm1::ObjectDialog1Accept(const std::string& name, const std::optional<kinetrace::Mass>& mass) {
    // Checked before the undoable change begins, so that a name refused with an exception alters
    // nothing.
    kinetrace::checkObjectName(Objects, name, SelectedObject);
    undoableRewrite(QStringLiteral("Object"), [&] {
        kinetrace::MeasuredObject& object = Objects[std::size_t(SelectedObject)];
        // Derived objects refer to measured ones by name, so their references are changed while
        // object.name still holds the old name.
        for (kinetrace::DerivedObject& derived : DerivedObjects) {
            std::replace(derived.of.begin(), derived.of.end(), object.name, name);
        }
        object.name = name;
        object.mass = mass;
    });
    showObjects();
    measurementSetUpChanged();
}

void TForm1::RemoveObject1Click() {
    // At least one object has to remain, since selectObject and restoreMeasurement clamp the
    // selection to the range of Objects.
    if (Objects.size() < 2) {
        throw kinetrace::ObjectError("A measurement keeps at least one object: Clear takes its rows.");
    }
    endObjectRun();
    undoableRewrite(QStringLiteral("Remove object"), [this] {
        Measurement m = measurement();
        // The name is copied because the erase below destroys the entry it comes from, and the
        // derived objects are still to be searched for it.
        const std::string name = m.objects[std::size_t(SelectedObject)].name;
        m.objects.erase(m.objects.begin() + SelectedObject);
        m.rows.erase(m.rows.begin() + SelectedObject);
        // A derived object of the one removed goes with it.
        std::erase_if(m.derived, [&](const kinetrace::DerivedObject& d) {
            return std::find(d.of.begin(), d.of.end(), name) != d.of.end();
        });
        // The next object moves into the freed index and becomes selected. When the last of three
        // goes, min(2, 1) selects index 1.
        m.selected = std::min(SelectedObject, int(m.objects.size()) - 1);
        restoreMeasurement(m);
    });
    showOverlay();
}

// The option is kept nowhere but in the action's tick, which objectAfterMark reads.
void TForm1::EveryObject1Click() {
    measurementSetUpChanged();
    showStatus();
}

// The centre of mass of every object with a mass, on or off.
void TForm1::CentreOfMass1Click() {
    // Whether to switch on or off depends on whether a centre of mass exists, not on the tick,
    // which Qt has already flipped by the time of this call.
    const bool on = std::none_of(DerivedObjects.begin(), DerivedObjects.end(), [](const auto& d) {
        return d.kind == kinetrace::DerivedObject::Kind::centreOfMass;
    });
    kinetrace::DerivedObject centre{kinetrace::DerivedObject::Kind::centreOfMass, "centre of mass", {}};
    for (const kinetrace::MeasuredObject& object : Objects) {
        if (object.mass) {
            centre.of.push_back(object.name);
        }
    }
    if (on && centre.of.empty()) {
        // Takes back the tick that the click has set, as no centre of mass was added.
        showObjects();
        throw kinetrace::ObjectError("The centre of mass needs the objects' masses: set them with Data > "
                                     "Objects > Object... first.");
    }
    undoableRewrite(on ? QStringLiteral("Centre of mass") : QStringLiteral("No centre of mass"), [&] {
        // Removing first in both cases keeps the list to one centre of mass at most.
        std::erase_if(DerivedObjects,
                      [](const auto& d) { return d.kind == kinetrace::DerivedObject::Kind::centreOfMass; });
        if (on) {
            DerivedObjects.push_back(centre);
        }
    });
    showObjects();
}

void TForm1::RelativePosition1Click() {
    RelativePositionDialog1->ask(Objects);
}

// Both indexes count in Objects, and at() throws for one out of range. The names are copied into
// the derived object, so "ball" and "cart" give one called "ball from cart".
void TForm1::RelativePositionDialog1Accept(int object, int reference) {
    const std::string& a = Objects.at(std::size_t(object)).name;
    const std::string& b = Objects.at(std::size_t(reference)).name;
    kinetrace::DerivedObject relative{kinetrace::DerivedObject::Kind::relative, a + " from " + b, {a, b}};
    // Returning before undoableRewrite means that asking for the same pair again leaves no empty
    // undo entry.
    if (std::find(DerivedObjects.begin(), DerivedObjects.end(), relative) != DerivedObjects.end()) {
        return; // there already
    }
    undoableRewrite(QStringLiteral("Relative position"), [&] { DerivedObjects.push_back(relative); });
    showObjects();
}
