#include "sharing/ui/SharingDesktop.h"

#include "annotation/ui/AnnotationDesktop.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "connected/ui/ButtonManager.h"
#include "platform/x11/X11Connection.h"
#include "sharing/model/CaptureProvider.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "ui/ScreenHost.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace SharingDesktop {

namespace {

QPointer<QWidget>& mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

// A screen's area in device pixels, as the X server places its monitors.
QRect devicePixels(const QScreen* screen)
{
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio), qRound(g.height() * ratio));
}

}  // namespace

void install()
{
    // The service may have been made anew (destroy): follow the one in use.
    static QPointer<ScreenSharingNotifier> followed;
    const auto service = ScreenSharingService::getInstance();
    if (followed != service->notifier()) {
        followed = service->notifier();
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
    static bool desktopInstalled = false;
    if (desktopInstalled) {
        return;
    }
    desktopInstalled = true;
    AnnotationDesktop::setDisplaySelectedForSharingSource([] {
        const auto current = ScreenSharingService::currentInstance();
        return current ? current->displaySelectedForSharing.load() : qint64(-1);
    });
    AnnotationDesktop::setScreenNumberResolver(&displayIDOfScreen);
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
    CaptureProvider lister;
    lister.getAttachedDisplays();
    const QRect area = devicePixels(screen);
    for (const AttachedDisplay& display : lister.attachedDisplays) {
        if (!display.connectorName.isEmpty() && display.connectorName == screen->name()) {
            return display.displayID;
        }
    }
    for (const AttachedDisplay& display : lister.attachedDisplays) {
        if (display.geometry == area) {
            return display.displayID;
        }
    }
    return -1;
}

bool hasCompositingManager()
{
    platform::x11::Connection* connection = platform::x11::Connection::forCurrentThread();
    return connection && platform::x11::hasCompositingManager(*connection);
}

}  // namespace SharingDesktop
