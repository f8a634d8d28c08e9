#include "viewer/ui/ViewerServices.h"

#include "app/AppDelegate.h"
#include "hub/connection/ClientDataStream.h"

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
        if (AppDelegate* application = AppDelegate::shared()) {
            application->registerFrontViewPresentationWindow(window);
        }
    };
    return services;
}

}  // namespace

ViewerServices& ViewerServices::shared()
{
    static ViewerServices services = defaults();
    return services;
}

void ViewerServices::reset()
{
    shared() = defaults();
}
