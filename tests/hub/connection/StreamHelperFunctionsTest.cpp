/*
 * Checks the byte forms the hub connection uses: 8-byte command headers, frames made of a header
 * and its payload, tile headers, and GUIDs, whose text and 16-byte wire forms differ in the order
 * of their first three groups. Each helper gets ordinary, boundary and malformed input, with the
 * expected bytes written as hex.
 */
#include "hub/connection/StreamHelperFunctions.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

TEST(StreamHelperFunctionsTest, FrameHeaders)
{
    // Each case is an id, a length and the expected header. Both fields are little-endian 32-bit
    // values, id first, so 0x04000002 becomes 02 00 00 04.
    const std::vector<std::tuple<qint64, qint64, QByteArray>> cases = {
        {0x04000002, 5, hex("0200000405000000")},
        {5, 0, hex("0500000000000000")},  // lock: a bare header
        {0x40000000, 0x01020304, hex("0000004004030201")},
        {0x1FFFFFFFF, 0x100000002, hex("FFFFFFFF02000000")},  // cut to the low 32 bits
    };
    for (const auto& [id, length, expected] : cases) {
        EXPECT_EQ(StreamHelperFunctions::commandHeader(id, length), expected) << id;
    }
    // The header carries the payload's length, 3, and is followed by the bytes 61 62 63.
    EXPECT_EQ(StreamHelperFunctions::frame(0x20000002, "abc"), hex("02000020030000006162 63"));
}

TEST(StreamHelperFunctionsTest, ReadsHeaderFieldsUnsigned)
{
    const QByteArray header = hex("FFFFFFFF00000000");
    // All 32 bits set read back as 4294967295, not -1. Field names match only when exactly
    // spelled; other spellings read 0.
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(header, "commandID"), 4294967295LL);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(header, "dataLength"), 0);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(header, "commandid"), 0);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(header, "length"), 0);

    const QByteArray h2 = StreamHelperFunctions::commandHeader(0x0200000E, 100000);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(h2, "commandID"), 0x0200000E);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(h2, "dataLength"), 100000);

    // A short header reads as zeros instead of reading past its end.
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(hex("01020304"), "commandID"), 0);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(QByteArray(), "dataLength"), 0);
}

TEST(StreamHelperFunctionsTest, TileHeaders)
{
    // One 32-bit and two 16-bit little-endian values: 1000 gives E8 03 00 00, 128 gives 80 00 and
    // 256 gives 00 01.
    EXPECT_EQ(StreamHelperFunctions::tileHeader(1000, 128, 256), hex("E803000080000001"));
    EXPECT_EQ(StreamHelperFunctions::tileHeader(4294967295LL, 65535, 0), hex("FFFFFFFFFFFF0000"));
    EXPECT_EQ(StreamHelperFunctions::tileHeader(0, 65536, -1).size(), 8);
}

TEST(StreamHelperFunctionsTest, GuidTextToHubBytes)
{
    // The first three groups are reversed byte by byte (00112233 to 33221100, 4455 to 5544), the
    // last eight bytes keep their order, and hex case does not matter.
    const QByteArray expected = hex("33221100554477668899AABBCCDDEEFF");
    EXPECT_EQ(StreamHelperFunctions::guidBytes("00112233-4455-6677-8899-AABBCCDDEEFF"), expected);
    EXPECT_EQ(StreamHelperFunctions::guidBytes("00112233-4455-6677-8899-aabbccddeeff"), expected);
    EXPECT_EQ(StreamHelperFunctions::guidBytes("0a1B2c3D-4455-6677-8899-AABBCCDDEEFF"),
              hex("3D2C1B0A554477668899AABBCCDDEEFF"));
    EXPECT_TRUE(StreamHelperFunctions::guidBytes(QString()).isEmpty());
}

TEST(StreamHelperFunctionsTest, MalformedGuidTextGivesNoBytes)
{
    const QStringList bad = {
        "00112233-4455-6677-8899-AABBCCDDEEF",    // short
        "00112233-4455-6677-8899-AABBCCDDEEFF0",  // long
        "{00112233-4455-6677-8899-AABBCCDDEEF}",
        "0011223344556677-8899-AABBCCDDEEFF-xx",  // hyphens in the wrong places
        "00112233-4455-6677-8899-AABBCCDDEEFG",   // not hexadecimal
        "x",
        QString(36, QChar(0x00E9)),
    };
    for (const QString& text : bad) {
        EXPECT_TRUE(StreamHelperFunctions::guidBytes(text).isEmpty()) << text.toStdString();
    }
}

TEST(StreamHelperFunctionsTest, SwapAndHubBytesToText)
{
    const QString text = "00112233-4455-6677-8899-aabbccddeeff";
    // Same reversal done on the text, keeping letter case. Swapping twice restores the text,
    // characters past the GUID are dropped, and text too short comes back unchanged.
    const QString swapped = StreamHelperFunctions::swapGUIDByteOrder(text);
    EXPECT_EQ(swapped, "33221100-5544-7766-8899-aabbccddeeff");
    EXPECT_EQ(StreamHelperFunctions::swapGUIDByteOrder(swapped), text);
    EXPECT_EQ(StreamHelperFunctions::swapGUIDByteOrder(text + "trailing"), swapped);
    EXPECT_EQ(StreamHelperFunctions::swapGUIDByteOrder("short"), "short");

    // Only exactly 16 bytes become text, in upper case; 3 or 17 bytes give an empty string.
    EXPECT_EQ(StreamHelperFunctions::guidTextFromHubBytes(hex("33221100554477668899AABBCCDDEEFF")),
              "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_TRUE(StreamHelperFunctions::guidTextFromHubBytes(hex("332211")).isEmpty());
    EXPECT_TRUE(StreamHelperFunctions::guidTextFromHubBytes(QByteArray(17, 'x')).isEmpty());

    // Round trip through the wire form.
    const QString id = "DEADBEEF-0102-0304-0506-0708090A0B0C";
    EXPECT_EQ(StreamHelperFunctions::guidTextFromHubBytes(StreamHelperFunctions::guidBytes(id)), id);
}

}  // namespace
