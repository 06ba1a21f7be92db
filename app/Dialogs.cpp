/*
 * The dialogs in which the user types or picks the settings of a measurement, and one that only
 * shows text. Each is built once, and its asking method then fills the fields from the caller's
 * values and opens it without blocking, so the answer comes back later as a signal. For the
 * dialogs built on CheckedDialog, OK runs a callback that reads the fields, throws on input it
 * refuses and otherwise emits the values; only after that does the dialog close. What the check
 * needs beyond the fields, such as the clip's length or the list of profiles, is kept by the
 * asking method until OK.
 */
#include "app/Dialogs.h"

#include "measure/IntText.h"
#include "measure/MeasureTable.h"
#include "measure/PointQuality.h"
#include "measure/RecordedRate.h"
#include "widgets/ErrorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <locale>
#include <sstream>

namespace {

// The unit combos of the scale, plane and lens dialogs are filled from this array in this order,
// and their index is used to look the unit up again on OK. LensDialog::ask also picks millimetres
// by its position, 2, so a new unit belongs at the end unless that index is changed too.
const kinetrace::LengthUnit kUnits[] = {kinetrace::LengthUnit::Metre, kinetrace::LengthUnit::Centimetre,
                                        kinetrace::LengthUnit::Millimetre};

// The object name is what findChild and style sheets find a widget by, so it is part of the
// dialog's interface. The owner given as parent deletes the field with itself.
QLineEdit* field(QWidget* owner, const char* name) {
    auto* edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Made without text: a label named here shows a value that its dialog's ask() sets on each
// opening.
QLabel* namedLabel(QWidget* owner, const char* name) {
    auto* label = new QLabel(owner);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Word wrap lets a long explanation follow the dialog's width; on one line it would force the
// dialog to be as wide as the text.
QLabel* hint(QWidget* owner, const QString& text) {
    auto* label = new QLabel(text, owner);
    label->setWordWrap(true);
    return label;
}

// The field the user types into first, its text chosen so that typing replaces it.
void typeInto(QLineEdit* edit) {
    // A focus set by code, unlike one that arrives by the Tab key, does not select a QLineEdit's
    // text, so the selection is made explicitly. The ask() methods call this after open(), so that
    // it has the last word over the focus the dialog chooses on being shown.
    edit->setFocus();
    edit->selectAll();
}

} // namespace

// ---- A dialog whose OK checks what was typed ---------------------------------------------------

CheckedDialog::CheckedDialog(QWidget* parent, const char* name, const QString& title) : QDialog(parent) {
    // makeButtons derives the name of the button box from this one, so it has to be set here,
    // before a derived constructor calls makeButtons, and has to contain "Dialog1". Without that
    // part the replacement would change nothing and the box would carry the dialog's own name.
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(title);
}

// `take` is the derived dialog's reading of its fields: it returns to let the dialog close and
// throws to keep it open. The box is returned so that the caller can put it at the bottom of its
// layout. Its name follows the dialog's: "ScaleDialog1" gives "ScaleButtons".
QDialogButtonBox* CheckedDialog::makeButtons(std::function<void()> take) {
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(objectName().replace(QStringLiteral("Dialog1"), QStringLiteral("Buttons")));
    // The callback is moved into the connection, which lives as long as the dialog, so it may
    // capture the dialog's `this` but no local variable of the constructor by reference.
    connect(Buttons, &QDialogButtonBox::accepted, this, [this, take = std::move(take)] {
        // The order matters: accept() is reached only when take() has returned. An exception from
        // a check skips it, and the dialog stays open with what was typed, ready to be corrected.
        // The derived dialogs emit their signal inside take(), so a directly connected receiver
        // runs before the dialog closes.
        kinetrace::guarded([&] {
            take();
            accept();
        });
    });
    // Cancel bypasses the callback, so fields with half-typed or wrong text are never checked and
    // no values are emitted.
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return Buttons;
}

// ---- Frame rate ----------------------------------------------------------------------------------

FrameRateDialog::FrameRateDialog(QWidget* parent)
    : CheckedDialog(parent, "FrameRateDialog1", QStringLiteral("Frame rate")) {
    LabelNominalRate = namedLabel(this, "LabelNominalRate");
    LabelMeanRate = namedLabel(this, "LabelMeanRate");
    EditRecordedRate = field(this, "EditRecordedRate");
    EditRecordedRate->setPlaceholderText(QStringLiteral("as the clip says"));
    // Layouts are made without a parent here because adding one to another layout hands over its
    // ownership; only the outermost, `column`, is given the dialog.
    auto* recorded = new QHBoxLayout;
    recorded->addWidget(EditRecordedRate);
    recorded->addWidget(new QLabel(QStringLiteral("frames/s"), this));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Nominal rate:"), LabelNominalRate);
    form->addRow(QStringLiteral("Mean rate:"), LabelMeanRate);
    form->addRow(QStringLiteral("Recorded at:"), recorded);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("A slow-motion clip: type the rate the camera recorded at (such "
                                  "as 240). Empty: as the clip says.")));
    // The text goes to the parser as typed, empty included, since an empty field is a real answer
    // here: the clip's own rate stands. The parsed result is optional for that reason.
    column->addWidget(makeButtons(
        [this] { emit rateChosen(kinetrace::parseRecordedRate(EditRecordedRate->text().toStdString())); }));
}

// An unset rate leaves the field empty, so the placeholder shows and OK gives "unset" back
// unchanged.
void FrameRateDialog::ask(const QString& nominalRate, const QString& meanRate,
                          std::optional<double> recordedRate) {
    LabelNominalRate->setText(nominalRate);
    LabelMeanRate->setText(meanRate);
    // Ten significant digits keep a rate that is no whole number close to itself when the dialog
    // is opened and accepted unchanged: 240000/1001 shows as 239.7602398, where the default six
    // digits would give 239.76.
    EditRecordedRate->setText(recordedRate ? QString::number(*recordedRate, 'g', 10) : QString());
    open();
    typeInto(EditRecordedRate);
}

// ---- Clip information ------------------------------------------------------------------------------

ClipInformationDialog::ClipInformationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ClipInformationDialog1"));
    setWindowTitle(QStringLiteral("Clip information"));
    resize(460, 300);
    MemoClipInformation = new QPlainTextEdit(this);
    MemoClipInformation->setObjectName(QStringLiteral("MemoClipInformation"));
    MemoClipInformation->setReadOnly(true);
    // A Close button has the reject role, so the box reports it through rejected(), and that is
    // the one signal to connect.
    Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    Buttons->setObjectName(QStringLiteral("ClipInformationButtons"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(MemoClipInformation);
    column->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// This overload hides QWidget::show() for calls made through this class. The open() below still
// reaches the plain one, because QDialog calls it on its own type.
void ClipInformationDialog::show(const QString& information) {
    MemoClipInformation->setPlainText(information);
    open();
}

// ---- Scale ---------------------------------------------------------------------------------------------

ScaleDialog::ScaleDialog(QWidget* parent) : CheckedDialog(parent, "ScaleDialog1", QStringLiteral("Scale")) {
    LabelScalePixels = namedLabel(this, "LabelScalePixels");
    EditScaleLength = field(this, "EditScaleLength");
    ComboScaleUnit = new QComboBox(this);
    ComboScaleUnit->setObjectName(QStringLiteral("ComboScaleUnit"));
    // The items are added in the order of kUnits, so an item's index is also the index of its
    // unit.
    for (kinetrace::LengthUnit unit : kUnits) {
        ComboScaleUnit->addItem(QString::fromLatin1(kinetrace::unitSymbol(unit)));
    }
    auto* length = new QHBoxLayout;
    length->addWidget(EditScaleLength);
    length->addWidget(ComboScaleUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Between the ends:"), LabelScalePixels);
    form->addRow(QStringLiteral("Length:"), length);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(makeButtons([this] {
        const double length = kinetrace::parseLength(EditScaleLength->text().toStdString());
        // A combo box with nothing selected reports -1. The clamp turns that into 0, metres, and
        // keeps the index inside kUnits if the two ever differ in size.
        const int unit = std::clamp(ComboScaleUnit->currentIndex(), 0, int(std::size(kUnits)) - 1);
        // The receiver gets metres whatever unit was chosen: 25 with "cm" selected is sent as
        // 0.25. The unit itself is not passed on.
        emit lengthChosen(kinetrace::lengthInMetres(length, kUnits[unit]));
    }));
}

// The distance is shown to one decimal, so 123.456 reads "123.5 px"; it is for information and is
// not read back on OK. The length is cleared because it belongs to the object just clicked, while
// the unit keeps the last choice, which suits several scales in a row.
void ScaleDialog::ask(double lengthPixels) {
    LabelScalePixels->setText(QStringLiteral("%1 px").arg(lengthPixels, 0, 'f', 1));
    EditScaleLength->clear();
    open();
    EditScaleLength->setFocus();
}

// ---- Mark precision -----------------------------------------------------------------------------------

MarkPrecisionDialog::MarkPrecisionDialog(QWidget* parent)
    : CheckedDialog(parent, "MarkPrecisionDialog1", QStringLiteral("Mark precision")) {
    // The field holds panel pixels, the unit the hand aims in; the value is sent on in that unit,
    // and the division by the zoom that the hint speaks of is not done in this dialog.
    EditMarkPrecision = field(this, "EditMarkPrecision");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("A click is within"), this));
    row->addWidget(EditMarkPrecision);
    row->addWidget(new QLabel(QStringLiteral("panel pixels (standard uncertainty)"), this));
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(
        hint(this, QStringLiteral("Each point marked by hand carries this uncertainty, in frame "
                                  "pixels divided by the zoom. Default 0.5.")));
    column->addWidget(makeButtons([this] {
        emit precisionChosen(kinetrace::parseHandMarkSigma(EditMarkPrecision->text().toStdString()));
    }));
}

// The current value is offered for editing rather than an empty field, so OK without typing gives
// the same precision back, to ten digits.
void MarkPrecisionDialog::ask(double panelPixels) {
    EditMarkPrecision->setText(QString::number(panelPixels, 'g', 10));
    open();
    typeInto(EditMarkPrecision);
}

// ---- Clip range ----------------------------------------------------------------------------------------

ClipRangeDialog::ClipRangeDialog(QWidget* parent)
    : CheckedDialog(parent, "ClipRangeDialog1", QStringLiteral("Clip range")) {
    LabelClipFrames = namedLabel(this, "LabelClipFrames");
    EditFirstFrame = field(this, "EditFirstFrame");
    EditLastFrame = field(this, "EditLastFrame");
    EditLastFrame->setPlaceholderText(QStringLiteral("the clip's last"));
    EditStep = field(this, "EditStep");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("The clip:"), LabelClipFrames);
    form->addRow(QStringLiteral("First frame:"), EditFirstFrame);
    form->addRow(QStringLiteral("Last frame:"), EditLastFrame);
    form->addRow(QStringLiteral("Every Nth frame, N:"), EditStep);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("Marking by hand and the automatic run take the first frame, "
                                                "then every Nth frame after it, and end after the last. "
                                                "The scroll bar and the keys still reach every frame.")));
    // All three texts go to the parser together, with the clip's length, because they can only be
    // judged against each other and the clip. clipLength_ is read when OK is pressed, not when the
    // dialog is built, so it is the length the last ask() stored.
    column->addWidget(makeButtons([this] {
        emit rangeChosen(kinetrace::parseClipRange(EditFirstFrame->text().toStdString(),
                                                   EditLastFrame->text().toStdString(),
                                                   EditStep->text().toStdString(), clipLength_));
    }));
}

// Must be given the length of the clip that is open, as OK checks against it. Frames count from 0,
// so a clip of 300 frames is shown as "frames 0 to 299".
void ClipRangeDialog::ask(const kinetrace::ClipRange& range, int clipLength) {
    clipLength_ = clipLength;
    LabelClipFrames->setText(QStringLiteral("frames 0 to %1").arg(clipLength - 1));
    EditFirstFrame->setText(QString::number(range.first));
    // A range without a last frame stays an empty field, not the number of the clip's last frame.
    // Filling the number in would turn "to the end, however long" into a fixed frame on the next
    // OK.
    EditLastFrame->setText(range.last ? QString::number(*range.last) : QString());
    EditStep->setText(QString::number(range.step));
    open();
    typeInto(EditFirstFrame);
}

// ---- Go to frame ---------------------------------------------------------------------------------------

GoToFrameDialog::GoToFrameDialog(QWidget* parent)
    : CheckedDialog(parent, "GoToFrameDialog1", QStringLiteral("Go to frame")) {
    // The object name differs from the member's name: ClipRangeDialog has a LabelClipFrames too,
    // and a search by name from a shared parent window could not tell two equal names apart.
    LabelClipFrames = namedLabel(this, "LabelGoToFrames");
    EditFrame = field(this, "EditFrame");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Frame:"), EditFrame);
    form->addRow(QString(), LabelClipFrames);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(makeButtons([this] {
        std::int32_t frame = 0;
        // The converter's message speaks only of the text. It is wrapped so that the user reads
        // which field is meant, and so that both failures of this dialog, no number and no such
        // frame, leave as the same type of error.
        try {
            frame = kinetrace::StrToInt(EditFrame->text().trimmed().toStdString());
        } catch (const kinetrace::ConversionError& e) {
            throw kinetrace::ClipRangeError(std::string("The frame: ") + e.what() + ".");
        }
        // The end position, one past the last frame, is refused as well: with 300 frames, 299
        // passes and 300 does not. The frame is signed, so a negative number needs its own test.
        if (frame < 0 || frame >= clipLength_) {
            throw kinetrace::ClipRangeError("There is no frame " + std::to_string(frame) +
                                            ": the clip's frames are 0 to " +
                                            std::to_string(clipLength_ - 1) + ".");
        }
        emit frameChosen(frame);
    }));
}

void GoToFrameDialog::ask(int frameShown, int clipLength) {
    clipLength_ = clipLength;
    LabelClipFrames->setText(QStringLiteral("of 0 to %1").arg(clipLength - 1));
    // The player can stand at the end position, whose number equals the clip's length and which
    // shows the last picture. With 300 frames that would preset 300, which OK refuses, so the
    // field is held to 299.
    EditFrame->setText(QString::number(std::min(frameShown, clipLength - 1)));
    open();
    typeInto(EditFrame);
}

// ---- Track object --------------------------------------------------------------------------------

TrackObjectDialog::TrackObjectDialog(QWidget* parent)
    : CheckedDialog(parent, "TrackObjectDialog1", QStringLiteral("Track object")) {
    ComboMethod = new QComboBox(this);
    ComboMethod->setObjectName(QStringLiteral("ComboMethod"));
    ComboMethod->addItems({QStringLiteral("template (what the box shows)"),
                           QStringLiteral("colour (the boxed object's colour)"),
                           QStringLiteral("threshold (the thresholds R, G, B)")});
    ComboDirection = new QComboBox(this);
    ComboDirection->setObjectName(QStringLiteral("ComboDirection"));
    ComboDirection->addItems(
        {QStringLiteral("forward to the clip's end"), QStringLiteral("backward to the clip's start")});
    EditColourTolerance = field(this, "EditColourTolerance");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Method:"), ComboMethod);
    form->addRow(QStringLiteral("From the frame shown:"), ComboDirection);
    form->addRow(QStringLiteral("Colour tolerance (spreads):"), EditColourTolerance);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    // Left empty here, since its text depends on how many objects there are, which is known only
    // in ask().
    LabelTrackHint = hint(this, QString());
    column->addWidget(LabelTrackHint);
    column->addWidget(makeButtons([this] {
        // Starts from the settings given to ask() and overwrites only the method and the
        // tolerance, so whatever else the settings hold comes back unchanged though the dialog
        // does not show it.
        kinetrace::track::Settings chosen = settings_;
        // In the order of the items of ComboMethod; ask() holds the same mapping in reverse. A new
        // method has to be added in all three places, and the upper bound of the clamp raised with
        // it.
        constexpr kinetrace::track::Method methods[] = {kinetrace::track::Method::templateMatch,
                                                        kinetrace::track::Method::colour,
                                                        kinetrace::track::Method::threshold};
        chosen.method = methods[std::clamp(ComboMethod->currentIndex(), 0, 2)];
        bool isNumber = false;
        const double tolerance = EditColourTolerance->text().trimmed().toDouble(&isNumber);
        if (!isNumber || !(tolerance > 0) || tolerance > 100) {
            throw kinetrace::track::TrackError("The colour tolerance '" +
                                               EditColourTolerance->text().toStdString() +
                                               "' is not a number above 0 and at most 100 (spreads of the "
                                               "object's colour).");
        }
        chosen.colourTolerance = tolerance;
        // The direction travels beside the settings as a flag: item 1 is backward. Swapping the
        // two items would silently reverse the runs.
        emit trackingChosen(chosen, ComboDirection->currentIndex() == 1);
    }));
}

// `objects` affects the hint alone: with several, the user is told to box them one after another,
// and the number is put into the text.
void TrackObjectDialog::ask(const kinetrace::track::Settings& settings, bool backward, int objects) {
    settings_ = settings;
    LabelTrackHint->setText(
        objects > 1 ? QStringLiteral("After OK, drag a box round each of the %1 objects in turn on the frame "
                                     "shown, as the status line names them (a click takes a box of its own "
                                     "size round the point); all of them are then followed at once. The run "
                                     "stops where one is lost; a click on it there gives its point by hand, "
                                     "and the run goes on.")
                          .arg(objects)
                    : QStringLiteral("After OK, drag a box round the object on the frame shown "
                                     "(a click takes a box of its own size round the point). The run "
                                     "stops where the object is lost; a click on the object there "
                                     "gives its point by hand, and the run goes on."));
    // The reverse of the `methods` array used on OK: colour is item 1, threshold item 2, and
    // template matching, or a method the list does not have, item 0.
    ComboMethod->setCurrentIndex(settings.method == kinetrace::track::Method::colour      ? 1
                                 : settings.method == kinetrace::track::Method::threshold ? 2
                                                                                          : 0);
    ComboDirection->setCurrentIndex(backward ? 1 : 0);
    EditColourTolerance->setText(QString::number(settings.colourTolerance));
    open();
    ComboMethod->setFocus();
}

// ---- An object ------------------------------------------------------------------------------------

ObjectDialog::ObjectDialog(QWidget* parent)
    : CheckedDialog(parent, "ObjectDialog1", QStringLiteral("Object")) {
    EditObjectName = field(this, "EditObjectName");
    EditMass = field(this, "EditMass");
    EditMass->setPlaceholderText(QStringLiteral("none"));
    EditMassSigma = field(this, "EditMassSigma");
    EditMassSigma->setPlaceholderText(QStringLiteral("0"));
    ComboMassUnit = new QComboBox(this);
    ComboMassUnit->setObjectName(QStringLiteral("ComboMassUnit"));
    // These captions are data as well as text: on OK the chosen one goes to the mass parser, and
    // ask() selects an item by comparing the object's unit with them.
    ComboMassUnit->addItems({QStringLiteral("kg"), QStringLiteral("g")});
    auto* mass = new QHBoxLayout;
    mass->addWidget(EditMass);
    mass->addWidget(new QLabel(QStringLiteral("+-"), this));
    mass->addWidget(EditMassSigma);
    mass->addWidget(ComboMassUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), EditObjectName);
    form->addRow(QStringLiteral("Mass:"), mass);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("With a mass the object's momentum and kinetic energy are "
                                                "computed, and it counts in the centre of mass. The "
                                                "+- is the mass's standard uncertainty.")));
    column->addWidget(makeButtons([this] {
        const std::string name = EditObjectName->text().trimmed().toStdString();
        std::optional<kinetrace::Mass> chosen;
        // An empty mass field means an object without a mass, and then the uncertainty and the
        // unit are ignored, whatever they hold. Otherwise the number, its uncertainty and the unit
        // are parsed together, so a mass is either complete or not sent at all.
        if (!EditMass->text().trimmed().isEmpty()) {
            chosen = kinetrace::parseMass(name, EditMass->text().trimmed().toStdString(),
                                          EditMassSigma->text().trimmed().toStdString(),
                                          ComboMassUnit->currentText().toStdString());
        }
        emit objectChosen(name, chosen);
    }));
}

void ObjectDialog::ask(const kinetrace::MeasuredObject& object) {
    EditObjectName->setText(QString::fromStdString(object.name));
    // The value and its uncertainty are shown in the unit the mass was given in, not converted, so
    // the unit combo must be set along with them: 57 with "g" would otherwise come back as 57 kg.
    EditMass->setText(object.mass ? QString::number(object.mass->value, 'g', 10) : QString());
    EditMassSigma->setText(object.mass ? QString::number(object.mass->sigma, 'g', 10) : QString());
    ComboMassUnit->setCurrentText(
        QString::fromStdString(object.mass ? object.mass->unit : std::string("kg")));
    open();
    typeInto(EditObjectName);
}

// The two objects are told to the receiver by their positions in the list given to ask(), not by
// name.
RelativePositionDialog::RelativePositionDialog(QWidget* parent)
    : CheckedDialog(parent, "RelativePositionDialog1", QStringLiteral("Relative position")) {
    ComboObject = new QComboBox(this);
    ComboObject->setObjectName(QStringLiteral("ComboObject"));
    ComboReference = new QComboBox(this);
    ComboReference->setObjectName(QStringLiteral("ComboReference"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("The position of:"), ComboObject);
    form->addRow(QStringLiteral("Measured from:"), ComboReference);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("A derived object, frame by frame where both have a point: "
                                                "a bob from its moving pivot, one cart from the other.")));
    column->addWidget(makeButtons([this] {
        // Positions are compared, not names, so two objects that happen to share a name can still
        // be combined. With one object, or none, both combos stand at the same index and OK is
        // refused here.
        if (ComboObject->currentIndex() == ComboReference->currentIndex()) {
            throw kinetrace::ObjectError(
                "Choose two different objects: an object's position from itself is 0.");
        }
        emit objectsChosen(ComboObject->currentIndex(), ComboReference->currentIndex());
    }));
}

// The indices sent on OK refer to this list, so the caller's objects have to keep their order
// while the dialog is open.
void RelativePositionDialog::ask(const std::vector<kinetrace::MeasuredObject>& objects) {
    ComboObject->clear();
    ComboReference->clear();
    for (const kinetrace::MeasuredObject& object : objects) {
        ComboObject->addItem(QString::fromStdString(object.name));
        ComboReference->addItem(QString::fromStdString(object.name));
    }
    // With two or more objects the preset is already a valid pair, the second measured from the
    // first, so OK works without touching the combos.
    ComboObject->setCurrentIndex(objects.size() > 1 ? 1 : 0);
    ComboReference->setCurrentIndex(0);
    open();
}

// ---- The plane of the motion -----------------------------------------------------------------------

PlaneDialog::PlaneDialog(QWidget* parent) : CheckedDialog(parent, "PlaneDialog1", QStringLiteral("Plane")) {
    EditPlaneWidth = field(this, "EditPlaneWidth");
    EditPlaneHeight = field(this, "EditPlaneHeight");
    ComboPlaneUnit = new QComboBox(this);
    ComboPlaneUnit->setObjectName(QStringLiteral("ComboPlaneUnit"));
    for (kinetrace::LengthUnit unit : kUnits) {
        ComboPlaneUnit->addItem(QString::fromLatin1(kinetrace::unitSymbol(unit)));
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Width (top and bottom edges):"), EditPlaneWidth);
    form->addRow(QStringLiteral("Height (left and right edges):"), EditPlaneHeight);
    form->addRow(QStringLiteral("Unit:"), ComboPlaneUnit);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(hint(this, QStringLiteral("The rectangle lies in the plane of the motion. From now on "
                                                "x runs along its bottom edge and y up its left edge, from "
                                                "the origin; the scale is no longer used.")));
    column->addWidget(makeButtons([this] {
        // One unit serves both sides. For 40 by 30 with "cm" chosen the signal carries 0.4 and
        // 0.3.
        const int unit = std::clamp(ComboPlaneUnit->currentIndex(), 0, int(std::size(kUnits)) - 1);
        const double width = kinetrace::parseLength(EditPlaneWidth->text().toStdString());
        // Both sides are parsed before anything is emitted, so a bad height cannot leave the
        // receiver with a new width alone.
        const double height = kinetrace::parseLength(EditPlaneHeight->text().toStdString());
        emit sizeChosen(kinetrace::lengthInMetres(width, kUnits[unit]),
                        kinetrace::lengthInMetres(height, kUnits[unit]));
    }));
}

// The sizes belong to the rectangle just marked and are asked for afresh; the unit combo keeps the
// last choice.
void PlaneDialog::ask() {
    EditPlaneWidth->clear();
    EditPlaneHeight->clear();
    open();
    EditPlaneWidth->setFocus();
}

// ---- The lens --------------------------------------------------------------------------------------

LensDialog::LensDialog(QWidget* parent) : CheckedDialog(parent, "LensDialog1", QStringLiteral("Lens")) {
    ComboProfile = new QComboBox(this);
    ComboProfile->setObjectName(QStringLiteral("ComboProfile"));
    EditLensClip = field(this, "EditLensClip");
    EditBoard = field(this, "EditBoard");
    EditSquare = field(this, "EditSquare");
    ComboSquareUnit = new QComboBox(this);
    ComboSquareUnit->setObjectName(QStringLiteral("ComboSquareUnit"));
    for (kinetrace::LengthUnit unit : kUnits) {
        ComboSquareUnit->addItem(QString::fromLatin1(kinetrace::unitSymbol(unit)));
    }
    EditEvery = field(this, "EditEvery");
    EditLensName = field(this, "EditLensName");
    EditLensName->setPlaceholderText(QStringLiteral("my phone, 1080p, main camera"));
    auto* square = new QHBoxLayout;
    square->addWidget(EditSquare);
    square->addWidget(ComboSquareUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Camera profile:"), ComboProfile);
    form->addRow(QStringLiteral("Chessboard clip:"), EditLensClip);
    form->addRow(QStringLiteral("Inner corners (across x down):"), EditBoard);
    form->addRow(QStringLiteral("Side of a square:"), square);
    form->addRow(QStringLiteral("Every Nth frame, N:"), EditEvery);
    form->addRow(QStringLiteral("Name of the profile:"), EditLensName);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("With a profile every point is undistorted before the scale or "
                                  "the plane maps it. A new profile is calibrated from a clip of a "
                                  "printed chessboard moved in front of the camera, filmed at the "
                                  "size of the clips it is for.")));
    // Connected to the change of index, so the fields follow the mouse, the keyboard and a choice
    // made by code alike. ask() blocks this signal while it refills the list.
    connect(ComboProfile, &QComboBox::currentIndexChanged, this, [this] { showCalibrationFields(); });
    column->addWidget(makeButtons([this] {
        // The list is "none", then the profiles, then "calibrate a new profile". With two
        // profiles, index 0 is none, 1 and 2 are profiles_[0] and profiles_[1], and 3 is the
        // calibration. The first test also takes in -1, a combo with no selection, as none.
        const int choice = ComboProfile->currentIndex();
        if (choice <= 0) {
            emit profileChosen(QString());
        } else if (choice <= profiles_.size()) {
            emit profileChosen(profiles_[choice - 1]);
        } else {
            const int unit = std::clamp(ComboSquareUnit->currentIndex(), 0, int(std::size(kUnits)) - 1);
            const double side = kinetrace::parseLength(EditSquare->text().toStdString());
            const kinetrace::Chessboard board = kinetrace::parseChessboard(
                EditBoard->text().trimmed().toStdString(), kinetrace::lengthInMetres(side, kUnits[unit]));
            // Text that is no whole number leaves `every` at 0, which the test below refuses with
            // the same message as a typed 0 or a negative number. The converter's own error is
            // dropped on purpose, as the message here names the field and quotes what was typed.
            int every = 0;
            try {
                every = kinetrace::StrToInt(EditEvery->text().trimmed().toStdString());
            } catch (const kinetrace::ConversionError&) {
            }
            if (every < 1) {
                throw kinetrace::LensError("Every Nth frame: N must be a whole number of 1 or more, not '" +
                                           EditEvery->text().toStdString() + "'.");
            }
            const std::string name = EditLensName->text().trimmed().toStdString();
            // The name was trimmed first, so one made of spaces counts as empty.
            if (name.empty()) {
                throw kinetrace::LensError(
                    "Give the profile a name, such as 'my phone, 1080p, main camera'.");
            }
            emit calibrationAsked(EditLensClip->text().trimmed(), board, every, name);
        }
    }));
}

void LensDialog::showCalibrationFields() {
    // The calibration entry is found by being the last one, because its index moves with the
    // number of profiles. Any entry added after it would break both this test and the branches
    // taken on OK.
    const bool calibrate = ComboProfile->currentIndex() == ComboProfile->count() - 1;
    // The element type is spelled out because the list mixes line edits and a combo box, from
    // which the compiler could not deduce one common pointer type.
    for (QWidget* w : std::initializer_list<QWidget*>{EditLensClip, EditBoard, EditSquare, ComboSquareUnit,
                                                      EditEvery, EditLensName}) {
        w->setEnabled(calibrate);
    }
}

// `profiles` are the files' paths and `current` is one of them. The paths are kept in profiles_
// because the combo shows shortened names, and OK has to send the path itself.
void LensDialog::ask(const QStringList& profiles, const QString& current, const QString& clip) {
    profiles_ = profiles;
    // Clearing and filling the combo changes its index along the way. When "none" is the only item
    // it is also the last, and the connected slot would take it for the calibration entry. The
    // signals are held back and showCalibrationFields() is called once the list is whole.
    const QSignalBlocker quiet(ComboProfile);
    ComboProfile->clear();
    ComboProfile->addItem(QStringLiteral("none"));
    for (const QString& path : profiles) {
        // The part after the last slash without its ending: "lenses/phone.json" is listed as
        // "phone". The 5 is the length of ".json".
        QString name = path.section(QLatin1Char('/'), -1);
        if (name.endsWith(QStringLiteral(".json"))) {
            name.chop(5);
        }
        ComboProfile->addItem(name);
    }
    ComboProfile->addItem(QStringLiteral("calibrate a new profile from a clip"));
    // indexOf gives -1 for a path that is not in the list, and adding 1 makes that 0, "none". A
    // profile found at 0 becomes item 1, behind "none".
    ComboProfile->setCurrentIndex(int(profiles.indexOf(current)) + 1);
    EditLensClip->setText(clip);
    // The field counts inner corners, where four squares meet, so 9x6 is a board of 10 by 7
    // squares.
    EditBoard->setText(QStringLiteral("9x6"));
    EditSquare->setText(QStringLiteral("25"));
    // Item 2 is millimetres in kUnits, which goes with the 25 above: a square of 25 mm.
    ComboSquareUnit->setCurrentIndex(2);
    EditEvery->setText(QStringLiteral("5"));
    EditLensName->clear();
    showCalibrationFields();
    open();
    ComboProfile->setFocus();
}

// ---- An angle about a pivot -------------------------------------------------------------------------

AngleDialog::AngleDialog(QWidget* parent)
    : CheckedDialog(parent, "AngleDialog1", QStringLiteral("Angle about")) {
    ComboPivot = new QComboBox(this);
    ComboPivot->setObjectName(QStringLiteral("ComboPivot"));
    ComboAngleFrom = new QComboBox(this);
    ComboAngleFrom->setObjectName(QStringLiteral("ComboAngleFrom"));
    ComboAngleFrom->addItems({QStringLiteral("the downward vertical"), QStringLiteral("+x")});
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("About:"), ComboPivot);
    form->addRow(QStringLiteral("From:"), ComboAngleFrom);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("Every object's angle about the pivot, unwrapped through full "
                                  "turns, with its angular velocity and acceleration: in the "
                                  "analysis window (theta, omega, alpha), the export and Copy. "
                                  "From the downward vertical, positive towards +x; from +x, "
                                  "positive towards +y.")));
    column->addWidget(makeButtons([this] {
        // Item 0 is a point on the picture, the objects follow, and "no angle" is last, wherever
        // the number of objects puts it: with two objects it is item 3.
        const int choice = ComboPivot->currentIndex();
        if (choice == ComboPivot->count() - 1) {
            emit angleChosen(std::nullopt);
            // This leaves the callback only; makeButtons then still closes the dialog as after any
            // accepted answer.
            return;
        }
        kinetrace::AngleSetting setting;
        setting.from = ComboAngleFrom->currentIndex() == 1 ? kinetrace::analysis::AngleFrom::plusX
                                                           : kinetrace::analysis::AngleFrom::downwardVertical;
        // For item 0 the pivot object is left unset, and the setting carries no pixel either: the
        // point is still to be clicked after the dialog has closed. An object is passed on by its
        // name, not by its index.
        if (choice > 0) {
            setting.pivotObject = ComboPivot->currentText().toStdString();
        }
        emit angleChosen(setting);
    }));
}

void AngleDialog::ask(const std::vector<kinetrace::MeasuredObject>& objects,
                      const std::optional<kinetrace::AngleSetting>& current) {
    ComboPivot->clear();
    ComboPivot->addItem(QStringLiteral("a point clicked on the picture"));
    for (const kinetrace::MeasuredObject& object : objects) {
        ComboPivot->addItem(QString::fromStdString(object.name));
    }
    ComboPivot->addItem(QStringLiteral("no angle"));
    int chosen = 0;
    // A pivot given as a pixel was clicked on the picture, which is item 0 already. A pivot object
    // that has been renamed or removed is not found, and the -1 from findText is raised to 0, so
    // the dialog falls back to the clicked point instead of showing an empty combo.
    if (current && !current->pivotPixel) {
        chosen = std::max(0, ComboPivot->findText(QString::fromStdString(current->pivotObject)));
    }
    ComboPivot->setCurrentIndex(chosen);
    ComboAngleFrom->setCurrentIndex(current && current->from == kinetrace::analysis::AngleFrom::plusX ? 1
                                                                                                      : 0);
    open();
    ComboPivot->setFocus();
}

// ---- The stroboscopic picture ----------------------------------------------------------------------

PictureDialog::PictureDialog(QWidget* parent)
    : CheckedDialog(parent, "PictureDialog1", QStringLiteral("Export picture")) {
    EditPictureEvery = field(this, "EditPictureEvery");
    ComboPictureBackground = new QComboBox(this);
    ComboPictureBackground->setObjectName(QStringLiteral("ComboPictureBackground"));
    ComboPictureBackground->addItems(
        {QStringLiteral("the median of the frames"), QStringLiteral("the frame shown")});
    ComboPictureObject = new QComboBox(this);
    ComboPictureObject->setObjectName(QStringLiteral("ComboPictureObject"));
    ComboPictureObject->addItems({QStringLiteral("cut out of its frames"), QStringLiteral("its marks only")});
    CheckVelocity = new QCheckBox(QStringLiteral("velocity"), this);
    CheckVelocity->setObjectName(QStringLiteral("CheckVelocity"));
    CheckAcceleration = new QCheckBox(QStringLiteral("acceleration"), this);
    CheckAcceleration->setObjectName(QStringLiteral("CheckAcceleration"));
    ComboPictureSize = new QComboBox(this);
    ComboPictureSize->setObjectName(QStringLiteral("ComboPictureSize"));
    ComboPictureSize->addItems({QStringLiteral("the clip's"), QStringLiteral("twice the clip's")});
    EditPictureTitle = field(this, "EditPictureTitle");
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(CheckVelocity);
    arrows->addWidget(CheckAcceleration);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Every Nth row, N:"), EditPictureEvery);
    form->addRow(QStringLiteral("Background:"), ComboPictureBackground);
    form->addRow(QStringLiteral("The object:"), ComboPictureObject);
    form->addRow(QStringLiteral("Arrows:"), arrows);
    form->addRow(QStringLiteral("Size:"), ComboPictureSize);
    form->addRow(QStringLiteral("Title:"), EditPictureTitle);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("Each object at every Nth of its rows on one picture, in its colour, "
                                  "with the arrows' key, the scale and the axes. A PNG, or an SVG "
                                  "whose marks, arrows and labels are shapes over the picture.")));
    column->addWidget(makeButtons([this] {
        PictureChoice choice;
        try {
            choice.every = kinetrace::StrToInt(EditPictureEvery->text().trimmed().toStdString());
        } catch (const kinetrace::ConversionError&) {
            // No valid N is 0, so unreadable text is marked with it and refused by the range check
            // below, under the one message that names the field and quotes the typed text.
            choice.every = 0;
        }
        if (choice.every < 1 || choice.every > 10000) {
            throw kinetrace::CalibrationError(
                "Every Nth row: N must be a whole number from 1 to 10000, not '" +
                EditPictureEvery->text().toStdString() + "'.");
        }
        // These choices are read by position: item 0 is the median background and the cut-out
        // object, and item 1 of the size doubles the picture. The order of the items added in the
        // constructor is therefore fixed.
        choice.medianBackground = ComboPictureBackground->currentIndex() == 0;
        choice.cutOut = ComboPictureObject->currentIndex() == 0;
        choice.velocity = CheckVelocity->isChecked();
        choice.acceleration = CheckAcceleration->isChecked();
        choice.scale = ComboPictureSize->currentIndex() == 1 ? 2 : 1;
        choice.title = EditPictureTitle->text().trimmed();
        emit pictureChosen(choice);
    }));
}

// Defaults are put in while N is empty, as on the first opening. After that the fields keep what
// was last chosen, so a series of pictures can be exported alike. Clearing N and cancelling brings
// the defaults back, with the velocity arrows on.
void PictureDialog::ask() {
    if (EditPictureEvery->text().isEmpty()) {
        EditPictureEvery->setText(QStringLiteral("5"));
        CheckVelocity->setChecked(true);
    }
    open();
    EditPictureEvery->setFocus();
}

// ---- The clip with the measurement drawn on it -------------------------------------------------------

VideoDialog::VideoDialog(QWidget* parent)
    : CheckedDialog(parent, "VideoDialog1", QStringLiteral("Export video")) {
    EditSlowDown = field(this, "EditSlowDown");
    CheckTrail = new QCheckBox(QStringLiteral("the trail of marks"), this);
    CheckTrail->setObjectName(QStringLiteral("CheckTrail"));
    CheckTimeStamp = new QCheckBox(QStringLiteral("the time stamp"), this);
    CheckTimeStamp->setObjectName(QStringLiteral("CheckTimeStamp"));
    // Shortens the boxes that need only a name and a caption; they start unchecked.
    const auto check = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    CheckVideoVelocity = check("CheckVideoVelocity", QStringLiteral("velocity arrows"));
    CheckVideoAcceleration = check("CheckVideoAcceleration", QStringLiteral("acceleration arrows"));
    CheckVideoScale = check("CheckVideoScale", QStringLiteral("the scale"));
    CheckVideoModel = check("CheckVideoModel", QStringLiteral("the model over the picture"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Slowed down by (1: as filmed):"), EditSlowDown);
    form->addRow(QStringLiteral("Drawn:"), CheckTrail);
    // Only the first box carries the caption "Drawn:"; the empty label lines the others up beneath
    // it in the form's second column.
    for (QCheckBox* box :
         {CheckTimeStamp, CheckVideoVelocity, CheckVideoAcceleration, CheckVideoScale, CheckVideoModel}) {
        form->addRow(QString(), box);
    }
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(
        hint(this, QStringLiteral("The clip range again as an MP4 clip (H.264), each object's point "
                                  "ringed in its colour and the axes drawn, each frame at its own "
                                  "time from the first, so that it plays as it was filmed. The arrows "
                                  "have a key of their scale; the model is the analysis window's fit "
                                  "and the one of Data > Model..., as the picture shows them.")));
    column->addWidget(makeButtons([this] {
        VideoChoice choice;
        // The factor is a plain number; the parser for lengths is used just for reading it, with
        // no unit applied. The limit of 1000 is this dialog's own and is checked afterwards.
        choice.slowDown = kinetrace::parseLength(EditSlowDown->text().trimmed().toStdString());
        // The condition is stated as what is allowed and then negated, so that a value that is not
        // a number fails it as well.
        if (!(choice.slowDown > 0 && choice.slowDown <= 1000)) {
            throw kinetrace::CalibrationError("Slowed down by: a number above 0 and at most 1000, not '" +
                                              EditSlowDown->text().toStdString() + "'.");
        }
        choice.trail = CheckTrail->isChecked();
        choice.timeStamp = CheckTimeStamp->isChecked();
        choice.velocity = CheckVideoVelocity->isChecked();
        choice.acceleration = CheckVideoAcceleration->isChecked();
        choice.scale = CheckVideoScale->isChecked();
        choice.model = CheckVideoModel->isChecked();
        emit videoChosen(choice);
    }));
}

// An empty factor stands for a dialog not used yet and brings the defaults; otherwise the factor
// and every box keep their last state.
void VideoDialog::ask() {
    if (EditSlowDown->text().isEmpty()) {
        EditSlowDown->setText(QStringLiteral("1"));
        CheckTrail->setChecked(true);
        CheckTimeStamp->setChecked(true);
    }
    open();
    EditSlowDown->setFocus();
}

// ---- The formula columns -----------------------------------------------------------------------------

ColumnsDialog::ColumnsDialog(QWidget* parent)
    : CheckedDialog(parent, "ColumnsDialog1", QStringLiteral("Columns")) {
    TableColumns1 = new QTableWidget(0, 3, this);
    TableColumns1->setObjectName(QStringLiteral("TableColumns1"));
    TableColumns1->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Formula"), QStringLiteral("Unit")});
    // The formula is the longest text of a row, so its column takes the width the other two leave.
    TableColumns1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    TableColumns1->verticalHeader()->hide();
    TableColumns1->setMinimumSize(520, 160);
    ButtonAddColumn = new QPushButton(QStringLiteral("Add"), this);
    ButtonAddColumn->setObjectName(QStringLiteral("ButtonAddColumn"));
    ButtonRemoveColumn = new QPushButton(QStringLiteral("Remove"), this);
    ButtonRemoveColumn->setObjectName(QStringLiteral("ButtonRemoveColumn"));
    connect(ButtonAddColumn, &QPushButton::clicked, this, [this] {
        const int row = TableColumns1->rowCount();
        TableColumns1->insertRow(row);
        for (int c = 0; c < 3; ++c) {
            // A row inserted into a QTableWidget has no items, and item() gives null for its
            // cells. They are made at once because the editItem call below needs one to open the
            // editor on. The table owns them.
            TableColumns1->setItem(row, c, new QTableWidgetItem);
        }
        TableColumns1->setCurrentCell(row, 0);
        TableColumns1->editItem(TableColumns1->item(row, 0));
    });
    connect(ButtonRemoveColumn, &QPushButton::clicked, this, [this] {
        // The current row is -1 when no cell is current, as in an empty table.
        if (TableColumns1->currentRow() >= 0) {
            TableColumns1->removeRow(TableColumns1->currentRow());
        }
    });
    EditConstants = field(this, "EditConstants");
    EditConstants->setPlaceholderText(QStringLiteral("m = 0.057, g = 9.81"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonAddColumn);
    buttons->addWidget(ButtonRemoveColumn);
    buttons->addStretch(1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Constants:"), EditConstants);
    auto* column = new QVBoxLayout(this);
    column->addWidget(TableColumns1, 1);
    column->addLayout(buttons);
    column->addLayout(form);
    column->addWidget(hint(
        this,
        QStringLiteral("A formula takes the row's t (s), x, y (m with a scale, else px), vx, vy, ax, ay, "
                       "m (kg, for an object with a mass), theta, omega, alpha (rad, with an angle "
                       "about a pivot) and the constants: 0.5*m*(vx^2+vy^2) + m*g*y. Its uncertainty "
                       "is propagated from the quantities' own. A row without a quantity the formula "
                       "uses, or without a finite value, is left empty.")));
    column->addWidget(makeButtons([this] {
        std::vector<kinetrace::FormulaColumn> columns;
        for (int row = 0; row < TableColumns1->rowCount(); ++row) {
            const auto cell = [&](int c) {
                const QTableWidgetItem* item = TableColumns1->item(row, c);
                // A cell that was never given an item is read as empty text.
                return item ? item->text().trimmed().toStdString() : std::string();
            };
            if (cell(0).empty() && cell(1).empty() && cell(2).empty()) {
                continue; // a row added and left empty
            }
            // The rows are checked from the top and the first bad one stops OK. Nothing has been
            // emitted by then, so the receiver's columns stay as they were.
            if (cell(1).empty()) {
                throw kinetrace::analysis::AnalysisError("the column '" + cell(0) + "' needs a formula");
            }
            columns.push_back({cell(0), cell(1), cell(2)});
        }
        // parseConstants can throw too. It runs while the arguments are being made, so the signal
        // goes out only when the columns and the constants are both readable.
        emit columnsChosen(columns, parseConstants(EditConstants->text()));
    }));
}

void ColumnsDialog::ask(const std::vector<kinetrace::FormulaColumn>& columns,
                        const std::vector<kinetrace::analysis::NamedValue>& constants) {
    // Shrinking the table deletes the surplus rows, and setItem below deletes the item it
    // replaces, so rows left from a cancelled edit do not survive into the next opening.
    TableColumns1->setRowCount(int(columns.size()));
    for (int row = 0; row < int(columns.size()); ++row) {
        const kinetrace::FormulaColumn& column = columns[std::size_t(row)];
        int c = 0;
        // The order name, formula, unit has to match the header and the cells 0, 1 and 2 that OK
        // reads back.
        for (const std::string* text : {&column.name, &column.formula, &column.unit}) {
            TableColumns1->setItem(row, c++, new QTableWidgetItem(QString::fromStdString(*text)));
        }
    }
    EditConstants->setText(constantsText(constants));
    open();
    TableColumns1->setFocus();
}

// Reads "m = 0.057, g = 9.81" into names and numbers, in the order typed. Empty text gives an
// empty list, and the first part that cannot be read throws with that part quoted, so no partial
// list is ever returned. Whether a name is repeated is not looked at here.
std::vector<kinetrace::analysis::NamedValue> ColumnsDialog::parseConstants(const QString& text) {
    std::vector<kinetrace::analysis::NamedValue> constants;
    // A comma always separates constants, so it cannot be a decimal sign: "g = 9,81" splits into
    // "g = 9" and "81", and the second part is refused for want of an equals sign. Empty parts, as
    // after a trailing comma, are skipped.
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty()) {
            continue;
        }
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Without an equals sign the index is -1, and left(-1) would return the whole part; the
        // maximum makes it 0, so the name stays empty. The first equals sign divides: "a = b = 3"
        // has the value "b = 3", which is no number.
        const std::string name = part.left(std::max<qsizetype>(0, equals)).trimmed().toStdString();
        const std::string value = equals < 0 ? std::string() : part.mid(equals + 1).trimmed().toStdString();
        // The number in the C locale, whole: "9.81", "6.674e-11".
        std::istringstream in(value);
        in.imbue(std::locale::classic());
        double number = 0;
        in >> number;
        // eof() is what demands that the number be the entire value: "9.81" is read up to the end,
        // while "9.81 m" stops before the unit and is refused. That is why the value was trimmed,
        // as a trailing space would stop the reading early in the same way.
        if (equals < 0 || name.empty() || value.empty() || in.fail() || !in.eof() || !std::isfinite(number)) {
            throw kinetrace::analysis::AnalysisError(
                "the constant '" + part.trimmed().toStdString() +
                "' is no name = number: type them as g = 9.81, L = 0.5 (a decimal point in each number)");
        }
        constants.push_back({name, number});
    }
    return constants;
}

// The counterpart of parseConstants: what it writes can be read back by it, since it joins with a
// comma and uses a decimal point whatever the system's locale.
QString ColumnsDialog::constantsText(const std::vector<kinetrace::analysis::NamedValue>& constants) {
    QStringList parts;
    for (const kinetrace::analysis::NamedValue& constant : constants) {
        parts << QStringLiteral("%1 = %2")
                     .arg(QString::fromStdString(constant.name))
                     .arg(constant.value, 0, 'g', 17);
    }
    return parts.join(QStringLiteral(", "));
}

// ---- The user's model ------------------------------------------------------------------------------------

ModelDialog::ModelDialog(QWidget* parent) : CheckedDialog(parent, "ModelDialog1", QStringLiteral("Model")) {
    ComboModelObject = new QComboBox(this);
    ComboModelObject->setObjectName(QStringLiteral("ComboModelObject"));
    EditModelX = field(this, "EditModelX");
    EditModelX->setPlaceholderText(QStringLiteral("v0*cos(a)*t"));
    EditModelY = field(this, "EditModelY");
    EditModelY->setPlaceholderText(QStringLiteral("v0*sin(a)*t - 0.5*g*t^2"));
    for (QLineEdit* edit : {EditModelX, EditModelY}) {
        edit->setMinimumWidth(360);
    }
    LabelModelUnits = namedLabel(this, "LabelModelUnits");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Object:"), ComboModelObject);
    form->addRow(QStringLiteral("x(t) ="), EditModelX);
    form->addRow(QStringLiteral("y(t) ="), EditModelY);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(LabelModelUnits);
    column->addWidget(
        hint(this, QStringLiteral("Formulas of t (s, the table's t) and the constants of "
                                  "Data > Columns...; drawn over the picture in the object's "
                                  "colour, with a ring where the model has it at the frame shown.")));
    column->addWidget(makeButtons([this] {
        // "no model" is the last item, after however many objects there are. It is tested first,
        // so the model can be removed even with the formulas left empty or unfinished.
        if (ComboModelObject->currentIndex() == ComboModelObject->count() - 1) {
            emit modelChosen(std::nullopt);
            return;
        }
        const QString x = EditModelX->text().trimmed(), y = EditModelY->text().trimmed();
        // Only the presence of both formulas is checked here; they are passed on as text, with the
        // object's name, and not parsed in this dialog.
        if (x.isEmpty() || y.isEmpty()) {
            throw kinetrace::analysis::AnalysisError("the model needs both x(t) and y(t)");
        }
        emit modelChosen(kinetrace::Project::Model{ComboModelObject->currentText().toStdString(),
                                                   x.toStdString(), y.toStdString()});
    }));
}

// `unit` is the length unit the formulas are to be written in, and it is used for the label alone:
// no value is converted by it.
void ModelDialog::ask(const std::vector<kinetrace::MeasuredObject>& objects,
                      const std::optional<kinetrace::Project::Model>& current, const QString& unit) {
    ComboModelObject->clear();
    for (const kinetrace::MeasuredObject& object : objects) {
        ComboModelObject->addItem(QString::fromStdString(object.name));
    }
    ComboModelObject->addItem(QStringLiteral("no model"));
    // If the model's object is no longer in the list, findText gives -1 and the first item is
    // selected, while the formulas are still filled in below and can be given to another object.
    ComboModelObject->setCurrentIndex(
        current ? std::max(0, ComboModelObject->findText(QString::fromStdString(current->object))) : 0);
    EditModelX->setText(current ? QString::fromStdString(current->x) : QString());
    EditModelY->setText(current ? QString::fromStdString(current->y) : QString());
    LabelModelUnits->setText(QStringLiteral("x and y in %1 from the origin, y up.").arg(unit));
    open();
    typeInto(EditModelX);
}
