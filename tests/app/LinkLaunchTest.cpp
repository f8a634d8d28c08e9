// The application delegate's side of meeting links: the queue of links, the wait for discovery,
// and the guest-access, scheduled-meeting and leave-meeting paths on the main window (offscreen).
#include "ShellFixture.h"

#include "app/PrimaryViewController.h"
#include "connected/ui/ConnectedViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/URLService.h"
#include "lookup/UserMessageTexts.h"
#include "support/Dnsmasq.h"
#include "support/HubSession.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/TestCertificate.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <QTest>

#include <algorithm>

using testsupport::LocalHttpServer;

namespace {

// Links carry this ID, and the lookup tests spot meeting lookups by the `<meetingId>` element in
// the request body.
const QString kMeetingID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33a1");
// For waits on TLS exchanges with the local servers, on a machine that may be loaded.
constexpr std::chrono::seconds kLimit(30);

// The lookup server's answer to the meeting-ID lookup: the meeting once it has started.
QByteArray meetingLookupReply(bool started)
{
    return started ? testsupport::meetingInformationReply(kMeetingID, {{"IPAddress", "10.0.0.9"},
                                                                       {"ServicePort", "8443"},
                                                                       {"CertificateHash", "ab"},
                                                                       {"ClientHostName", "room"},
                                                                       {"IsRoomMode", "False"}})
                   : testsupport::meetingNotFoundReply();
}

// Records the link actions and the poll's outcome, then does what the delegate does.
class LinkAppDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;
    // `actions` holds one entry per overridden step, in call order. For example, a PIN link adds
    // `disconnect` and then `pin 111111`.
    QStringList actions;
    // `found` stays null until a lookup hands hub data to the delegate, so the tests wait on it
    // and reset it between phases.
    std::shared_ptr<HUBConnectionData> found;
    // Each override records its entry before calling the base, so `actions` shows the order in
    // which the steps were entered.
    void disconnectAndCloseWindows() override
    {
        actions << "disconnect";
        AppDelegate::disconnectAndCloseWindows();
    }
    void updateView(const QString& pin, const QString& hubCert) override
    {
        // An empty PIN leaves two spaces, as in the guest-access way's `guest  ab12`.
        actions << "guest " + pin + " " + hubCert;
        AppDelegate::updateView(pin, hubCert);
    }
    void updateViewForScheduleMeeting(const QString& meetingID) override
    {
        actions << "meeting " + meetingID;
        AppDelegate::updateViewForScheduleMeeting(meetingID);
    }
    void updateLCDs(const QString& pin) override
    {
        actions << "pin " + pin;
        AppDelegate::updateLCDs(pin);
    }
    void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        // The base handles the data first, so a wait on `found` ends only after the delegate has
        // acted on it.
        AppDelegate::receivedHUBDataFromURLLookup(hubData);
        found = hubData;
    }
};

// The fixture builds a `LinkAppDelegate` per test and restores the network-statistics interval it
// changes.
class LinkLaunch : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // With a configured server, the tests here do not depend on DNS discovery; the discovery
        // test removes this key to make the launch discover.
        defaults().setValue("EnterpriseServer", "lookup.example");
        // The shared record is cleared so that a record left from an earlier test cannot satisfy
        // this test's checks on it.
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        // No timed network-quality echoes among the frames the hub counts.
        netStatsInterval = ConnectedViewController::netStatsInterval();
        // A 24-hour interval keeps the hub's frame count in the confirmation test from changing on
        // its own.
        ConnectedViewController::setNetStatsInterval(std::chrono::hours(24));
    }
    void TearDown() override
    {
        // The test hub is left and the delegate dropped before the shell's teardown, and the saved
        // interval is put back last.
        testsupport::leaveTestHub();
        links.reset();
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        ShellTest::TearDown();
        ConnectedViewController::setNetStatsInterval(netStatsInterval);
    }

    std::chrono::milliseconds netStatsInterval{};

    // `configure` runs before both launch callbacks, so settings such as the discovery resolver
    // already apply to the launch's own discovery run.
    LinkAppDelegate& start(const std::function<void(LinkAppDelegate&)>& configure = {})
    {
        // The previous main window is destroyed so that the new delegate's launch creates its own.
        PrimaryWindowController::destroy();
        links = std::make_unique<LinkAppDelegate>(environment());
        // The 50 ms delay between receiving a link and handling it is why the first test finds no
        // actions right after its calls.
        links->urlEventDelay = std::chrono::milliseconds(50);
        if (configure) {
            configure(*links);
        }
        links->applicationWillFinishLaunching();
        links->applicationDidFinishLaunching();
        // The alert handler and the log consumer are installed after the launch, with debugging on
        // at level 0, so the tests can match alert texts and `[Info]`/`[Debug]` lines.
        Message::setUiHandler(alerts);
        Message::setDebugSettings(true, 0, false, false, false);
        Message::registerConsumer(lines);
        return *links;
    }

    PinViewController& pinScreen() { return *window().pinViewController; }

    std::unique_ptr<LinkAppDelegate> links;
};

TEST_F(LinkLaunch, LinksAreHandledInOrderEachOnceAfterItsDelay)
{
    LinkAppDelegate& app = start();
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?pin=111111");
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?pin=222222");
    EXPECT_TRUE(app.actions.isEmpty());
    // Each PIN link gives two actions, `disconnect` then `pin`, so two links give four.
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.actions.size() == 4; }, kLimit));
    // The extra 150 ms gives a link handled twice time to add actions beyond the four, which the
    // next check would then catch.
    QTest::qWait(150);
    EXPECT_EQ(app.actions, (QStringList{"disconnect", "pin 111111", "disconnect", "pin 222222"}));
    QString typed;
    for (int i = 0; i < 6; ++i) {
        // Each of the six cells holds one digit, so joined they must read the second PIN, the one
        // that overwrote the first.
        typed += pinScreen().lcds()[std::size_t(i)]->text();
    }
    EXPECT_EQ(typed, "222222");
    EXPECT_EQ(app.meetingLinkURL, QUrl("zorvoplexa://localhost/plexa/connect?pin=222222"));
    // The log names the link but masks the PIN, keeping only its length.
    EXPECT_TRUE(lines->contains("[Info] AppDelegate: Meeting link received: zorvoplexa://localhost/plexa/connect?pin=<masked, 6 characters>"));
}

TEST_F(LinkLaunch, ALinkWaitsForTheDiscoveryItStarted)
{
    // The resolver records each name it is asked about, which the last check reads.
    testsupport::SilentResolver silent;
    ZP_REQUIRE_ROOT("a resolver on port 53");
    ASSERT_TRUE(silent.listen(testsupport::Dnsmasq::testAddress(2)));
    // Without an enterprise server the launch starts DNS discovery.
    defaults().removeObjectForKey("EnterpriseServer");
    LinkAppDelegate& app = start([](LinkAppDelegate& delegate) {
        // The resolv.conf path points into the scratch folder, queries go to the test address, and
        // 300 ms per query keeps each discovery run short.
        delegate.discovery()->setResolvConfPath(testsupport::scratchDir() + "/no-resolv.conf");
        delegate.discovery()->setNameserver(testsupport::Dnsmasq::testAddress(2));
        delegate.discovery()->setQueryTimeout(std::chrono::milliseconds(300));
    });
    // The launch's own run is over; the link starts the next and waits for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !app.discovery()->isRunning(); }, kLimit));
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?pin=123456");
    // The link starts a new discovery run at once, and handling waits until that run ends.
    ASSERT_TRUE(app.discovery()->isRunning());
    QTest::qWait(200);
    // 200 ms in, the link is still held back by the running discovery.
    EXPECT_TRUE(app.actions.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !app.actions.isEmpty(); }, kLimit));
    // The discovery query must have included the service name.
    EXPECT_TRUE(silent.names().contains("_plexaservice._tcp")) << silent.names().join(", ").toStdString();
}

TEST_F(LinkLaunch, GuestAccessFillsTheRecordAndConnectsOnlyWithAPin)
{
    LinkAppDelegate& app = start();
    // The URL's host, port and `hubcert` fill the shared record, and the PIN fills both the record
    // and `URLService`.
    app.handleURLEvent("zorvoplexa://127.0.0.1:8443/plexa/connect?hubcert=ab12&pin=654321");
    // A guest link gives two actions: `disconnect` then the `guest` step.
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.actions.size() == 2; }, kLimit));
    EXPECT_EQ(app.actions.last(), "guest 654321 ab12");
    const auto record = HUBConnectionData::sharedHUBConnectionData();
    EXPECT_EQ(record->serverIPAddresses(), QStringList{"127.0.0.1"});
    EXPECT_EQ(record->serverServicePort(), 8443);
    EXPECT_EQ(record->serverCertificateHash(), "ab12");
    // With no other name in the link, the host address also becomes the client host name.
    EXPECT_EQ(record->serverClientHostName(), "127.0.0.1");
    EXPECT_EQ(record->pin(), "654321");
    EXPECT_TRUE(app.isGuestAccessMode);
    EXPECT_EQ(URLService::getInstance()->myPin(), "654321");
    EXPECT_EQ(pinScreen().EnterPINText->text(), "Guest Access Mode: Enter PIN to Connect");
    EXPECT_TRUE(pinScreen().correctPINBox->isVisible());
    EXPECT_FALSE(pinScreen().correctPINCheckmarkImage->isVisible());
    EXPECT_TRUE(lines->contains("[Debug] AppDelegate: ENTERPRISE SERVER CONFIGURATION RECEIVED"));

    // Without a port there is no hub to reach. (The first link's connection attempt ends with an
    // alert of its own: nothing listens on that port.)
    app.actions.clear();
    // A link without a port cannot be parsed into a hub and ends in this alert.
    app.handleURLEvent("zorvoplexa://127.0.0.1/plexa/connect?hubcert=ab12");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto entries = alerts->entries();
        return std::any_of(entries.begin(), entries.end(),
                           [](const auto& e) { return e.message == "Zorvo Plexa URL Not Parsable"; });
    }, kLimit));
}

TEST_F(LinkLaunch, ScheduledMeetingPollsFromTheLobbyUntilFound)
{
    LocalHttpServer server;
    const auto certificate = testsupport::TestCertificate::generate();
    ASSERT_TRUE(server.listenTls(certificate.certificate(), certificate.privateKey()));
    // Meeting lookups only: the found meeting's profile request comes to the same server, maybe
    // before the test looks.
    int asked = 0;
    // Only meeting lookups are counted. The first gets not-found and the second and later get the
    // started meeting, so the poll should find it on its second try.
    server.setResponder([&](const LocalHttpServer::Request& request) {
        asked += request.body.contains("<meetingId>") ? 1 : 0;
        return LocalHttpServer::Reply::ok(meetingLookupReply(asked >= 2));
    });
    defaults().setValue("EnterpriseServer", server.hostAndPort());
    // Without this the client would refuse the freshly generated test certificate.
    defaults().setValue("ClientOnlyAllowsTrustedCertificates", false);
    LinkAppDelegate& app = start();
    // A 50 ms retry lets the second lookup follow the first almost at once.
    app.myScheduledMeetingService->setRetryInterval(std::chrono::milliseconds(50));
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?meetingId=" + kMeetingID);
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.actions.size() == 2; }, kLimit));
    EXPECT_EQ(app.actions.last(), "meeting " + kMeetingID);
    EXPECT_EQ(lobbyScheduledMeetingID, kMeetingID);
    EXPECT_TRUE(window().meetingLobbyViewController->isVisible());
    EXPECT_FALSE(pinScreen().isVisible());

    ASSERT_TRUE(testsupport::waitUntil([&] { return app.found != nullptr; }, kLimit));
    // Exactly two: once the meeting is found the poll stops, and a third lookup would raise the
    // count.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(app.found->meetingType(), MeetingType::MeetingIDBased);
    EXPECT_EQ(app.found->scheduledMeetingID(), kMeetingID);
    EXPECT_EQ(app.found->serverIPAddresses(), QStringList{"10.0.0.9"});
    ASSERT_FALSE(server.requests().isEmpty());
    // The first request must have been the meeting lookup, carrying the ID in its `meetingId`
    // element.
    EXPECT_TRUE(server.requests().front().body.contains("<meetingId>" + kMeetingID.toUtf8() + "</meetingId>"));

    // A server without scheduled meetings: the user is told and is back on the PIN screen.
    // The found meeting's profile request (the PIN screen's) may still end with its own alert.
    app.found.reset();
    // Every request now gets a 404 page, which the delegate reports as scheduled meetings not
    // being supported.
    server.setResponder([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply::ok("<html/>", 404); });
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?meetingId=" + kMeetingID);
    const QString unsupported = userMessageText(MessageType::Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto entries = alerts->entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.message == unsupported; });
    }, kLimit));
    EXPECT_TRUE(lines->contains("[Info] AppDelegate: ScheduledMeetingLookupFailed: "));
    // The failure takes the user out of the lobby.
    EXPECT_FALSE(window().meetingLobbyViewController->isVisible());
    EXPECT_FALSE(app.found);
}

TEST_F(LinkLaunch, LeavingTheLobbyAnyWayStopsThePoll)
{
    LocalHttpServer server;
    const auto certificate = testsupport::TestCertificate::generate();
    ASSERT_TRUE(server.listenTls(certificate.certificate(), certificate.privateKey()));
    int asked = 0;
    // Other requests get a 404, and meeting lookups never find the meeting, so the poll keeps
    // retrying until a way leaves the lobby.
    server.setResponder([&](const LocalHttpServer::Request& request) {
        if (!request.body.contains("<meetingId>")) {
            return LocalHttpServer::Reply::ok("<html/>", 404);
        }
        ++asked;
        return LocalHttpServer::Reply::ok(meetingLookupReply(false));
    });
    defaults().setValue("EnterpriseServer", server.hostAndPort());
    defaults().setValue("ClientOnlyAllowsTrustedCertificates", false);
    struct Way {
        const char* name;
        std::function<void(LinkAppDelegate&)> leave;
        QString lastAction;  // the link's own step, once handled
    };
    const Way ways[] = {
        {"disconnect link", [](LinkAppDelegate& app) { app.handleURLEvent("zorvoplexa://localhost/plexa/disconnect"); }, "disconnect"},
        {"PIN link", [](LinkAppDelegate& app) { app.handleURLEvent("zorvoplexa://localhost/plexa/connect?pin=111111"); }, "pin 111111"},
        {"guest-access link", [](LinkAppDelegate& app) { app.handleURLEvent("zorvoplexa://127.0.0.1:8443/plexa/connect?hubcert=ab12"); }, "guest  ab12"},
        // The machine going to sleep runs the main window's teardown.
        {"teardown", [](LinkAppDelegate& app) { app.windowController->disconnectAndCloseWindows(); }, QString()},
    };
    // Each way gets a fresh delegate from `start()` and a zeroed lookup count.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        asked = 0;
        LinkAppDelegate& app = start();
        app.myScheduledMeetingService->setRetryInterval(std::chrono::milliseconds(50));
        app.handleURLEvent("zorvoplexa://localhost/plexa/connect?meetingId=" + kMeetingID);
        // Two lookups show that the poll is running and has already retried at least once.
        ASSERT_TRUE(testsupport::waitUntil([&] { return asked >= 2; }, kLimit));
        ASSERT_TRUE(window().meetingLobbyViewController->isVisible());
        way.leave(app);
        // The teardown way is a direct call, not a link, so there is no delayed step to wait for.
        if (!way.lastAction.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return app.actions.last() == way.lastAction; }, kLimit));
        }
        // A running poll always has a retry pending or an attempt in flight.
        EXPECT_TRUE(app.myScheduledMeetingService->stopped());
        // `stopped` alone would allow an attempt still in flight or a retry still pending, so
        // `isIdle` is checked as well.
        EXPECT_TRUE(app.myScheduledMeetingService->isIdle());
        EXPECT_FALSE(app.found);
        EXPECT_FALSE(window().meetingLobbyViewController->isVisible());
        // The shared record must no longer describe a meeting-ID lookup.
        EXPECT_NE(HUBConnectionData::sharedHUBConnectionData()->meetingType(), MeetingType::MeetingIDBased);
    }
}

TEST_F(LinkLaunch, ALinkThatWouldEndTheMeetingAsksFirst)
{
    testsupport::TestHub hub;
    ASSERT_TRUE(hub.listen());
    LinkAppDelegate& app = start();
    // The frame count is taken after joining, so any frame the link sends would show up as a
    // difference.
    ASSERT_TRUE(testsupport::joinTestHub(hub));
    const int frames = hub.receivedFrames().size();
    QList<ConfirmationModal::Request> asked;
    // With buttons in the order OK, Cancel, the first return plus one is Cancel.
    int answer = ConfirmationModal::kFirstButtonReturn + 1;  // Cancel
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request& request) {
        asked << request;
        return answer;
    });
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?pin=123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !asked.isEmpty(); }, kLimit));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Leave the current meeting?");
    EXPECT_EQ(asked[0].buttons, (QStringList{"OK", "Cancel"}));
    QTest::qWait(100);
    EXPECT_TRUE(app.actions.isEmpty());
    // After Cancel the hub saw no new frame and no disconnect.
    EXPECT_EQ(hub.receivedFrames().size(), frames);
    EXPECT_EQ(hub.clientsDisconnected(), 0);

    answer = ConfirmationModal::kFirstButtonReturn;  // OK
    // The same link, confirmed this time, must run the usual `disconnect` then `pin` and drop the
    // hub client once.
    app.handleURLEvent("zorvoplexa://localhost/plexa/connect?pin=123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.actions.size() == 2; }, kLimit));
    EXPECT_EQ(app.actions, (QStringList{"disconnect", "pin 123456"}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsDisconnected() == 1; }, kLimit));
}

}  // namespace
