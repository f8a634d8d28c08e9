#include "files/FileBlock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// 00112233-4455-6677-8899-AABBCCDDEEFF in hub byte order.
const QByteArray kHubGuid = QByteArray::fromHex("33221100554477668899aabbccddeeff");
const QString kFileKey = QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF");

QByteArray payload(char flag, const QByteArray& length, const QByteArray& data)
{
    return kHubGuid + QByteArray(1, flag) + length + data;
}

TEST(FileBlockTest, EmptyBlock)
{
    const FileBlock block;
    EXPECT_TRUE(block.fileId.isEmpty());
    EXPECT_FALSE(block.isEOF.has_value());
    EXPECT_FALSE(block.dataLength.has_value());
    EXPECT_FALSE(block.fileData.has_value());
}

TEST(FileBlockTest, ReadsThePayloadLayout)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        bool eof;
        qint64 length;
        QByteArray data;
    };
    const std::vector<Case> cases = {
        {"end block of exactly 21 bytes", payload(1, QByteArray::fromHex("00000000"), {}), true, 0, {}},
        {"data block", payload(0, QByteArray::fromHex("05000000"), "hello"), false, 5, "hello"},
        {"only 1 means end", payload(2, QByteArray::fromHex("01000000"), "x"), false, 1, "x"},
        {"length is unsigned", payload(0, QByteArray::fromHex("ffffffff"), {}), false, 4294967295LL, {}},
        {"little-endian length", payload(0, QByteArray::fromHex("00fa0000"), {}), false, 64000, {}},
        // Everything after the header is data, whatever length was declared.
        {"declared length below the data", payload(0, QByteArray::fromHex("02000000"), "abcdef"), false, 2, "abcdef"},
        {"declared length above the data", payload(0, QByteArray::fromHex("10000000"), "ab"), false, 16, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto block = FileBlock::fromPayload(c.bytes);
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->fileId, kFileKey);
        EXPECT_EQ(block->isEOF, c.eof);
        EXPECT_EQ(block->dataLength, c.length);
        EXPECT_EQ(block->fileData, c.data);
    }
}

TEST(FileBlockTest, DataSharesThePayloadUntilEitherIsWritten)
{
    QByteArray bytes = payload(0, QByteArray::fromHex("05000000"), "hello");
    const auto block = FileBlock::fromPayload(bytes);
    ASSERT_TRUE(block && block->fileData);
    EXPECT_EQ(block->fileData->constData(), bytes.constData() + FileBlock::kHeaderSize);

    // Writing to the payload (as a reader reusing its buffer would not, but anyone may) leaves the
    // block's data as it was.
    bytes[FileBlock::kHeaderSize] = 'j';
    EXPECT_EQ(*block->fileData, QByteArray("hello"));
    QByteArray data = *block->fileData;
    data.append('!');
    EXPECT_EQ(data, QByteArray("hello!"));

    // Raw bytes that no array owns are copied.
    const QByteArray raw = QByteArray::fromRawData(bytes.constData(), bytes.size());
    const auto copied = FileBlock::fromPayload(raw);
    ASSERT_TRUE(copied && copied->fileData);
    EXPECT_NE(copied->fileData->constData(), raw.constData() + FileBlock::kHeaderSize);
    EXPECT_EQ(*copied->fileData, QByteArray("jello"));
}

TEST(FileBlockTest, GuidTextIsUpperCaseInHubOrder)
{
    const QByteArray lowerDigits = QByteArray::fromHex("0dd0feca00ab000c0102030405060708");
    const auto block = FileBlock::fromPayload(lowerDigits + QByteArray(5, '\0'));
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->fileId, QStringLiteral("CAFED00D-AB00-0C00-0102-030405060708"));

    // Blocks of different files in turn, the last two differing only in their GUID's last byte.
    EXPECT_EQ(FileBlock::fromPayload(payload(0, QByteArray(4, '\0'), {}))->fileId, kFileKey);
    QByteArray lastByteDiffers = lowerDigits + QByteArray(5, '\0');
    lastByteDiffers[15] = 0x09;
    EXPECT_EQ(FileBlock::fromPayload(lowerDigits + QByteArray(5, '\0'))->fileId,
              QStringLiteral("CAFED00D-AB00-0C00-0102-030405060708"));
    EXPECT_EQ(FileBlock::fromPayload(lastByteDiffers)->fileId, QStringLiteral("CAFED00D-AB00-0C00-0102-030405060709"));
}

TEST(FileBlockTest, ShortPayloadsAreRefused)
{
    for (qsizetype size : {0, 1, 16, 17, 20}) {
        EXPECT_FALSE(FileBlock::fromPayload(payload(1, QByteArray(4, '\0'), {}).first(size)).has_value()) << size;
    }
}

// The reader's block object is filled again for the next payload only when no handler kept it; a
// kept block keeps its bytes (counted from the moment it is kept), and the payload's buffer is
// left to its reader again once nobody else holds it.
TEST(FileBlockTest, ReusedBlockIsNeverOneAHandlerKept)
{
    FileBlockReuse reuse;
    QByteArray first = payload(0, QByteArray::fromHex("05000000"), "hello");
    const void* reused = nullptr;
    {
        const FileBlockReuse::Lease lease(reuse, first);
        EXPECT_TRUE(reuse.inUse());
        const FileBlock& block = *lease.block();
        EXPECT_EQ(block.fileId, kFileKey);
        EXPECT_EQ(block.isEOF, false);
        EXPECT_EQ(block.fileData, QByteArray("hello"));
        EXPECT_EQ(block.fileData->constData(), first.constData() + FileBlock::kHeaderSize);
        reused = lease.block().get();
    }
    EXPECT_FALSE(reuse.inUse());
    EXPECT_TRUE(first.isDetached()) << "the block let go of the payload's storage";

    // Another file's last block: the same object, every field of the new payload.
    QByteArray second = QByteArray::fromHex("0dd0feca00ab000c0102030405060708") + QByteArray(1, 1)
                        + QByteArray::fromHex("02000000") + "ok";
    std::shared_ptr<const FileBlock> kept;
    {
        const FileBlockReuse::Lease lease(reuse, second);
        EXPECT_EQ(lease.block().get(), reused);
        EXPECT_EQ(lease.block()->fileId, QStringLiteral("CAFED00D-AB00-0C00-0102-030405060708"));
        EXPECT_EQ(lease.block()->isEOF, true);
        EXPECT_EQ(lease.block()->fileData, QByteArray("ok"));
        kept = lease.block();
    }
    // Kept: the block shares the payload's bytes as a reference of its own, so writing to the
    // payload (as its reader would only when it holds it alone) copies first.
    EXPECT_FALSE(second.isDetached());
    EXPECT_EQ(kept->fileData->constData(), second.constData() + FileBlock::kHeaderSize);
    second.fill('x');
    EXPECT_EQ(kept->fileData, QByteArray("ok"));
    second = QByteArray();
    EXPECT_EQ(kept->fileData, QByteArray("ok"));

    // The next payload gets an object of its own; raw bytes that no array owns are copied.
    const QByteArray bytes = payload(0, QByteArray::fromHex("01000000"), "z");
    const QByteArray raw = QByteArray::fromRawData(bytes.constData(), bytes.size());
    {
        const FileBlockReuse::Lease lease(reuse, raw);
        EXPECT_NE(lease.block(), kept);
        EXPECT_EQ(lease.block()->fileId, kFileKey);
        EXPECT_EQ(lease.block()->fileData, QByteArray("z"));
        EXPECT_NE(lease.block()->fileData->constData(), raw.constData() + FileBlock::kHeaderSize);
    }
    EXPECT_EQ(kept->fileId, QStringLiteral("CAFED00D-AB00-0C00-0102-030405060708"));
}

}  // namespace
