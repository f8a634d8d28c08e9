#pragma once

// The GStreamer headers the media layer uses, with the WebRTC library's unstable API accepted.
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QStringList>

namespace platform::media {

// Initialises GStreamer once per process.
void ensureGStreamer();
// The element factories of this list that are not installed.
QStringList missingElements(const QStringList& factories);

}  // namespace platform::media
