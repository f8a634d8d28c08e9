/*
 * Finds where the presenting windows belong on the desktop and ties them to the screen-sharing
 * service. The main window is kept in a function-local QPointer, and mainScreen falls back to the
 * primary screen when that window is gone. A QScreen is matched to a capture display number first
 * by connector name, then by geometry seen through the screen's device pixel ratio. install
 * reconnects the service notifier's signals whenever the service's notifier changes. It registers
 * the annotation desktop's callbacks only once, since each callback looks up the current service
 * when it is called.
 */
#include "sharing/ui/SharingDesktop.h"

#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "connected/ui/ButtonManager.h"
#include "platform/x11/X11Connection.h"
#include "sharing/model/CaptureProvider.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "ui/ScreenHost.h"
#include "ui/ScreenPixels.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <climits>

namespace SharingDesktop {

namespace {

// The QPointer turns null when the window is deleted, so mainScreen then falls back to the primary
// screen.
QPointer<QWidget>& mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void install()
{
    // The service may have been made anew (destroy): follow the one in use.
    static QPointer<ScreenSharingNotifier> followed;
    const auto service = ScreenSharingService::getInstance();
    // A service made anew has a different notifier, and only then are its three signals connected.
    if (followed != service->notifier()) {
        followed = service->notifier();
        // qApp is the context object, so the lambdas run on its thread and are dropped with it.
        QObject::connect(followed, &ScreenSharingNotifier::presentationStopped, qApp, [] {
            if (const auto controller = StopPresentingWindowController::existing()) {
                controller->closeWindow();
            }
            if (AnnotationToolsWindowController* tools = AnnotationToolsWindowController::existing()) {
                tools->presentingStopped();
            }
        });
        QObject::connect(followed, &ScreenSharingNotifier::audioSliderValueRequested, qApp, [](double value) {
            ButtonManager::getInstance()->showAudioRouting(value);
        });
        QObject::connect(followed, &ScreenSharingNotifier::annotationMenuVisibilityRequested, qApp, [](bool visible) {
            if (ScreenHost* host = ScreenHost::shared()) {
                host->toggleAnnotationMenuVisibility(!visible);
            }
        });
    }
    // These callbacks read ScreenSharingService::currentInstance at call time, so registering them
    // once also serves later services.
    static bool desktopInstalled = false;
    if (desktopInstalled) {
        return;
    }
    desktopInstalled = true;
    AnnotationDesktop::setDisplaySelectedForSharingSource([] {
        const auto current = ScreenSharingService::currentInstance();
        // With no service this gives -1, the same value displayIDOfScreen gives when no display
        // matches.
        return current ? current->displaySelectedForSharing.load() : qint64(-1);
    });
    AnnotationDesktop::setScreenNumberResolver(&displayIDOfScreen);
    AnnotationDesktop::setSharedWindowAreaSource([]() -> std::optional<QRect> {
        const auto current = ScreenSharingService::currentInstance();
        // Only app sharing with a live capture yields an area; display sharing or no capture
        // yields nullopt.
        const auto provider = current && current->isAppSharing ? current->captureInstance() : nullptr;
        if (!provider) {
            return std::nullopt;
        }
        const CapturePoint origin = provider->captureOrigin();
        const CaptureSize size = provider->sharingSize();
        // Sizes are checked before narrowing to int, so a zero, negative or oversized width or
        // height gives nullopt instead of an empty or wrapped rectangle; the origin is not
        // checked.
        if (size.width <= 0 || size.height <= 0 || size.width > INT_MAX || size.height > INT_MAX) {
            return std::nullopt;
        }
        return QRect(static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(size.width),
                     static_cast<int>(size.height));
    });
    AnnotationDesktop::setCompositingManagerCheck(&hasCompositingManager);
}

void setMainWindow(QWidget* window)
{
    mainWindowSlot() = window;
}

QWidget* mainWindow()
{
    return mainWindowSlot();
}

QScreen* mainScreen()
{
    if (QWidget* window = mainWindowSlot()) {
        if (QScreen* screen = window->screen()) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

qint64 displayIDOfScreen(const QScreen* screen)
{
    if (!screen) {
        return -1;
    }
    // A fresh provider lists the displays on every call, so the result follows monitors attached
    // since the last call.
    CaptureProvider lister;
    lister.getAttachedDisplays();
    return displayIDMatchingScreen(lister.attachedDisplays, screen->name(), screen->geometry(),
                                   screen->devicePixelRatio());
}

qint64 displayIDMatchingScreen(const QList<AttachedDisplay>& displays, const QString& name, const QRect& geometry,
                               qreal ratio)
{
    for (const AttachedDisplay& display : displays) {
        // Empty connector names are skipped, so a display without one never matches a screen whose
        // name is empty.
        if (!display.connectorName.isEmpty() && display.connectorName == name) {
            return display.displayID;
        }
    }
    // Compared where Qt has the screen: a monitor's pixels scaled up would miss by a pixel at a
    // ratio such as 1.5, where Qt rounds the screen's size.
    for (const AttachedDisplay& display : displays) {
        if (ScreenPixels::screenGeometry(display.geometry, ratio) == geometry) {
            return display.displayID;
        }
    }
    // An empty display list also ends here.
    return -1;
}

bool hasCompositingManager()
{
    platform::x11::Connection* connection = platform::x11::Connection::forCurrentThread();
    // Without an X connection for this thread the answer is false, which makes
    // StopPresentingWindow cut itself to its button.
    return connection && platform::x11::hasCompositingManager(*connection);
}

}  // namespace SharingDesktop
