#pragma once

#include "session/ProtocolEnumerations.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>

// The palette of the 21 marker colours (MarkerColor, with the protocol's enumerations). The
// application menu's colour items carry the case names after "marker" (own pen) and "Rmarker"
// (pen on a viewed display).

// One swatch of the palette and the names it goes by.
struct PaletteSwatch {
    MarkerColor marker;
    QString caseName;      // "LightYellow": the MarkerColor case, as the menu items use it
    QString name;          // "Light Yellow": what a user hears for the swatch
    QString swatchOutlet;  // "yellow1Button": the swatch in the settings window and the viewer
    QString toolsOutlet;   // "Yellow1Button": the same swatch as the tools view names it
    QString toolsCell;     // "Yellow1ButtonCell": its cell in the tools view
    QColor color;          // opaque
};

// The palette in MarkerColor order.
const std::array<PaletteSwatch, kMarkerColorCount>& annotationPalette();
const PaletteSwatch& paletteSwatch(MarkerColor marker);

// The swatches in the order the settings window and the viewer keep them (their colorButtons):
// row by row of a 7 x 3 grid, the lightest row first, each row yellow, orange, red, purple, blue,
// green, then white, gray and black at the row ends.
const std::array<MarkerColor, kMarkerColorCount>& swatchFieldOrder();

// Shared colours, each one constant.
QColor defaultAnnotationColor();  // the light yellow every canvas and swatch starts with
QColor sharedWhiteColor();        // the white swatch and the white texts of the annotation panel
QColor selectedCellColor();       // background of the chosen toggle of a pair
QColor unselectedCellColor();     // background of the other one

// The nineteen palette colours besides light yellow and white, in the viewer's order: yellow 2,
// yellow 3, orange 1 to 3, red 1 to 3, purple 1 to 3, blue 1 to 3, green 1 to 3, grey 1, grey 2.
const QList<QColor>& annotationPaletteColors();
