#pragma once

#include "viewer/model/ImageResponse.h"

#include <QtGlobal>

#include <memory>

// The stored picture of each of the hub's eight displays, as the viewer windows compose it: the
// screen-sharing service's `imageResponses`, one record per display, the same object for the
// whole run (its fields and picture change in place). Main thread only.
namespace ViewerPictureStore {

// The record of display 0-7 (the service is created on first use); null outside that range.
std::shared_ptr<ImageResponse> imageResponse(qint64 display);

// Forgets the stored picture: empty user ID, content type and numbers 0, empty data. The decoded
// picture stays, so a later picture of the same size reuses its memory; without a size it counts
// as no picture.
void resetImageResponse(ImageResponse& record);

}  // namespace ViewerPictureStore
