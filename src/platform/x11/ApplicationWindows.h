#pragma once

#include <QtGlobal>

#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

// The application's own windows as the X server holds them, reached through the connection the
// windows live on (Qt's), so that what is asked of them is ordered with everything Qt asks.
// Main thread only. Without an X server (another Qt platform) every answer is empty.
namespace platform::x11 {

// Qt's connection to the X server; null on another platform.
xcb_connection_t* applicationConnection();
// The screen Qt's windows live on (the display's default screen) and its number; null and 0
// without X.
xcb_screen_t* applicationScreen();
int applicationScreenNumber();

// The child of the root window that holds `window`: the window manager's frame around it, or the
// window itself when nobody reparented it. 0 when the window is gone.
quint32 topLevelOf(quint32 window);

// Stacks `windows` (top-levels of the application that no window manager handles, from the bottom
// up) right below the lowest top-level among those of `above` that are mapped, or at the top when
// none is. Asks nothing when they already stand so, so that answering every restack with this
// cannot start a loop.
void stackBelow(const std::vector<quint32>& windows, const std::vector<quint32>& above);

}  // namespace platform::x11
