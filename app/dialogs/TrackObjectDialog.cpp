/*
 * Chooses how a tracking run works: method, direction and colour tolerance. ask() keeps a copy of
 * the settings it is given and shows three choices from it and its arguments; the accept callback
 * changes a fresh copy of those settings and emits it with the direction. Settings without a field
 * here thus pass through unchanged. The order of the method list is shared by three places: the
 * entries, the callback's array and the selection in ask().
 */
#include "app/dialogs/TrackObjectDialog.h"

#include "app/dialogs/DialogParts.h"
#include "track/Tracker.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace kinetrace::dialogs;

TrackObjectDialog::TrackObjectDialog(QWidget* parent)
    : CheckedDialog(parent, "TrackObjectDialog1", QStringLiteral("Track object")) {
    ComboMethod = new QComboBox(this);
    ComboMethod->setObjectName(QStringLiteral("ComboMethod"));
    // The position of an entry decides the method: 0 template, 1 colour, 2 threshold. A change of
    // order has to be made in the callback and in ask() too.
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
    // Created empty, since its text depends on the number of objects, which is known in ask().
    LabelTrackHint = hint(this, QString());
    column->addWidget(LabelTrackHint);
    column->addWidget(makeButtons([this] {
        // Starts from the settings given to ask(), so members this dialog doesn't show keep their
        // values. Working on a copy also leaves settings_ untouched when the tolerance is refused.
        kinetrace::track::Settings chosen = settings_;
        constexpr kinetrace::track::Method methods[] = {kinetrace::track::Method::templateMatch,
                                                        kinetrace::track::Method::colour,
                                                        kinetrace::track::Method::threshold};
        // The clamp keeps the index inside the three-element array; no selection, -1, becomes
        // template matching.
        chosen.method = methods[std::clamp(ComboMethod->currentIndex(), 0, 2)];
        bool isNumber = false;
        const double tolerance = EditColourTolerance->text().trimmed().toDouble(&isNumber);
        // Written as !(tolerance > 0) so that a NaN, which fails every comparison, is refused too;
        // 100 itself is accepted. The check runs whichever method is chosen, so the field must
        // hold a valid number even for a template run.
        if (!isNumber || !(tolerance > 0) || tolerance > 100) {
            throw kinetrace::track::TrackError("The colour tolerance '" +
                                               EditColourTolerance->text().toStdString() +
                                               "' is not a number above 0 and at most 100 (spreads of the "
                                               "object's colour).");
        }
        chosen.colourTolerance = tolerance;
        // Entry 1 of the direction list is "backward"; anything else runs forward.
        emit trackingChosen(chosen, ComboDirection->currentIndex() == 1);
    }));
}

void TrackObjectDialog::ask(const kinetrace::track::Settings& settings, bool backward, int objects) {
    // Must be stored before the user can accept, as the callback builds its result on it.
    settings_ = settings;
    // With several objects the text explains that they are boxed in turn and followed together,
    // and arg() puts in their number; for one object the shorter text has no placeholder.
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
    // The reverse of the callback's array: colour is 1, threshold 2, and any other method shows as
    // template, 0.
    ComboMethod->setCurrentIndex(settings.method == kinetrace::track::Method::colour      ? 1
                                 : settings.method == kinetrace::track::Method::threshold ? 2
                                                                                          : 0);
    ComboDirection->setCurrentIndex(backward ? 1 : 0);
    EditColourTolerance->setText(QString::number(settings.colourTolerance));
    open();
    ComboMethod->setFocus();
}
