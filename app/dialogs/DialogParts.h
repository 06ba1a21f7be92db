#pragma once

// The pieces the dialogs are built of.

#include "measure/Calibration.h"

class QLabel;
class QLineEdit;
class QString;
class QWidget;

namespace kinetrace::dialogs {

// The length units a dialog offers, in the order of its list.
inline constexpr LengthUnit kUnits[] = {LengthUnit::Metre, LengthUnit::Centimetre, LengthUnit::Millimetre};

// A field named `name` (the name tests find it by).
QLineEdit* field(QWidget* owner, const char* name);
QLabel* namedLabel(QWidget* owner, const char* name);
// A line of explanation, wrapped.
QLabel* hint(QWidget* owner, const QString& text);
// The field the user types into first, its text chosen so that typing replaces it.
void typeInto(QLineEdit* edit);

} // namespace kinetrace::dialogs
