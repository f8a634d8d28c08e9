// Waiting output bytes: frames sent ahead never land inside a frame that has started to go out.
#include "hub/connection/OutputFrameBuffer.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QByteArray pending(const OutputFrameBuffer& buffer)
{
    return QByteArray(buffer.pendingData(), buffer.pendingSize());
}

TEST(OutputFrameBufferTest, FrameAheadGoesBehindAStartedTail)
{
    OutputFrameBuffer buffer;
    buffer.append("AAAAAAAAAA");
    buffer.append("BBBBBBBBBB");
    buffer.insertAhead("D1");  // nothing started: first in line
    EXPECT_EQ(pending(buffer), QByteArray("D1AAAAAAAAAABBBBBBBBBB"));

    buffer.consume(5);  // D1 and the first three bytes of the A frame are out
    EXPECT_TRUE(buffer.headStarted());
    buffer.insertAhead("D2");
    EXPECT_EQ(pending(buffer), QByteArray("AAAAAAAD2BBBBBBBBBB"));

    buffer.consume(7);  // exactly the tail of A: no frame has started now
    EXPECT_FALSE(buffer.headStarted());
    buffer.insertAhead("D3");
    EXPECT_EQ(pending(buffer), QByteArray("D3D2BBBBBBBBBB"));
    EXPECT_EQ(buffer.frameCount(), 3u);
}

TEST(OutputFrameBufferTest, StartedTailOfADirectFrameStaysFirst)
{
    OutputFrameBuffer buffer;
    buffer.append("QQQQ");
    buffer.prependStartedTail("tail");
    buffer.insertAhead("D");
    buffer.append("R");
    EXPECT_EQ(pending(buffer), QByteArray("tailDQQQQR"));

    buffer.consume(100);  // more than is waiting: everything is out
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_FALSE(buffer.headStarted());
    EXPECT_EQ(buffer.frameCount(), 0u);
}

TEST(OutputFrameBufferTest, ManySmallWritesKeepTheOrder)
{
    OutputFrameBuffer buffer;
    QByteArray expected;
    for (int i = 0; i < 50; ++i) {
        const QByteArray frame = QByteArray(100 + i, char('a' + i % 26));
        buffer.append(frame);
        expected += frame;
    }
    QByteArray written;
    while (!buffer.isEmpty()) {
        const qint64 n = std::min<qint64>(37, buffer.pendingSize());
        written += QByteArray(buffer.pendingData(), n);
        buffer.consume(n);
    }
    EXPECT_EQ(written, expected);
}

}  // namespace
