/*
 * Looks up the per-display picture records that the screen-sharing service holds, and clears a
 * record's fields in place so that callers keep the same shared object from one picture to the
 * next.
 */
#include "viewer/model/ViewerPictureStore.h"

#include "session/DisplayList.h"
#include "sharing/model/ScreenSharingService.h"

namespace ViewerPictureStore {

std::shared_ptr<ImageResponse> imageResponse(qint64 display)
{
    // Negative numbers and numbers past the hub's display count return null before the service is
    // touched.
    if (display < 0 || display >= kMaxHubDisplays) {
        return nullptr;
    }
    const auto service = ScreenSharingService::getInstance();
    // The service's list can be shorter than the display count; a missing entry gives null instead
    // of a read past the end.
    return display < service->imageResponses.size() ? service->imageResponses[display] : nullptr;
}

void resetImageResponse(ImageResponse& record)
{
    record.userID = QString();
    record.contentType = 0;
    record.imageData = QByteArray();
    record.xCoordinate = 0;
    record.yCoordinate = 0;
    record.width = 0;
    record.height = 0;
}

}  // namespace ViewerPictureStore
