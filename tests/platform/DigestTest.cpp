/*
 * Checks that Digest returns lowercase hexadecimal SHA-1 and SHA-256 digests equal to the
 * published example vectors, including the empty input. It also checks that sha256 of a QString
 * digests the text's UTF-8 bytes.
 */
#include "platform/Digest.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using platform::Digest;

namespace {

// FIPS 180 example vectors.
TEST(DigestTest, Sha1PublishedVectorsInLowerCase)
{
    EXPECT_EQ(Digest::sha1(QByteArray()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Digest::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A 56-byte message: with padding and the length field it needs two 64-byte blocks.
    EXPECT_EQ(Digest::sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes runs through many blocks, which the short vectors never reach.
    EXPECT_EQ(Digest::sha1(QByteArray(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(DigestTest, Sha256PublishedVectorsInLowerCase)
{
    // An empty QString digests as zero bytes.
    EXPECT_EQ(Digest::sha256(QString()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Digest::sha256(QStringLiteral("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest::sha256(QStringLiteral("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(DigestTest, Sha256HashesTheUtf8BytesOfTheText)
{
    const QString text = QString::fromUtf8("caf\xc3\xa9");  // "café"
    // The UTF-8 bytes 63 61 66 c3 a9, digested as such.
    EXPECT_EQ(Digest::sha256(text), "850f7dc43910ff890f8879c0ed26fe697c93a067ad93a7d50f466a7028a9bf4e");
}

}  // namespace
