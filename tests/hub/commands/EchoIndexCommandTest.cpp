/*
 * Checks how EchoIndexCommand frames outgoing echoes and routes incoming ones. Each test drives
 * one command object through the ViewerCommandFixture's log and event journal. An outgoing frame
 * is compared whole against a command header plus a hand-built payload: a flag byte, the tag, the
 * data, then zeros up to 25 bytes. An incoming payload is routed by its flag byte and the first
 * tag byte to one delegate event. A payload too short for its kind is dropped with a warning.
 */
#include "hub/commands/EchoIndexCommand.h"

#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "ViewerEventRecorder.h"

#include <gtest/gtest.h>

using namespace viewertest;

namespace {

// Builds a byte array from small integers, one byte each, so payloads can be written as lists like
// {1, 0x80}.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Makes a tag of the given length filled with one repeated byte, with the kind in its first byte;
// a zero length gives an empty tag, which the length check keeps from being indexed.
QByteArray tag(int kind, qsizetype length = 16)
{
    QByteArray out(length, '\x5A');
    if (length > 0) {
        out[0] = static_cast<char>(kind);
    }
    return out;
}

// The echo's stream-event lines are the spam kind: off unless a test turns them on.
class EchoIndexCommandTest : public ViewerCommandFixture {
protected:
    void SetUp() override
    {
        ViewerCommandFixture::SetUp();
        Message::setSTREAM_EVENTS_SPAM(false);
    }

    EchoIndexCommand command;
};

TEST_F(EchoIndexCommandTest, OwnEchoes)
{
    struct Case {
        const char* what;
        qsizetype tagLength;
        qsizetype dataLength;
        qsizetype payloadLength;
        QStringList lines;
    };
    // Worked lengths: 1 flag byte + 16 tag + 8 data = 25 needs no padding, and 9 data bytes give
    // 26; 4 data bytes give 21, no data 17 and a 15-byte tag 24, each padded with zeros to 25 and
    // reported in the warning by its unpadded length.
    const std::vector<Case> cases = {
        {"8 data bytes", 16, 8, 25, {}},
        {"9 data bytes", 16, 9, 26, {}},
        {"4 data bytes",
         16,
         4,
         25,
         {"[Error] EchoIndexCommand: Not enough bytes to send--requires 8 bytes. Received 4 bytes to send.",
          "[Warn] EchoIndexCommand: Padding data to be long enough so we get a response. Total data length before padding 21"}},
        {"no data",
         16,
         0,
         25,
         {"[Error] EchoIndexCommand: Not enough bytes to send--requires 8 bytes. Received 0 bytes to send.",
          "[Warn] EchoIndexCommand: Padding data to be long enough so we get a response. Total data length before padding 17"}},
        {"15-byte tag",
         15,
         8,
         25,
         {"[Error] EchoIndexCommand: GUID not 16 bytes long. Is 15 bytes long instead.",
          "[Warn] EchoIndexCommand: Padding data to be long enough so we get a response. Total data length before padding 24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        EchoParameters p;
        p.GUID = tag(0x01, c.tagLength);
        p.bytes = QByteArray(c.dataLength, '\x07');
        const auto frame = command.buildOutgoing(p);
        ASSERT_TRUE(frame.has_value());
        // The expected payload starts with a zero flag byte, then the tag and data as given; the
        // next step appends zeros only up to the case's length, so the 26-byte case gets none.
        QByteArray expected = QByteArray(1, '\0') + p.GUID + p.bytes;
        expected.append(c.payloadLength - expected.size(), '\0');
        EXPECT_EQ(*frame, StreamHelperFunctions::commandHeader(0x2000010, c.payloadLength) + expected);
        EXPECT_EQ(log->lines(), c.lines);
    }
}

TEST_F(EchoIndexCommandTest, ReturnedEchoesKeepTheirLengthWithTheFlagSet)
{
    // A 3-byte and a 47-byte echo: replies keep the received length with no padding to 25, only
    // the first byte becomes 1, and the GUID field is not used.
    for (const QByteArray& received : {bytes({0, 0x42, 9}), QByteArray(1, '\0') + tag(0x80) + QByteArray(30, '\3')}) {
        EchoParameters p;
        p.response = true;
        p.GUID = "ignored";
        p.bytes = received;
        const auto frame = command.buildOutgoing(p);
        ASSERT_TRUE(frame.has_value());
        QByteArray reply = received;
        reply[0] = 1;
        EXPECT_EQ(*frame, StreamHelperFunctions::commandHeader(0x2000010, received.size()) + reply);
    }
    EchoParameters empty;
    empty.response = true;
    // With no received bytes there is no flag byte to set, so no frame is built.
    EXPECT_FALSE(command.buildOutgoing(empty).has_value());
}

TEST_F(EchoIndexCommandTest, StreamEventLinesNeedTheSpamSwitch)
{
    EchoParameters p;
    p.GUID = tag(0x80);
    p.bytes = QByteArray(8, '\0');
    command.buildOutgoing(p);
    command.handleIncoming(bytes({1, 0x80}));
    EXPECT_TRUE(log->lines().isEmpty());

    Message::setSTREAM_EVENTS_SPAM(true);
    command.buildOutgoing(p);
    command.handleIncoming(bytes({1, 0x80}));
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Outgoing} kECHO_INDEX/kVIEWER_FRAME_INDEX",
                                         "[Stream Event]{Incoming} kECHO_INDEX/kVIEWER_FRAME_INDEX"}));
}

TEST_F(EchoIndexCommandTest, ReceivedEchoesRaiseTheEventOfTheirKind)
{
    const QByteArray data(8, '\x11');
    struct Case {
        QByteArray payload;
        QString event;
        QByteArray delivered;
    };
    auto returned = [&](int kind) { return QByteArray(1, '\x01') + tag(kind) + data; };
    // Flag 0 gives streamEchoIndexEvent even without a kind byte, delivered with the flag set to
    // 1; flag 1 with kind 0x80, and flag 2, give streamEchoNetStats; kind 0xFF gives
    // streamEchoFileTransfer; kinds 0x00, 0x01 and 0x7F give streamEchoViewerIndex.
    const std::vector<Case> cases = {
        {QByteArray(1, '\0') + tag(0x80) + data, "streamEchoIndexEvent", returned(0x80)},
        {bytes({0, 0x80}), "streamEchoIndexEvent", bytes({1, 0x80})},
        {bytes({0}), "streamEchoIndexEvent", bytes({1})},
        {returned(0x80), "streamEchoNetStats", returned(0x80)},
        {bytes({2, 0x80}), "streamEchoNetStats", bytes({2, 0x80})},
        {returned(0xFF), "streamEchoFileTransfer", returned(0xFF)},
        {returned(0x00), "streamEchoViewerIndex", returned(0x00)},
        {returned(0x01), "streamEchoViewerIndex", returned(0x01)},
        {returned(0x7F), "streamEchoViewerIndex", returned(0x7F)},
    };
    for (const Case& c : cases) {
        journal->clear();
        command.handleIncoming(c.payload);
        const auto events = firstEvents();
        ASSERT_EQ(events.size(), 1u) << c.payload.toHex().toStdString();
        EXPECT_EQ(events[0].event, c.event);
        EXPECT_EQ(events[0].bytes, c.delivered);
    }
    EXPECT_TRUE(log->lines().isEmpty());
}

TEST_F(EchoIndexCommandTest, ShortEchoesAreDropped)
{
    struct Case {
        QByteArray payload;
        QString line;
    };
    // A frame-index echo (kind 0x01) of 24 bytes is one short of the 25 that returned(0x01) has,
    // so its index is missing.
    const std::vector<Case> cases = {
        {bytes({1}), "[Warn] EchoIndexCommand: Echo of 1 bytes has no kind byte; it is dropped"},
        {QByteArray(), "[Warn] EchoIndexCommand: Echo of 0 bytes has no flag byte; it is dropped"},
        {QByteArray(1, '\x01') + tag(0x01) + QByteArray(7, '\0'),
         "[Warn] EchoIndexCommand: Frame-index echo of 24 bytes is too short for its index; it is dropped"},
        {bytes({1, 0x01}), "[Warn] EchoIndexCommand: Frame-index echo of 2 bytes is too short for its index; it is dropped"},
    };
    for (const Case& c : cases) {
        log->clear();
        command.handleIncoming(c.payload);
        EXPECT_TRUE(journal->empty());
        EXPECT_EQ(log->lines(), QStringList{c.line});
    }
}

TEST_F(EchoIndexCommandTest, TheFactoryMakesIt)
{
    EXPECT_NE(CommandFactory::createAs<EchoIndexCommand>(CommandEnum::kQNC_ECHO_INDEX), nullptr);
}

}  // namespace
