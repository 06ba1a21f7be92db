/*
 * Picks two objects, one whose position is wanted and one to measure it from, and emits their
 * indexes. ask() fills both lists from the same vector in the same order, so an index in either
 * list is also an index into that vector. The receiver must therefore read the indexes against the
 * list that was passed to ask().
 */
#include "app/dialogs/RelativePositionDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/MeasuredObject.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

using namespace kinetrace::dialogs;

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
        // Indexes are compared, not names, so two objects that share a name still count as
        // different. With an empty list both indexes are -1, which are equal, so that case is
        // refused here as well.
        if (ComboObject->currentIndex() == ComboReference->currentIndex()) {
            throw kinetrace::ObjectError(
                "Choose two different objects: an object's position from itself is 0.");
        }
        emit objectsChosen(ComboObject->currentIndex(), ComboReference->currentIndex());
    }));
}

void RelativePositionDialog::ask(const std::vector<kinetrace::MeasuredObject>& objects) {
    // Both lists are rebuilt on each call; entries left from the last one would shift the indexes
    // away from the vector.
    ComboObject->clear();
    ComboReference->clear();
    for (const kinetrace::MeasuredObject& object : objects) {
        ComboObject->addItem(QString::fromStdString(object.name));
        ComboReference->addItem(QString::fromStdString(object.name));
    }
    // Starts with two different objects where possible: the second measured from the first. With a
    // single object both lists show it, and accepting ends in the error above.
    ComboObject->setCurrentIndex(objects.size() > 1 ? 1 : 0);
    ComboReference->setCurrentIndex(0);
    open();
}
