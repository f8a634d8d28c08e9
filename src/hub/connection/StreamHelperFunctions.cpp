/*
 * Builds and reads the hub's little-endian frame and tile headers, and converts GUIDs between
 * their 36-character text and the hub's 16-byte order. Every function works only on its arguments.
 * The helpers in the anonymous namespace do the byte writing and the GUID text check for the
 * public functions. guidBytes validates the text, swaps the first three groups with
 * swapGUIDByteOrder and packs the digit pairs; guidTextFromHubBytes undoes this in one pass
 * through a fixed index table.
 */
#include "hub/connection/StreamHelperFunctions.h"

#include "logging/Message.h"
#include "platform/HexDigit.h"

#include <QtEndian>

namespace {

using platform::hexDigitValue;

// Only the low 32 bits are kept, so 0x100000005 is written as 05 00 00 00 and -1 as FF FF FF FF.
void appendLE32(QByteArray& out, qint64 value)
{
    char bytes[4];
    qToLittleEndian(static_cast<quint32>(static_cast<quint64>(value) & 0xFFFFFFFFu), bytes);
    out.append(bytes, 4);
}

// Only the low 16 bits are kept: x = 70000 (0x11170) goes out as 70 11.
void appendLE16(QByteArray& out, qint64 value)
{
    char bytes[2];
    qToLittleEndian(static_cast<quint16>(static_cast<quint64>(value) & 0xFFFFu), bytes);
    out.append(bytes, 2);
}

// These are the indices of the four hyphens in 8-4-4-4-12 text.
bool isHyphenPosition(qsizetype i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// The text needs the exact length, hyphens at their four places and a hex digit (hexDigitValue not
// negative) everywhere else. A GUID in braces or without hyphens fails.
bool isGuidText(const QString& text)
{
    if (text.size() != StreamHelperFunctions::kGuidTextLength) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i) ? text[i] != QLatin1Char('-') : hexDigitValue(text[i]) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

QByteArray StreamHelperFunctions::commandHeader(qint64 commandID, qint64 payloadLength)
{
    QByteArray header;
    header.reserve(kHeaderLength);
    appendLE32(header, commandID);
    appendLE32(header, payloadLength);
    return header;
}

// Any header of at least 8 bytes is read and extra bytes are ignored. For example, 05 00 00 00 10
// 00 00 00 gives commandID 5 and dataLength 16. The value is read unsigned, so FF FF FF FF reads
// as 4294967295, never as a negative number.
qint64 StreamHelperFunctions::readHeaderField(const QByteArray& header, const QString& fieldName)
{
    if (header.size() < kHeaderLength) {
        return 0;
    }
    qsizetype offset = 0;
    if (fieldName == QLatin1String("commandID")) {
        offset = 0;
    } else if (fieldName == QLatin1String("dataLength")) {
        offset = 4;
    } else {
        return 0;
    }
    return static_cast<qint64>(qFromLittleEndian<quint32>(header.constData() + offset));
}

QByteArray StreamHelperFunctions::frame(qint64 commandID, const QByteArray& payload)
{
    // The length field takes payload.size(), so the header always matches the bytes appended after
    // it.
    QByteArray out = commandHeader(commandID, payload.size());
    out.append(payload);
    return out;
}

QByteArray StreamHelperFunctions::tileHeader(qint64 length, qint64 x, qint64 y)
{
    QByteArray header;
    header.reserve(kTileHeaderLength);
    appendLE32(header, length);
    appendLE16(header, x);
    appendLE16(header, y);
    return header;
}

QString StreamHelperFunctions::swapGUIDByteOrder(const QString& text)
{
    if (text.size() < kGuidTextLength) {
        return text;
    }
    const QString t = text.left(kGuidTextLength);
    QString out;
    out.reserve(kGuidTextLength);
    // Trace for 00112233-4455-6677-8899-AABBCCDDEEFF: the pairs at 6, 4, 2 and 0 give 33221100,
    // then the hyphen; 11 and 9 give 5544, then the hyphen; 16 and 14 give 7766; everything from
    // 18 on is copied. The result is 33221100-5544-7766-8899-AABBCCDDEEFF. Characters are moved
    // without checking that they are hex.
    out += t.mid(6, 2);
    out += t.mid(4, 2);
    out += t.mid(2, 2);
    out += t.mid(0, 2);
    out += t[8];
    out += t.mid(11, 2);
    out += t.mid(9, 2);
    out += t[13];
    out += t.mid(16, 2);
    out += t.mid(14, 2);
    out += t.mid(18);
    return out;
}

QByteArray StreamHelperFunctions::guidBytes(const QString& text)
{
    if (text.isEmpty()) {
        return QByteArray();
    }
    if (!isGuidText(text)) {
        ZP_LOG(3, QStringLiteral("StreamHelperFunctions"),
               QStringLiteral("Not a GUID text, sending no GUID bytes: ") + text.left(64));
        return QByteArray();
    }
    const QString swapped = swapGUIDByteOrder(text);
    QByteArray bytes;
    bytes.reserve(kGuidByteLength);
    // After the swap every group still has an even length. Stepping two characters and skipping
    // each hyphen keeps i on the start of a pair and i + 1 in range, and the 32 digits give 16
    // bytes.
    for (qsizetype i = 0; i < swapped.size();) {
        if (swapped[i] == QLatin1Char('-')) {
            ++i;
            continue;
        }
        bytes.append(static_cast<char>(hexDigitValue(swapped[i]) * 16 + hexDigitValue(swapped[i + 1])));
        i += 2;
    }
    return bytes;
}

QString StreamHelperFunctions::guidTextFromHubBytes(const QByteArray& bytes)
{
    if (bytes.size() != kGuidByteLength) {
        return QString();
    }
    // The hub sends the first three groups little-endian; written straight into the text (every
    // file block names its file this way).
    static constexpr int kOrder[kGuidByteLength] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text(kGuidTextLength, Qt::Uninitialized);
    QChar* out = text.data();
    // Output byte i comes from bytes[kOrder[i]], with a hyphen before output bytes 4, 6, 8 and 10,
    // so 16 pairs and 4 hyphens fill all 36 characters. Hub bytes 33 22 11 00 55 44 77 66 read
    // back as 00112233-4455-6677-… Letters are always upper case, so lower-case text given to
    // guidBytes comes back upper case.
    for (int i = 0; i < kGuidByteLength; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = QLatin1Char('-');
        }
        const auto byte = static_cast<uchar>(bytes[kOrder[i]]);
        *out++ = QLatin1Char(kHex[byte >> 4]);
        *out++ = QLatin1Char(kHex[byte & 0xF]);
    }
    return text;
}
