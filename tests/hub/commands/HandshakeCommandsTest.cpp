/*
 * Tests the handshake commands: the configuration, authentication and reconnection requests that
 * are written, and the three replies that are read. Each test installs a
 * RecordingCommandConnection with two journal delegates, A and B. Their calls and the connection's
 * own calls land in one journal in order. Writers are checked by header fields and exact XML text.
 * Readers are checked by what they store on the connection's auth, room and server records, the
 * events they raise and whether they then ask for the configuration. Secret texts must reach the
 * log only masked, and the last test checks the masking helper on its own.
 */
#include "hub/commands/HandshakeCommands.h"
#include "logging/SecretMasking.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "session/UserManager.h"
#include "support/TestEnvironment.h"
#include "hub/commands/RecordingCommandConnection.h"

#include <gtest/gtest.h>

namespace {

const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\"?>");
// The two namespace attributes writers put on their root element; the reply documents built below
// leave them out.
const QString kNamespaces = QStringLiteral(
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");

// A reply document: the declaration, then the root around the given children, without namespaces.
QByteArray reply(const QString& root, const QString& children)
{
    return (kDeclaration + "<" + root + ">" + children + "</" + root + ">").toUtf8();
}

QByteArray authReply(const QString& children)
{
    return reply(QStringLiteral("QNCAuthResponse"), children);
}

QByteArray reconnectReply(const QString& children)
{
    return reply(QStringLiteral("QNCReconnectResponse"), children);
}

const QString kAuthenticated = QStringLiteral("<Authenticated>true</Authenticated>");

class HandshakeCommandsTest : public ::testing::Test {
protected:
    // Each test starts from a reset logger with a fresh recording consumer and no UserManager, so
    // the own role and earlier log lines do not carry over.
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, false, true, true);
        Message::registerConsumer(log);
        UserManager::destroy();
        // Commands find this installed connection; A and B are added in that order, which is the
        // order their entries appear in the journal.
        connection = RecordingCommandConnection::install();
        first = connection->addJournalDelegate(QStringLiteral("A"));
        second = connection->addJournalDelegate(QStringLiteral("B"));
    }
    void TearDown() override
    {
        // Uninstalled after each test so no later test finds this connection.
        RecordingCommandConnection::uninstall();
        UserManager::destroy();
        testsupport::resetLoggerAndDefaults();
    }

    // A null command fails the test and returns from this helper without reading anything.
    void receive(CommandEnum id, const QByteArray& payload)
    {
        const auto command = CommandFactory::create(id);
        ASSERT_NE(command, nullptr);
        command->handleIncoming(payload);
    }
    // Uses EXPECT because ASSERT cannot return from a function with a value; a missing command and
    // a writer that builds nothing both give an empty array.
    QByteArray build(CommandEnum id)
    {
        const auto command = CommandFactory::create(id);
        EXPECT_NE(command, nullptr);
        return command ? command->buildOutgoing(Parameters()).value_or(QByteArray()) : QByteArray();
    }
    QStringList journal() const { return *connection->journal; }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    std::shared_ptr<RecordingCommandConnection> connection;
    std::shared_ptr<JournalDelegate> first;
    std::shared_ptr<JournalDelegate> second;
};

// ---- writers ----

TEST_F(HandshakeCommandsTest, ConfigRequestIsTheFixedDocumentOf140Bytes)
{
    // The fixed request is the declaration and a self-closing root with the namespaces, 140 bytes
    // in UTF-8, after an 8-byte header.
    const QString text = kDeclaration + "<QNCConfigRequest " + kNamespaces + " />";
    const QByteArray frame = build(CommandEnum::kQNC_CONFIG_REQUEST);
    ASSERT_EQ(frame.size(), 8 + 140);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "commandID"), 0x4000000);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "dataLength"), 140);
    EXPECT_EQ(frame.mid(8), text.toUtf8());
    EXPECT_EQ(build(CommandEnum::kQNC_CONFIG_REQUEST), frame);  // the same on every call
    // The first two log lines are the outgoing event and the full document.
    EXPECT_EQ(log->lines().mid(0, 2),
              (QStringList{"[Stream Event]{Outgoing} kCONFIG_REQUEST", "[Stream Event]{Extra Detail} " + text}));
}

TEST_F(HandshakeCommandsTest, ReconnectRequestCarriesTheSharedValuesAndMasksTheReconnectID)
{
    // The ampersand in the shared name shows that the name is escaped in the document.
    connection->sharedUsername = QStringLiteral("Ann & Bo");
    connection->sharedReconnectID = QStringLiteral("RC-SECRET-42");
    const QByteArray frame = build(CommandEnum::kQNC_RECONNECT_REQUEST);
    const QString text = kDeclaration + "<QNCReconnectRequest  " + kNamespaces
        + "><username>Ann &amp; Bo</username><AvatarBytes /><hostname>iOS Client</hostname>"
          "<Version>4.2.1</Version><ReconnectId>RC-SECRET-42</ReconnectId></QNCReconnectRequest>";
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "commandID"), 0x4000004);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "dataLength"), text.toUtf8().size());
    EXPECT_EQ(frame.mid(8), text.toUtf8());

    EXPECT_EQ(log->lines().value(0), "[Stream Event]{Outgoing} kQNC_RECONNECT_REQUEST");
    // The reconnect identifier appears in no log line; its text is replaced by a note of its
    // length, 12 characters for RC-SECRET-42.
    EXPECT_FALSE(log->lines().join('\n').contains("RC-SECRET-42"));
    EXPECT_TRUE(log->contains("<ReconnectId><masked, 12 characters></ReconnectId>"));
}

TEST_F(HandshakeCommandsTest, ReconnectRequestBeforeAnyNameHasAllFiveChildren)
{
    // With nothing shared yet, username and ReconnectId are still written, as empty elements.
    const QByteArray frame = build(CommandEnum::kQNC_RECONNECT_REQUEST);
    EXPECT_EQ(frame.mid(8), (kDeclaration + "<QNCReconnectRequest  " + kNamespaces
                             + "><username></username><AvatarBytes /><hostname>iOS Client</hostname>"
                               "<Version>4.2.1</Version><ReconnectId></ReconnectId></QNCReconnectRequest>")
                                .toUtf8());
}

TEST_F(HandshakeCommandsTest, AuthRequestUsesTheConnectionInputsAndKeepsTheNameItSent)
{
    // With no shared name, the writer takes the name from the fullName source.
    connection->sharedUsername = QString();
    connection->inputs.pin = QStringLiteral("1234");
    connection->inputs.sslCertificateSHA1 = QStringLiteral("ab12");
    connection->inputs.version = QStringLiteral("4.2.1");
    connection->inputs.sources.fullName = [] { return QStringLiteral("Account Name"); };
    connection->inputs.sources.accountPicture = [] { return QByteArray(); };
    connection->inputs.sources.localHostName = [] { return QStringLiteral("box"); };

    const QByteArray frame = build(CommandEnum::kQNC_AUTH_REQUEST);
    // The expected token comes from the PIN and the certificate hash through the same function the
    // writer is checked against.
    const QString token = AuthRequest::authenticationToken("1234", "ab12");
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "commandID"), 0x4000002);
    EXPECT_EQ(StreamHelperFunctions::readHeaderField(frame, "dataLength"), frame.size() - 8);
    const QString text = QString::fromUtf8(frame.mid(8));
    EXPECT_TRUE(text.startsWith(kDeclaration + "<QNCAuthRequest "));
    EXPECT_TRUE(text.contains("<username>Account Name</username>"));
    EXPECT_TRUE(text.contains("<AuthToken>" + token + "</AuthToken>"));
    // The name that was sent is written back to the connection's shared name.
    EXPECT_EQ(connection->sharedUsername, "Account Name");

    EXPECT_TRUE(log->lines().contains("[Stream Event]{Outgoing} kAUTH_REQUEST"));
    // The token never appears in the log.
    EXPECT_FALSE(log->lines().join('\n').contains(token));
}

TEST_F(HandshakeCommandsTest, WritersWithoutAConnectionSendNothing)
{
    // With no connection installed, the authentication and reconnection writers build nothing,
    // since the values they write come from the connection.
    RecordingCommandConnection::installNone();
    for (const CommandEnum id : {CommandEnum::kQNC_AUTH_REQUEST, CommandEnum::kQNC_RECONNECT_REQUEST}) {
        EXPECT_FALSE(CommandFactory::create(id)->buildOutgoing(Parameters()).has_value());
    }
}

TEST_F(HandshakeCommandsTest, UnusedDirectionsOnlyLog)
{
    // Requests are only written and replies only read; the unused direction prints its
    // stream-event line under the name shown and does nothing else.
    const std::vector<std::pair<CommandEnum, QString>> readersOfRequests = {
        {CommandEnum::kQNC_CONFIG_REQUEST, "kCONFIG_REQUEST"},
        {CommandEnum::kQNC_AUTH_REQUEST, "kAUTH_REQUEST"},
        {CommandEnum::kQNC_RECONNECT_REQUEST, "kQNC_RECONNECT_REQUEST"},
    };
    for (const auto& [id, name] : readersOfRequests) {
        log->clear();
        receive(id, "<x/>");
        EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Incoming} " + name});
    }
    const std::vector<std::pair<CommandEnum, QString>> writersOfReplies = {
        {CommandEnum::kQNC_CONFIG_RESPONSE, "kCONFIG_RESPONSE"},
        {CommandEnum::kQNC_AUTH_RESPONSE, "kAUTH_RESPONSE"},
        {CommandEnum::kQNC_RECONNECT_RESPONSE, "kQNC_RECONNECT_RESPONSE"},
    };
    for (const auto& [id, name] : writersOfReplies) {
        log->clear();
        EXPECT_FALSE(CommandFactory::create(id)->buildOutgoing(Parameters()).has_value());
        EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Outgoing} " + name});
    }
    EXPECT_TRUE(journal().isEmpty());
}

// ---- authentication reply ----

TEST_F(HandshakeCommandsTest, AuthReplyStoresEveryFieldAndAsksForTheConfiguration)
{
    receive(CommandEnum::kQNC_AUTH_RESPONSE,
            authReply(kAuthenticated
                      + "<AuthState>Authenticated</AuthState><HubLockStatus>Unlocked</HubLockStatus>"
                        "<ServerName>Hub One</ServerName><uniqueId>11111111-2222-3333-4444-555555555555</uniqueId>"
                        "<ReconnectId>RID-1</ReconnectId><UserName>Ann</UserName><Version>3.1.4.15</Version>"
                        "<StreamSupported>3</StreamSupported><MeetingId>M-9</MeetingId>"
                        "<ModeratedMode>Selfpromoted</ModeratedMode>"));
    const AuthResponse& a = *connection->auth;
    EXPECT_TRUE(a.authenticated);
    EXPECT_EQ(a.hubLockStatus, "Unlocked");
    EXPECT_EQ(a.serverName, "Hub One");
    EXPECT_EQ(a.uniqueID, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(a.reconnectID, "RID-1");
    EXPECT_EQ(a.userName, "Ann");
    EXPECT_EQ(std::vector<qint64>({a.hubVersionMajor, a.hubVersionMinor, a.hubVersionBug, a.hubVersionBuild}),
              std::vector<qint64>({3, 1, 4, 15}));
    EXPECT_EQ(a.streamSupported, 3);
    EXPECT_EQ(a.meetingID, "M-9");
    EXPECT_EQ(a.moderatedMode, ModeratedMode::SELFPROMOTED);
    EXPECT_EQ(connection->sharedReconnectID, "RID-1");
    EXPECT_EQ(journal(), (QStringList{"A:streamReconnectIDEvent(RID-1)", "B:streamReconnectIDEvent(RID-1)",
                                      "connection:sendConfigRequest"}));
}

TEST_F(HandshakeCommandsTest, AuthReplyLockAndScheduledMeetingBranches)
{
    const QString waiting = QStringLiteral("<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>");
    const QString locked = QStringLiteral("<HubLockStatus>Locked</HubLockStatus>");
    struct Case {
        const char* name;
        QString children;
        QStringList expected;
    };
    // A root with no child elements still asks for the configuration. Only 'Locked' in that exact
    // case counts as locked, and a later status does not undo it. A lock raises
    // streamMeetingLockedBeforeJoin and asks for nothing. The waiting state raises
    // streamScheduledMeetingLocked and stops the timeout timer, then asks for the configuration
    // only when not locked. Authenticated false does nothing.
    const std::vector<Case> cases = {
        {"root without children, marker in a comment", "<!--Authenticated>true-->", {"connection:sendConfigRequest"}},
        {"locked in lower case is not locked", kAuthenticated + "<HubLockStatus>locked</HubLockStatus>",
         {"connection:sendConfigRequest"}},
        {"locked", kAuthenticated + locked, {"A:streamMeetingLockedBeforeJoin", "B:streamMeetingLockedBeforeJoin"}},
        {"a later status does not clear the lock", kAuthenticated + locked + "<HubLockStatus>Unlocked</HubLockStatus>",
         {"A:streamMeetingLockedBeforeJoin", "B:streamMeetingLockedBeforeJoin"}},
        {"waiting and locked", kAuthenticated + waiting + locked,
         {"A:streamScheduledMeetingLocked", "B:streamScheduledMeetingLocked", "connection:invalidateTimeoutTimer"}},
        {"waiting, not locked", kAuthenticated + waiting,
         {"A:streamScheduledMeetingLocked", "B:streamScheduledMeetingLocked", "connection:invalidateTimeoutTimer",
          "connection:sendConfigRequest"}},
        {"marker missing", "<Authenticated>false</Authenticated>" + locked, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection->journal->clear();
        receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(c.children));
        EXPECT_EQ(journal(), c.expected);
    }
}

TEST_F(HandshakeCommandsTest, AuthReplyThatIsNotUtf8OrNotXmlChangesNothing)
{
    // 36 bytes: the 35-character element and one 0xFF byte, which is not valid UTF-8, so the
    // detail line reads nil and nothing is parsed.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, QByteArray("<Authenticated>true</Authenticated>\xFF", 36));
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Incoming} kAUTH_RESPONSE", "[Stream Event]{Extra Detail} nil"}));
    log->clear();
    // Truncated XML prints no parse-error line and raises nothing. The fields it did contain are
    // not stored either.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, "<QNCAuthResponse><Authenticated>true</Authenticated><ServerName>x");
    EXPECT_EQ(log->lines().size(), 2);  // the incoming line and its detail, no parse-error line
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_FALSE(connection->auth->authenticated);
    EXPECT_TRUE(connection->auth->serverName.isEmpty());
}

TEST_F(HandshakeCommandsTest, AuthReplyBooleansAndReconnectIDs)
{
    // Each document has two Authenticated elements and the later one decides: TRUE and 1 count as
    // true, yes does not.
    for (const auto& [text, expected] : std::vector<std::pair<QString, bool>>{{"TRUE", true}, {"1", true}, {"yes", false}}) {
        receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<Authenticated>" + text + "</Authenticated>"));
        EXPECT_EQ(connection->auth->authenticated, expected) << text.toStdString();
    }

    connection->journal->clear();
    // Every ReconnectId raises its own event, and the shared value ends as the last one.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<ReconnectId>one</ReconnectId><ReconnectId>two</ReconnectId>"));
    EXPECT_EQ(journal().filter("A:streamReconnectIDEvent"),
              (QStringList{"A:streamReconnectIDEvent(one)", "A:streamReconnectIDEvent(two)"}));
    EXPECT_EQ(connection->sharedReconnectID, "two");

    connection->journal->clear();
    // An empty ReconnectId still raises the event, with empty text, and clears both stored values.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<ReconnectId />"));
    EXPECT_EQ(journal().filter("A:"), QStringList{"A:streamReconnectIDEvent()"});
    EXPECT_TRUE(connection->sharedReconnectID.isEmpty());
    EXPECT_TRUE(connection->auth->reconnectID.isEmpty());
}

TEST_F(HandshakeCommandsTest, StrictModeMakesTheOwnRoleGuestWithoutAnEvent)
{
    // Strict mode sets the own role to guest and raises no event, only the configuration request.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<ModeratedMode>Strict</ModeratedMode>"));
    EXPECT_EQ(UserManager::getInstance()->myRole(), Roles::guest);
    EXPECT_EQ(connection->auth->moderatedMode, ModeratedMode::STRICT);

    UserManager::getInstance()->setMyRole(Roles::moderator);
    connection->journal->clear();
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<ModeratedMode>Strict</ModeratedMode>"));
    EXPECT_EQ(UserManager::getInstance()->myRole(), Roles::guest);
    EXPECT_EQ(journal(), QStringList{"connection:sendConfigRequest"});

    // An unknown spelling prints an info line, and the mode keeps the value from the reply before.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<ModeratedMode>strict</ModeratedMode>"));
    EXPECT_EQ(connection->auth->moderatedMode, ModeratedMode::STRICT);
    EXPECT_TRUE(log->contains("[Info] AuthResponseCommand: Unknown Moderation Mode: strict"));
}

TEST_F(HandshakeCommandsTest, UnknownChildrenArePrintedAndSkipped)
{
    // An unknown child is printed with the handler's name, and reading goes on to the children
    // after it.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<Extra>1</Extra><ServerName>S</ServerName>"));
    EXPECT_TRUE(log->lines().contains("Unhandled element encountered during parsing (kQNC_AUTH_RESPONSE_Handler) Extra"));
    EXPECT_EQ(connection->auth->serverName, "S");
    log->clear();
    receive(CommandEnum::kQNC_RECONNECT_RESPONSE, reconnectReply(kAuthenticated + "<Extra>1</Extra>"));
    // The reconnection reader prints the same handler name in its line.
    EXPECT_TRUE(log->lines().contains("Unhandled element encountered during parsing (kQNC_AUTH_RESPONSE_Handler)"));
}

TEST_F(HandshakeCommandsTest, IncomingReconnectIDsAreMaskedInTheLog)
{
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<ReconnectId>TOP-SECRET-RID</ReconnectId>"));
    receive(CommandEnum::kQNC_RECONNECT_RESPONSE, reconnectReply(kAuthenticated + "<ReconnectId>TOP-SECRET-RID</ReconnectId>"));
    const QString all = log->lines().join('\n');
    EXPECT_FALSE(all.contains("TOP-SECRET-RID"));
    // Both readers mask the identifier in the log, 14 characters for TOP-SECRET-RID, while the
    // record keeps it whole.
    EXPECT_EQ(all.count("<ReconnectId><masked, 14 characters></ReconnectId>"), 2);
    EXPECT_EQ(connection->auth->reconnectID, "TOP-SECRET-RID");
}

// ---- reconnection reply ----

TEST_F(HandshakeCommandsTest, ReconnectReplyBranches)
{
    struct Case {
        const char* name;
        QByteArray payload;
        QStringList expected;
    };
    // Refusal is raised even when the text is not XML. An accepted reply that is not XML or not
    // UTF-8 raises nothing. The waiting state here is only stored, without the scheduled-meeting
    // events of the authentication reply. A lock still raises its event instead of asking for the
    // configuration.
    const std::vector<Case> cases = {
        {"refused", reconnectReply("<Authenticated>false</Authenticated>"),
         {"A:streamReconnectIDInvalidEvent", "B:streamReconnectIDInvalidEvent"}},
        {"refused, and not XML either", "Authenticated>false <",
         {"A:streamReconnectIDInvalidEvent", "B:streamReconnectIDInvalidEvent"}},
        {"accepted but not XML", "<QNCReconnectResponse><Authenticated>true</Authenticated>", {}},
        {"not UTF-8", QByteArray("\xC3\x28", 2), {}},
        {"waiting state is only stored",
         reconnectReply(kAuthenticated + "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>"),
         {"connection:sendConfigRequest"}},
        {"waiting and locked still reports the lock",
         reconnectReply(kAuthenticated + "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>"
                        + "<HubLockStatus>Locked</HubLockStatus>"),
         {"A:streamMeetingLockedBeforeJoin", "B:streamMeetingLockedBeforeJoin"}},
        {"new reconnect ID", reconnectReply(kAuthenticated + "<ReconnectId>R2</ReconnectId>"),
         {"A:streamReconnectIDEvent(R2)", "B:streamReconnectIDEvent(R2)", "connection:sendConfigRequest"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection->journal->clear();
        receive(CommandEnum::kQNC_RECONNECT_RESPONSE, c.payload);
        EXPECT_EQ(journal(), c.expected);
    }
    // Stored values outlast their cases: the waiting state from its case and R2 from the last one.
    EXPECT_EQ(connection->auth->authState, "AuthenticatedAndWaitingForResetHub");
    EXPECT_EQ(connection->sharedReconnectID, "R2");
}

// ---- version split ----

TEST_F(HandshakeCommandsTest, VersionSplit)
{
    struct Case {
        QString text;
        std::vector<qint64> fields;  // major, minor, bug, build
    };
    // -1 is the value of a field whose part is missing, empty, not a number or too big. Text
    // without a dot leaves all four fields at -1, and parts after the fourth are ignored.
    const std::vector<Case> cases = {
        {"3", {-1, -1, -1, -1}},
        {"3.1", {3, 1, -1, -1}},
        {"3..5", {3, -1, 5, -1}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {".7", {-1, 7, -1, -1}},
        {"3.x.2", {3, -1, 2, -1}},
        {"99999999999999999999.1", {-1, 1, -1, -1}},
        {"", {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AuthResponse a;
        AuthReplyReader::applyVersion(a, c.text);
        EXPECT_EQ(std::vector<qint64>({a.hubVersionMajor, a.hubVersionMinor, a.hubVersionBug, a.hubVersionBuild}), c.fields);
    }
    // Through the reader: a later reply without a version keeps the earlier one.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<Version>3.2</Version>"));
    // Through the reader, '4' has no dot, so major and minor stay at 3 and 2 from the reply
    // before.
    receive(CommandEnum::kQNC_AUTH_RESPONSE, authReply(kAuthenticated + "<Version>4</Version>"));
    EXPECT_EQ(connection->auth->hubVersionMajor, 3);
    EXPECT_EQ(connection->auth->hubVersionMinor, 2);
}

// ---- configuration reply ----

TEST_F(HandshakeCommandsTest, ConfigReplyFillsTheRecordsThenRaisesPrivateThenStream)
{
    connection->server->allowFileTransfer = true;  // as the enterprise profile had it
    const auto room = connection->room;
    // The room record is updated in place, and the unknown child is printed with its value.
    receive(CommandEnum::kQNC_CONFIG_RESPONSE,
            reply("QNCRXConfiguration",
                  "<RoomName>Board Room</RoomName><DisplayCount>2</DisplayCount>"
                  "<SupportsFileTransfer>false</SupportsFileTransfer><HighPerformanceMousePort>5000</HighPerformanceMousePort>"
                  "<FileMaxSize>1048576</FileMaxSize><FileBlockedExtensions>exe,bat</FileBlockedExtensions><Odd>v</Odd>"));
    EXPECT_EQ(connection->room, room);  // changed in place
    EXPECT_EQ(room->roomName, "Board Room");
    EXPECT_EQ(room->displayCount, 2);
    EXPECT_FALSE(room->supportsFileTransfer);
    // SupportsFileTransfer false on the room also turns off the server's allowFileTransfer.
    EXPECT_FALSE(connection->server->allowFileTransfer);
    EXPECT_EQ(room->highPerformanceMousePort, 5000);
    EXPECT_EQ(room->fileMaxSize, 1048576);
    // Blocked extensions are stored on the server record, and the room's stay empty.
    EXPECT_TRUE(room->fileBlockedExtensions.isEmpty());
    EXPECT_EQ(connection->server->fileBlockedExtensions, "exe,bat");
    EXPECT_TRUE(log->contains("[Info] ConfigResponseCommand: Unknown XML Child Name: Odd and value: v"));
    // Both private events are raised before either stream event, each to A then B.
    EXPECT_EQ(journal(), (QStringList{"A:privateNewConfigEvent", "B:privateNewConfigEvent", "A:streamNewConfigEvent",
                                      "B:streamNewConfigEvent"}));
    // Delegates receive the connection's own room object.
    EXPECT_EQ(first->lastConfig, room);
}

TEST_F(HandshakeCommandsTest, ConfigReplyFailures)
{
    // A wrong root prints an info line and raises nothing.
    receive(CommandEnum::kQNC_CONFIG_RESPONSE, "<QNCConfig><RoomName>x</RoomName></QNCConfig>");
    EXPECT_TRUE(log->contains("[Info] ConfigResponseCommand: ConfigResponseCommand: 'QNCRXConfiguration' not in XML"));
    EXPECT_TRUE(journal().isEmpty());

    // A document that does not parse still ends the join, with the record unchanged.
    receive(CommandEnum::kQNC_CONFIG_RESPONSE, "<QNCRXConfiguration><RoomName>x</RoomName>");
    EXPECT_TRUE(log->contains("[Warn] ConfigResponseCommand: XML PARSE ERROR kQNC_CONFIG_RESPONSE"));
    EXPECT_TRUE(connection->room->roomName.isEmpty());
    EXPECT_EQ(journal(), (QStringList{"A:privateNewConfigEvent", "B:privateNewConfigEvent", "A:streamNewConfigEvent",
                                      "B:streamNewConfigEvent"}));

    connection->journal->clear();
    // Text that is not UTF-8 raises nothing.
    receive(CommandEnum::kQNC_CONFIG_RESPONSE, QByteArray("QNCRXConfiguration\xFF"));
    EXPECT_TRUE(journal().isEmpty());

    // Absurd numbers: not numbers give 0, the display manager clamps what it takes over.
    receive(CommandEnum::kQNC_CONFIG_RESPONSE,
            reply("QNCRXConfiguration", "<DisplayCount>99999999999999999999</DisplayCount><FileMaxSize>12abc</FileMaxSize>"));
    // A number too big for its field and a number followed by letters both read as 0.
    EXPECT_EQ(connection->room->displayCount, 0);
    EXPECT_EQ(connection->room->fileMaxSize, 0);
}

// ---- masking helper ----

TEST(SecretMaskingTest, MasksElementTextsOnly)
{
    struct Case {
        QString in;
        QString out;
    };
    // Each element with a listed name has its text replaced by its length, counted without
    // surrounding spaces (' yy ' gives 2). Self-closing elements and other names are left alone.
    // Text with no end tag is masked to the end, and a start tag that never closes is kept.
    const std::vector<Case> cases = {
        {"<a><Token>abc</Token></a>", "<a><Token><masked, 3 characters></Token></a>"},
        {"<Token>x</Token><Token> yy </Token>", "<Token><masked, 1 characters></Token><Token><masked, 2 characters></Token>"},
        {"<Token />", "<Token />"},
        {"<TokenType>Pin</TokenType>", "<TokenType>Pin</TokenType>"},
        {"<Token>unterminated secret", "<Token><masked, 19 characters>"},
        {"<Token attr=\"1\">s</Token>", "<Token attr=\"1\"><masked, 1 characters></Token>"},
        {"<Token", "<Token"},
        {"no tags", "no tags"},
        // End tags that do not end the content: nested, in a comment, in CDATA.
        {"<Token><Token></Token>secret</Token>x", "<Token><masked, 21 characters></Token>x"},
        {"<Token><!-- </Token> -->secret</Token>", "<Token><masked, 23 characters></Token>"},
        {"<Token><![CDATA[</Token>]]>secret</Token>", "<Token><masked, 26 characters></Token>"},
        {"<Token a='>'>s</Token>", "<Token a='>'><masked, 1 characters></Token>"},
        {"<!-- <Token>not one</Token> --><Token>s</Token>", "<!-- <Token>not one</Token> --><Token><masked, 1 characters></Token>"},
    };
    // Content ends at the end tag that closes the element: 21 counts '<Token></Token>secret', 23
    // the comment plus 'secret' and 26 the CDATA section plus 'secret'. A '>' in a quoted
    // attribute does not end the start tag, and tags inside a comment are not masked.
    for (const Case& c : cases) {
        EXPECT_EQ(secretmasking::maskXmlElementTexts(c.in, {"Token"}), c.out) << c.in.toStdString();
    }
    // Several names can be masked in one pass.
    EXPECT_EQ(secretmasking::maskXmlElementTexts("<A>1</A><B>22</B>", {"A", "B"}),
              "<A><masked, 1 characters></A><B><masked, 2 characters></B>");
}

}  // namespace
