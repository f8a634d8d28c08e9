#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QMenuBar;
class QWidget;
class ViewPresentationWindow;

// What the viewer windows take from the rest of the client, in one replaceable place: the hub
// connection's image request, the application's front-viewer registration and menus, and the
// intervals of the viewer's timers. The defaults reach the hub connection in use and the application delegate;
// tests replace any of them. Main thread only.
struct ViewerServices {
    // Sends the viewer image request ("FullImage" or "Delta") for a user through the connection's
    // queued lane; nothing without a connection.
    std::function<void(const QString& userID, bool fullImage)> sendImageRequest;
    // The application's registerFrontViewPresentationWindow: the viewer that became the active
    // window, or none.
    std::function<void(ViewPresentationWindow* window)> registerFrontViewPresentationWindow;
    // The window's own bar with the application's menus (owned by the window); null: none.
    std::function<QMenuBar*(QWidget* window)> menuBar;
    // Period of the image request timer (kImageRefreshTime).
    std::chrono::milliseconds imageRefreshInterval{250};
    // Length of the colour frame's move to the chosen swatch.
    std::chrono::milliseconds colorFrameAnimation{250};

    static ViewerServices& shared();
    // Back to the defaults.
    static void reset();
};
