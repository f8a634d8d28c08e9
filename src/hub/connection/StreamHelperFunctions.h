#pragma once

#include <QByteArray>
#include <QString>

// Stateless builders and readers of the hub's byte layouts. Safe from any thread.
//
// Frame: 32-bit LE command ID, 32-bit LE payload length, then the payload.
// Tile header (inside viewer data): 32-bit LE image length, 16-bit LE x, 16-bit LE y.
// GUID in hub byte order: the 36-character text's first group stored little-endian, the second
// and third groups with their two bytes swapped, the last two groups as written
// (00112233-4455-6677-8899-AABBCCDDEEFF travels as 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF).
class StreamHelperFunctions {
public:
    static constexpr qsizetype kHeaderLength = 8;
    static constexpr qsizetype kTileHeaderLength = 8;
    static constexpr qsizetype kGuidTextLength = 36;
    static constexpr qsizetype kGuidByteLength = 16;

    // The 8-byte frame header: the low 32 bits of each value, little-endian.
    static QByteArray commandHeader(qint64 commandID, qint64 payloadLength);

    // "commandID" or "dataLength" (exact names) of a header, read unsigned; 0 for any other name
    // and for a header shorter than 8 bytes.
    static qint64 readHeaderField(const QByteArray& header, const QString& fieldName);

    // Convenience for writers: header followed by the payload.
    static QByteArray frame(qint64 commandID, const QByteArray& payload);

    // The 8-byte tile header. Values outside the fields' widths are cut to their low bits.
    static QByteArray tileHeader(qint64 length, qint64 x, qint64 y);

    // GUID text (36 characters, 8-4-4-4-12, either letter case) to its 16 bytes in hub order.
    // The empty text gives an empty array; so does text that is not a GUID (with an Error line).
    static QByteArray guidBytes(const QString& text);

    // Swaps the digit pairs of the first three groups; applying it twice gives back the input.
    // Text shorter than 36 characters comes back unchanged; only the first 36 characters are used.
    static QString swapGUIDByteOrder(const QString& text);

    // 16 bytes in hub order to the GUID's upper-case text; anything but 16 bytes gives the empty text.
    static QString guidTextFromHubBytes(const QByteArray& bytes);

    // The XML text of a plug-in button press (the plug-in's and the element's identifiers).
    static QString pluginUIEventXML(const QString& pluginID, const QString& elementID);
};
