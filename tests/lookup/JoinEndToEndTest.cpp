// A whole join without any window: the PIN resolves at the local lookup server, and the hub record it
// returns (address, port, certificate fingerprint) carries the connection to the TLS test hub through
// to the room configuration.
#include "LookupFixture.h"

#include "hub/connection/ClientDataStream.h"
#include "lookup/PinLookupManager.h"
#include "platform/UserDefaults.h"
#include "session/RoomConfiguration.h"
#include "support/LookupReplies.h"
#include "support/TestHub.h"

using lookuptest::certificates;
using testsupport::HubFrame;
using testsupport::LocalHttpServer;

namespace {

constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;

class HandOver : public PinLookupConsumer {
public:
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> data) override { hubData = std::move(data); }
    void invalidPINEntered() override { failed = true; }
    void pinLookupFailed(const QString&, const QString&) override { failed = true; }
    std::shared_ptr<HUBConnectionData> hubData;
    bool failed = false;
};

class ConfigWaiter : public ClientDataStreamDelegate {
public:
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override { room = config; }
    void streamDidEnd(const QString& reason) override { ended = reason; }
    std::shared_ptr<const RoomConfiguration> room;
    QString ended;
};

class JoinEndToEnd : public lookuptest::LookupFixture {
protected:
    // The data stream is reached through static accessors, so its connection and reconnect state
    // would outlive the test. They are cleared first, before the fixture resets the logger, the
    // defaults and the extra CA.
    void TearDown() override
    {
        if (auto current = ClientDataStream::currentInstance()) {
            current->cleanup();
        }
        ClientDataStream::invalidateReconnect();
        LookupFixture::TearDown();
    }
};

TEST_F(JoinEndToEnd, PinLookupThenHubConnectionReachesTheConfiguration)
{
    testsupport::TestHub hub;
    ASSERT_TRUE(hub.listen());
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                       "<Authenticated>true</Authenticated>"
                                                       "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                                       "<ReconnectId>R-1</ReconnectId><Version>3.1.0.0</Version>"
                                                       "</QNCAuthResponse>"}});
    hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                           "<RoomName>Board Room</RoomName><DisplayCount>1</DisplayCount>"
                                                           "</QNCRXConfiguration>"}});

    LocalHttpServer lookupServer;
    ASSERT_TRUE(lookupServer.listenTls(certificates().trustedLeaf.certificate(), certificates().trustedLeaf.privateKey()));
    // The lookup server reports the hub's fingerprint in capitals; the check ignores letter case.
    lookupServer.setReply(LocalHttpServer::Reply::ok(testsupport::lookupPinReply({
        {"IPAddress", "127.0.0.1"},
        {"ServicePort", QString::number(hub.port())},
        {"CertificateHash", hub.certificateSha1().toUpper()},
        {"ClientHostName", "board-room"},
        {"ClientVersion", "4.2.1"},
        {"IsRoomMode", "True"},
    })));
    // Discovery is off and an address is supplied, so the lookup goes straight to lookupServer.
    UserAppSettings settings;
    settings.setUseAutoDiscovery("no");
    settings.setUserSuppliedEnterpriseServeAddress(lookupServer.hostAndPort());

    auto handOver = std::make_shared<HandOver>();
    auto manager = std::make_shared<PinLookupManager>();
    // An empty key means the server is not pinned, and true requires a trusted chain.
    manager->requestHUBDataWithPin("246810", settings, QString(), true, handOver);
    ASSERT_TRUE(testsupport::waitUntil([&] { return handOver->hubData || handOver->failed; }));
    // The manager is released and awaited before any check, so its last callback has already run.
    releaseAndWait(manager);
    ASSERT_TRUE(handOver->hubData);
    EXPECT_EQ(handOver->hubData->pin(), "246810");

    auto waiter = std::make_shared<ConfigWaiter>();
    auto cds = ClientDataStream::getInstance();
    cds->registerDelegate(waiter);
    cds->connectUsingPin(handOver->hubData, std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiter->room || !waiter->ended.isEmpty(); }));
    ASSERT_TRUE(waiter->room) << waiter->ended.toStdString();
    EXPECT_EQ(waiter->room->roomName, "Board Room");
    // Authentication is sent before the configuration request.
    EXPECT_EQ(hub.receivedCommandIDs(), (QList<quint32>{kAuthRequest, kConfigRequest}));
    EXPECT_FALSE(cds->isTimeoutTimerActive());
    // The lookup's record is the one shared record the connection works from: no copy between.
    EXPECT_EQ(ClientDataStream::getHubData(), handOver->hubData);
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData(), handOver->hubData);
    // Validated means the hub's certificate was accepted against the fingerprint carried in the
    // lookup's record.
    EXPECT_TRUE(cds->getServerValidated());

    // Forgetting the reconnect state clears that one record for everybody.
    ClientDataStream::invalidateReconnect();
    // A fresh empty record replaces the old one, and both accessors now return it.
    EXPECT_NE(HUBConnectionData::sharedHUBConnectionData(), handOver->hubData);
    EXPECT_EQ(ClientDataStream::getHubData(), HUBConnectionData::sharedHUBConnectionData());
    EXPECT_TRUE(ClientDataStream::getHubData()->serverIPAddresses().isEmpty());
    EXPECT_TRUE(ClientDataStream::getReconnectID().isEmpty());
}

}  // namespace
