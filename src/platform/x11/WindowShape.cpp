/*
 * Sets the bounding and input shapes of windows through the SHAPE extension, either on a given xcb
 * connection or on the one applicationConnection() returns. setShownPixels turns a MonoLSB mask
 * into the server's 1-bit image layout, uploads it into a temporary depth-1 pixmap and sets that
 * pixmap as the window's bounding shape. A null mask, a mask in another format or a mask with no
 * set bit sets an empty rectangle list instead, so the window shows nowhere.
 * setPassesPointerThrough either sets an empty input shape or removes the window's own input
 * shape. Each function returns without sending anything when the connection is null, the window is
 * 0 or SHAPE is absent, and otherwise flushes.
 */
#include "platform/x11/WindowShape.h"

#include "platform/x11/ApplicationWindows.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace platform::x11 {

namespace {

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, extension);
    return ext && ext->present;
}

// Returns at the first set pixel. Bits past the width in the last byte of each row are ignored.
// For example, with width 10 each row has 2 bytes, and only the low two bits (0x03) of the second
// byte are checked.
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
    // Both values are raised to at least 8 so that dividing them by 8 gives whole bytes and never
    // zero. For example, width 10 with a 32-bit pad gives a stride of (10 + 31) / 32 * 4 = 4
    // bytes.
    const int pad = std::max<int>(setup->bitmap_format_scanline_pad, 8);
    const int unit = std::max<int>(setup->bitmap_format_scanline_unit, 8);
    const bool lsbBits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const bool lsbBytes = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    *stride = qsizetype((mask.width() + pad - 1) / pad) * (pad / 8);
    QByteArray out(*stride * mask.height(), '\0');
    // With LSB-first bits, and with either LSB-first bytes or 8-bit units, QImage's row bytes
    // already match the server's layout and are copied as they are. Any part of the stride that
    // lies past the row stays zero.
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
            // Otherwise each set pixel is placed on its own. For example, with 32-bit units,
            // MSB-first bits and MSB-first bytes, x = 3 gives bitInUnit 28 and byteInUnit 4 - 1 -
            // 3 = 0, which sets bit 4 of the unit's first byte.
            const int bitInUnit = lsbBits ? x % unit : unit - 1 - x % unit;
            const int byteInUnit = lsbBytes ? bitInUnit / 8 : unit / 8 - 1 - bitInUnit / 8;
            line[(x / unit) * (unit / 8) + byteInUnit] |= uchar(1u << (bitInUnit % 8));
        }
    }
    return out;
}

}  // namespace

void setShownPixels(quint32 window, const QImage& mask)
{
    setShownPixels(applicationConnection(), window, mask);
}

void setShownPixels(xcb_connection_t* c, quint32 window, const QImage& mask)
{
    if (!c || !window || !extensionPresent(c, &xcb_shape_id)) {
        return;
    }
    // An empty rectangle list as the bounding shape leaves the window with no visible pixels.
    if (mask.isNull() || mask.format() != QImage::Format_MonoLSB || !anyBitSet(mask)) {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
        xcb_flush(c);
        return;
    }
    qsizetype stride = 0;
    const QByteArray bits = serverBitmap(xcb_get_setup(c), mask, &stride);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // The pixmap has depth 1 and the mask's size; the window only tells the server which screen it
    // belongs to. The GC is needed only so the image can be put into the pixmap.
    xcb_create_pixmap(c, 1, pixmap, window, uint16_t(mask.width()), uint16_t(mask.height()));
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(mask.width()), uint16_t(mask.height()), 0, 0, 0, 1,
                  uint32_t(bits.size()), reinterpret_cast<const uint8_t*>(bits.constData()));
    // The shape is taken from the pixmap when this request runs, so the GC and the pixmap can be
    // freed right after it.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, pixmap);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
}

void setPassesPointerThrough(quint32 window, bool through)
{
    setPassesPointerThrough(applicationConnection(), window, through);
}

void setPassesPointerThrough(xcb_connection_t* c, quint32 window, bool through)
{
    if (!c || !window || !extensionPresent(c, &xcb_shape_id)) {
        return;
    }
    if (through) {
        // An empty input rectangle list means that no part of the window receives pointer input.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
    } else {
        // No input shape of its own: the window takes the pointer wherever it shows.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_PIXMAP_NONE);
    }
    // Nothing here waits for a reply, so the flush is what actually sends the requests.
    xcb_flush(c);
}

}  // namespace platform::x11
