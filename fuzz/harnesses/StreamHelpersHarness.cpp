/*
 * Checks the stream helper functions against properties they must keep for any input: header field
 * reading, header and frame building, tile headers, and conversion of GUIDs between hub bytes and
 * text both ways. The first input byte, modulo 6, selects one check, and the remaining bytes are
 * its input. le32 and take64 decode the expected values independently of the code under test.
 */
#include "harnesses/Harnesses.h"

#include "hub/connection/StreamHelperFunctions.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace zpfuzz {

namespace {

// Reads an unsigned 32-bit little-endian word, so the result is never negative; four bytes must
// exist at offset.
qint64 le32(const QByteArray& bytes, qsizetype offset)
{
    return static_cast<qint64>(qFromLittleEndian<quint32>(bytes.constData() + offset));
}

// Eight bytes of the input as a signed 64-bit value (missing bytes count as zero).
qint64 take64(const QByteArray& bytes, qsizetype offset)
{
    // Zeroed so a short tail fills only the low bytes: a single byte 0x05 at offset reads as 5,
    // and an offset at or past the end reads as 0.
    char buffer[8] = {};
    if (offset < bytes.size()) {
        std::memcpy(buffer, bytes.constData() + offset, static_cast<size_t>(std::min<qsizetype>(8, bytes.size() - offset)));
    }
    return qFromLittleEndian<qint64>(buffer);
}

void checkHeaderFields(const QByteArray& bytes)
{
    const qint64 id = StreamHelperFunctions::readHeaderField(bytes, QStringLiteral("commandID"));
    const qint64 length = StreamHelperFunctions::readHeaderField(bytes, QStringLiteral("dataLength"));
    // Field names match case-sensitively, so a wrongly cased name yields 0.
    ZPFUZZ_CHECK(StreamHelperFunctions::readHeaderField(bytes, QStringLiteral("CommandID")) == 0);
    // Any other name, here taken from the first 12 input bytes, must also yield 0, unless the
    // input itself begins with one of the two real names.
    ZPFUZZ_CHECK(StreamHelperFunctions::readHeaderField(bytes, QString::fromLatin1(bytes.left(12))) == 0
                 || bytes.startsWith("commandID") || bytes.startsWith("dataLength"));
    if (bytes.size() < StreamHelperFunctions::kHeaderLength) {
        ZPFUZZ_CHECK(id == 0 && length == 0);
        return;
    }
    // Bytes 01 00 00 00 05 00 00 00 give commandID 1 and dataLength 5.
    ZPFUZZ_CHECK(id == le32(bytes, 0) && id >= 0);
    ZPFUZZ_CHECK(length == le32(bytes, 4) && length >= 0);
    // Rebuilding the header from the two fields must reproduce the first eight input bytes
    // exactly.
    ZPFUZZ_CHECK(StreamHelperFunctions::commandHeader(id, length) == bytes.left(8));
}

void checkGuidFromBytes(const QByteArray& bytes)
{
    const QString text = StreamHelperFunctions::guidTextFromHubBytes(bytes);
    // Only an input of exactly kGuidByteLength bytes becomes text.
    if (bytes.size() != StreamHelperFunctions::kGuidByteLength) {
        ZPFUZZ_CHECK(text.isEmpty());
        return;
    }
    ZPFUZZ_CHECK(text.size() == StreamHelperFunctions::kGuidTextLength);
    ZPFUZZ_CHECK(text == text.toUpper());
    ZPFUZZ_CHECK(StreamHelperFunctions::guidBytes(text) == bytes);
    // Parsing accepts lower case too and round-trips to the same bytes.
    ZPFUZZ_CHECK(StreamHelperFunctions::guidBytes(text.toLower()) == bytes);
}

void checkGuidFromText(const QString& text)
{
    // Anchored at both ends, so the text must be a whole 8-4-4-4-12 hex GUID with nothing around
    // it.
    static const QRegularExpression guid(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    const QByteArray bytes = StreamHelperFunctions::guidBytes(text);
    if (!guid.match(text).hasMatch()) {
        ZPFUZZ_CHECK(bytes.isEmpty());
        return;
    }
    ZPFUZZ_CHECK(bytes.size() == StreamHelperFunctions::kGuidByteLength);
    ZPFUZZ_CHECK(StreamHelperFunctions::guidTextFromHubBytes(bytes) == text.toUpper());
}

void checkSwap(const QString& text)
{
    const QString once = StreamHelperFunctions::swapGUIDByteOrder(text);
    const QString twice = StreamHelperFunctions::swapGUIDByteOrder(once);
    // Shorter text passes unchanged; longer text is cut to kGuidTextLength, and a second swap
    // restores those leading characters.
    if (text.size() < StreamHelperFunctions::kGuidTextLength) {
        ZPFUZZ_CHECK(once == text);
        return;
    }
    ZPFUZZ_CHECK(once.size() == StreamHelperFunctions::kGuidTextLength);
    ZPFUZZ_CHECK(twice == text.left(StreamHelperFunctions::kGuidTextLength));
}

void checkTileHeader(const QByteArray& bytes)
{
    const qint64 length = take64(bytes, 0);
    const qint64 x = take64(bytes, 8);
    const qint64 y = take64(bytes, 16);
    const QByteArray header = StreamHelperFunctions::tileHeader(length, x, y);
    ZPFUZZ_CHECK(header.size() == StreamHelperFunctions::kTileHeaderLength);
    // Only the low bits survive: a length of 0x100000002 is stored as 2, and x = 0x12345 as
    // 0x2345.
    ZPFUZZ_CHECK(static_cast<quint64>(le32(header, 0)) == (static_cast<quint64>(length) & 0xFFFFFFFFu));
    ZPFUZZ_CHECK(qFromLittleEndian<quint16>(header.constData() + 4) == (static_cast<quint64>(x) & 0xFFFFu));
    ZPFUZZ_CHECK(qFromLittleEndian<quint16>(header.constData() + 6) == (static_cast<quint64>(y) & 0xFFFFu));
}

void checkFrame(const QByteArray& bytes)
{
    const qint64 id = take64(bytes, 0);
    // For inputs of eight bytes or fewer the payload is empty, and the frame is the header alone.
    const QByteArray payload = bytes.mid(8);
    const QByteArray frame = StreamHelperFunctions::frame(id, payload);
    ZPFUZZ_CHECK(frame.size() == StreamHelperFunctions::kHeaderLength + payload.size());
    ZPFUZZ_CHECK(StreamHelperFunctions::readHeaderField(frame, QStringLiteral("commandID"))
                 == static_cast<qint64>(static_cast<quint64>(id) & 0xFFFFFFFFu));
    ZPFUZZ_CHECK(StreamHelperFunctions::readHeaderField(frame, QStringLiteral("dataLength")) == payload.size());
    ZPFUZZ_CHECK(frame.sliced(StreamHelperFunctions::kHeaderLength) == payload);
}

}  // namespace

void streamHelpers(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 6) {
    case 0:
        checkHeaderFields(bytes);
        break;
    case 1:
        checkGuidFromBytes(bytes);
        break;
    case 2:
        // Invalid UTF-8 becomes replacement characters, so the text checks also see malformed
        // text.
        checkGuidFromText(QString::fromUtf8(bytes));
        break;
    case 3:
        checkSwap(QString::fromUtf8(bytes));
        break;
    case 4:
        checkTileHeader(bytes);
        break;
    default:
        checkFrame(bytes);
        break;
    }
}

}  // namespace zpfuzz
