#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the presenter's annotation windows go, as pure rules over the list of screens (Qt's
// global coordinates, y downwards). The overlay covers the presented screen below the strip that
// panels keep at its top; the tool window sits in its top-right corner and the settings window to
// the tool window's left.
namespace AnnotationPlacement {

inline constexpr int kToolWindowWidth = 64;
inline constexpr int kToolWindowHeight = 192;

struct Screen {
    qint64 number = -1;        // the display number the capture uses for this screen; -1: unknown
    QRect geometry;            // the whole screen
    QRect availableGeometry;   // less the panels
    bool primary = false;
};

// The screen of the presented display (its number equals displaySelectedForSharing); with no match
// or -1, the primary screen, else the first. -1 for an empty list.
qsizetype targetScreenIndex(const QList<Screen>& screens, qint64 displaySelectedForSharing);

// Height of the strip that panels keep at the screen's top (0 when none).
int topInset(const Screen& screen);

QRect overlayFrame(const Screen& screen);
QRect toolWindowFrame(const Screen& screen);
QRect settingsWindowFrame(const Screen& screen, const QSize& size);

}  // namespace AnnotationPlacement
