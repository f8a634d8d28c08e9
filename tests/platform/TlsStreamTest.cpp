// The TLS stream pair against the TLS test hub on loopback: a write leaves at once, and the events
// that write raises reach the delegate only after it has returned.
#include "platform/Stream.h"
#include "platform/TlsStream.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::HubFrame;
using testsupport::TestHub;

namespace {

// Writes `bytes` as the hub connection does: as much as the stream takes, the rest on each space
// event. Notes any event that arrives while one of its own writes is still running.
class ChunkedWriter : public platform::StreamDelegate {
public:
    explicit ChunkedWriter(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    void stream(platform::Stream*, platform::StreamEvent event) override
    {
        if (m_writing) {
            ++eventsInsideWrite;
        }
        if (event == platform::StreamEvent::HasSpaceAvailable) {
            ++spaceEvents;
            writeMore();
        }
    }

    void writeMore()
    {
        while (started && output && sent < m_bytes.size()) {
            m_writing = true;
            const qint64 n = output->write(m_bytes.constData() + sent, m_bytes.size() - sent);
            m_writing = false;
            if (n <= 0) {
                return;
            }
            sent += n;
        }
    }

    std::shared_ptr<platform::OutputStream> output;
    bool started = false;
    qint64 sent = 0;
    int spaceEvents = 0;
    int eventsInsideWrite = 0;

private:
    QByteArray m_bytes;
    bool m_writing = false;
};

TEST(TlsStreamTest, FlowControlledSendCompletesAndEventsWaitForTheWriteToReturn)
{
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    // Far more than the system's socket buffers hold while the hub does not read.
    const HubFrame frame{0x20, QByteArray(32 * 1024 * 1024 + 123, 'x')};
    const QByteArray bytes = frame.encoded();

    platform::TlsStreamPair pair = platform::createTlsStreamPair(QStringLiteral("127.0.0.1"), hub.port());
    const auto writer = std::make_shared<ChunkedWriter>(bytes);
    writer->output = pair.outputStream;
    pair.outputStream->setDelegate(writer);
    pair.inputStream->open();
    pair.outputStream->open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return writer->spaceEvents > 0 && hub.hasClient(); }));

    // A slow hub: the stream fills up and stops taking bytes. Once the hub reads again, the writes
    // made from the space events (inside the socket's own written signal) must keep it going.
    hub.setReadingPaused(true);
    writer->started = true;
    writer->writeMore();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pair.outputStream->hasSpaceAvailable(); }));
    EXPECT_LT(writer->sent, bytes.size());
    hub.setReadingPaused(false);

    ASSERT_TRUE(hub.waitForFrames(1, std::chrono::minutes(2)));  // slow under a sanitizer on a busy machine
    EXPECT_EQ(writer->sent, bytes.size());
    EXPECT_TRUE(hub.receivedFrames().constFirst() == frame);
    EXPECT_EQ(writer->eventsInsideWrite, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return pair.outputStream->bytesHeld() == 0; }));
}

}  // namespace
