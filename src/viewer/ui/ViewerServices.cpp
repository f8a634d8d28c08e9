/*
 * Builds the default hooks the viewer windows use and keeps one shared set of them. Each default
 * lambda looks up the hub connection or the screen host only when it is called, and does nothing
 * or returns null when there is none. shared() holds a function-local static made from these
 * defaults on first use, and reset() overwrites it with a fresh set.
 */
#include "viewer/ui/ViewerServices.h"

#include "hub/connection/ClientDataStream.h"
#include "ui/ScreenHost.h"

namespace {

ViewerServices defaults()
{
    ViewerServices services;
    services.sendImageRequest = [](const QString& userID, bool fullImage) {
        if (const auto connection = ClientDataStream::currentInstance()) {
            connection->sendRequestViewerImageForUserWithID(userID, fullImage);
        }
    };
    services.registerFrontViewPresentationWindow = [](ViewPresentationWindow* window) {
        if (ScreenHost* host = ScreenHost::shared()) {
            host->registerFrontViewPresentationWindow(window);
        }
    };
    services.menuBar = [](QWidget* window) -> QMenuBar* {
        ScreenHost* host = ScreenHost::shared();
        return host ? host->newMenuBar(window) : nullptr;
    };
    return services;
}

}  // namespace

ViewerServices& ViewerServices::shared()
{
    static ViewerServices services = defaults();
    services.menuBar = [](QWidget* window) -> QMenuBar* {
        ScreenHost* host = ScreenHost::shared();
        return host ? host->newMenuBar(window) : nullptr;
    };
    return services;
}

void ViewerServices::reset()
{
    // The timer intervals also go back to the values the struct starts with, since a new
    // ViewerServices is assigned whole.
    shared() = defaults();
}
