/*
 * Lets the user pick no lens profile, an existing one, or the calibration of a new one from a
 * chessboard clip. ask() lists the profiles between two fixed entries and keeps their paths in
 * profiles_, since the list shows only shortened names. OK uses the position in the list to decide
 * between profileChosen, with an empty path for none, and calibrationAsked. The calibration fields
 * are enabled only while the last entry is selected.
 */
#include "app/dialogs/LensDialog.h"

#include "app/dialogs/DialogParts.h"
#include "measure/Calibration.h"
#include "measure/IntText.h"
#include "optics/Lens.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

using namespace kinetrace::dialogs;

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
    connect(ComboProfile, &QComboBox::currentIndexChanged, this, [this] { showCalibrationFields(); });
    column->addWidget(makeButtons([this] {
        const int choice = ComboProfile->currentIndex();
        if (choice <= 0) {
            emit profileChosen(QString());
        } else if (choice <= profiles_.size()) {
            emit profileChosen(profiles_[choice - 1]);
        } else {
            // Keeps the index within kUnits even when the box has no selection and returns -1.
            const int unit = std::clamp(ComboSquareUnit->currentIndex(), 0, int(std::size(kUnits)) - 1);
            const double side = kinetrace::parseLength(EditSquare->text().toStdString());
            // The side is converted to metres first, so the board carries one unit whatever the
            // user picked: 25 with millimetres chosen goes in as 0.025.
            const kinetrace::Chessboard board = kinetrace::parseChessboard(
                EditBoard->text().trimmed().toStdString(), kinetrace::lengthInMetres(side, kUnits[unit]));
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
            if (name.empty()) {
                throw kinetrace::LensError(
                    "Give the profile a name, such as 'my phone, 1080p, main camera'.");
            }
            emit calibrationAsked(EditLensClip->text().trimmed(), board, every, name);
        }
    }));
}

void LensDialog::showCalibrationFields() {
    // Calibration is the last entry, wherever the number of profiles puts it.
    const bool calibrate = ComboProfile->currentIndex() == ComboProfile->count() - 1;
    for (QWidget* w : std::initializer_list<QWidget*>{EditLensClip, EditBoard, EditSquare, ComboSquareUnit,
                                                      EditEvery, EditLensName}) {
        w->setEnabled(calibrate);
    }
}

void LensDialog::ask(const QStringList& profiles, const QString& current, const QString& clip) {
    profiles_ = profiles;
    // Clearing and refilling the box changes its current index several times. Blocking its signals
    // keeps showCalibrationFields() from running on a half-filled list, which is why it is called
    // by hand further down.
    const QSignalBlocker quiet(ComboProfile);
    ComboProfile->clear();
    ComboProfile->addItem(QStringLiteral("none"));
    for (const QString& path : profiles) {
        // Only the part after the last slash is shown, without its ending: "lenses/phone.json" is
        // listed as "phone".
        QString name = path.section(QLatin1Char('/'), -1);
        if (name.endsWith(QStringLiteral(".json"))) {
            name.chop(5);
        }
        ComboProfile->addItem(name);
    }
    ComboProfile->addItem(QStringLiteral("calibrate a new profile from a clip"));
    // indexOf() gives -1 for a path that is not in the list, and adding 1 turns that into entry 0,
    // "none".
    ComboProfile->setCurrentIndex(int(profiles.indexOf(current)) + 1);
    EditLensClip->setText(clip);
    EditBoard->setText(QStringLiteral("9x6"));
    EditSquare->setText(QStringLiteral("25"));
    // Index 2 is the millimetre in kUnits, so the suggested side of 25 means 25 mm; reordering
    // that array would change this default.
    ComboSquareUnit->setCurrentIndex(2);
    EditEvery->setText(QStringLiteral("5"));
    EditLensName->clear();
    showCalibrationFields();
    open();
    ComboProfile->setFocus();
}
