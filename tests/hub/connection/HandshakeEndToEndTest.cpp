// Joining the TLS test hub on loopback with the real commands: certificate check, authentication,
// configuration and the first user list; and the locked, scheduled and refused-reconnect branches.
#include "hub/commands/ConnectedUsersCommand.h"
#include "hub/connection/AuthRequest.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/ApplicationIdentity.h"
#include "platform/UserDefaults.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

using testsupport::HubFrame;
using testsupport::TestHub;

namespace {

// Command IDs of the frames exchanged with the test hub. replyTo keys its scripted replies on the
// request IDs, and receivedCommandIDs reports the IDs of what the client sent, in arrival order.
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kReconnectRequest = 0x04000004;
constexpr quint32 kReconnectResponse = 0x04000005;
constexpr quint32 kPromoteMeToModeratorRequest = 0x03000000;
constexpr quint32 kPromoteMeToModeratorResponse = 0x03000001;
constexpr quint32 kPromoteUserToRoleRequest = 0x03000002;
constexpr quint32 kPromoteUserToRoleResponse = 0x03000003;
// Frames the hub sends without a matching request here: the user list follows the configuration
// response, and the other three are pushed by hub.send in the last test.
constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kLockStatus = 0x00000007;
constexpr quint32 kDropMessage = 0x20000004;
constexpr quint32 kRequestDropMeeting = 0x40000000;

// kOwnID lets the tests find the client's own record in a user list; TearDown checks that none of
// the other three ever shows up in a recorded log line.
const QString kOwnID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString kReconnectID = QStringLiteral("RID-5c1e-secret");
const QString kAccessToken = QStringLiteral("ACCESS-token-of-bob");
const QString kModeratorToken = QStringLiteral("MODERATOR-token-77");

// Wraps the children in a single root element behind an XML declaration, UTF-8 encoded; for
// example xml("A", "<B/>") gives <?xml version="1.0"?><A><B/></A>.
QByteArray xml(const QString& root, const QString& children)
{
    return ("<?xml version=\"1.0\"?><" + root + ">" + children + "</" + root + ">").toUtf8();
}

// Every event of the join, in order, with what the connection looked like at the time.
class JoinRecorder : public ClientDataStreamDelegate {
public:
    // Each override appends one label to events, folding in the argument where it matters, so a
    // test can compare the exact order of delegate calls as one list.
    void streamReconnectIDEvent(const QString& id) override { events << "streamReconnectIDEvent(" + id + ")"; }
    void streamScheduledMeetingLocked() override { events << "streamScheduledMeetingLocked"; }
    // Also samples the timeout timer at the moment of the event, through getInstance, so the test
    // can tell whether the connection's own reaction already stopped it.
    void streamMeetingLockedBeforeJoin() override
    {
        events << "streamMeetingLockedBeforeJoin";
        timerActiveAtEvent = ClientDataStream::getInstance()->isTimeoutTimerActive();
    }
    // Samples whether a current instance still exists; false here shows the connection dropped its
    // instance before this delegate was told.
    void streamReconnectIDInvalidEvent() override
    {
        events << "streamReconnectIDInvalidEvent";
        connectionAtEvent = ClientDataStream::currentInstance() != nullptr;
    }
    // Keeps the pointer for an identity check against getRoomConfig, and samples the timer and the
    // DisplayManager's display count as they were when this delegate heard.
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override
    {
        events << "privateNewConfigEvent";
        privateConfig = config;
        // The connection, the first delegate, has had the event already.
        timerActiveAtEvent = ClientDataStream::getInstance()->isTimeoutTimerActive();
        displayCountAtEvent = DisplayManager::getInstance()->displayCount();
    }
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override
    {
        events << "streamNewConfigEvent";
        streamConfig = config;
    }
    void privateConnectedUsersEvent(const ConnectedUserList& list) override
    {
        events << QStringLiteral("privateConnectedUsersEvent(%1)").arg(list.size());
    }
    void streamRoleChanged(qint64 roleId) override { events << QStringLiteral("streamRoleChanged(%1)").arg(roleId); }
    // Besides the list and the own record, snapshots what UserManager and DisplayManager held at
    // this moment, so the test can check that the managers were updated before the delegates
    // heard.
    void streamUsersUpdatedEvent(const ConnectedUserList& list, const std::shared_ptr<const ConnectedUser>& me) override
    {
        events << QStringLiteral("streamUsersUpdatedEvent(%1)").arg(list.size());
        users = list;
        own = me;
        managerUsersAtEvent = UserManager::getInstance()->connectedUsers();
        usersOnDisplay0AtEvent = DisplayManager::getInstance()->usersOnDisplay(0);
    }
    // streamDidEnd and the two promotion results only add a label; the bool arguments print as 1
    // or 0.
    void streamDidEnd(const QString& reason) override { events << "streamDidEnd(" + reason + ")"; }
    void streamModeratorPromotionSuccessful(bool ok) override
    {
        events << QStringLiteral("streamModeratorPromotionSuccessful(%1)").arg(ok);
    }
    void streamPromoteUserToRoleSuccessful(bool ok) override
    {
        events << QStringLiteral("streamPromoteUserToRoleSuccessful(%1)").arg(ok);
    }

    // Shared between the reading thread, which calls the delegates, and the test thread that polls
    // through waitUntil.
    QStringList events;
    // Optional so that a test can tell a sample that was never taken from a sampled false.
    std::optional<bool> timerActiveAtEvent;
    std::optional<bool> connectionAtEvent;
    // -1 marks the count as not sampled, since a real count is never negative.
    qint64 displayCountAtEvent = -1;
    std::shared_ptr<const RoomConfiguration> privateConfig;
    std::shared_ptr<const RoomConfiguration> streamConfig;
    ConnectedUserList users;
    std::shared_ptr<const ConnectedUser> own;
    ConnectedUserList managerUsersAtEvent;
    qint64 usersOnDisplay0AtEvent = -1;
};

// Each test gets a fresh listening hub, a recording log consumer and a recorder, and SetUp first
// clears the class-level state of ClientDataStream that outlives a single test.
class HandshakeEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        // Logging is configured and the recording consumer registered before any connection
        // starts, so every line written during the test is captured for TearDown's check.
        Message::setDebugSettings(true, -4, true, true, true);
        Message::registerConsumer(log);
        // The display name the client sends; the authentication and reconnect requests are
        // expected to carry <username>Tess Ter</username>.
        platform::UserDefaults::standard().setValue(QStringLiteral("DisplayName"), QStringLiteral("Tess Ter"));
        // Reconnect ID, username and command lookup are static on ClientDataStream, so values from
        // an earlier test would otherwise change which request the client sends.
        ClientDataStream::invalidateReconnect();
        ClientDataStream::setUsername(QString());
        ClientDataStream::setCommandLookup({});
        ClientDataStream::installCommandConnection();  // in case another test put its own in place
        // The hub must be listening before record() reads its port and certificate hash.
        ASSERT_TRUE(hub.listen());
    }
    // Bridge and connection are process-wide; they are torn down here so that the next test starts
    // from a new instance with no leftover consumers.
    void TearDown() override
    {
        ConnectionEventBridge::destroy();
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        ClientDataStream::invalidateReconnect();
        ClientDataStream::setUsername(QString());
        // Nothing secret reached a log line on the way.
        const QString all = log->lines().join('\n');
        // Scans every recorded line for the reconnect ID, the access token, the moderator token
        // and, when one was computed, the PIN token.
        EXPECT_FALSE(all.contains(kReconnectID));
        EXPECT_FALSE(all.contains(kAccessToken));
        EXPECT_FALSE(all.contains(kModeratorToken));
        // token is only set once record() has run, so the PIN-token check applies just to tests
        // that built a record.
        if (!token.isEmpty()) {
            EXPECT_FALSE(all.contains(token));
        }
        testsupport::resetLoggerAndDefaults();
    }

    // Points the connection data at the loopback hub and pins the hub's certificate SHA-1 so the
    // certificate check accepts it. The expected PIN token is derived from the same PIN and hash,
    // for the authentication test and the log check.
    std::shared_ptr<HUBConnectionData> record()
    {
        auto r = std::make_shared<HUBConnectionData>();
        r->setServerIPAddresses({QStringLiteral("127.0.0.1")});
        r->setServerServicePort(hub.port());
        r->setServerCertificateHash(hub.certificateSha1());
        r->setPin(QStringLiteral("4711"));
        token = AuthRequest::authenticationToken(QStringLiteral("4711"), hub.certificateSha1());
        return r;
    }

    // Registers the recorder on the instance before any connect call, so no event of the join can
    // reach the connection before the recorder is listed.
    std::shared_ptr<ClientDataStream> connection()
    {
        auto cds = ClientDataStream::getInstance();
        cds->registerDelegate(recorder);
        return cds;
    }

    // The hub's side of a join: authentication, configuration and a list of three users.
    void scriptJoin()
    {
        hub.replyTo(kAuthRequest,
                    {HubFrame{kAuthResponse,
                              xml("QNCAuthResponse",
                                  "<Authenticated>true</Authenticated><AuthState>Authenticated</AuthState>"
                                  "<HubLockStatus>Unlocked</HubLockStatus><ServerName>Test Hub</ServerName><uniqueId>"
                                      + kOwnID + "</uniqueId><ReconnectId>" + kReconnectID
                                      + "</ReconnectId><UserName>Tess Ter</UserName><Version>3.1.0.7</Version>"
                                        "<StreamSupported>2</StreamSupported><ModeratedMode>Unmanaged</ModeratedMode>")}});
        // Three users with roles 0, 2 and 1. Reading MonitorMask as a set of display bits, bob's 1
        // and the own record's 3 both include display 0, and only the 3 includes display 1,
        // consistent with the counts 2 and 1 checked later.
        const QByteArray users = xml(
            "QNCConnectedUsers",
            "<Users>"
            "<ConnectedUser><uniqueId>B</uniqueId><accessToken>" + kAccessToken + "</accessToken><username>bob</username>"
            "<MonitorMask>1</MonitorMask><Role><Name>Guest</Name><Id>0</Id><Features>RemoteView</Features></Role></ConnectedUser>"
            "<ConnectedUser><uniqueId>" + kOwnID + "</uniqueId><username>Tess Ter</username><MonitorMask>3</MonitorMask>"
            "<Role><Name>Moderator</Name><Id>2</Id><Features>RemoteView,Present,LockSession</Features></Role></ConnectedUser>"
            "<ConnectedUser><uniqueId>C</uniqueId><username>amy</username><Role><Id>1</Id></Role></ConnectedUser>"
            "</Users>");
        // The configuration response and the user list go back to back as the one reply to the
        // configuration request.
        hub.replyTo(kConfigRequest,
                    {HubFrame{kConfigResponse,
                              xml("QNCRXConfiguration",
                                  "<RoomName>Room 7</RoomName><DisplayCount>2</DisplayCount>"
                                  "<SupportsFileTransfer>true</SupportsFileTransfer>"
                                  "<HighPerformanceMousePort>16997</HighPerformanceMousePort><FileMaxSize>1000000</FileMaxSize>"
                                  "<FileBlockedExtensions>exe</FileBlockedExtensions>")},
                     HubFrame{kConnectedUsers, users}});
    }

    // Polls through waitUntil and returns false if the label never appears, so callers can assert
    // on the result.
    bool waitForEvent(const QString& event)
    {
        return testsupport::waitUntil([&] { return recorder->events.contains(event); });
    }

    TestHub hub;
    // Held by shared_ptr because Message::registerConsumer takes it as a shared consumer.
    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    std::shared_ptr<JoinRecorder> recorder = std::make_shared<JoinRecorder>();
    QString token;
};

TEST_F(HandshakeEndToEndTest, JoinsTheHubAndReceivesConfigurationAndUsers)
{
    // Replies are scripted before connecting so they are in place when the requests arrive.
    scriptJoin();
    const auto cds = connection();
    cds->connectUsingPin(record(), std::nullopt);
    // On failure the streamed message prints the events recorded so far, which shows where the
    // join stopped.
    ASSERT_TRUE(waitForEvent("streamUsersUpdatedEvent(3)")) << recorder->events.join(", ").toStdString();

    // What the hub got: the authentication request with the PIN token, then the fixed
    // configuration request.
    ASSERT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kAuthRequest, kConfigRequest}));
    // Frame 0 is the authentication request, frame 1 the configuration request, per the ID check
    // above.
    const QString authText = QString::fromUtf8(hub.receivedFrames()[0].payload);
    EXPECT_TRUE(authText.contains("<username>Tess Ter</username>"));
    EXPECT_TRUE(authText.contains("<AuthTokenType>Pin</AuthTokenType><AuthToken>" + token + "</AuthToken>"));
    // A non-empty version keeps the next check from being met by an empty <Version></Version>
    // element.
    EXPECT_FALSE(platform::ApplicationIdentity::version().isEmpty());
    EXPECT_TRUE(authText.contains("<Version>" + platform::ApplicationIdentity::version() + "</Version>"));
    EXPECT_EQ(hub.receivedFrames()[1].payload,
              QByteArray("<?xml version=\"1.0\"?><QNCConfigRequest xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" />"));
    // Pins the exact byte length of the fixed configuration request on top of the content
    // comparison.
    EXPECT_EQ(hub.receivedFrames()[1].payload.size(), 140);

    // The authentication reply's values.
    EXPECT_EQ(ClientDataStream::getReconnectID(), kReconnectID);
    EXPECT_EQ(ClientDataStream::getUsername(), "Tess Ter");
    const auto auth = cds->getAuthResponse();
    EXPECT_TRUE(auth->authenticated);
    EXPECT_EQ(auth->uniqueID, kOwnID);
    EXPECT_EQ(auth->reconnectID, kReconnectID);
    EXPECT_EQ(auth->hubVersionMajor, 3);
    EXPECT_EQ(auth->hubVersionMinor, 1);
    EXPECT_EQ(auth->streamSupported, 2);

    // The configuration: filled, timer stopped by the connection before anyone else heard.
    const auto room = cds->getRoomConfig();
    EXPECT_EQ(room->roomName, "Room 7");
    EXPECT_EQ(room->displayCount, 2);
    EXPECT_TRUE(room->supportsFileTransfer);
    EXPECT_EQ(room->highPerformanceMousePort, 16997);
    EXPECT_EQ(room->fileMaxSize, 1000000);
    EXPECT_EQ(cds->getServerConfig()->fileBlockedExtensions, "exe");
    // Pointer equality: both delegates got the very object the connection keeps, not a copy.
    EXPECT_EQ(recorder->privateConfig, room);
    EXPECT_EQ(recorder->streamConfig, room);
    EXPECT_EQ(recorder->timerActiveAtEvent, false);
    // The DisplayManager already had the new display count when the recorder heard
    // privateNewConfigEvent.
    EXPECT_EQ(recorder->displayCountAtEvent, 2);
    EXPECT_FALSE(cds->isTimeoutTimerActive());

    // The users: own record first, the others by role; the managers had the list before the interface.
    ASSERT_EQ(recorder->users.size(), 3);
    // The own record is both the separate argument and the first list entry; amy (role 1) comes
    // before bob (role 0).
    EXPECT_EQ(recorder->own, recorder->users[0]);
    EXPECT_EQ(recorder->users[0]->uniqueId(), kOwnID);
    EXPECT_EQ(recorder->users[1]->username(), "amy");
    EXPECT_EQ(recorder->users[2]->username(), "bob");
    // UserManager's list at the event equals the list the delegate got, so the manager was updated
    // first.
    EXPECT_EQ(recorder->managerUsersAtEvent, recorder->users);
    EXPECT_EQ(recorder->usersOnDisplay0AtEvent, 2);
    const auto displays = DisplayManager::getInstance();
    EXPECT_EQ(displays->usersOnDisplay(0), 2);
    EXPECT_EQ(displays->usersOnDisplay(1), 1);
    EXPECT_EQ(UserManager::getInstance()->myUser()->uniqueId(), kOwnID);
    // The own record's role id 2 is expected to come out as Roles::moderator.
    EXPECT_EQ(UserManager::getInstance()->myRole(), Roles::moderator);

    // streamRoleChanged(2) comes between the configuration events and the user events, so the role
    // change is reported before the users frame reaches the delegates.
    EXPECT_EQ(recorder->events,
              (QStringList{"streamReconnectIDEvent(" + kReconnectID + ")", "privateNewConfigEvent", "streamNewConfigEvent",
                           "streamRoleChanged(2)", "privateConnectedUsersEvent(3)", "streamUsersUpdatedEvent(3)"}));
}

TEST_F(HandshakeEndToEndTest, LockedHubGetsNoConfigurationRequest)
{
    // No configuration reply is scripted, since a locked hub is expected to get no configuration
    // request.
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, xml("QNCAuthResponse",
                                                             "<Authenticated>true</Authenticated>"
                                                             "<HubLockStatus>Locked</HubLockStatus>")}});
    const auto cds = connection();
    cds->connectUsingPin(record(), std::nullopt);
    ASSERT_TRUE(waitForEvent("streamMeetingLockedBeforeJoin"));
    EXPECT_EQ(recorder->timerActiveAtEvent, false);  // stopped by the connection's own reaction

    // A frame sent now arrives right behind anything the reader sent: there was no configuration request.
    cds->sendPromoteUserToRole(1, kOwnID);
    // Waits for two frames; had a configuration request been sent, it would be the second and the
    // ID check below would fail.
    ASSERT_TRUE(hub.waitForFrames(2));
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kAuthRequest, kPromoteUserToRoleRequest}));
    EXPECT_EQ(recorder->events, QStringList{"streamMeetingLockedBeforeJoin"});
    EXPECT_NE(ClientDataStream::currentInstance(), nullptr);  // the client waits; nothing ended
}

TEST_F(HandshakeEndToEndTest, ScheduledMeetingWaitingForResetStopsTheTimerAndStillAsksForTheConfiguration)
{
    // This state raises streamScheduledMeetingLocked but, unlike the locked hub, is still followed
    // by a configuration request.
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, xml("QNCAuthResponse",
                                                             "<Authenticated>true</Authenticated>"
                                                             "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>")}});
    const auto cds = connection();
    cds->connectUsingPin(record(), std::nullopt);
    ASSERT_TRUE(waitForEvent("streamScheduledMeetingLocked"));
    ASSERT_TRUE(hub.waitForFrames(2));
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kAuthRequest, kConfigRequest}));
    EXPECT_FALSE(cds->isTimeoutTimerActive());
    EXPECT_EQ(recorder->events, QStringList{"streamScheduledMeetingLocked"});
}

TEST_F(HandshakeEndToEndTest, RoleChangesRoundTripThroughTheHub)
{
    // A minimal join: no reconnect ID and no user list, so only the two configuration events are
    // recorded before the promotions.
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, xml("QNCAuthResponse", "<Authenticated>true</Authenticated>")}});
    hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, xml("QNCRXConfiguration", "<DisplayCount>1</DisplayCount>")}});
    hub.replyTo(kPromoteMeToModeratorRequest,
                {HubFrame{kPromoteMeToModeratorResponse,
                          xml("QNCPromoteMeToModeratorResponse", "<Status>Accepted</Status><Promoted>true</Promoted>")}});
    hub.replyTo(kPromoteUserToRoleRequest,
                {HubFrame{kPromoteUserToRoleResponse, xml("QNCPromoteUserToRoleResponse", "<Promoted>false</Promoted>")}});
    const auto cds = connection();
    cds->connectUsingPin(record(), std::nullopt);
    // Promotions are sent only once the configuration has arrived, so they follow the join's
    // requests at the hub.
    ASSERT_TRUE(waitForEvent("streamNewConfigEvent"));

    // Both requests go out back to back; the expectations below rely on the replies coming back in
    // that order.
    cds->sendPromoteMeToModerator(kModeratorToken);
    cds->sendPromoteUserToRole(2, QStringLiteral("B"));
    ASSERT_TRUE(waitForEvent("streamPromoteUserToRoleSuccessful(0)"));
    // mid(2) skips the two configuration events of the join; Promoted true gives (1) and false
    // gives (0).
    EXPECT_EQ(recorder->events.mid(2), (QStringList{"streamModeratorPromotionSuccessful(1)",
                                                    "streamPromoteUserToRoleSuccessful(0)"}));
    ASSERT_EQ(hub.receivedCommandIDs(),
              (QList<quint32>{kAuthRequest, kConfigRequest, kPromoteMeToModeratorRequest, kPromoteUserToRoleRequest}));
    // The moderator token travels in the request itself; TearDown separately checks that it never
    // reached a log line.
    EXPECT_TRUE(hub.receivedFrames()[2].payload.endsWith("<Token>" + kModeratorToken.toUtf8() + "</Token></QNCPromoteMeToModeratorRequest>"));
    EXPECT_TRUE(hub.receivedFrames()[3].payload.endsWith(
        "<TargetUserId>B</TargetUserId><TargetRoleId>2</TargetRoleId></QNCPromoteUserToRoleRequest>"));
}

TEST_F(HandshakeEndToEndTest, RefusedReconnectEndsTheConnection)
{
    hub.replyTo(kReconnectRequest,
                {HubFrame{kReconnectResponse, xml("QNCReconnectResponse", "<Authenticated>false</Authenticated>")}});
    // With a stored reconnect ID, connect is expected to send the reconnect request instead of the
    // authentication request, as the ID check below asserts.
    ClientDataStream::setReconnectID(kReconnectID);
    const auto cds = connection();
    cds->connect(record(), QStringLiteral("Tess Ter"));
    ASSERT_TRUE(waitForEvent("streamReconnectIDInvalidEvent"));

    ASSERT_EQ(hub.receivedCommandIDs(), QList<quint32>{kReconnectRequest});
    const QString request = QString::fromUtf8(hub.receivedFrames()[0].payload);
    // The reconnect request carries the username, an empty avatar element and a fixed hostname.
    EXPECT_TRUE(request.contains("<username>Tess Ter</username><AvatarBytes /><hostname>iOS Client</hostname>"));
    EXPECT_TRUE(request.contains("<ReconnectId>" + kReconnectID + "</ReconnectId>"));
    EXPECT_TRUE(request.contains("<Version>" + platform::ApplicationIdentity::version() + "</Version>"));

    // The connection cleaned up before the other delegates heard: instance dropped, timer stopped,
    // streams closed (the hub sees the client go).
    EXPECT_EQ(recorder->connectionAtEvent, false);
    EXPECT_FALSE(cds->isTimeoutTimerActive());
    // Polls because the hub notices the closed socket only after the client's cleanup closes its
    // streams.
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsDisconnected() == 1; }));
    EXPECT_EQ(recorder->events, QStringList{"streamReconnectIDInvalidEvent"});
    // The stack-trace log lines show that the connection handled the refusal and then ran cleanup.
    EXPECT_TRUE(log->contains("[StackTrace] ClientDataStream.streamReconnectIDInvalidEvent()"));
    EXPECT_TRUE(log->contains("[StackTrace] ClientDataStream.cleanup()"));
}

// The interface's side of the same join: the bridge's signals, on the main thread, after the frame
// reader has returned, carrying the records the delegates got.
TEST_F(HandshakeEndToEndTest, BridgeReEmitsTheJoinOnTheMainThreadAfterTheReader)
{
    scriptJoin();
    // The bridge exists before the connection instance is made, so it is listed on that instance
    // as the join starts.
    const auto bridge = ConnectionEventBridge::getInstance();
    QStringList heard;
    ConnectedUserList heardUsers;
    // view is the context object for the bridge slots; its slots are connected before doomed's, so
    // they run first on the same signal.
    QObject view;
    // Deleted from inside the first privateNewConfigEvent slot; Qt drops a deleted receiver's
    // connections, so its later slots never run.
    auto* doomed = new QObject;  // a second view, closed while the events stream in
    int doomedHeard = 0;
    // Each signal notes its name and whether the reader had finished the frame that raised it
    // (the recorder, a plain delegate behind the bridge, has the frame's last event already).
    auto note = [&](const QString& name, const QString& lastOfFrame) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        // lastOfFrame is the recorder's label for the last event the same frame raised; if it is
        // missing, the signal arrived while the reader was still inside that frame, and the label
        // says so.
        heard << name + (recorder->events.contains(lastOfFrame) ? "" : " (inside the reader)");
    };
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamReconnectIDEvent, &view,
                     [&](const QString& id) { note("streamReconnectIDEvent(" + id + ")", "streamReconnectIDEvent(" + id + ")"); });
    // privateNewConfigEvent and streamNewConfigEvent come from the same configuration frame, whose
    // last recorded event is streamNewConfigEvent.
    QObject::connect(bridge.get(), &ConnectionEventBridge::privateNewConfigEvent, &view, [&](const auto&) {
        note("privateNewConfigEvent", "streamNewConfigEvent");
        delete doomed;
    });
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamNewConfigEvent, &view,
                     [&](const std::shared_ptr<const RoomConfiguration>& config) {
                         note("streamNewConfigEvent", "streamNewConfigEvent");
                         EXPECT_EQ(config, recorder->streamConfig);
                     });
    // The role change and both user events come from the users frame, whose last recorded event is
    // streamUsersUpdatedEvent(3).
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamRoleChanged, &view,
                     [&](qint64 role) { note(QStringLiteral("streamRoleChanged(%1)").arg(role), "streamUsersUpdatedEvent(3)"); });
    QObject::connect(bridge.get(), &ConnectionEventBridge::privateConnectedUsersEvent, &view, [&](const ConnectedUserList& users) {
        note(QStringLiteral("privateConnectedUsersEvent(%1)").arg(users.size()), "streamUsersUpdatedEvent(3)");
    });
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamUsersUpdatedEvent, &view,
                     [&](const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me) {
                         note(QStringLiteral("streamUsersUpdatedEvent(%1)").arg(users.size()), "streamUsersUpdatedEvent(3)");
                         heardUsers = users;
                         // The own record arrives both separately and as the list's first entry.
                         EXPECT_EQ(me, users.value(0));
                     });
    // Both config signals are connected to doomed after the view's slots, so the view's
    // privateNewConfigEvent slot runs first and deletes doomed.
    for (auto signal : {&ConnectionEventBridge::privateNewConfigEvent, &ConnectionEventBridge::streamNewConfigEvent}) {
        QObject::connect(bridge.get(), signal, doomed, [&] { ++doomedHeard; });
    }

    connection()->connectUsingPin(record(), std::nullopt);
    // Six signals are expected, one per event the recorder logged for the join.
    ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() == 6; })) << heard.join(", ").toStdString();
    // Equal lists show the same order and that no label got the inside-the-reader suffix.
    EXPECT_EQ(heard, recorder->events);
    EXPECT_EQ(heardUsers, recorder->users);
    EXPECT_EQ(doomedHeard, 0);  // deleted by the first slot of the first signal it was connected to

    // The bridge lists itself on every new connection instance, once.
    ClientDataStream::currentInstance()->disconnect();
    const auto next = ClientDataStream::getInstance();
    const auto listed = next->consumers();
    // Six consumers with the bridge; destroying the bridge leaves five, so it was listed once and
    // removes itself.
    ASSERT_EQ(listed.size(), 6u);
    ConnectionEventBridge::destroy();
    EXPECT_EQ(next->consumers().size(), 5u);
}

// The hub ends the connection right behind other frames, all read in the same turn: a drop message,
// the meeting dropped, or the connection closed. Everything the hub sent before reaches the
// interface, then the end: only the client's own leaving withdraws what the connection raised.
TEST_F(HandshakeEndToEndTest, WhatTheHubSentBeforeItEndedTheConnectionAllReachesTheInterface)
{
    scriptJoin();
    const auto bridge = ConnectionEventBridge::getInstance();
    QObject view;
    QStringList heard;
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamLockStatusChangeEvent, &view,
                     [&](bool locked) { heard << QStringLiteral("streamLockStatusChangeEvent(%1)").arg(locked); });
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamUsersUpdatedEvent, &view,
                     [&](const ConnectedUserList& users, const auto&) {
                         heard << QStringLiteral("streamUsersUpdatedEvent(%1)").arg(users.size());
                     });
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamDropMessageEvent, &view,
                     [&](qint64) { heard << "streamDropMessageEvent"; });
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamRequestDropMeetingEvent, &view,
                     [&] { heard << "streamRequestDropMeetingEvent"; });
    QObject::connect(bridge.get(), &ConnectionEventBridge::streamDidEnd, &view, [&](const QString&) { heard << "streamDidEnd"; });

    // A lock change and a two-user list, sent ahead of each ending; the expected labels are lock
    // state 1 and a list of 2.
    const QList<HubFrame> before = {
        HubFrame{kLockStatus, xml("QNCLockStatusChange", "<Status>Locked</Status>")},
        HubFrame{kConnectedUsers, xml("QNCConnectedUsers",
                                      "<Users><ConnectedUser><uniqueId>" + kOwnID + "</uniqueId><username>Tess Ter</username>"
                                      "<Role><Id>2</Id></Role></ConnectedUser><ConnectedUser><uniqueId>D</uniqueId>"
                                      "<username>dan</username><Role><Id>0</Id></Role></ConnectedUser></Users>")},
    };
    struct Row {
        const char* what;
        // An empty list means the hub sends nothing more and closes the socket instead.
        QList<HubFrame> end;  // the frames that end it; none: the hub closes the connection
        QString ending;
    };
    const std::vector<Row> rows = {
        {"a drop message", {HubFrame{kDropMessage, xml("QNCDropMessage", "<Reason>FailHubReset</Reason>")}},
         "streamDropMessageEvent"},
        {"the meeting dropped", {HubFrame{kRequestDropMeeting, {}}}, "streamRequestDropMeetingEvent"},
        {"the connection closed", {}, "streamDidEnd"},
    };
    // Every ending drops the connection instance, so each row joins again from scratch on a new
    // instance.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        connection()->connectUsingPin(record(), std::nullopt);
        ASSERT_TRUE(testsupport::waitUntil([&] { return heard.contains("streamUsersUpdatedEvent(3)"); }));
        // Clears the join's labels so that only what follows the hub's frames is compared.
        heard.clear();

        // All frames go out in one send so that the reader takes them in the same turn, the case
        // under test.
        hub.send(before + row.end);
        if (row.end.isEmpty()) {
            hub.closeClient();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return heard.contains(row.ending); })) << heard.join(", ").toStdString();
        // The frames sent first reach the interface in order, and the ending comes last, not in
        // place of them.
        EXPECT_EQ(heard, (QStringList{"streamLockStatusChangeEvent(1)", "streamUsersUpdatedEvent(2)", row.ending}));
        // Each ending leaves no current instance, which is what lets the next row start a new
        // connection.
        EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
        heard.clear();
    }
}

}  // namespace
