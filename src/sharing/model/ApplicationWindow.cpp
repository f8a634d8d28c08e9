/*
 * Builds ApplicationWindow records from X window-list entries and answers geometric questions
 * about them: which display wholly holds a window, which windows lie on a display, and which
 * programs fill a display full-screen. getFullscreenWindows chains the others.
 * getFullscreenBackdrops picks the first full-screen entry per display, getWindowsOnDisplay
 * gathers that display's content windows, and the ones belonging to the backdrop's process are
 * kept. isWindowFullscreen then matches a window against that result.
 */
#include "sharing/model/ApplicationWindow.h"

#include <QSet>

ApplicationWindow::ApplicationWindow(qint64 number, QString name, qint64 layer, QString ownerName, qint64 ownerPID,
                                     QString ownerPath, QImage icon, qint64 xPos, qint64 yPos, qint64 width,
                                     qint64 height, bool onScreen, bool likelyFullScreen, qint64 onDisplayWithID)
    : number(number), name(std::move(name)), layer(layer), ownerName(std::move(ownerName)), ownerPID(ownerPID),
      ownerPath(std::move(ownerPath)), icon(std::move(icon)), xPos(xPos), yPos(yPos), width(width), height(height),
      onScreen(onScreen), likelyFullScreen(likelyFullScreen), onDisplayWithID(onDisplayWithID)
{
}

// Layer and onDisplayWithID start at -1; every other value starts at zero, false or empty.
std::shared_ptr<ApplicationWindow> ApplicationWindow::blank()
{
    return std::make_shared<ApplicationWindow>(0, QString(), -1, QString(), 0, QString(), QImage(), 0, 0, 0, 0, false,
                                               false, -1);
}

void ApplicationWindow::populateValuesFromWindowDict(const platform::x11::WindowInfo& info)
{
    number = info.number;
    // An entry without a name leaves the previous name, which is empty on a blank record.
    if (info.name) {
        name = *info.name;
    }
    ownerName = info.ownerName;
    ownerPID = info.ownerPID;
    onScreen = info.onScreen;
    // Without bounds, position and size stay as they were, so a blank record counts as a zero-size
    // window at the origin.
    if (info.bounds) {
        populateDimensionsFromDict(*info.bounds);
    }
    layer = info.layer;
}

// Example: a width of 1279.9 becomes 1279, and an x of -0.5 becomes 0.
void ApplicationWindow::populateDimensionsFromDict(const platform::x11::WindowBounds& bounds)
{
    // Fractions are dropped (toward zero).
    height = static_cast<qint64>(bounds.height);
    width = static_cast<qint64>(bounds.width);
    xPos = static_cast<qint64>(bounds.x);
    yPos = static_cast<qint64>(bounds.y);
}

FullscreenBackdrop::FullscreenBackdrop(qint64 number, QString name, qint64 layer, QString ownerName, qint64 ownerPID,
                                       QString ownerPath, QImage icon, qint64 xPos, qint64 yPos, qint64 width,
                                       qint64 height, bool onScreen, bool likelyFullScreen, qint64 onDisplayWithID)
    : ApplicationWindow(number, std::move(name), layer, std::move(ownerName), ownerPID, std::move(ownerPath),
                        std::move(icon), xPos, yPos, width, height, onScreen, likelyFullScreen, onDisplayWithID)
{
}

// Same values as ApplicationWindow::blank; x, y, w and h keep their in-class initial values.
std::shared_ptr<FullscreenBackdrop> FullscreenBackdrop::blank()
{
    return std::make_shared<FullscreenBackdrop>(0, QString(), -1, QString(), 0, QString(), QImage(), 0, 0, 0, 0, false,
                                                false, -1);
}

namespace WindowQueries {

namespace {

// Containment is inclusive at the far edges. Example: a display with left 0 and width 1920 holds a
// window at x 1800 with width 120 (1920 <= 1920), but not one with width 121.
bool contains(const ScreenBounds& display, qint64 x, qint64 y, qint64 width, qint64 height)
{
    return x >= display.left && x + width <= display.left + display.width && y >= display.top &&
           y + height <= display.top + display.height;
}

}  // namespace

ScreenBounds getScreenBounds(qint64 displayID, const QList<AttachedDisplay>& displays)
{
    for (const AttachedDisplay& display : displays) {
        // The first display with a matching ID wins. An unknown ID falls through to all-zero
        // bounds.
        if (qint64(display.displayID) == displayID) {
            const QRect& g = display.geometry;
            // The braces follow ScreenBounds member order: width, height, left, top.
            return {g.width(), g.height(), g.x(), g.y()};
        }
    }
    return {};
}

qint64 getDisplayForWindow(ApplicationWindow& window, const QList<AttachedDisplay>& displays)
{
    for (const AttachedDisplay& display : displays) {
        const ScreenBounds bounds = getScreenBounds(display.displayID, displays);
        // Displays are tried in list order. A window straddling two displays fits neither, so it
        // gets -1 and its onDisplayWithID is left as it was.
        if (contains(bounds, window.xPos, window.yPos, window.width, window.height)) {
            window.onDisplayWithID = display.displayID;
            return display.displayID;
        }
    }
    return -1;
}

ApplicationWindowList getWindowsOnDisplay(qint64 displayID, const WindowInfoList& list,
                                          const QList<AttachedDisplay>& displays)
{
    ApplicationWindowList result;
    const ScreenBounds bounds = getScreenBounds(displayID, displays);
    for (const platform::x11::WindowInfo& info : list) {
        // Entries that are off screen, or that have no bounds, are dropped before any record is
        // built.
        if (!info.onScreen || !info.bounds) {
            continue;
        }
        const platform::x11::WindowBounds& b = *info.bounds;
        // With an unknown display ID the bounds are zero, so only zero-size entries at the origin
        // pass.
        if (!contains(bounds, qint64(b.x), qint64(b.y), qint64(b.width), qint64(b.height))) {
            continue;
        }
        auto window = ApplicationWindow::blank();
        window->populateValuesFromWindowDict(info);
        // Set directly, because containment in this display was just checked.
        window->onDisplayWithID = displayID;
        // Desktop furniture (panels, the desktop) is no program's content.
        if (window->ownerName == QLatin1String("Dock") || window->ownerName == QLatin1String("Window Server") ||
            window->ownerName == QLatin1String("SystemUIServer") || window->name.contains(QLatin1String("Item-")) ||
            info.dock || window->layer < 0) {
            continue;
        }
        result.append(window);
    }
    return result;
}

QList<std::shared_ptr<FullscreenBackdrop>> getFullscreenBackdrops(const WindowInfoList& list,
                                                                  const QList<AttachedDisplay>& displays)
{
    QList<std::shared_ptr<FullscreenBackdrop>> result;
    // Holds the display IDs that already have a backdrop. The list runs front-most first, so the
    // first full-screen entry per display wins. Entries held by no display all share the key -1,
    // so only the first of them is kept.
    QSet<qint64> seen;
    for (const platform::x11::WindowInfo& info : list) {
        if (!info.fullscreen || !info.onScreen) {
            continue;
        }
        auto backdrop = FullscreenBackdrop::blank();
        backdrop->populateValuesFromWindowDict(info);
        // The return value is unused; the display is read back through onDisplayWithID.
        getDisplayForWindow(*backdrop, displays);
        if (seen.contains(backdrop->onDisplayWithID)) {
            continue;  // the front-most full-screen window of a display speaks for it
        }
        seen.insert(backdrop->onDisplayWithID);
        result.append(backdrop);
    }
    return result;
}

ApplicationWindowList getFullscreenWindows(const WindowInfoList& list, const QList<AttachedDisplay>& displays)
{
    ApplicationWindowList result;
    for (const auto& backdrop : getFullscreenBackdrops(list, displays)) {
        if (!backdrop->onScreen) {
            continue;
        }
        // Other programs' windows stay mapped behind a full-screen one on X11: the display shows
        // the backdrop's process.
        ApplicationWindowList onDisplay;
        // Windows are matched to the backdrop by process ID only.
        for (const auto& window : getWindowsOnDisplay(backdrop->onDisplayWithID, list, displays)) {
            if (window->ownerPID == backdrop->ownerPID) {
                onDisplay.append(window);
            }
        }
        bool oneOwner = true;
        // Compares each owner name with the previous one. Example: owners A, A, B turn false at i
        // = 2, and that display contributes nothing. An empty or single-entry list stays true.
        for (qsizetype i = 1; i < onDisplay.size(); ++i) {
            oneOwner = oneOwner && onDisplay.at(i)->ownerName == onDisplay.at(i - 1)->ownerName;
        }
        if (oneOwner) {
            result.append(onDisplay);
        }
    }
    return result;
}

bool isWindowFullscreen(ApplicationWindow& window, const WindowInfoList& list, const QList<AttachedDisplay>& displays)
{
    // Rebuilds the full-screen set on each call. The match uses name, owner name and process ID,
    // not the window number.
    for (const auto& fullscreen : getFullscreenWindows(list, displays)) {
        if (fullscreen->name == window.name && fullscreen->ownerName == window.ownerName &&
            fullscreen->ownerPID == window.ownerPID) {
            // Flags are set only on a match; otherwise the window is left unchanged.
            window.onScreen = true;
            window.likelyFullScreen = true;
            return true;
        }
    }
    return false;
}

qint64 getFrontmostWindowNumber(const WindowInfoList& list)
{
    for (const platform::x11::WindowInfo& info : list) {
        // Returns the first qualifying entry in front-most-first order. The fallback 0 is also the
        // number a blank record carries.
        if (!info.onScreen || info.layer != 0 || info.ownerName == QLatin1String("Magic Window")) {
            continue;
        }
        return info.number;
    }
    return 0;
}

}  // namespace WindowQueries
