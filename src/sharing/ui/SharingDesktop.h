#pragma once

#include "sharing/model/AttachedDisplay.h"

#include <QList>
#include <QtGlobal>

class QScreen;
class QWidget;

// How the presenting windows find their place on the desktop, and how they follow the
// screen-sharing service. Main thread only.
namespace SharingDesktop {

// Connects the presenting windows to the service in use (a full stop closes the stop-presenting
// and annotation windows and hides the annotation menu) and gives the annotation windows the
// presented display, the display numbers of the screens and the compositing-manager check.
// Idempotent.
void install();

// The main window: the stop-presenting window covers the screen that holds it.
void setMainWindow(QWidget* window);
QWidget* mainWindow();
// The screen that holds the main window; the primary screen without one.
QScreen* mainScreen();

// The identifier of the display (as the capture numbers displays) that a screen shows; -1 when
// no display matches it.
qint64 displayIDOfScreen(const QScreen* screen);
// The same among `displays` for a screen of that name, logical geometry and device pixel ratio:
// the display of the screen's connector, else the one whose pixels Qt shows as that geometry.
qint64 displayIDMatchingScreen(const QList<AttachedDisplay>& displays, const QString& name, const QRect& geometry,
                               qreal ratio);
// Whether a compositing manager runs on the X screen (false without X).
bool hasCompositingManager();

}  // namespace SharingDesktop
