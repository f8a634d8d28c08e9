#include "platform/x11/ScreenGrabber.h"

#include "logging/Message.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace platform::x11 {

namespace {

const QString kClass = QStringLiteral("ScreenGrabber");
// Pictures handed out at once: the previous frame, the current one and one being encoded.
constexpr std::size_t kMaxSegments = 4;

void detachMemory(void* address)
{
    shmdt(address);
}

void releaseKeeper(void* keeper)
{
    delete static_cast<QImage*>(keeper);
}

}  // namespace

// One shared segment, attached on both sides, with the picture that views it. The client-side
// mapping ends with the last picture that refers to it.
struct ScreenGrabber::Segment {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t seg = 0;
    std::size_t capacity = 0;  // bytes
    // The picture that owns the mapping; the pictures handed out keep a copy of it.
    QImage image;

    ~Segment()
    {
        xcb_shm_detach(connection, seg);
        xcb_flush(connection);
    }
};

ScreenGrabber::ScreenGrabber()
{
    if (!m_connection.isValid()) {
        return;
    }
    xcb_connection_t* c = m_connection.get();
    const xcb_screen_t* screen = m_connection.screen();
    // 24- or 32-bit depth stored as 32 bits per pixel, least significant byte first: BGRX.
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            m_formatSupported = (screen->root_depth == 24 || screen->root_depth == 32) && it.data->bits_per_pixel == 32 &&
                                setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        }
    }
    if (!m_formatSupported) {
        Message::debug(2, kClass, QStringLiteral("Unsupported screen depth %1").arg(screen->root_depth));
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (ext && ext->present) {
        auto* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        m_useShm = version != nullptr;
        std::free(version);
    }
}

ScreenGrabber::~ScreenGrabber() = default;

std::optional<QRect> ScreenGrabber::displayGeometry(qint64 displayID)
{
    if (!isValid()) {
        return std::nullopt;
    }
    // Asked each time: this connection's events belong to the damage watch, not to a monitor cache.
    const std::vector<Monitor> monitors = listMonitors(m_connection, false);
    for (const Monitor& candidate : monitors) {
        if (qint64(candidate.id) == displayID) {
            return candidate.geometry;
        }
    }
    if (displayID == -1 && !monitors.empty()) {
        return monitors.front().geometry;
    }
    return std::nullopt;
}

QImage ScreenGrabber::grabDisplay(qint64 displayID)
{
    const std::optional<QRect> geometry = displayGeometry(displayID);
    return geometry ? grab(*geometry) : QImage();
}

QImage ScreenGrabber::grab(const QRect& requested)
{
    if (!isValid() || !m_formatSupported) {
        return {};
    }
    const xcb_screen_t* screen = m_connection.screen();
    const QRect area = requested.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (area.isEmpty()) {
        return {};
    }
    if (m_useShm) {
        QImage picture = grabWithShm(area);
        if (!picture.isNull()) {
            return picture;
        }
    }
    return grabWithGetImage(area);
}

ScreenGrabber::Segment* ScreenGrabber::freeSegment(const QSize& size)
{
    const std::size_t bytes = std::size_t(size.width()) * 4 * std::size_t(size.height());
    for (const auto& segment : m_segments) {
        if (segment->capacity >= bytes && segment->image.isDetached()) {
            return segment.get();
        }
    }
    // Free segments too small for this area make room for one that holds it.
    std::erase_if(m_segments, [&](const std::unique_ptr<Segment>& s) { return s->capacity < bytes && s->image.isDetached(); });
    if (m_segments.size() >= kMaxSegments) {
        return nullptr;
    }
    const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmid < 0) {
        m_useShm = false;
        return nullptr;
    }
    void* address = shmat(shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmid, IPC_RMID, nullptr);
        m_useShm = false;
        return nullptr;
    }
    xcb_connection_t* c = m_connection.get();
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, shmid, 0));
    // Once the server holds it, the segment goes away with the last mapping.
    shmctl(shmid, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        // The server cannot reach our memory (another host or namespace): read pictures instead.
        m_useShm = false;
        Message::debug(1, kClass, QStringLiteral("Shared memory refused by the X server; reading pictures instead"));
        return nullptr;
    }
    auto segment = std::make_unique<Segment>();
    segment->connection = c;
    segment->seg = seg;
    segment->capacity = bytes;
    segment->image = QImage(static_cast<uchar*>(address), size.width(), size.height(), size.width() * 4,
                            QImage::Format_RGB32, detachMemory, address);
    m_segments.push_back(std::move(segment));
    return m_segments.back().get();
}

QImage ScreenGrabber::grabWithShm(const QRect& area)
{
    Segment* segment = freeSegment(area.size());
    if (!segment) {
        return {};
    }
    xcb_connection_t* c = m_connection.get();
    auto* reply = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, m_connection.screen()->root, static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                          static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0),
        nullptr);
    if (!reply) {
        return {};
    }
    std::free(reply);
    if (segment->image.size() == area.size()) {
        return segment->image;
    }
    // A smaller area in a larger segment: a picture of its own size that keeps the segment taken.
    auto* keeper = new QImage(segment->image);
    return QImage(const_cast<uchar*>(keeper->constBits()), area.width(), area.height(), area.width() * 4,
                  QImage::Format_RGB32, releaseKeeper, keeper);
}

QImage ScreenGrabber::grabWithGetImage(const QRect& area)
{
    xcb_connection_t* c = m_connection.get();
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection.screen()->root, static_cast<int16_t>(area.x()),
                      static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), ~0u),
        nullptr);
    if (!reply) {
        return {};
    }
    QImage picture;
    const qsizetype stride = qsizetype(area.width()) * 4;
    if (xcb_get_image_data_length(reply) >= stride * area.height()) {
        picture = QImage(area.width(), area.height(), QImage::Format_RGB32);
        const uint8_t* data = xcb_get_image_data(reply);
        for (int y = 0; y < area.height(); ++y) {
            std::memcpy(picture.scanLine(y), data + stride * y, static_cast<std::size_t>(stride));
        }
    }
    std::free(reply);
    return picture;
}

}  // namespace platform::x11
