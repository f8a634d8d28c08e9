// The frame reader on replayed hub traffic: cutting frames across any read boundaries, the IDs
// without payload, unknown IDs, empty payloads, the length limit, read errors and stream ends.
#include "hub/commands/Command.h"
#include "hub/commands/CommandConnection.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/Stream.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <random>

using testsupport::HubFrame;

namespace {

using Received = QList<HubFrame>;

// A command that records every payload it is handed.
class RecordingCommand : public Command {
public:
    RecordingCommand(quint32 id, Received& sink) : Command(CommandEnum::kQNC_MESSAGE), m_id(id), m_sink(sink) {}
    void handleIncoming(const QByteArray& payload) override { m_sink.append(HubFrame{m_id, payload}); }
    std::optional<QByteArray> buildOutgoing(const Parameters&) override { return std::nullopt; }

private:
    quint32 m_id;
    Received& m_sink;
};

class RecordingDelegate : public ClientDataStreamDelegate {
public:
    void streamDidEnd(const QString& reason) override { ends.append(reason); }
    QStringList ends;
};

// IDs the replay treats as known commands; everything else is unknown.
const QList<quint32> kKnownIDs = {0x04000003, 0x04000001, 0x02000010, 0x0200000E, 0xFFFFFFFE};

class FrameReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, false, true, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);

        cds = ClientDataStream::getInstance();
        delegate = std::make_shared<RecordingDelegate>();
        cds->registerDelegate(delegate);
        cds->setServerValidated(true);

        input = std::make_shared<platform::DataInputStream>();
        reader = makeReader(input);
    }

    void TearDown() override
    {
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        ClientDataStream::setHubData(nullptr);
        testsupport::resetLoggerAndDefaults();
    }

    std::shared_ptr<CDSDelegate> makeReader(const std::shared_ptr<platform::DataInputStream>& stream)
    {
        auto r = std::make_shared<CDSDelegate>();
        r->registerCDS(cds);
        r->registerInputStream(stream);
        r->setCommandLookup([this](qint64 id) -> std::shared_ptr<Command> {
            if (!kKnownIDs.contains(static_cast<quint32>(id))) {
                return nullptr;
            }
            return std::make_shared<RecordingCommand>(static_cast<quint32>(id), received);
        });
        stream->setDelegate(r);
        stream->open();
        return r;
    }

    // Feeds the bytes in pieces whose sizes come from `chunk`, one event per piece.
    void feed(const QByteArray& bytes, const std::function<qsizetype()>& chunk)
    {
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            const qsizetype n = std::min(chunk(), bytes.size() - pos);
            input->appendData(bytes.mid(pos, n));
            pos += n;
        }
    }

    std::shared_ptr<testsupport::RecordingConsumer> log;
    std::shared_ptr<ClientDataStream> cds;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<platform::DataInputStream> input;
    std::shared_ptr<CDSDelegate> reader;
    Received received;
};

QByteArray patterned(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

QByteArray header(quint32 id, quint32 length)
{
    return HubFrame{id, {}}.encoded().left(4) + HubFrame{length, {}}.encoded().left(4);
}

// A recording of mixed traffic: small and large payloads, an empty one, frames without payload
// whose length field holds junk, an unknown ID and the largest ID.
struct Recording {
    QByteArray bytes;
    Received expected;
    int unknownFrames = 0;
};

Recording mixedRecording()
{
    Recording r;
    auto add = [&](quint32 id, const QByteArray& payload) {
        r.bytes += HubFrame{id, payload}.encoded();
        if (kKnownIDs.contains(id)) {
            r.expected.append(HubFrame{id, payload});
        } else {
            ++r.unknownFrames;
        }
    };
    add(0x04000003, "<QNCAuthResponse>Authenticated>true</QNCAuthResponse>");
    r.bytes += header(0, 0xDEADBEEF);  // kNOP: the length field is not used
    add(0x02000010, patterned(25, 1));
    add(0x0200000E, patterned(100000, 2));
    add(0x04000001, QByteArray());
    r.bytes += header(1, 12);  // kDISCONNECT
    add(3, patterned(10, 3));  // unknown: skipped whole
    add(0x0200000E, patterned(10 * 1024, 4));
    add(0xFFFFFFFF, patterned(7, 5));  // unknown as well (read unsigned, so above 1)
    add(0xFFFFFFFE, patterned(1, 6));
    return r;
}

TEST_F(FrameReaderTest, AnyDeliveryGivesTheSameFrames)
{
    const Recording recording = mixedRecording();

    struct Delivery {
        const char* name;
        std::function<std::function<qsizetype()>()> chunks;
    };
    const std::vector<Delivery> deliveries = {
        {"all at once", [] { return [] { return std::numeric_limits<qsizetype>::max(); }; }},
        {"one byte at a time", [] { return [] { return qsizetype(1); }; }},
        {"header-sized", [] { return [] { return qsizetype(8); }; }},
        {"random 1..64 (seed 1)",
         [] {
             auto rng = std::make_shared<std::mt19937>(1);
             return [rng] { return std::uniform_int_distribution<qsizetype>(1, 64)(*rng); };
         }},
        {"random 1..70000 (seed 7)",
         [] {
             auto rng = std::make_shared<std::mt19937>(7);
             return [rng] { return std::uniform_int_distribution<qsizetype>(1, 70000)(*rng); };
         }},
    };

    for (const Delivery& delivery : deliveries) {
        SCOPED_TRACE(delivery.name);
        received.clear();
        log->clear();
        input = std::make_shared<platform::DataInputStream>();
        reader = makeReader(input);

        feed(recording.bytes, delivery.chunks());

        EXPECT_EQ(received.size(), recording.expected.size());
        EXPECT_TRUE(received == recording.expected);
        EXPECT_FALSE(reader->headerHasBeenRead());
        EXPECT_FALSE(reader->headerHasBeenPartiallyRead());
        EXPECT_EQ(log->lines().filter(QStringLiteral("[Error] CDSDelegate: Unknown Command, HeaderCommandID: ")).size(),
                  recording.unknownFrames);
        EXPECT_TRUE(log->contains(QStringLiteral("[Error] CDSDelegate: Unknown Command, HeaderCommandID: 3")));
        EXPECT_TRUE(log->contains(QStringLiteral("[Error] CDSDelegate: Unknown Command, HeaderCommandID: 4294967295")));
        EXPECT_EQ(log->lines().filter(QStringLiteral("[Stream Event]{Incoming} kNOP")).size(), 1);
        EXPECT_EQ(log->lines().filter(QStringLiteral("[Stream Event]{Incoming} kDISCONNECT")).size(), 1);
        EXPECT_TRUE(delegate->ends.isEmpty());
    }
}

// Payloads are read into the reader's own buffers: one that no command kept is written again by
// the next frame of its size, one that a command kept stays the command's, and a handler that
// reads further frames meanwhile (an event loop turned inside it) keeps its own bytes.
TEST_F(FrameReaderTest, ReusesItsBuffersButNeverOneStillHeld)
{
    class PeekingCommand : public Command {
    public:
        explicit PeekingCommand(std::function<void(const QByteArray&)> fn) : Command(CommandEnum::kQNC_MESSAGE), m_fn(std::move(fn)) {}
        void handleIncoming(const QByteArray& payload) override { m_fn(payload); }
        std::optional<QByteArray> buildOutgoing(const Parameters&) override { return std::nullopt; }

    private:
        std::function<void(const QByteArray&)> m_fn;
    };
    struct Seen {
        const char* data;
        QByteArray bytes;  // a copy of the bytes, not of the array
    };
    std::vector<Seen> seen;
    QList<QByteArray> kept;
    bool keepNext = false;
    bool nestNext = false;
    reader->setCommandLookup([&](qint64) -> std::shared_ptr<Command> {
        return std::make_shared<PeekingCommand>([&](const QByteArray& payload) {
            seen.push_back({payload.constData(), QByteArray(payload.constData(), payload.size())});
            if (std::exchange(keepNext, false)) {
                kept.append(payload);
            }
            if (std::exchange(nestNext, false)) {
                input->appendData(HubFrame{0x04000003, patterned(3000, 9)}.encoded());
                EXPECT_EQ(payload, patterned(3000, 8)) << "overwritten by the frame read inside its handler";
            }
        });
    });
    const auto send = [&](qsizetype size, int seed) { input->appendData(HubFrame{0x04000003, patterned(size, seed)}.encoded()); };

    send(3000, 1);
    send(2500, 2);  // the same size class: the same buffer
    send(300, 3);   // another class
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].data, seen[0].data);
    EXPECT_NE(seen[2].data, seen[0].data);

    keepNext = true;
    send(3000, 4);
    send(3000, 5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_NE(seen[4].data, seen[3].data);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], patterned(3000, 4));
    EXPECT_EQ(kept[0].constData(), seen[3].data);  // kept without a copy

    nestNext = true;
    send(3000, 8);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[5].bytes, patterned(3000, 8));
    EXPECT_EQ(seen[6].bytes, patterned(3000, 9));
    EXPECT_NE(seen[6].data, seen[5].data);

    // Above the pooled sizes every payload has a buffer of its own, grown as its bytes arrive.
    const qsizetype large = CDSDelegate::kLargestPooledPayload + 1;
    const QByteArray frame = HubFrame{0x04000003, patterned(large, 10)}.encoded();
    input->appendData(frame.left(100));
    input->appendData(frame.mid(100));
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[7].bytes, patterned(large, 10));
}

TEST_F(FrameReaderTest, HeaderSplitThreeAndFiveKeepsPartialState)
{
    const QByteArray frame = HubFrame{0x02000010, patterned(30, 9)}.encoded();
    input->appendData(frame.left(3));
    EXPECT_TRUE(reader->headerHasBeenPartiallyRead());
    EXPECT_FALSE(reader->headerHasBeenRead());
    EXPECT_EQ(reader->myDataLength(), 5);

    input->appendData(frame.mid(3, 5));
    EXPECT_FALSE(reader->headerHasBeenPartiallyRead());
    EXPECT_TRUE(reader->headerHasBeenRead());
    EXPECT_EQ(reader->myDataLength(), 30);
    EXPECT_EQ(reader->headerCommandID(), 0x02000010);

    input->appendData(frame.mid(8));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].payload, patterned(30, 9));
}

TEST_F(FrameReaderTest, EmptyPayloadIsHandedOverAtOnce)
{
    // Alone in a delivery: nothing follows to drive the reader on, yet the frame is handed over.
    input->appendData(HubFrame{0x04000001, {}}.encoded());
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], (HubFrame{0x04000001, {}}));
    EXPECT_FALSE(reader->headerHasBeenRead());

    input->appendData(HubFrame{0x04000003, "x"}.encoded());
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].payload, QByteArray("x"));
}

TEST_F(FrameReaderTest, PayloadAboveTheLimitEndsTheConnection)
{
    // The limit itself is accepted (the payload simply has not arrived yet) ...
    input->appendData(header(0x0200000E, static_cast<quint32>(CDSDelegate::kMaxPayloadLength)) + "abc");
    EXPECT_TRUE(reader->headerHasBeenRead());
    EXPECT_EQ(reader->myDataLength(), CDSDelegate::kMaxPayloadLength - 3);
    EXPECT_TRUE(delegate->ends.isEmpty());

    // ... one byte more ends the connection when the header is read, and nothing after it is read.
    received.clear();
    input = std::make_shared<platform::DataInputStream>();
    reader = makeReader(input);
    input->appendData(header(0x0200000E, static_cast<quint32>(CDSDelegate::kMaxPayloadLength + 1))
                      + HubFrame{0x04000003, "after"}.encoded());
    EXPECT_TRUE(reader->stopped());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(delegate->ends, QStringList{QStringLiteral("CDS frame reader; frame payload above the length limit")});
    EXPECT_TRUE(log->contains(QStringLiteral(
        "[Error] CDSDelegate: Frame payload too long, HeaderCommandID: 33554446, dataLength: 67108865, limit: 67108864")));
    // The connection handled the end first: the single instance is gone.
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);

    input->appendData(HubFrame{0x04000003, "later"}.encoded());
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(FrameReaderTest, NothingIsReadBeforeTheHubIsValidated)
{
    cds->setServerValidated(false);
    input->appendData(HubFrame{0x04000003, "early"}.encoded());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(input->bytesAvailable(), 8 + 5);

    cds->setServerValidated(true);
    input->deliver();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].payload, QByteArray("early"));
}

TEST_F(FrameReaderTest, FirstContactRunsTheCertificateCheckOnce)
{
    // A connection without a stream pair of its own cannot check anything: it says so and the
    // reader reads nothing.
    cds->setServerValidated(false);
    cds->setServerValidationInProcess(false);
    input = std::make_shared<platform::DataInputStream>();
    reader = makeReader(input);
    input->appendData(HubFrame{0x04000003, "early"}.encoded());
    EXPECT_TRUE(cds->getServerValidationInProcess());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(log->lines().filter(QStringLiteral("[Info] ClientDataStream: Could not authenticate server--inputStream == nil")).size(), 1);
}

TEST_F(FrameReaderTest, FailedReadLosesNothing)
{
    const QByteArray frames = HubFrame{0x04000003, "one"}.encoded() + HubFrame{0x04000001, "two"}.encoded();
    input->failNextReads(1);
    input->appendData(frames.left(11));
    input->appendData(frames.mid(11));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].payload, QByteArray("one"));
    EXPECT_EQ(received[1].payload, QByteArray("two"));
}

TEST_F(FrameReaderTest, EndAndErrorEventsTellTheDelegates)
{
    struct Case {
        const char* link;
        QStringList ends;
    };
    const std::vector<Case> cases = {
        {"", {QStringLiteral("OTHER CONNECTION ERROR (CDSDelegate75)")}},
        {"zorvoplexa://localhost/plexa?pin=1234", {QStringLiteral("Kicked from session?")}},
        {"zorvoplexa:plexa", {QStringLiteral("Kicked from session?")}},
        {"zorvoplexa://MeetingID.example/plexa", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        delegate->ends.clear();
        HUBConnectionData::updateSharedHUBConnectionData(
            [&](HUBConnectionData& record) { record.setQueryURL(QUrl(QString::fromLatin1(c.link))); });
        input = std::make_shared<platform::DataInputStream>();
        reader = makeReader(input);
        input->finish();
        EXPECT_EQ(delegate->ends, c.ends);
    }

    delegate->ends.clear();
    reader->stream(input.get(), platform::StreamEvent::ErrorOccurred);
    EXPECT_EQ(delegate->ends, QStringList{QStringLiteral("StreamErrorOccurred (Possible HUB forced disconnect)")});
    EXPECT_TRUE(log->contains(QStringLiteral("Input Stream: Stream Error Encountered")));
}

// The commands find their connection once per batch of frames, yet a connection dropped by one
// frame's handler is not the one the next frame of the batch reaches, and the batch does not keep
// it alive once it is over.
TEST_F(FrameReaderTest, ConnectionDroppedMidBatchIsNotReachedByTheNextFrame)
{
    class CallbackCommand : public Command {
    public:
        explicit CallbackCommand(std::function<void()> fn) : Command(CommandEnum::kQNC_MESSAGE), m_fn(std::move(fn)) {}
        void handleIncoming(const QByteArray&) override { m_fn(); }
        std::optional<QByteArray> buildOutgoing(const Parameters&) override { return std::nullopt; }

    private:
        std::function<void()> m_fn;
    };

    const std::weak_ptr<ClientDataStream> first = cds;
    std::shared_ptr<ClientDataStream> second;
    QList<const DelegateRegistry*> reached;
    int frame = 0;
    reader->setCommandLookup([&](qint64) -> std::shared_ptr<Command> {
        return std::make_shared<CallbackCommand>([&] {
            const auto connection = CommandConnection::current();
            reached.append(connection ? &connection->delegates() : nullptr);
            if (++frame == 1) {
                ClientDataStream::destroy();
            } else if (frame == 2) {
                second = ClientDataStream::getInstance();
            }
        });
    });
    input->appendData(HubFrame{0x04000003, "a"}.encoded() + HubFrame{0x04000003, "b"}.encoded()
                      + HubFrame{0x04000003, "c"}.encoded());

    ASSERT_EQ(reached.size(), 3);
    EXPECT_EQ(reached[0], &cds->delegates());
    EXPECT_EQ(reached[1], nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(reached[2], &second->delegates());
    cds.reset();
    EXPECT_TRUE(first.expired());
}

}  // namespace
