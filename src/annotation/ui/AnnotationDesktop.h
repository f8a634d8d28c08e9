#pragma once

#include "annotation/model/AnnotationPlacement.h"

#include <QList>
#include <QRect>

#include <functional>
#include <optional>

class QScreen;

// What the annotation windows need to know of the desktop: the screens with the display numbers
// the capture gives them, the display being presented, and whether a compositing manager runs.
// Each answer comes from a source that the presenting side (or a test) can replace.
namespace AnnotationDesktop {

// The display number of the display being presented (the sharing service's
// displaySelectedForSharing); -1 before any display was chosen.
qint64 displaySelectedForSharing();
void setDisplaySelectedForSharingSource(std::function<qint64()> source);

// The display number of a screen, as the capture numbers displays; -1 when unknown.
void setScreenNumberResolver(std::function<qint64(const QScreen*)> resolver);

// The area of the presented window as the room receives it (its captured rectangle, in the X
// server's pixels) while a window is presented; nothing while a display is.
std::optional<QRect> sharedWindowArea();
void setSharedWindowAreaSource(std::function<std::optional<QRect>()> source);

// The screens for placement, in Qt's order.
QList<AnnotationPlacement::Screen> placementScreens();
// The screen of the presented display (the primary screen when none matches). A default screen
// (empty geometry) when there is none at all.
AnnotationPlacement::Screen targetScreen();

// Whether a compositing manager runs (on X11: the selection _NET_WM_CM_S<screen> has an owner).
// Without one a translucent window would show black where it is clear. True on platforms without
// X11 (the offscreen platform of the tests composes everything).
bool hasCompositingManager();
void setCompositingManagerCheck(std::function<bool()> check);

}  // namespace AnnotationDesktop
