#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One received file block. Payload layout (little-endian): the file's GUID in hub byte order
// (16 bytes), the end flag (1 byte, 1 = end block), the declared data length (4 bytes), the data.
class FileBlock {
public:
    static constexpr qsizetype kHeaderSize = 21;

    // Empty file key, the other fields unset.
    FileBlock() = default;

    // The block of a whole file-block payload; nothing for a payload shorter than the header.
    // Everything after the header is data, whatever length the sender declared. The data shares
    // the payload's bytes (no copy); writing to either copies first, as for any shared QByteArray.
    static std::optional<FileBlock> fromPayload(const QByteArray& payload);

    QString fileId;  // the file key: upper-case GUID text
    std::optional<bool> isEOF;
    std::optional<qint64> dataLength;
    std::optional<QByteArray> fileData;
};
