/*
 * Tests the session-control commands, which are built by id on the logged-command fixture. The
 * writer tests pin exact frames and log lines, and the reader tests pin delegate events. Each
 * frame starts with the eight-byte header that header() writes by hand: command id, then payload
 * length. Reader tests create a TwoRecorders before calling handleIncoming, so events land in its
 * shared journal as "A:..." then "B:...", and the journal order is what several expectations
 * check. Tests that compare whole logs call log->clear() first, because every build or read adds a
 * "[Stream Event]" line.
 */
#include "hub/commands/SessionControlCommands.h"

#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"
#include "LoggedCommandTest.h"
#include "SessionEventRecorder.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using sessiontest::TwoRecorders;

// A frame header written out by hand: both fields little-endian.
QByteArray header(quint32 id, quint32 length)
{
    // Eight zero bytes, then the id goes into bytes 0-3 and the length into bytes 4-7. For
    // example, header(0x20000003, 100) gives 03 00 00 20 64 00 00 00.
    QByteArray h(8, '\0');
    qToLittleEndian(id, h.data());
    qToLittleEndian(length, h.data() + 4);
    return h;
}

class SessionControlCommandsTest : public LoggedCommandTest {
protected:
    const QByteArray notUtf8 = QByteArray("QNCLockStatusChange HubInLockedMeeting \xC3\x28", 41);
};

TEST_F(SessionControlCommandsTest, HeaderOnlyWritersAndTheFixedResetRequest)
{
    // Lock and unlock send only the eight-byte header, with a zero length field and no payload.
    EXPECT_EQ(command(CommandEnum::kQNC_LOCK)->buildOutgoing(Parameters()),
              QByteArray::fromHex("0500000000000000"));
    EXPECT_EQ(command(CommandEnum::kQNC_UNLOCK)->buildOutgoing(Parameters()),
              QByteArray::fromHex("0600000000000000"));
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Outgoing} kQNC_LOCK", "[Stream Event]{Outgoing} kQNC_UNLOCK"}));

    log->clear();
    // The reset request takes no parameters and carries a fixed XML document with a nil MeetingId.
    const auto reset = command(CommandEnum::kQNC_RESET_HUB);
    const auto first = reset->buildOutgoing(Parameters());
    ASSERT_TRUE(first.has_value());
    // The frame is 183 bytes, which is 8 header bytes plus 175 payload bytes, and 175 is 0xAF, the
    // value the next line expects in the length field.
    EXPECT_EQ(first->size(), 183);
    EXPECT_EQ(first->left(8), QByteArray::fromHex("08000000AF000000"));
    EXPECT_EQ(first->mid(8), QByteArray("<?xml version='1.0'?><QNCResetHub xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
                                        "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
                                        "<MeetingId xsi:nil='true' /></QNCResetHub>"));
    // A second build must return byte-identical output.
    EXPECT_EQ(reset->buildOutgoing(Parameters()), first);
    EXPECT_EQ(log->lines().first(), "[Stream Event]{Outgoing} kQNC_RESET_HUB");
    // The payload XML is also logged, as an Extra Detail line right after the Outgoing line.
    EXPECT_EQ(log->lines()[1], "[Stream Event]{Extra Detail} " + QString::fromUtf8(first->mid(8)));
}

TEST_F(SessionControlCommandsTest, DropUserWritesTheGuidInHubOrder)
{
    RequestDropUserParameters p;
    p.uuid = "00112233-4455-6677-8899-AABBCCDDEEFF";
    const auto frame = command(CommandEnum::kQNC_REQUEST_DROP_USER)->buildOutgoing(p);
    ASSERT_TRUE(frame.has_value());
    // The first three GUID groups go out byte-reversed and the last two as written: 00112233
    // becomes 33 22 11 00, 4455 becomes 55 44 and 6677 becomes 77 66. The header length is 0x10,
    // so the frame is 8 + 16 = 24 bytes.
    EXPECT_EQ(*frame, QByteArray::fromHex("020000201000000033221100554477668899AABBCCDDEEFF"));
    EXPECT_EQ(frame->size(), 24);
    EXPECT_TRUE(log->contains("[Stream Event]{Extra Detail} UserID: 00112233-4455-6677-8899-AABBCCDDEEFF"));

    // Broken obligations of the caller give no frame.
    EXPECT_FALSE(command(CommandEnum::kQNC_REQUEST_DROP_USER)->buildOutgoing(RequestDropUserParameters()));
    // A uuid string that does not parse as a GUID gives no frame, just like an unset uuid or a
    // Parameters of the wrong kind.
    p.uuid = "not-a-guid";
    EXPECT_FALSE(command(CommandEnum::kQNC_REQUEST_DROP_USER)->buildOutgoing(p));
    EXPECT_FALSE(command(CommandEnum::kQNC_REQUEST_DROP_USER)->buildOutgoing(Parameters()));
}

TEST_F(SessionControlCommandsTest, AnnotationSwitchWritesOneElement)
{
    // This XML uses double-quoted attributes, unlike the single-quoted reset XML, and the frame
    // must match byte for byte.
    const QString head = "<?xml version=\"1.0\"?><QNCSetUserAnnotations xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    for (const bool enabled : {true, false}) {
        UserSetAnnotationParameters p;
        p.enabled = enabled;
        const auto frame = command(CommandEnum::kQNC_USER_SET_ANNOTATION)->buildOutgoing(p);
        ASSERT_TRUE(frame.has_value());
        const QByteArray xml = (head + (enabled ? "<Enabled>true</Enabled>" : "<Enabled>false</Enabled>")
                                + "</QNCSetUserAnnotations>")
                                   .toUtf8();
        // The length field is the UTF-8 byte count of the XML, so the true and false payloads get
        // different headers.
        EXPECT_EQ(*frame, header(0x20000003, xml.size()) + xml);
    }
    // With enabled left at its default, the writer returns no frame.
    EXPECT_FALSE(command(CommandEnum::kQNC_USER_SET_ANNOTATION)->buildOutgoing(UserSetAnnotationParameters()));
}

TEST_F(SessionControlCommandsTest, DropMeetingSendsTheClientsOwnGuid)
{
    // TwoRecorders installs the connection whose AuthResponse the drop-meeting writer takes the
    // client's own ID from.
    TwoRecorders targets;
    const auto dropMeeting = command(CommandEnum::kQNC_REQUEST_DROP_MEETING);
    EXPECT_FALSE(dropMeeting->buildOutgoing(Parameters()).has_value()) << "no own user ID yet";

    targets.auth->uniqueID = "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90";
    log->clear();
    const auto frame = dropMeeting->buildOutgoing(Parameters());
    ASSERT_TRUE(frame.has_value());
    // The GUID uses the same byte order as the drop-user frame: a1b2c3d4 becomes D4 C3 B2 A1, e5f6
    // becomes F6 E5 and 0718 becomes 18 07. The header carries id 0x40000000 and length 16.
    EXPECT_EQ(*frame, QByteArray::fromHex("0000004010000000D4C3B2A1F6E51807293A4B5C6D7E8F90"));
    // Here the Extra Detail line is the bare GUID, without the "UserID: " prefix of the drop-user
    // log.
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Outgoing} kQNC_REQUEST_DROP_MEETING",
                                         "[Stream Event]{Extra Detail} a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"}));
}

TEST_F(SessionControlCommandsTest, HubOnlyCommandsBuildNoFrame)
{
    // These ids only arrive from the hub. Building one still logs the Outgoing line, then returns
    // nothing.
    for (const CommandEnum id : {CommandEnum::kQNC_LOCK_STATUS, CommandEnum::kQNC_MESSAGE, CommandEnum::kQNC_DROP_MESSAGE}) {
        log->clear();
        EXPECT_FALSE(command(id)->buildOutgoing(Parameters()).has_value());
        EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Outgoing} " + commandLogName(id)});
    }
}

TEST_F(SessionControlCommandsTest, LockStatusIsReadBySubstrings)
{
    struct Case {
        const char* name;
        QByteArray payload;
        QStringList events;
    };
    // The reader looks for the case-sensitive marker QNCLockStatusChange anywhere in the text. If
    // the marker is present and the text does not say Unlocked, it counts as locked, even with no
    // XML at all. A lowercase marker raises nothing. Bytes that are not valid UTF-8 after the
    // marker report unlocked.
    const std::vector<Case> cases = {
        {"unlocked", "<QNCLockStatusChange><Status>Unlocked</Status></QNCLockStatusChange>",
         {"A:streamLockStatusChangeEvent(false)", "B:streamLockStatusChangeEvent(false)"}},
        {"locked", "<QNCLockStatusChange><Status>Locked</Status></QNCLockStatusChange>",
         {"A:streamLockStatusChangeEvent(true)", "B:streamLockStatusChangeEvent(true)"}},
        {"marker only, not even XML", "QNCLockStatusChange",
         {"A:streamLockStatusChangeEvent(true)", "B:streamLockStatusChangeEvent(true)"}},
        {"no root marker", "<Other><Status>Unlocked</Status></Other>", {}},
        {"marker in other letter case", "<qnclockstatuschange>>Unlocked<</qnclockstatuschange>", {}},
        {"not UTF-8 means unlocked", QByteArray("QNCLockStatusChange \xFF\xFE", 22),
         {"A:streamLockStatusChangeEvent(false)", "B:streamLockStatusChangeEvent(false)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh TwoRecorders, so each journal holds only that case's events.
        TwoRecorders targets;
        log->clear();
        command(CommandEnum::kQNC_LOCK_STATUS)->handleIncoming(c.payload);
        EXPECT_EQ(*targets.journal, c.events);
        EXPECT_EQ(log->lines().first(), "[Stream Event]{Incoming} kQNC_LOCK_STATUS");
    }
}

TEST_F(SessionControlCommandsTest, DropMessageReasons)
{
    struct Case {
        QByteArray payload;
        QStringList events;
    };
    // Empty or lowercase text yields reason 1, FailAddMeeting alone yields 2 and HubResetTimeout
    // yields 3. When FailAddMeeting and FailHubReset both appear the result is 1, and
    // HubInLockedMeeting outranks HubResetTimeout. Invalid UTF-8 raises no event at all, unlike in
    // the lock-status reader.
    const std::vector<Case> cases = {
        // The earlier test in the table wins, not the earlier position in the text.
        {"<Drop>FailAddMeeting FailHubReset</Drop>", {"A:streamDropMessageEvent(1)", "B:streamDropMessageEvent(1)"}},
        {"<Drop>FailAddMeeting</Drop>", {"A:streamDropMessageEvent(2)", "B:streamDropMessageEvent(2)"}},
        {"HubResetTimeout", {"A:streamDropMessageEvent(3)", "B:streamDropMessageEvent(3)"}},
        {"", {"A:streamDropMessageEvent(1)", "B:streamDropMessageEvent(1)"}},
        {"<Drop>hubinlockedmeeting</Drop>", {"A:streamDropMessageEvent(1)", "B:streamDropMessageEvent(1)"}},
        // Reason 0: the locked-before-join event reaches every delegate before the drop event.
        {"HubResetTimeout then HubInLockedMeeting",
         {"A:streamMeetingLockedBeforeJoin", "B:streamMeetingLockedBeforeJoin", "A:streamDropMessageEvent(0)",
          "B:streamDropMessageEvent(0)"}},
        {QByteArray("HubInLockedMeeting\xC3\x28", 20), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        TwoRecorders targets;
        command(CommandEnum::kQNC_DROP_MESSAGE)->handleIncoming(c.payload);
        EXPECT_EQ(*targets.journal, c.events);
    }
}

TEST_F(SessionControlCommandsTest, NoticesRaiseOneEventWhateverThePayload)
{
    // Each of these four readers ignores its payload. An empty payload, three 0xFF bytes and XML
    // all give the one event on both recorders and only the Incoming log line.
    const std::vector<std::pair<CommandEnum, QString>> notices = {
        {CommandEnum::kQNC_RESET_HUB, "streamHubResetEvent"},
        {CommandEnum::kQNC_MESSAGE, "streamSessionLockedEvent"},
        {CommandEnum::kQNC_REQUEST_DROP_USER, "streamRequestDropUserEvent"},
        {CommandEnum::kQNC_REQUEST_DROP_MEETING, "streamRequestDropMeetingEvent"},
    };
    for (const auto& [id, event] : notices) {
        for (const QByteArray& payload : {QByteArray(), QByteArray(3, '\xFF'), QByteArray("<QNCResetHub/>")}) {
            SCOPED_TRACE(event.toStdString() + " " + payload.toHex().toStdString());
            TwoRecorders targets;
            log->clear();
            command(id)->handleIncoming(payload);
            EXPECT_EQ(*targets.journal, (QStringList{"A:" + event, "B:" + event}));
            EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Incoming} " + commandLogName(id)});
        }
    }
}

TEST_F(SessionControlCommandsTest, ClientOnlyReadersOnlyLog)
{
    // Readers for commands the client sends raise no delegate event.
    TwoRecorders targets;
    command(CommandEnum::kQNC_LOCK)->handleIncoming("x");
    command(CommandEnum::kQNC_USER_SET_ANNOTATION)->handleIncoming("x");
    command(CommandEnum::kQNC_UNLOCK)->handleIncoming("x");
    EXPECT_TRUE(targets.journal->isEmpty());
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Incoming} kQNC_LOCK",
                                         "[Stream Event]{Incoming} kQNC_USER_SET_ANNOTATION", "kQNC_UNLOCK",
                                         "[Stream Event]{Incoming} kQNC_UNLOCK"}));
}

}  // namespace
