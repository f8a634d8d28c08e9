#pragma once

#include "viewer/model/ImageResponse.h"

#include <QtGlobal>

#include <memory>

// The stored picture of each of the hub's eight displays, as the viewer windows compose it: one
// record per display, the same object for the whole run (its fields and picture change in place).
// These records belong with the screen-sharing service's `imageResponses`; until that service
// holds them, they live here. Main thread only.
namespace ViewerPictureStore {

// The record of display 0-7; null outside that range.
std::shared_ptr<ImageResponse> imageResponse(qint64 display);

// Forgets the stored picture: empty user ID, content type and numbers 0, empty data. The decoded
// picture stays, so a later picture of the same size reuses its memory; without a size it counts
// as no picture.
void resetImageResponse(ImageResponse& record);

}  // namespace ViewerPictureStore
