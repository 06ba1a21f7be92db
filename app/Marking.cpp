// Marking by hand: the origin and the points clicked on the panel with their precision ("Mark
// precision..."), the two marking modes, Clear and Save.
#include "app/Unit1.h"

#include "export/TextExport.h"
#include "widgets/DisplayPanel.h"
#include "widgets/ErrorBox.h"

#include "app/dialogs/MarkPrecisionDialog.h"

#include <QAction>
#include <QFile>
#include <QScrollBar>

// "Mark precision...".
void TForm1::MarkPrecision1Click() {
    MarkPrecisionDialog1->ask(HandMarkSigma);
}

// ---- Marking by hand -------------------------------------------------------------------------

void TForm1::Panel1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    ClickX = x;
    ClickY = y;
}

void TForm1::Panel1Click() {
    if (objectRun_) {
        // While the object tracker runs a click marks nothing; where it lost the object, a click
        // gives the object's point (app/ObjectRun.cpp).
        if (objectRun_->state == ObjectRun::State::lostHere) {
            takeLostObjectClick();
        }
        return;
    }
    if (Normal1->isChecked()) {
        if (CenterMode) {
            Table.SetOrigin(ClickX, ClickY);
            showOverlay(); // the axes' arrows start at the new origin
        } else {
            // The setting is in panel pixels; a panel pixel is 1 / zoom frame pixels.
            appendShownPoint(ClickX, ClickY, -1,
                             kinetrace::handMarkQuality(ClickX, ClickY, HandMarkSigma / Panel1->zoom()));
            markedObject_ = SelectedObject;
            if (objectAfterMark(SelectedObject) > SelectedObject) {
                // "Every object on each frame": the next object is marked on this frame.
                Table.ShowLastRows(12);
                return;
            }
        }
        StepAndScroll(12);
        return;
    }
    trackShownFrame(); // the colour tracker, with the automatic run in app/AutoRun.cpp
}

// One frame on, or the clip range's step, and past its last frame to the position just after it,
// where a run ends (for the whole clip: Length, as one frame on has always reached).
void TForm1::StepAndScroll(int k) {
    const int position = MediaPlayer1->position();
    MediaPlayer1->setPosition(Range.wholeClip() ? position + 1 : Range.next(position, ClipLength));
    Table.ShowLastRows(k);
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
}

// "Center" and "Plots": both rewind the clip (to the clip range's first frame), also when the mode
// does not change; neither touches the table.
void TForm1::chooseMarkingMode(bool centre) {
    endObjectRun();
    MediaPlayer1->setPosition(Range.first);
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
    setLabelCaption(LabelPont, centre ? QStringLiteral("center") : QStringLiteral("plots"), false);
    CenterMode = centre;
    Kzppont1->setChecked(centre);
    Pontok1->setChecked(!centre);
    showStatus();
}

void TForm1::Kzppont1Click() {
    chooseMarkingMode(true);
}

void TForm1::Pontok1Click() {
    chooseMarkingMode(false);
}

void TForm1::Trls1Click() {
    endObjectRun();
    // Every object's rows go, and the origin; the objects stay.
    for (kinetrace::MeasureTable::Contents& rows : objectRows_) {
        rows = kinetrace::MeasureTable().contents();
    }
    Table.ResetTable();
    Kzppont1Click();
    showOverlay(); // the axes' arrows go with the origin
}

// ---- The export ------------------------------------------------------------------------------

void TForm1::Ments1Click() {
    const QString path = chooseFile(SaveDialog1);
    if (path.isEmpty()) {
        return;
    }
    kinetrace::saveExport(Table, QFile::encodeName(path).toStdString());
    if (Objects.size() == 1) {
        measurementWritten(); // with several objects "Save" wrote the selected one's rows only
    }
}
