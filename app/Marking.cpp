// Marking by hand: the origin and the points clicked on the panel, the two marking modes, Clear and
// Save.
#include "app/Unit1.h"

#include "export/TextExport.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QScrollBar>

// ---- Marking by hand -------------------------------------------------------------------------

void TForm1::Panel1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    ClickX = x;
    ClickY = y;
}

void TForm1::Panel1Click() {
    if (Normal1->isChecked()) {
        if (CenterMode) {
            Table.SetOrigin(ClickX, ClickY);
            showOverlay(); // the axes' arrows start at the new origin
        } else {
            appendShownPoint(ClickX, ClickY);
        }
        StepAndScroll(12);
        return;
    }
    trackShownFrame(); // the colour tracker, with the automatic run in app/AutoRun.cpp
}

void TForm1::StepAndScroll(int k) {
    MediaPlayer1->setPosition(MediaPlayer1->position() + 1);
    Table.ShowLastRows(k);
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
}

// "Center" and "Plots": both rewind the clip, also when the mode does not change; neither touches
// the table.
void TForm1::chooseMarkingMode(bool centre) {
    MediaPlayer1->setPosition(0);
    ShowPosition();
    ScrollBar1->setValue(MediaPlayer1->position());
    setLabelCaption(LabelPont, centre ? QStringLiteral("center") : QStringLiteral("plots"), false);
    CenterMode = centre;
    Kzppont1->setChecked(centre);
    Pontok1->setChecked(!centre);
}

void TForm1::Kzppont1Click() {
    chooseMarkingMode(true);
}

void TForm1::Pontok1Click() {
    chooseMarkingMode(false);
}

void TForm1::Trls1Click() {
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
}
