#include "files/FileBlock.h"

#include "hub/connection/StreamHelperFunctions.h"

#include <QtEndian>

#include <cstring>

std::optional<FileBlock> FileBlock::fromPayload(const QByteArray& payload)
{
    return fromPayload(QByteArray(payload));
}

std::optional<FileBlock> FileBlock::fromPayload(QByteArray&& payload)
{
    if (payload.size() < kHeaderSize) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(payload.constData());
    FileBlock block;
    // The blocks of one file follow each other: its key text is made once and shared by them.
    thread_local char lastGuid[StreamHelperFunctions::kGuidByteLength] = {};
    thread_local QString lastFileId;
    if (lastFileId.isEmpty() || std::memcmp(lastGuid, payload.constData(), sizeof lastGuid) != 0) {
        lastFileId = StreamHelperFunctions::guidTextFromHubBytes(
            QByteArray::fromRawData(payload.constData(), StreamHelperFunctions::kGuidByteLength));
        std::memcpy(lastGuid, payload.constData(), sizeof lastGuid);
    }
    block.fileId = lastFileId;
    block.isEOF = bytes[16] == 1;
    block.dataLength = static_cast<qint64>(qFromLittleEndian<quint32>(bytes + 17));
    // Removing from the front of an unshared array moves its start, so the data is not copied.
    payload.remove(0, kHeaderSize);
    block.fileData = std::move(payload);
    return block;
}
