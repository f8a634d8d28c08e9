// The hub connection against a TLS test hub on loopback: the certificate check, the opening
// request, the fall-back over several addresses, sending, and the two ways a connection ends.
#include "hub/commands/Command.h"
#include "hub/commands/Parameters.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/EchoNetStatsService.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/DispatchQueue.h"
#include "plugins/PluginManager.h"
#include "session/AuthResponse.h"
#include "session/RoomConfiguration.h"
#include "session/DisplayList.h"
#include "session/ConnectedUser.h"
#include "session/DisplayManager.h"
#include "session/UserManager.h"
#include "sharing/model/ImageTile.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/ViewerData.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <vector>

using namespace std::chrono_literals;
using testsupport::HubFrame;
using testsupport::TestHub;

namespace {

constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kReconnectRequest = 0x04000004;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kEchoIndex = 0x02000010;
constexpr quint32 kViewerStart = 0x02000001;
constexpr quint32 kViewerStop = 0x02000002;
constexpr quint32 kViewerData = 0x02000003;

// Stands in for a command of the table: writes a fixed payload under its ID and records what it
// receives, so that these tests see the connection's traffic and not the payloads' contents.
class ScriptedCommand : public Command {
public:
    ScriptedCommand(quint32 id, QList<HubFrame>& sink) : Command(CommandEnum::kQNC_MESSAGE), m_id(id), m_sink(sink) {}
    void handleIncoming(const QByteArray& payload) override { m_sink.append(HubFrame{m_id, payload}); }
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override
    {
        if (const auto* echo = dynamic_cast<const EchoParameters*>(&parameters)) {
            return HubFrame{m_id, echo->bytes}.encoded();
        }
        return HubFrame{m_id, QByteArray("payload of ") + QByteArray::number(m_id, 16)}.encoded();
    }

private:
    quint32 m_id;
    QList<HubFrame>& m_sink;
};

class RecordingDelegate : public ClientDataStreamDelegate {
public:
    void streamDidEnd(const QString& reason) override { ends.append(reason); }
    void streamDidDisconnect(const QString& reason) override { disconnects.append(reason); }
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override { configs.append(config); }
    QStringList ends;
    QStringList disconnects;
    QList<std::shared_ptr<const RoomConfiguration>> configs;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 0, true, false, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);
        ClientDataStream::setCommandLookup([this](qint64 id) -> std::shared_ptr<Command> {
            const auto raw = static_cast<quint32>(id);
            if (raw == kAuthRequest || raw == kReconnectRequest || raw == kAuthResponse || raw == kConfigResponse
                || raw == kEchoIndex || raw == 0x7F000001) {
                return std::make_shared<ScriptedCommand>(raw, handled);
            }
            return CommandFactory::create(id);
        });
        ClientDataStream::setConnectTimeoutInterval(15s);
        ClientDataStream::invalidateReconnect();
        delegate = std::make_shared<RecordingDelegate>();
    }

    void TearDown() override
    {
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        ClientDataStream::setCommandLookup({});
        ClientDataStream::setConnectTimeoutInterval(15s);
        ClientDataStream::invalidateReconnect();
        ClientDataStream::setUsername(QString());
        // Let closed sockets go before the next test's servers start.
        testsupport::waitUntil([] { return false; }, 20ms);
        testsupport::resetLoggerAndDefaults();
    }

    std::shared_ptr<HUBConnectionData> recordFor(const QStringList& addresses, quint16 port, const QString& hash)
    {
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses(addresses);
        record->setServerServicePort(port);
        record->setServerCertificateHash(hash);
        return record;
    }

    // The single instance with the recording delegate behind the five default ones.
    std::shared_ptr<ClientDataStream> connection()
    {
        auto cds = ClientDataStream::getInstance();
        cds->registerDelegate(delegate);
        return cds;
    }

    std::shared_ptr<testsupport::RecordingConsumer> log;
    std::shared_ptr<RecordingDelegate> delegate;
    QList<HubFrame> handled;
};

TEST_F(ConnectionTest, DelegatesAfterGetInstanceAreTheFiveHoldersInOrder)
{
    std::weak_ptr<ClientDataStream> weak;
    {
        const auto cds = ClientDataStream::getInstance();
        weak = cds;
        const auto list = cds->consumers();
        ASSERT_EQ(list.size(), 5u);
        EXPECT_EQ(list[0].get(), static_cast<ClientDataStreamDelegate*>(cds.get()));
        EXPECT_EQ(list[1].get(), static_cast<ClientDataStreamDelegate*>(DisplayManager::getInstance().get()));
        EXPECT_EQ(list[2].get(), static_cast<ClientDataStreamDelegate*>(UserManager::getInstance().get()));
        EXPECT_EQ(list[3].get(), static_cast<ClientDataStreamDelegate*>(PluginManager::getInstance().get()));
        EXPECT_EQ(list[4].get(), static_cast<ClientDataStreamDelegate*>(EchoNetStatsService::getInstance().get()));
        EXPECT_EQ(ClientDataStream::getInstance(), cds);
    }
    // The connection does not own itself: dropping the single instance frees it.
    ClientDataStream::destroy();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ConnectionTest, MatchingFingerprintSendsTheAuthenticationRequest)
{
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    // The hub speaks first; its frame is read only once the certificate has been accepted.
    hub.setGreeting({HubFrame{0x7F000001, "hello"}});
    // The lookup may report the fingerprint in capitals.
    const auto record = recordFor({QStringLiteral("127.0.0.1")}, hub.port(), hub.certificateSha1().toUpper());

    const auto cds = connection();
    cds->connectUsingPin(record, std::nullopt);
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedCommandIDs(), QList<quint32>{kAuthRequest});
    EXPECT_TRUE(cds->getServerValidated());
    EXPECT_EQ(ClientDataStream::getHubData(), record);
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData(), record);
    EXPECT_EQ(cds->getSslCertificateSHA1(), hub.certificateSha1());
    EXPECT_TRUE(cds->getOpenedSuccess());
    EXPECT_EQ(cds->getHubIPAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(cds->isTimeoutTimerActive());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !handled.isEmpty(); }));
    EXPECT_EQ(handled.first(), (HubFrame{0x7F000001, "hello"}));
    EXPECT_TRUE(delegate->ends.isEmpty());

    // The configuration stops the connect timer.
    cds->privateNewConfigEvent(cds->getRoomConfig());
    EXPECT_FALSE(cds->isTimeoutTimerActive());

    // An echo the hub asks for goes back through the queue.
    hub.clearReceived();
    const QByteArray echo = QByteArray::fromHex("01801122334455667788990011223344550102030405060708");
    cds->delegates().fanOut(&ClientDataStreamDelegate::streamEchoIndexEvent, echo);
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedFrames().first(), (HubFrame{kEchoIndex, echo}));
}

TEST_F(ConnectionTest, HandshakeWithTheCommandTableReachesTheConfiguration)
{
    ClientDataStream::setCommandLookup({});
    Message::setDebugSettings(true, -4, true, true, true);
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse><Authenticated>true</Authenticated>"
                                                      "<ReconnectId>rid-5eb1c7</ReconnectId><uniqueId>4D3C2B1A-0000-0000-0000-000000000001</uniqueId>"
                                                      "</QNCAuthResponse>"}});
    hub.replyTo(0x04000000, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration><RoomName>Blue Room</RoomName>"
                                                       "<DisplayCount>2</DisplayCount></QNCRXConfiguration>"}});
    const auto cds = connection();
    // Records handed out before the replies (as to another thread) are never changed under it.
    const auto authBefore = cds->getAuthResponse();
    const auto roomBefore = cds->getRoomConfig();
    cds->connectUsingPin(recordFor({QStringLiteral("127.0.0.1")}, hub.port(), hub.certificateSha1()), QStringLiteral("Dee"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate->configs.isEmpty(); }));
    EXPECT_TRUE(authBefore->uniqueID.isEmpty());
    EXPECT_TRUE(roomBefore->roomName.isEmpty());
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kAuthRequest, 0x04000000}));
    EXPECT_TRUE(hub.receivedFrames().first().payload.startsWith("<?xml"));
    EXPECT_EQ(delegate->configs.first(), cds->getRoomConfig());
    EXPECT_EQ(cds->getRoomConfig()->roomName, QStringLiteral("Blue Room"));
    EXPECT_EQ(cds->getAuthResponse()->uniqueID, QStringLiteral("4D3C2B1A-0000-0000-0000-000000000001"));
    EXPECT_EQ(ClientDataStream::getReconnectID(), QStringLiteral("rid-5eb1c7"));
    EXPECT_FALSE(cds->isTimeoutTimerActive());
    EXPECT_TRUE(delegate->ends.isEmpty());
    // The reconnect ID is a secret: no log line shows it.
    EXPECT_FALSE(log->contains(QStringLiteral("rid-5eb1c7")));
}

TEST_F(ConnectionTest, ReconnectIDSendsTheReconnectRequest)
{
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    ClientDataStream::setReconnectID(QStringLiteral("reconnect-42"));
    const auto cds = connection();
    cds->connect(recordFor({QStringLiteral("127.0.0.1")}, hub.port(), hub.certificateSha1()), QStringLiteral("Ann"));
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedCommandIDs(), QList<quint32>{kReconnectRequest});
    EXPECT_EQ(ClientDataStream::getUsername(), QStringLiteral("Ann"));

    // A join by PIN forgets the reconnect ID first.
    cds->disconnect();
    TestHub second;
    ASSERT_TRUE(second.listen());
    ClientDataStream::getInstance()->connectUsingPin(
        recordFor({QStringLiteral("127.0.0.1")}, second.port(), second.certificateSha1()), std::nullopt);
    ASSERT_TRUE(second.waitForFrames(1));
    EXPECT_EQ(second.receivedCommandIDs(), QList<quint32>{kAuthRequest});
    EXPECT_TRUE(ClientDataStream::getReconnectID().isEmpty());
}

TEST_F(ConnectionTest, WrongOrMissingFingerprintEndsTheConnectionUnheard)
{
    const QString wrong = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    for (const QString& expected : {wrong, QString()}) {
        SCOPED_TRACE(expected.toStdString());
        delegate->ends.clear();
        handled.clear();
        TestHub hub;
        ASSERT_TRUE(hub.listen());
        hub.setGreeting({HubFrame{0x7F000001, "hello"}});
        const auto record = recordFor({QStringLiteral("127.0.0.1")}, hub.port(), expected);

        const auto cds = connection();
        cds->connectUsingPin(record, std::nullopt);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate->ends.isEmpty(); }));
        EXPECT_EQ(delegate->ends,
                  QStringList{QStringLiteral("CDS authenticate server; Host certificate SHA1 fingerprint doesn't match!")});
        EXPECT_TRUE(log->contains(QStringLiteral("[Error] ClientDataStream: AuthenticateServer(): HostCert SHA1 fingerprint doesn't match\n HubData: ")
                                  + Message::maskSecret(expected) + QStringLiteral("\n     Hub: ")
                                  + Message::maskSecret(hub.certificateSha1())));
        EXPECT_FALSE(log->contains(hub.certificateSha1()));
        EXPECT_FALSE(cds->getServerValidated());
        // The connection cleaned up before the other delegates heard of it.
        EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
        EXPECT_FALSE(cds->isTimeoutTimerActive());

        ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() == 1; }));
        EXPECT_EQ(hub.receivedByteCount(), 0);
        EXPECT_TRUE(handled.isEmpty());
    }
}

TEST_F(ConnectionTest, TimerFallsBackThroughTheAddressesAndGivesUp)
{
    // Three addresses on one port; the first two accept and never answer the handshake.
    testsupport::SilentHub first;
    ASSERT_TRUE(first.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    const quint16 port = first.port();
    testsupport::SilentHub second;
    ASSERT_TRUE(second.listen(QHostAddress(QStringLiteral("127.0.0.3")), port));
    TestHub hub;
    ASSERT_TRUE(hub.listen(QHostAddress(QStringLiteral("127.0.0.4")), port));

    ClientDataStream::setConnectTimeoutInterval(1500ms);
    const auto record = recordFor({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")},
                                  port, hub.certificateSha1());
    const auto cds = connection();
    cds->connectUsingPin(record, QStringLiteral("Bo"));
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedCommandIDs(), QList<quint32>{kAuthRequest});
    EXPECT_EQ(first.connectionsAccepted(), 1);
    EXPECT_EQ(second.connectionsAccepted(), 1);
    EXPECT_EQ(cds->getHubIPAddress(), QStringLiteral("127.0.0.4"));
    // The shared record lost the addresses tried; the lookup's record is left as it was.
    EXPECT_EQ(ClientDataStream::getHubData()->serverIPAddresses(), QStringList{QStringLiteral("127.0.0.4")});
    EXPECT_EQ(record->serverIPAddresses().size(), 3);
    EXPECT_EQ(ClientDataStream::getUsername(), QStringLiteral("Bo"));
    EXPECT_TRUE(delegate->ends.isEmpty());

    // The last address does not configure the session either: the timer ends the connection.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate->ends.isEmpty(); }));
    EXPECT_EQ(delegate->ends, QStringList{QStringLiteral("Connection failed, timeout reached: 10 seconds")});
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
}

// A record no connection can be opened from ends the attempt at once with its reason, as a failed
// connection ends: the screens hear of it, nothing is opened and no timer waits.
TEST_F(ConnectionTest, ARecordWithoutAUsableAddressOrPortEndsTheAttemptWithItsReason)
{
    struct Case {
        const char* name;
        QStringList addresses;
        qint64 port;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"port 0", {QStringLiteral("127.0.0.1")}, 0, QStringLiteral("Connection failed: hub service port 0 outside 1 to 65535")},
        {"port -1", {QStringLiteral("127.0.0.1")}, -1, QStringLiteral("Connection failed: hub service port -1 outside 1 to 65535")},
        {"port 65536", {QStringLiteral("127.0.0.1")}, 65536,
         QStringLiteral("Connection failed: hub service port 65536 outside 1 to 65535")},
        {"port 70000", {QStringLiteral("127.0.0.1")}, 70000,
         QStringLiteral("Connection failed: hub service port 70000 outside 1 to 65535")},
        {"no address", {}, 8443, QStringLiteral("Connection failed: no hub address")},
        {"empty address", {QString()}, 8443, QStringLiteral("Connection failed: an empty hub address")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->ends.clear();
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses(c.addresses);
        record->setServerServicePort(c.port);
        record->setServerCertificateHash(QStringLiteral("ab"));
        const auto cds = connection();
        cds->connectUsingPin(record, std::nullopt);
        EXPECT_EQ(delegate->ends, QStringList{c.reason});
        EXPECT_FALSE(cds->isTimeoutTimerActive());
        EXPECT_FALSE(cds->getOpenedSuccess());
        // The connection's own end dropped the single instance: the next attempt starts afresh.
        EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
    }
}

TEST_F(ConnectionTest, FallBackPairIsCheckedAgain)
{
    // The first hub is genuine but never configures the session; the next address presents
    // another certificate and must not be trusted on the first one's strength.
    TestHub genuine;
    ASSERT_TRUE(genuine.listen(QHostAddress(QStringLiteral("127.0.0.5"))));
    TestHub impostor(testsupport::TestCertificate::generate());
    ASSERT_TRUE(impostor.listen(QHostAddress(QStringLiteral("127.0.0.6")), genuine.port()));
    impostor.setGreeting({HubFrame{0x7F000001, "impostor"}});

    ClientDataStream::setConnectTimeoutInterval(1500ms);
    const auto record = recordFor({QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6")}, genuine.port(),
                                  genuine.certificateSha1());
    connection()->connectUsingPin(record, std::nullopt);
    ASSERT_TRUE(genuine.waitForFrames(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate->ends.isEmpty(); }));
    EXPECT_EQ(delegate->ends,
              QStringList{QStringLiteral("CDS authenticate server; Host certificate SHA1 fingerprint doesn't match!")});
    EXPECT_EQ(impostor.receivedByteCount(), 0);
    EXPECT_TRUE(handled.isEmpty());
}

TEST_F(ConnectionTest, DisconnectKeepsTheDisplayManagerCleanupDropsIt)
{
    ClientDataStream::setUsername(QStringLiteral("Cy"));
    ClientDataStream::setReconnectID(QStringLiteral("rid"));
    const auto record = recordFor({QStringLiteral("127.0.0.1")}, 1, QStringLiteral("ab"));
    ClientDataStream::setHubData(record);

    // Hold every instance, so that a new one can never take an old one's address.
    struct Holders {
        std::shared_ptr<ClientDataStream> cds = ClientDataStream::getInstance();
        std::shared_ptr<DisplayManager> display = DisplayManager::getInstance();
        std::shared_ptr<UserManager> users = UserManager::getInstance();
        std::shared_ptr<PluginManager> plugins = PluginManager::getInstance();
        std::shared_ptr<EchoNetStatsService> echo = EchoNetStatsService::getInstance();
    };

    const Holders beforeDisconnect;
    beforeDisconnect.cds->registerDelegate(delegate);
    auto presenter = std::make_shared<ConnectedUser>(QStringLiteral("P"), QString(), QStringLiteral("P"), QByteArray(), false);
    presenter->monitorMask()->initializeListFromMaskInt(1);
    beforeDisconnect.display->privateConnectedUsersEvent({presenter});
    ASSERT_EQ(beforeDisconnect.display->usersOnDisplay(0), 1);
    beforeDisconnect.cds->disconnect();
    EXPECT_EQ(delegate->disconnects, QStringList{QStringLiteral("CDS: Disconnect() called")});
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
    const Holders afterDisconnect;
    EXPECT_NE(afterDisconnect.cds, beforeDisconnect.cds);
    EXPECT_EQ(afterDisconnect.display, beforeDisconnect.display);
    // The next connection's room starts with nobody presenting.
    EXPECT_EQ(afterDisconnect.display->usersOnDisplay(0), 0);
    EXPECT_NE(afterDisconnect.users, beforeDisconnect.users);
    EXPECT_NE(afterDisconnect.plugins, beforeDisconnect.plugins);
    EXPECT_NE(afterDisconnect.echo, beforeDisconnect.echo);

    afterDisconnect.cds->cleanup();
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
    const Holders afterCleanup;
    EXPECT_NE(afterCleanup.cds, afterDisconnect.cds);
    EXPECT_NE(afterCleanup.display, afterDisconnect.display);
    EXPECT_NE(afterCleanup.users, afterDisconnect.users);
    EXPECT_NE(afterCleanup.plugins, afterDisconnect.plugins);
    EXPECT_NE(afterCleanup.echo, afterDisconnect.echo);

    // The shared values survive both.
    EXPECT_EQ(ClientDataStream::getUsername(), QStringLiteral("Cy"));
    EXPECT_EQ(ClientDataStream::getReconnectID(), QStringLiteral("rid"));
    EXPECT_EQ(ClientDataStream::getHubData(), record);
}

TEST_F(ConnectionTest, DisconnectStopsTheTimerOfItsConnection)
{
    testsupport::SilentHub silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ClientDataStream::setConnectTimeoutInterval(100ms);
    const auto cds = connection();
    cds->connectUsingPin(recordFor({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}, silent.port(), QStringLiteral("ab")),
                         std::nullopt);
    EXPECT_TRUE(cds->isTimeoutTimerActive());
    cds->disconnect();
    EXPECT_FALSE(cds->isTimeoutTimerActive());

    // Well past the interval: no fall-back, no end, no new single instance.
    testsupport::waitUntil([] { return false; }, 400ms);
    EXPECT_LE(silent.connectionsAccepted(), 1);
    EXPECT_TRUE(delegate->ends.isEmpty());
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
}

TEST_F(ConnectionTest, SecondConnectIsRefusedButSetsTheName)
{
    testsupport::SilentHub silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const auto first = recordFor({QStringLiteral("127.0.0.1")}, silent.port(), QStringLiteral("ab"));
    const auto cds = connection();
    cds->connect(first, QStringLiteral("One"));
    cds->connect(recordFor({QStringLiteral("127.0.0.9")}, 1, QStringLiteral("cd")), QStringLiteral("Two"));
    EXPECT_TRUE(log->contains(QStringLiteral("Connection already in progress. Call Disconnect() before attempting a new connection!")));
    EXPECT_EQ(ClientDataStream::getUsername(), QStringLiteral("Two"));
    EXPECT_EQ(ClientDataStream::getHubData(), first);
    EXPECT_EQ(cds->getHubIPAddress(), QStringLiteral("127.0.0.1"));
}

TEST_F(ConnectionTest, AHandOverWhileAConnectionIsOpenLeavesItsRecordAndReconnectID)
{
    testsupport::SilentHub silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const auto first = recordFor({QStringLiteral("127.0.0.1")}, silent.port(), QStringLiteral("ab"));
    const auto cds = connection();
    cds->connectUsingPin(first, std::nullopt);
    ClientDataStream::setReconnectID(QStringLiteral("rid-open"));
    cds->connectUsingPin(recordFor({QStringLiteral("127.0.0.9")}, 1, QStringLiteral("cd")), std::nullopt);
    EXPECT_TRUE(log->contains(QStringLiteral("Connection already in progress. Call Disconnect() before attempting a new connection!")));
    EXPECT_EQ(ClientDataStream::getHubData(), first);
    EXPECT_EQ(ClientDataStream::getReconnectID(), QStringLiteral("rid-open"));
    EXPECT_EQ(cds->getHubIPAddress(), QStringLiteral("127.0.0.1"));
}

TEST_F(ConnectionTest, HubClosingTheConnectionEndsIt)
{
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    const auto cds = connection();
    cds->connectUsingPin(recordFor({QStringLiteral("127.0.0.1")}, hub.port(), hub.certificateSha1()), std::nullopt);
    ASSERT_TRUE(hub.waitForFrames(1));
    hub.send(HubFrame{kConfigResponse, "last words"});
    hub.closeClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate->ends.isEmpty(); }));
    EXPECT_EQ(delegate->ends, QStringList{QStringLiteral("OTHER CONNECTION ERROR (CDSDelegate75)")});
    // What arrived before the close was still read.
    EXPECT_EQ(handled, (QList<HubFrame>{HubFrame{kConfigResponse, "last words"}}));
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr);
}

TEST_F(ConnectionTest, SendPathsDeliverWholeFramesInOrder)
{
    // The hub never configures the session: its connect timer must not end the connection while a
    // busy machine takes its time over the upload below.
    ClientDataStream::setConnectTimeoutInterval(10min);
    // A frame queued before the connection opens waits; the handshake request goes ahead of it.
    const auto cds = connection();
    cds->queueCommandToOutputStream(HubFrame{0x10, "queued early"}.encoded());
    // A direct frame without an open stream is dropped, and its sender hears so.
    std::optional<bool> droppedWritten;
    cds->sendFrame(ClientDataStream::SendPath::Direct, HubFrame{0x11, "dropped"}.encoded(),
                   [&](bool written) { droppedWritten = written; });

    TestHub hub;
    ASSERT_TRUE(hub.listen());
    cds->connectUsingPin(recordFor({QStringLiteral("127.0.0.1")}, hub.port(), hub.certificateSha1()), std::nullopt);
    ASSERT_TRUE(hub.waitForFrames(2));
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kAuthRequest, 0x10}));
    EXPECT_EQ(droppedWritten, false);

    // A slow hub: presentation A's start, first picture and echo leave, then a large upload
    // starts and fills the sockets while A's second picture and echo wait behind it with a plain
    // frame. A direct frame from the screen-sharing queue goes ahead of everything waiting, never
    // into the upload. The stop drops A's waiting picture and echo (their sender hears so) and
    // waits for the upload alone; B's start, picture and echo follow it, and queued frames keep
    // their order.
    hub.clearReceived();
    hub.setReadingPaused(true);
    const auto displays = std::make_shared<DisplayList>();
    const auto tile = [](Qt::GlobalColor colour) {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(colour);
        return QList<std::shared_ptr<ImageTile>>{std::make_shared<ImageTile>(picture, 0, 0)};
    };
    std::optional<bool> firstEcho;
    std::optional<bool> waitingEcho;
    std::optional<bool> nextEcho;
    std::optional<bool> directWritten;
    const auto heard = [](std::optional<bool>& into) { return [&into](bool written) { into = written; }; };
    cds->sendViewerStart(displays, 64, 64, displays);
    cds->sendViewerData(tile(Qt::red));
    cds->sendViewerIndexEcho(QByteArray(1, '\0'), "A0", heard(firstEcho));
    const QByteArray big(32 * 1024 * 1024, 'x');
    cds->queueCommandToOutputStream(HubFrame{0x20, big}.encoded());
    cds->sendViewerData(tile(Qt::green));
    cds->sendViewerIndexEcho(QByteArray(1, '\0'), "A1", heard(waitingEcho));
    cds->queueCommandToOutputStream(HubFrame{0x21, "queued behind the waiting picture"}.encoded());
    ASSERT_TRUE(testsupport::waitUntil([&] { return cds->getOutputDataLength() > 0; }));
    platform::SerialQueue::named(QStringLiteral("com.zorvo.screensharing"))->sync([&] {
        cds->sendFrame(ClientDataStream::SendPath::Direct, HubFrame{0x31, "direct from the sharing queue"}.encoded(),
                       heard(directWritten));
        cds->sendViewerStop();
        cds->sendViewerStart(displays, 32, 32, displays);
        cds->sendViewerData(tile(Qt::blue));
        cds->sendViewerIndexEcho(QByteArray(1, '\0'), "B0", heard(nextEcho));
        cds->queueCommandToOutputStream(HubFrame{0x22, "queued from the sharing queue"}.encoded());
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return waitingEcho.has_value(); }));
    EXPECT_EQ(waitingEcho, false);
    EXPECT_FALSE(directWritten.has_value());  // still waiting behind the upload's tail
    hub.setReadingPaused(false);
    // 32 MiB through TLS: a loaded machine running a sanitizer build takes many seconds over it.
    ASSERT_TRUE(hub.waitForFrames(11, 2min));
    const QList<HubFrame> frames = hub.receivedFrames();
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kViewerStart, kViewerData, kEchoIndex, 0x20, 0x31, 0x21, kViewerStop,
                                                        kViewerStart, kViewerData, kEchoIndex, 0x22}));
    EXPECT_EQ(frames[2].payload, "A0");
    EXPECT_EQ(frames[3].payload, big);
    EXPECT_TRUE(QString::fromUtf8(frames[7].payload).contains("<Width>32</Width>"));
    // The pictures that arrived: A's first (red) and B's (blue).
    const auto colourOf = [&](int frame) { return testsupport::viewerDataTiles(frames[frame].payload).value(0).decoded().pixelColor(32, 32); };
    EXPECT_GT(colourOf(1).red(), 200);
    EXPECT_GT(colourOf(8).blue(), 200);
    EXPECT_LT(colourOf(8).green(), 60);
    EXPECT_EQ(frames[9].payload, "B0");
    EXPECT_TRUE(testsupport::waitUntil([&] { return directWritten.has_value() && nextEcho.has_value(); }));
    EXPECT_EQ(firstEcho, true);
    EXPECT_EQ(directWritten, true);
    EXPECT_EQ(nextEcho, true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return cds->getOutputDataLength() == 0; }));
    EXPECT_TRUE(delegate->ends.isEmpty());
}

TEST_F(ConnectionTest, FallBackLeavesNothingOfTheFirstPairsFrames)
{
    // The first hub takes the handshake and part of a large frame, then stops reading and never
    // configures the session; the next address must get a clean start.
    TestHub first;
    ASSERT_TRUE(first.listen(QHostAddress(QStringLiteral("127.0.0.7"))));
    TestHub second;
    ASSERT_TRUE(second.listen(QHostAddress(QStringLiteral("127.0.0.8")), first.port()));
    const auto cds = connection();
    cds->connectUsingPin(recordFor({QStringLiteral("127.0.0.7"), QStringLiteral("127.0.0.8")}, first.port(),
                                   first.certificateSha1()),
                         std::nullopt);
    ASSERT_TRUE(first.waitForFrames(1));
    first.setReadingPaused(true);
    cds->queueCommandToOutputStream(HubFrame{0x20, QByteArray(32 * 1024 * 1024, 'x')}.encoded());
    std::optional<bool> lateWritten;
    cds->sendFrame(ClientDataStream::SendPath::Queued, HubFrame{0x21, "meant for the first hub"}.encoded(),
                   [&](bool written) { lateWritten = written; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return cds->getOutputDataLength() > 0 && lateWritten == std::nullopt; }));

    cds->timeout();  // the connect timer's action, without waiting for it
    ASSERT_TRUE(second.waitForFrames(1));
    EXPECT_TRUE(testsupport::waitUntil([&] { return lateWritten.has_value(); }));
    EXPECT_EQ(lateWritten, false);
    testsupport::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(second.receivedCommandIDs(), QList<quint32>{kAuthRequest});
    EXPECT_EQ(second.receivedByteCount(), second.receivedFrames().first().encoded().size());
    EXPECT_EQ(cds->getOutputDataLength(), 0);
}

}  // namespace
