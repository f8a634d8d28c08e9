// PIN submission against a real lookup server and a real stand-alone hub-information server: the
// consumers' answers, the boxes, the timer back to entry, and the hand-over to the connection.
#include "JoinFixture.h"

#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/UserMessageTexts.h"
#include "platform/UserDefaults.h"
#include "session/ServerConfiguration.h"
#include "support/Dnsmasq.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <QUdpSocket>

using jointest::JoinTest;
using testsupport::LocalHttpServer;

namespace {

// A fixed 40-character hex string used as the certificate hash in the replies; the tests only
// check that it comes back unchanged in the record.
const QString kHash = QStringLiteral("00112233445566778899aabbccddeeff00112233");

class Submission : public JoinTest {
protected:
    void SetUp() override
    {
        JoinTest::SetUp();
        // Shortened so that, where a test lets the refusal timer run, the return to entry comes
        // within the test's wait.
        pin->invalidPINTimer.setInterval(50);
    }
    // The stand-alone hub's information on a plain local server.
    void serveHubInfo(LocalHttpServer& server, const LocalHttpServer::Reply& reply)
    {
        ASSERT_TRUE(server.listen());
        server.setReply(reply);
        // Points the PIN manager's hub-information request at this server's port, so the
        // stand-alone path reaches the local server.
        HexPinManager::setHubInfoPortForTesting(server.port());
    }
};

// The stand-alone path: the typed PIN goes to the hub-information server alone, and its reply
// fills the record handed to the connection. The PIN's hex pairs 01 00 00 7F, taken last first,
// match the expected 127.0.0.1.
TEST_F(Submission, StandAlonePinAsksTheHubItEncodesAndHandsItsRecordOver)
{
    LocalHttpServer hub;
    serveHubInfo(hub, LocalHttpServer::Reply::ok(
                          testsupport::hubInfoDocument("<port>8443</port><hash>" + kHash.toUtf8() + "</hash>")));
    setStandAlone(true);
    // Kept so the end of the test can show that the hand-over leaves a different hubLookup object
    // in place.
    const auto firstLookup = pin->hubLookup;
    type("0100007F");
    // The keypad is disabled as soon as the last cell is filled and stays so while the submission
    // is in flight.
    EXPECT_FALSE(keypadEnabled());
    // opened collects every record handed to the connection; the first entry appears once the
    // hub's reply has been turned into a record.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pin->opened.isEmpty(); }));
    // Exactly one request means the stand-alone path asks only the hub, and the request is not
    // repeated.
    ASSERT_EQ(hub.requests().size(), 1);
    EXPECT_EQ(hub.requests()[0].path, "/StandAloneInfo/info.xml");
    const auto record = pin->opened[0];
    EXPECT_EQ(record->serverIPAddresses(), QStringList{"127.0.0.1"});
    EXPECT_EQ(record->pin(), "0100007F");
    // The host name is the PIN split into two four-character halves joined by a hyphen: "0100007F"
    // becomes "0100-007F".
    EXPECT_EQ(record->serverClientHostName(), "0100-007F");
    EXPECT_EQ(record->serverServicePort(), 8443);
    EXPECT_EQ(record->serverCertificateHash(), kHash);
    EXPECT_TRUE(pin->correctPINBox->isVisible());
    EXPECT_TRUE(pin->correctPINCheckmarkImage->isVisible());
    EXPECT_EQ(announced(), "Now connecting...");
    EXPECT_NE(pin->hubLookup, firstLookup);
}

// Both ways a PIN can be refused end the same way: the incorrect-PIN box and a shake, then back to
// entry with the digits kept and no alert.
TEST_F(Submission, RefusedPinShowsTheBoxThenReturnsToTheKeypadWithTheDigits)
{
    struct Row {
        const char* name;
        bool standAlone;
    };
    for (const Row& row : {Row{"lookup finds no hub", false}, Row{"hub information fails", true}}) {
        SCOPED_TRACE(row.name);
        LocalHttpServer server;
        if (row.standAlone) {
            serveHubInfo(server, LocalHttpServer::Reply::ok("<html/>", 404));
        } else {
            serveLookups(server, testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"}, {"ServicePort", "1"}}));
        }
        setStandAlone(row.standAlone);
        // Held here and released below, so the refused state (box, shake, disabled keypad) can be
        // checked before the timer returns to entry.
        holdRefusal(pin->invalidPINTimer);
        // Stand-alone PINs fill all eight cells with hex characters; enterprise PINs are six
        // digits.
        type(row.standAlone ? "0100007F" : "123456");
        ASSERT_TRUE(testsupport::waitUntil([&] { return pin->incorrectPINBox->isVisible(); }));
        EXPECT_TRUE(shaking());
        EXPECT_EQ(announced(), "Invalid PIN");
        EXPECT_FALSE(keypadEnabled());
        releaseRefusal(pin->invalidPINTimer);
        ASSERT_TRUE(testsupport::waitUntil([&] { return keypadEnabled(); }));
        EXPECT_FALSE(shaking());
        EXPECT_FALSE(pin->incorrectPINBox->isVisible());
        // The digits stay after a refusal; the six-digit PIN shows in the eight cells padded with
        // two underscores.
        EXPECT_EQ(cells(), row.standAlone ? "0100007F" : "123456__");
        EXPECT_TRUE(pin->opened.isEmpty());
        // A refusal raises no alert, unlike the lookup failures in the next test, which alert and
        // skip the box.
        EXPECT_TRUE(alerts->entries().empty());
    }
}

// A failed lookup is not a refusal: it raises an alert, logs an error line, starts one new server
// search and returns to entry at once, without the incorrect-PIN box.
TEST_F(Submission, LookupFailureAlertsSearchesTheServerAgainAndReturnsAtOnce)
{
    struct Row {
        const char* name;
        MessageType message;
        bool reachable;
    };
    const Row rows[] = {{"unexpected reply", MessageType::Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS, true},
                        {"server unreachable", MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LocalHttpServer server;
        // An unparseable body gives the bad-information message; closing the server first gives
        // the cannot-connect one.
        serveLookups(server, "<not a soap reply");
        if (!row.reachable) {
            server.close();
        }
        pin->invalidPINTimer.setInterval(60 * 60 * 1000);  // never: the return needs no timer
        // Counters taken per row, so each row checks only its own alert and its own extra search.
        const int discoveries = app->discoveries;
        const size_t alertsBefore = alerts->entries().size();
        setStandAlone(false);
        type("123456");
        ASSERT_TRUE(testsupport::waitUntil([&] { return alerts->entries().size() > alertsBefore; }));
        EXPECT_EQ(alerts->entries().back().message, userMessageText(row.message));
        EXPECT_TRUE(lines->contains("[Error] PinViewController: "));
        EXPECT_EQ(app->discoveries, discoveries + 1);
        EXPECT_TRUE(keypadEnabled());
        EXPECT_EQ(cells(), "123456__");
        EXPECT_FALSE(pin->incorrectPINBox->isVisible());
    }
}

// The enterprise path makes two requests in order, the PIN lookup then the profile request, and
// hands the record over only after the profile has arrived.
TEST_F(Submission, EnterprisePinFetchesTheProfileThenHandsTheFoundRecordOver)
{
    LocalHttpServer server;
    serveLookups(server, testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"},
                                                      {"ServicePort", "4443"},
                                                      {"CertificateHash", kHash},
                                                      {"ClientHostName", "board-room"},
                                                      {"IsRoomMode", "False"}}));
    setStandAlone(false);
    type("123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pin->opened.isEmpty(); }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].header("SOAPAction").contains("LookupPin"));
    EXPECT_TRUE(requests[1].header("SOAPAction").contains("GetProfile"));
    EXPECT_EQ(pin->opened[0]->serverIPAddresses(), QStringList{"127.0.0.1"});
    EXPECT_EQ(pin->opened[0]->serverServicePort(), 4443);
    EXPECT_EQ(pin->opened[0]->pin(), "123456");
    // The validation flag is still set after the hand-over.
    EXPECT_TRUE(pin->performingPINValidation);
    EXPECT_EQ(announced(), "Now connecting...");
    EXPECT_TRUE(pin->correctPINBox->isVisible());
    // The fetched profile is stored on the ClientDataStream singleton; allowFileTransfer being
    // true shows the reply was parsed into it.
    const auto profile = ClientDataStream::getInstance()->getServerConfig();
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->allowFileTransfer);
}

TEST_F(Submission, APinTypedWhileTheServerIsSoughtWaitsForTheSearch)
{
    // A resolver that never answers keeps the search running.
    ZP_REQUIRE_ROOT("a resolver on port 53");
    // Bound but never read or answered, this socket receives the search's DNS queries and leaves
    // them unanswered.
    QUdpSocket silentResolver;
    const QHostAddress resolverAddress = testsupport::Dnsmasq::testAddress(1);
    ASSERT_TRUE(silentResolver.bind(resolverAddress, 53)) << silentResolver.errorString().toStdString();
    LocalHttpServer server;
    serveLookups(server, testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"}, {"ServicePort", "4443"},
                                                      {"CertificateHash", kHash}, {"ClientHostName", "board-room"},
                                                      {"IsRoomMode", "False"}}));
    EnterpriseServerDiscovery* discovery = app->discovery();
    discovery->setNameserver(resolverAddress);
    discovery->findEnterpriseServer();
    // The search must already be running before the PIN is typed, so the PIN has to wait for it.
    ASSERT_TRUE(discovery->isRunning());
    setStandAlone(false);
    type("123456");
    // A datagram at the silent resolver proves the search is really under way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return silentResolver.hasPendingDatagrams(); }));
    // A grace period in which a PIN sent too early would reach the server; none may arrive.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().isEmpty());

    // The user's own server ends the search; the PIN goes there.
    platform::UserDefaults::standard().setValue(QStringLiteral("EnterpriseServer"), server.hostAndPort());
    // A new search with the user's own server configured ends at once, and the waiting PIN is then
    // sent there.
    discovery->findEnterpriseServer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pin->opened.isEmpty(); }));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests()[0].body.contains("<Pin>123456</Pin>"));
    // Removed so later tests do not inherit this server as the user's own.
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("EnterpriseServer"));
}

// The PIN lookup goes to the user's server; the profile request goes to the last auto-discovered
// address only when useAutoDiscovery is exactly "yes".
TEST_F(Submission, ProfileFromTheServerThatUseAutoDiscoveryChooses)
{
    LocalHttpServer lookups, discovered;
    serveLookups(lookups, testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"}, {"ServicePort", "4443"},
                                                       {"CertificateHash", kHash}}));
    ASSERT_TRUE(discovered.listenTls(jointest::certificates().leaf.certificate(), jointest::certificates().leaf.privateKey()));
    discovered.setReply(LocalHttpServer::Reply::ok(testsupport::profileReply({})));
    auto settings = UserAppSettings::sharedUserAppSettings();
    settings->setLastDetectedAutoDiscoveryEnterpriseServerAddress(discovered.hostAndPort());
    // The PIN goes to the user's server here; the profile follows useAutoDiscovery.
    for (const QString& value : {QStringLiteral("yes"), QStringLiteral("Yes"), QStringLiteral("no")}) {
        SCOPED_TRACE(value.toStdString());
        const int before = discovered.requests().size();
        const int opened = pin->opened.size();
        settings->setUseAutoDiscovery(value);
        // Calls the lookup callback directly with a copy of the shared record, skipping typing and
        // the lookup request.
        pin->receivedHUBDataFromPinLookup(std::make_shared<HUBConnectionData>(*HUBConnectionData::sharedHUBConnectionData()));
        // Each row ends either with a hand-over or with an alert, whichever comes first.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pin->opened.size() > opened || !alerts->entries().empty(); }));
        // The comparison is case-sensitive: only "yes" sends one profile request to the discovered
        // server, while "Yes" and "no" send none.
        EXPECT_EQ(discovered.requests().size(), before + (value == "yes" ? 1 : 0));
    }
}

TEST_F(Submission, AnUntrustedProfileServerEndsOnTheKeypadWithThePin)
{
    // The lookup answers; the profile request then meets a certificate the system does not trust.
    LocalHttpServer server;
    // The empty reply is replaced by the responder below, which answers every request.
    serveLookups(server, QByteArray());
    setStandAlone(false);
    const size_t before = alerts->entries().size();
    int profileRequests = 0;
    server.setResponder([&](const LocalHttpServer::Request& request) {
        if (request.header("SOAPAction").contains("GetProfile")) {
            ++profileRequests;
        }
        // Trusted for the lookup only.
        BaseLookupManager::setAdditionalCaCertificatesForTesting({});
        return LocalHttpServer::Reply::ok(testsupport::lookupPinReply(
            {{"IPAddress", "127.0.0.1"}, {"ServicePort", "1"}, {"CertificateHash", kHash}, {"ClientHostName", "board-room"}, {"IsRoomMode", "False"}}));
    });
    type("123456");
    // Two alerts are expected, the first being the web-service problem, and the keypad must be
    // back before the checks.
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts->entries().size() >= before + 2 && keypadEnabled(); }));
    EXPECT_EQ(profileRequests, 0) << "the handshake failed before any request";
    EXPECT_EQ(alerts->entries()[before].message, "Problem connecting to Web Service");
    EXPECT_FALSE(pin->correctPINBox->isVisible());
    EXPECT_EQ(cells(), "123456__");
    EXPECT_TRUE(pin->opened.isEmpty());
}

TEST_F(Submission, ProfileFailureAndZeroAddressesEndOnTheKeypad)
{
    // The profile server is unreachable: the profile component's alert, then ours, then entry.
    LocalHttpServer server;
    // Closed at once, so neither the lookup nor the profile request can reach any server.
    serveLookups(server, QByteArray());
    server.close();
    setStandAlone(false);
    type("123456");  // the lookup fails too; what matters here is the profile step below
    ASSERT_TRUE(testsupport::waitUntil([&] { return keypadEnabled(); }));
    // One address and no port, handed straight to the profile step with no server to answer it.
    auto found = std::make_shared<HUBConnectionData>();
    found->setServerIPAddresses({"127.0.0.1"});
    pin->updateInterface(true);
    const size_t before = alerts->entries().size();
    pin->receivedHUBDataFromPinLookup(found);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts->entries().size() == before + 2; }));
    EXPECT_EQ(alerts->entries()[before].message, "Problem connecting to Web Service");
    EXPECT_EQ(alerts->entries()[before + 1].message, "Problem connecting to Web Service");
    EXPECT_TRUE(keypadEnabled());
    EXPECT_FALSE(pin->correctPINBox->isVisible());
    EXPECT_EQ(cells(), "123456__");
    EXPECT_TRUE(pin->opened.isEmpty());

    // A record without addresses: the inaccuracy alert and the system-log line, then entry.
    HUBConnectionData::setSharedHUBConnectionData(std::make_shared<HUBConnectionData>());
    auto syslogged = std::make_shared<testsupport::RecordingHandler>();
    // Captures the system-log line that goes with the inaccuracy alert.
    Message::setLogHandler(syslogged);
    pin->updateInterface(true);
    // Shows the correct-PIN box first, so the test can see the failure hide it again.
    pin->placeBox(pin->correctPINBox);
    pin->proceedToConnection();
    const auto last = alerts->entries().back();
    EXPECT_EQ(last.message, "Connection Data Inaccuracy");
    EXPECT_EQ(last.details, "You infrastructure is returning zero IP Addresses to connect to. Please contact your local IT "
                            "group for support.");
    ASSERT_FALSE(syslogged->entries().empty());
    // The system-log line is the alert title and its details joined by ": ".
    EXPECT_EQ(syslogged->entries().back().message, "Connection Data Inaccuracy: " + *last.details);
    EXPECT_TRUE(keypadEnabled());
    EXPECT_FALSE(pin->correctPINBox->isVisible());
    EXPECT_TRUE(pin->opened.isEmpty());

    // A record whose port or address no connection can use (one a lookup did not make): the same
    // title, the problem in the system log, then entry with the PIN.
    struct Unusable {
        QStringList addresses;
        qint64 port;
        QString logged;
    };
    // Ports 0 and 70000 fall outside 1 to 65535; the third record has an address entry, but it is
    // empty.
    for (const Unusable& u : {Unusable{{"127.0.0.1"}, 0, "hub service port 0 outside 1 to 65535"},
                              Unusable{{"127.0.0.1"}, 70000, "hub service port 70000 outside 1 to 65535"},
                              Unusable{{""}, 8443, "an empty hub address"}}) {
        SCOPED_TRACE(u.logged.toStdString());
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses(u.addresses);
        record->setServerServicePort(u.port);
        HUBConnectionData::setSharedHUBConnectionData(record);
        pin->updateInterface(true);
        pin->placeBox(pin->correctPINBox);
        pin->proceedToConnection();
        EXPECT_EQ(alerts->entries().back().message, "Connection Data Inaccuracy");
        // The reason for each record is logged in parentheses at the end of the system-log line.
        EXPECT_TRUE(syslogged->entries().back().message.endsWith("(" + u.logged + ")"));
        EXPECT_TRUE(keypadEnabled());
        EXPECT_FALSE(pin->correctPINBox->isVisible());
        EXPECT_EQ(cells(), "123456__");
        EXPECT_TRUE(pin->opened.isEmpty());
    }
}

// One address connects whatever the opened state; two connect only while no connection is open;
// none never connects.
TEST_F(Submission, ProceedToConnectionByAddressCountAndOpenedState)
{
    struct Row {
        int addresses;
        bool openedSuccess;
        bool connects;
    };
    const Row rows[] = {{1, false, true}, {1, true, true}, {2, false, true}, {2, true, false}, {0, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.addresses << " addresses, opened " << row.openedSuccess);
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerServicePort(8443);
        for (int i = 0; i < row.addresses; ++i) {
            record->appendServerIPAddress(QStringLiteral("127.0.0.%1").arg(i + 1));
        }
        HUBConnectionData::setSharedHUBConnectionData(record);
        ClientDataStream::getInstance()->setOpenedSuccess(row.openedSuccess);
        // Cleared so each row counts only its own hand-over.
        pin->opened.clear();
        pin->proceedToConnection();
        ASSERT_EQ(pin->opened.size(), row.connects ? 1 : 0);
        if (row.connects) {
            // Comparing the shared pointers shows that the very record set as shared was handed
            // over.
            EXPECT_EQ(pin->opened[0], record);
        }
        // Reset so the next row and later tests start with no connection open.
        ClientDataStream::getInstance()->setOpenedSuccess(false);
    }
}

}  // namespace
