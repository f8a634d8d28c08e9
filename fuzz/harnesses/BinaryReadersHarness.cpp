/*
 * Splits each input into a selector byte and a payload. Three of the four choices hand the payload
 * to a hub command's reader through deliverPayload. The fourth parses it straight into a file
 * block record and checks each field against the payload's own bytes.
 */
#include "harnesses/Harnesses.h"

#include "files/FileBlock.h"
#include "harnesses/HubSession.h"
#include "hub/connection/StreamHelperFunctions.h"

#include <QByteArray>
#include <QtEndian>

namespace zpfuzz {

namespace {

// The block record of a payload: refused when shorter than its header, else every byte accounted for.
void checkFileBlock(const QByteArray& payload)
{
    // A payload at least kHeaderSize long must parse. dataLength is compared with the header
    // field, not with the bytes that follow, so a header claiming more data than follows still
    // yields a block.
    const std::optional<FileBlock> block = FileBlock::fromPayload(payload);
    if (payload.size() < FileBlock::kHeaderSize) {
        ZPFUZZ_CHECK(!block.has_value());
        return;
    }
    ZPFUZZ_CHECK(block.has_value());
    ZPFUZZ_CHECK(block->fileId.size() == StreamHelperFunctions::kGuidTextLength);
    ZPFUZZ_CHECK(block->fileId == block->fileId.toUpper());
    ZPFUZZ_CHECK(StreamHelperFunctions::guidBytes(block->fileId) == payload.first(StreamHelperFunctions::kGuidByteLength));
    ZPFUZZ_CHECK(block->isEOF == (payload[16] == 1));
    ZPFUZZ_CHECK(block->dataLength
                 == static_cast<qint64>(qFromLittleEndian<quint32>(payload.constData() + 17)));
    ZPFUZZ_CHECK(block->fileData && *block->fileData == payload.sliced(FileBlock::kHeaderSize));
}

}  // namespace

void binaryReaders(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // Byte 0 modulo 4 picks the path, so a first byte of 7 lands on the record check.
    switch (data[0] % 4) {
    case 0:
        deliverPayload(CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE, payload);
        break;
    case 1:
        deliverPayload(CommandEnum::kQNC_ECHO_INDEX, payload);
        break;
    case 2:
        deliverPayload(CommandEnum::kQNC_FILEIO_FILEBLOCK, payload);
        break;
    default:
        checkFileBlock(payload);
        break;
    }
}

}  // namespace zpfuzz
