/*
 * Checks an EDID base block's header and checksum, then reads the manufacturer, product and serial
 * fields at their fixed offsets and the text of the first monitor-name descriptor among four.
 */
#include "platform/x11/Edid.h"

namespace platform::x11 {

namespace {

constexpr int kBaseBlockLength = 128;
constexpr int kFirstDescriptor = 54;
constexpr int kDescriptorLength = 18;
// The four 18-byte descriptors from byte 54 sit at 54, 72, 90 and 108, ending at byte 125, inside
// the 128-byte block checked first.
constexpr int kDescriptorCount = 4;
constexpr unsigned char kMonitorNameTag = 0xFC;

quint8 byteAt(const QByteArray& bytes, int offset)
{
    return static_cast<quint8>(bytes.at(offset));
}

QString descriptorText(const QByteArray& bytes, int offset)
{
    QString text;
    // The text occupies bytes 5 to 17, so a name has at most 13 characters.
    for (int k = 5; k < kDescriptorLength; ++k) {
        const quint8 c = byteAt(bytes, offset + k);
        if (c == 0x0A) {
            break;
        }
        if (c >= 0x20 && c != 0x7F) {
            text.append(QChar(c));
        }
    }
    while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

}  // namespace

std::optional<EdidInfo> parseEdid(const QByteArray& bytes)
{
    static const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    if (bytes.size() < kBaseBlockLength || !bytes.startsWith(header)) {
        return std::nullopt;
    }
    quint8 sum = 0;
    // The sum wraps at 256, so the block passes only when its 128 bytes add up to a multiple of
    // 256.
    for (int k = 0; k < kBaseBlockLength; ++k) {
        sum = static_cast<quint8>(sum + byteAt(bytes, k));
    }
    if (sum != 0) {
        return std::nullopt;
    }
    EdidInfo info;
    info.vendorID = (qint64(byteAt(bytes, 8)) << 8) | byteAt(bytes, 9);
    info.productID = qint64(byteAt(bytes, 10)) | (qint64(byteAt(bytes, 11)) << 8);
    info.serial = qint64(byteAt(bytes, 12)) | (qint64(byteAt(bytes, 13)) << 8) | (qint64(byteAt(bytes, 14)) << 16) |
                  (qint64(byteAt(bytes, 15)) << 24);
    for (int d = 0; d < kDescriptorCount; ++d) {
        const int offset = kFirstDescriptor + d * kDescriptorLength;
        // A display descriptor starts with a zero pixel clock; its tag is byte 3.
        if (byteAt(bytes, offset) == 0 && byteAt(bytes, offset + 1) == 0 && byteAt(bytes, offset + 3) == kMonitorNameTag) {
            // Only the first matching descriptor is read, even when a later one also carries a
            // name.
            info.productName = descriptorText(bytes, offset);
            break;
        }
    }
    return info;
}

}  // namespace platform::x11
