#pragma once

#include "platform/x11/WindowServer.h"
#include "sharing/model/AttachedDisplay.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// A window list as read from the X server, front-most first.
using WindowInfoList = std::vector<platform::x11::WindowInfo>;

// One window of another program as a window list reports it. Positions and sizes are pixels of
// the root window (origin top-left, y downward); onDisplayWithID is the display that wholly
// holds the window, -1 while none is known.
class ApplicationWindow {
public:
    ApplicationWindow(qint64 number, QString name, qint64 layer, QString ownerName, qint64 ownerPID, QString ownerPath,
                      QImage icon, qint64 xPos, qint64 yPos, qint64 width, qint64 height, bool onScreen,
                      bool likelyFullScreen, qint64 onDisplayWithID);
    virtual ~ApplicationWindow() = default;

    // A window with the blank values.
    static std::shared_ptr<ApplicationWindow> blank();

    // Fills the fields a list entry carries; what it lacks keeps its value. ownerPath, icon,
    // likelyFullScreen and onDisplayWithID are never touched.
    void populateValuesFromWindowDict(const platform::x11::WindowInfo& info);
    // Height, width, x and y, fractions dropped.
    void populateDimensionsFromDict(const platform::x11::WindowBounds& bounds);

    qint64 number = 0;
    QString name;
    qint64 layer = -1;
    QString ownerName;
    qint64 ownerPID = 0;
    QString ownerPath;
    QImage icon;
    qint64 xPos = 0;
    qint64 yPos = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool onScreen = false;
    bool likelyFullScreen = false;
    qint64 onDisplayWithID = -1;
};

// The display of a full-screen window (X11 has no window of its own for it: a full-screen client
// stands for its display). x, y, w, h keep their initial values; the area is the inherited one.
class FullscreenBackdrop : public ApplicationWindow {
public:
    FullscreenBackdrop(qint64 number, QString name, qint64 layer, QString ownerName, qint64 ownerPID, QString ownerPath,
                       QImage icon, qint64 xPos, qint64 yPos, qint64 width, qint64 height, bool onScreen,
                       bool likelyFullScreen, qint64 onDisplayWithID);
    static std::shared_ptr<FullscreenBackdrop> blank();

    void populateValuesFromBoundsDict(const platform::x11::WindowBounds& bounds) { populateDimensionsFromDict(bounds); }

    qint64 x = -999999;
    qint64 y = -999999;
    qint64 w = 999999;
    qint64 h = 999999;
};

using ApplicationWindowList = QList<std::shared_ptr<ApplicationWindow>>;

// Where windows lie and which show a program in full-screen mode, worked out on window lists and
// the provider's displays (whose geometry stands for the display bounds).
namespace WindowQueries {

struct ScreenBounds {
    qint64 width = 0;
    qint64 height = 0;
    qint64 left = 0;
    qint64 top = 0;
    bool operator==(const ScreenBounds&) const = default;
};

// The bounds of the display with this identifier; zeros when none has it.
ScreenBounds getScreenBounds(qint64 displayID, const QList<AttachedDisplay>& displays);
// The first display wholly holding the window, recorded in its onDisplayWithID; -1 (the window
// untouched) when none does.
qint64 getDisplayForWindow(ApplicationWindow& window, const QList<AttachedDisplay>& displays);
// The on-screen windows of other programs lying wholly inside the display, front-most first.
ApplicationWindowList getWindowsOnDisplay(qint64 displayID, const WindowInfoList& list,
                                          const QList<AttachedDisplay>& displays);
// One backdrop per display on which an on-screen window is full-screen: made from the first such
// window (its process and area) and placed on its display.
QList<std::shared_ptr<FullscreenBackdrop>> getFullscreenBackdrops(const WindowInfoList& list,
                                                                  const QList<AttachedDisplay>& displays);
// The windows of programs shown full-screen: per on-screen backdrop, the on-screen windows of its
// process on its display, unless they have more than one owner.
ApplicationWindowList getFullscreenWindows(const WindowInfoList& list, const QList<AttachedDisplay>& displays);
// Whether the window is one of the full-screen windows (same name, owner and process); marks it
// on screen and full-screen when it is.
bool isWindowFullscreen(ApplicationWindow& window, const WindowInfoList& list, const QList<AttachedDisplay>& displays);
// The number of the front-most on-screen window of layer 0, or 0.
qint64 getFrontmostWindowNumber(const WindowInfoList& list);

}  // namespace WindowQueries
