/*
 * Initialises GStreamer once per process and checks which element factories are installed.
 */
#include "platform/media/GStreamer.h"

#include <mutex>

namespace platform::media {

void ensureGStreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

QStringList missingElements(const QStringList& factories)
{
    ensureGStreamer();
    QStringList missing;
    for (const QString& name : factories) {
        // The lookup returns a referenced factory, released at once; names keep their input order
        // in the result.
        GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData());
        if (factory) {
            gst_object_unref(factory);
        } else {
            missing.append(name);
        }
    }
    return missing;
}

}  // namespace platform::media
