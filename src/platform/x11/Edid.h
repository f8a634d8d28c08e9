#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform::x11 {

// What a display's EDID block says about it.
struct EdidInfo {
    QString productName;  // the monitor-name descriptor; empty when the block has none
    qint64 vendorID = 0;  // manufacturer ID, the two bytes read big-endian (as they are stored)
    qint64 productID = 0; // product code, little-endian
    qint64 serial = 0;    // 32-bit serial number, little-endian
};

// Reads the base block (the first 128 bytes) of an EDID. Nothing for a block that is too short,
// lacks the fixed header or fails its checksum. The name's bytes are taken as Latin-1 up to the
// line feed, without trailing blanks and without control characters.
std::optional<EdidInfo> parseEdid(const QByteArray& bytes);

}  // namespace platform::x11
