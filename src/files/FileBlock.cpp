#include "files/FileBlock.h"

#include "hub/connection/StreamHelperFunctions.h"

#include <QtEndian>

std::optional<FileBlock> FileBlock::fromPayload(const QByteArray& payload)
{
    if (payload.size() < kHeaderSize) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(payload.constData());
    FileBlock block;
    block.fileId = StreamHelperFunctions::guidTextFromHubBytes(payload.first(StreamHelperFunctions::kGuidByteLength));
    block.isEOF = bytes[16] == 1;
    block.dataLength = static_cast<qint64>(qFromLittleEndian<quint32>(bytes + 17));
    block.fileData = payload.sliced(kHeaderSize);
    return block;
}
