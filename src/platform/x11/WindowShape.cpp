#include "platform/x11/WindowShape.h"

#include "logging/Message.h"
#include "platform/x11/ApplicationWindows.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace platform::x11 {

namespace {

const QString kClass = QStringLiteral("WindowShape");

// Each picture request stays well below what any server takes in one request.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, extension);
    return ext && ext->present;
}

bool anyBitSet(const QImage& mask)
{
    const qsizetype rowBytes = (mask.width() + 7) / 8;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (qsizetype i = 0; i < rowBytes; ++i) {
            // The last byte's bits beyond the width are not the picture's.
            const uchar used = i + 1 < rowBytes || mask.width() % 8 == 0 ? 0xFF : uchar((1u << (mask.width() % 8)) - 1);
            if (line[i] & used) {
                return true;
            }
        }
    }
    return false;
}

// The picture's rows as the server lays out a 1-bit image: rows padded to its scanline pad, and
// the bits of each scanline unit in its bit and byte order. QImage's MonoLSB already is the
// common layout (least significant bit first, 32-bit pad, little-endian units).
QByteArray serverBitmap(const xcb_setup_t* setup, const QImage& mask, qsizetype* stride)
{
    const int pad = std::max<int>(setup->bitmap_format_scanline_pad, 8);
    const int unit = std::max<int>(setup->bitmap_format_scanline_unit, 8);
    const bool lsbBits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const bool lsbBytes = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    *stride = qsizetype((mask.width() + pad - 1) / pad) * (pad / 8);
    QByteArray out(*stride * mask.height(), '\0');
    const bool sameLayout = lsbBits && (lsbBytes || unit == 8);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* in = mask.constScanLine(y);
        uchar* line = reinterpret_cast<uchar*>(out.data()) + *stride * y;
        if (sameLayout) {
            std::memcpy(line, in, std::size_t(std::min<qsizetype>(*stride, mask.bytesPerLine())));
            continue;
        }
        for (int x = 0; x < mask.width(); ++x) {
            if (!(in[x / 8] & (1u << (x % 8)))) {
                continue;
            }
            const int bitInUnit = lsbBits ? x % unit : unit - 1 - x % unit;
            const int byteInUnit = lsbBytes ? bitInUnit / 8 : unit / 8 - 1 - bitInUnit / 8;
            line[(x / unit) * (unit / 8) + byteInUnit] |= uchar(1u << (bitInUnit % 8));
        }
    }
    return out;
}

// The pixels set in `mask`, as a new region placed at `area`; 0 when it cannot be made.
xcb_xfixes_region_t regionOfMask(xcb_connection_t* c, xcb_window_t window, const QRect& area, const QImage& mask)
{
    qsizetype stride = 0;
    const QByteArray bits = serverBitmap(xcb_get_setup(c), mask, &stride);
    const std::size_t maxBytes =
        std::min<std::size_t>(kMaxRequestBytes, std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64);
    const int rowsPerRequest = int(std::max<std::size_t>(1, maxBytes / std::size_t(std::max<qsizetype>(stride, 1))));

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, pixmap, window, uint16_t(area.width()), uint16_t(area.height()));
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    for (int row = 0; row < area.height(); row += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, area.height() - row);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(area.width()), uint16_t(rows), 0, int16_t(row),
                      0, 1, uint32_t(stride * rows), reinterpret_cast<const uint8_t*>(bits.constData() + stride * row));
    }
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region_from_bitmap(c, region, pixmap);
    xcb_xfixes_translate_region(c, region, int16_t(area.x()), int16_t(area.y()));
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    return region;
}

}  // namespace

WindowShape::WindowShape(quint32 window) : m_window(window)
{
    xcb_connection_t* c = applicationConnection();
    if (!c || !window) {
        return;
    }
    if (!extensionPresent(c, &xcb_shape_id) || !extensionPresent(c, &xcb_xfixes_id)) {
        Message::debug(2, kClass, QStringLiteral("The X server has no SHAPE or XFIXES"));
        return;
    }
    m_region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, m_region, 0, nullptr);
    clear();
}

WindowShape::~WindowShape()
{
    xcb_connection_t* c = applicationConnection();
    if (c && m_region) {
        xcb_xfixes_destroy_region(c, m_region);
        xcb_flush(c);
    }
}

void WindowShape::replace(const std::vector<Piece>& pieces)
{
    xcb_connection_t* c = applicationConnection();
    if (!c || !m_region) {
        return;
    }
    for (const Piece& piece : pieces) {
        const QRect area = piece.area;
        if (area.isEmpty() || area.width() > 0x7FFF || area.height() > 0x7FFF || piece.mask.size() != area.size() ||
            piece.mask.format() != QImage::Format_MonoLSB) {
            continue;
        }
        const xcb_rectangle_t rectangle{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height())};
        const xcb_xfixes_region_t cut = xcb_generate_id(c);
        xcb_xfixes_create_region(c, cut, 1, &rectangle);
        xcb_xfixes_subtract_region(c, m_region, cut, m_region);
        xcb_xfixes_destroy_region(c, cut);
        if (anyBitSet(piece.mask)) {
            const xcb_xfixes_region_t shown = regionOfMask(c, m_window, area, piece.mask);
            xcb_xfixes_union_region(c, m_region, shown, m_region);
            xcb_xfixes_destroy_region(c, shown);
        }
    }
    xcb_xfixes_set_window_shape_region(c, m_window, XCB_SHAPE_SK_BOUNDING, 0, 0, m_region);
    xcb_flush(c);
}

void WindowShape::clear()
{
    xcb_connection_t* c = applicationConnection();
    if (!c || !m_region) {
        return;
    }
    xcb_xfixes_set_region(c, m_region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, m_window, XCB_SHAPE_SK_BOUNDING, 0, 0, m_region);
    xcb_flush(c);
}

void setPassesPointerThrough(quint32 window, bool through)
{
    xcb_connection_t* c = applicationConnection();
    if (!c || !window || !extensionPresent(c, &xcb_shape_id)) {
        return;
    }
    if (through) {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
    } else {
        // No input shape of its own: the window takes the pointer wherever it shows.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_PIXMAP_NONE);
    }
    xcb_flush(c);
}

}  // namespace platform::x11
