#include "viewer/model/ViewerPictureStore.h"

#include "session/DisplayList.h"

#include <array>

namespace ViewerPictureStore {

std::shared_ptr<ImageResponse> imageResponse(qint64 display)
{
    static const std::array<std::shared_ptr<ImageResponse>, kMaxHubDisplays> records = [] {
        std::array<std::shared_ptr<ImageResponse>, kMaxHubDisplays> made;
        for (auto& record : made) {
            record = std::make_shared<ImageResponse>();
        }
        return made;
    }();
    if (display < 0 || display >= kMaxHubDisplays) {
        return nullptr;
    }
    return records[static_cast<std::size_t>(display)];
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
