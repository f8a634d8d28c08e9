#include "files/FileBlock.h"

#include "hub/connection/StreamHelperFunctions.h"

#include <QtEndian>

#include <cstring>

namespace {

// The bytes of `whole` from `from` on, sharing its storage: the state a shared array is in after
// its front was removed, made without a copy. Bytes that are not in shared storage of their own
// (raw data) are copied.
QByteArray sharedTail(const QByteArray& whole, qsizetype from)
{
    QByteArray tail = whole;  // a reference to the same bytes
    QByteArray::DataPointer& pointer = tail.data_ptr();
    if (!pointer.d_ptr()) {
        return whole.sliced(from);
    }
    pointer.setBegin(pointer.data() + from);
    pointer.size -= from;
    return tail;
}

}  // namespace

std::optional<FileBlock> FileBlock::fromPayload(const QByteArray& payload)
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
    block.fileData = sharedTail(payload, kHeaderSize);
    return block;
}
