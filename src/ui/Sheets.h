#pragma once

#include <QDialog>
#include <QString>

// Sheets: window-modal dialogs begun on a window with open() (never exec(), so no nested event
// loop runs while a hub event is handled) and ended by hiding them. Ending a sheet that is not
// shown does nothing.
namespace Sheets {

// A sheet of the window, with its object name set; owned by the window.
QDialog* makeSheet(QWidget* window, const QString& objectName);
// Shows the sheet window-modally unless it is already shown.
void beginSheet(QDialog* sheet);
// Hides the sheet when shown.
void endSheet(QDialog* sheet);
// Makes the sheet open attached below its window's title and menu bar, centred across the window
// (makeSheet and beginSheet do this; sheets opened another way call it once).
void attach(QDialog* sheet);
// Where an attached sheet's top-left corner goes, in global coordinates (centred across its
// window, kept inside the screen), and moving it there.
QPoint placement(const QDialog* sheet);
void place(QDialog* sheet);

// Where a window with this frame (global coordinates) stands once moved as little as possible
// into the available area of its screen (the one at its middle, else the one `near` is on): its
// frame's top-left corner. Sheets and popovers go there; a frame larger than the area keeps to
// the area's left and top.
QPoint keptOnScreen(const QRect& frame, const QWidget* near);

}  // namespace Sheets
