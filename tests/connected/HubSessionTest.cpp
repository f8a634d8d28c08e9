// The connected screen against the TLS test hub: the network-quality echoes, the moderator
// promotion with a token from a real Secret Service, and View following the presenters.

#include "ConnectedFixture.h"

#include "hub/connection/EchoNetStatsService.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/URLService.h"
#include "platform/AccountInfo.h"
#include "platform/DispatchQueue.h"
#include "platform/Keychain.h"
#include "support/HubSession.h"
#include "support/SecretService.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/ViewerPictures.h"
#include "viewer/ui/ViewPresentationWindowController.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <optional>
#include <QTest>

namespace {

using testsupport::HubFrame;
using testsupport::TestHub;

constexpr quint32 kEcho = 0x02000010;
constexpr quint32 kPromote = 0x03000000;
constexpr quint32 kPromoteReply = 0x03000001;
constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kRequestImage = 0x0200000D;
constexpr quint32 kImageResponse = 0x0200000E;
const QString kOwnID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

class HubSessionTest : public ConnectedTest {
protected:
    void SetUp() override
    {
        // Before anything in the process talks to the session bus.
        secretServiceMissing = testsupport::SecretService::ensureStarted();
        EchoNetStatsService::setClockForNewInstances([this] { return now.load(); });
        // An instance made earlier in this process keeps the clock it was made with.
        EchoNetStatsService::destroy();
        // Ticks come from the test, on the injected clock.
        ConnectedViewController::setNetStatsInterval(std::chrono::hours(24));
        ConnectedTest::SetUp();
        cvc().setNetStatsClock([this] { return now.load(); });
        ClientDataStream::destroy();
        ASSERT_TRUE(hub.listen());
    }

    void TearDown() override
    {
        testsupport::leaveTestHub();
        // No instance may outlive the clock that reads this fixture.
        EchoNetStatsService::destroy();
        EchoNetStatsService::setClockForNewInstances({});
        ConnectedViewController::setNetStatsInterval(std::chrono::milliseconds(500));
        ConnectedTest::TearDown();
    }

    // Authenticates with the given version and mode, then sends a one-display room.
    bool join(const QByteArray& version = "3.1.0.0", const QByteArray& mode = "Unmanaged")
    {
        hub.replyTo(0x04000002, {HubFrame{0x04000003, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                      "<Authenticated>true</Authenticated><uniqueId>" +
                                                          kOwnID.toLatin1() +
                                                          "</uniqueId><ReconnectId>R-1</ReconnectId><Version>" +
                                                          version + "</Version><ModeratedMode>" + mode +
                                                          "</ModeratedMode></QNCAuthResponse>"}});
        hub.replyTo(0x04000000, {HubFrame{0x04000001, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                      "<RoomName>Board Room</RoomName><DisplayCount>1</DisplayCount>"
                                                      "</QNCRXConfiguration>"}});
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({hub.address()});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        ClientDataStream::getInstance()->connectUsingPin(record, std::nullopt);
        return testsupport::waitUntil([&] { return cvc().displayCount() == 1 && !cvc().isHidden(); });
    }

    QList<HubFrame> framesWithID(quint32 id)
    {
        QList<HubFrame> list;
        for (const HubFrame& f : hub.receivedFrames()) {
            if (f.commandID == id) {
                list.append(f);
            }
        }
        return list;
    }

    // One tick; the hub answers the echo after `delay` on the injected clock, or not at all.
    void tick(std::optional<int> delayMs)
    {
        const qsizetype before = framesWithID(kEcho).size();
        cvc().setNetworkStatusIndicator();
        if (!delayMs) {
            return;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return framesWithID(kEcho).size() > before; }));
        advance(std::chrono::milliseconds(*delayMs));
        QByteArray reply = framesWithID(kEcho).last().payload;
        reply[0] = 1;
        const auto stats = EchoNetStatsService::getInstance();
        const auto pointer = stats->pointer();
        hub.send(HubFrame{kEcho, reply});
        ASSERT_TRUE(testsupport::waitUntil([&] { return stats->pointer() != pointer; }));
    }

    QString icon() { return cvc().netStatsImageView->property("imageName").toString(); }

    void storeToken(const QString& token)
    {
        bool done = false;
        platform::Keychain::writePassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(), token,
                                          &cvc(), [&](const platform::Keychain::WriteResult&) { done = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    }
    void removeToken()
    {
        bool done = false;
        platform::Keychain::deletePassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(),
                                           &cvc(), [&](const platform::Keychain::WriteResult&) { done = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    }

    void advance(std::chrono::milliseconds step) { now.store(now.load() + step); }

    // Read on the connection's thread as well when an echo comes back.
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point(std::chrono::hours(1))};
    TestHub hub;
    QString secretServiceMissing;
};

TEST_F(HubSessionTest, IndicatorFollowsTheMeanRoundTrip)
{
    // Nothing is sent before authentication, and no connection object is made.
    cvc().setNetworkStatusIndicator();
    EXPECT_FALSE(ClientDataStream::currentInstance());
    ASSERT_TRUE(join());
    hub.clearReceived();

    // The exact echo: flag 0, the own ID with its first byte 0x80, then 80 and seven zeros.
    cvc().setNetworkStatusIndicator();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !framesWithID(kEcho).isEmpty(); }));
    const QByteArray guid = StreamHelperFunctions::guidBytes(kOwnID);
    QByteArray expected = QByteArray(1, '\0') + QByteArray(1, char(0x80)) + guid.mid(1) + QByteArray("\x80\0\0\0\0\0\0\0", 8);
    EXPECT_EQ(framesWithID(kEcho).first().payload, expected);
    // At the start every sample is 99 ms: good while viewing.
    EXPECT_EQ(icon(), QStringLiteral("NetStatsGreen"));
    EXPECT_EQ(cvc().netStatsImageView->accessibleName(), QStringLiteral("Connection Status Good"));
    // One echo at a time: a tick while it is out sends nothing more, and leaves the send time.
    advance(std::chrono::milliseconds(40));
    cvc().setNetworkStatusIndicator();
    // A returned echo queued behind it marks the end of what that tick could have sent.
    ClientDataStream::currentInstance()->sendEcho(QByteArray("\0mark", 5));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return framesWithID(kEcho).size() > 1 && framesWithID(kEcho).last().payload == QByteArray("\1mark", 5);
    }));
    EXPECT_EQ(framesWithID(kEcho).size(), 2);
    advance(std::chrono::milliseconds(60));
    QByteArray reply = framesWithID(kEcho).first().payload;
    reply[0] = 1;
    hub.send(HubFrame{kEcho, reply});
    ASSERT_TRUE(testsupport::waitUntil([&] { return EchoNetStatsService::getInstance()->pointer() == 1; }));
    EXPECT_EQ(EchoNetStatsService::getInstance()->dataPoints()[0], 100.0);

    // Twenty round trips of one length set the mean; the thresholds while viewing and presenting.
    const struct {
        int ms;
        bool presenting;
        const char* image;
    } rows[] = {{250, false, "NetStatsRed"}, {100, false, "NetStatsYellow"}, {500, true, "NetStatsYellow"},
                {850, true, "NetStatsRed"}, {99, true, "NetStatsGreen"}};
    for (const auto& row : rows) {
        ScreenSharingService::getInstance()->isActivelySharing = row.presenting;
        for (int i = 0; i < 20; ++i) {
            tick(row.ms);
        }
        cvc().setNetworkStatusIndicator();  // the verdict over the twenty samples
        EXPECT_EQ(icon(), QString::fromLatin1(row.image)) << row.ms;
        advance(std::chrono::milliseconds(row.ms));
        QByteArray r = framesWithID(kEcho).last().payload;
        r[0] = 1;
        const auto p = EchoNetStatsService::getInstance()->pointer();
        hub.send(HubFrame{kEcho, r});
        ASSERT_TRUE(testsupport::waitUntil([&] { return EchoNetStatsService::getInstance()->pointer() != p; }));
    }
    ScreenSharingService::getInstance()->isActivelySharing = false;
}

TEST(NetStatsVerdict, BandsWhileViewingAndPresenting)
{
    const struct {
        double mean;
        bool presenting;
        const char* image;
    } rows[] = {{99.9, false, "NetStatsGreen"},  {100, false, "NetStatsYellow"}, {249.9, false, "NetStatsYellow"},
                {250, false, "NetStatsRed"},     {99, true, "NetStatsGreen"},    {500, true, "NetStatsYellow"},
                {850, true, "NetStatsRed"},      {0, false, "NetStatsRed"},      {0, true, "NetStatsRed"},
                {300, true, "NetStatsGreen"},    {300, false, "NetStatsRed"}};
    for (const auto& row : rows) {
        EXPECT_EQ(ConnectedViewController::netStatsImageName(row.mean, row.presenting), QString::fromLatin1(row.image))
            << row.mean << " " << row.presenting;
    }
}

TEST_F(HubSessionTest, ASilentHubTurnsTheIconRed)
{
    ASSERT_TRUE(join());
    cvc().setEchoTimeout(std::chrono::seconds(2));
    cvc().setNetworkStatusIndicator();
    EXPECT_EQ(icon(), QStringLiteral("NetStatsGreen"));
    // Unanswered echoes become samples of their age, one per time-out, and the next goes out.
    for (int i = 0; i < 20 && icon() != QStringLiteral("NetStatsRed"); ++i) {
        advance(std::chrono::seconds(2));
        cvc().setNetworkStatusIndicator();
    }
    EXPECT_EQ(icon(), QStringLiteral("NetStatsRed"));
    // Mean of 18 x 99 and two samples of 2000 ms is 289: red by the tick after the second sample.
    EXPECT_EQ(EchoNetStatsService::getInstance()->pointer(), 2u);
    EXPECT_TRUE(testsupport::waitUntil([&] { return framesWithID(kEcho).size() == 3; }));
}

TEST_F(HubSessionTest, StoredTokenPromotesInStrictSessionsFromVersion31)
{
    if (!secretServiceMissing.isEmpty()) {
        ZP_SKIP_OR_FAIL("no Secret Service: " + secretServiceMissing);
    }
    const struct {
        const char* version;
        const char* mode;
        bool token;
        bool sent;
    } rows[] = {
        {"3.1.0.0", "Strict", false, false},       {"3.0.0.0", "Strict", true, false},
        {"3.1.0.0", "Strict", true, true},         {"4.0.0.0", "Strict", true, true},
        {"3.1.0.0", "Selfpromoted", true, false}, {"3.1.0.0", "Unmanaged", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " " + row.mode + (row.token ? " token" : " none"));
        if (row.token) {
            storeToken(QStringLiteral("t<&k"));
        } else {
            removeToken();
        }
        hub.clearReceived();
        ASSERT_TRUE(join(row.version, row.mode));
        if (row.sent) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !framesWithID(kPromote).isEmpty(); }));
            EXPECT_TRUE(framesWithID(kPromote).first().payload.contains("t&lt;&amp;k"));
            // The hub's answer sets and clears the flag.
            hub.send(HubFrame{kPromoteReply, "<?xml version=\"1.0\"?><QNCPromoteMeToModeratorResponse>"
                                             "<Promoted>true</Promoted></QNCPromoteMeToModeratorResponse>"});
            EXPECT_TRUE(testsupport::waitUntil([&] { return cvc().tokenModerator; }));
            hub.send(HubFrame{kPromoteReply, "<?xml version=\"1.0\"?><QNCPromoteMeToModeratorResponse>"
                                             "<Promoted>false</Promoted></QNCPromoteMeToModeratorResponse>"});
            EXPECT_TRUE(testsupport::waitUntil([&] { return !cvc().tokenModerator; }));
        } else {
            // Long enough for the keychain's answer and a queued frame.
            QTest::qWait(300);
            EXPECT_TRUE(framesWithID(kPromote).isEmpty());
        }
        cvc().disconnectAction();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !hub.hasClient(); }));
    }
    removeToken();
}

// View follows the presenters: nothing is offered or opened on a display nobody presents to, and
// a View whose presenter goes before the first picture stops its spinner and drops its viewer.
class ViewTest : public HubSessionTest {
protected:
    void SetUp() override
    {
        HubSessionTest::SetUp();
        auto& s = ConnectedServices::current();
        const ConnectedServices real = ConnectedServices::real();
        s.openViewer = real.openViewer;
        s.updateSharingAvatarsOfOpenViewers = real.updateSharingAvatarsOfOpenViewers;
    }

    void TearDown() override
    {
        auto& open = ViewPresentationWindowController::openViewerWindowControllers();
        while (!open.isEmpty()) {
            open.last()->window()->closeWindow();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HubSessionTest::TearDown();
    }

    // The hub's users list: the own user and Pat (by that name), each presenting to the displays of
    // its mask. Waits until the connected screen shows it on display 0.
    void users(qint64 ownMask, std::optional<qint64> patMask, const QString& shownOnDisplay0,
               const QByteArray& patName = "Pat")
    {
        const auto entry = [](const QString& id, const QByteArray& name, qint64 mask) {
            return "<ConnectedUser><uniqueId>" + id.toUtf8() + "</uniqueId><username>" + name +
                   "</username><MonitorMask>" + QByteArray::number(mask) + "</MonitorMask></ConnectedUser>";
        };
        QByteArray list = entry(kOwnID, "Me", ownMask);
        if (patMask) {
            list += entry(kPat, patName, *patMask);
        }
        hub.send(HubFrame{kConnectedUsers, "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>" + list +
                                               "</Users></QNCConnectedUsers>"});
        ASSERT_TRUE(testsupport::waitUntil([&] { return cvc().myStatusTextFields[0]->text() == shownOnDisplay0; }))
            << cvc().myStatusTextFields[0]->text().toStdString();
    }

    qsizetype fullImageRequests()
    {
        const QList<HubFrame> requests = framesWithID(kRequestImage);
        return std::count_if(requests.begin(), requests.end(), [](const HubFrame& f) {
            return f.payload.contains("<RequestType>FullImage</RequestType>");
        });
    }

    // Everything the client sent before this has reached the hub.
    void flush()
    {
        ClientDataStream::currentInstance()->sendEcho(QByteArray("\0flush", 6));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !framesWithID(kEcho).isEmpty() && framesWithID(kEcho).last().payload == QByteArray("\1flush", 6);
        }));
    }

    static bool anyViewerShown()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<ViewPresentationWindow*>(w) && w->isVisible()) {
                return true;
            }
        }
        return false;
    }

    ProgressSpinner* spinner() { return cvc().myViewPresentationProgressIndicators[0].data(); }

    const QString kPat = QStringLiteral("7A6B5C4D-1111-2222-3333-444455556666");
    const QString kIdle = QStringLiteral("\n\nReady to Present");
};

TEST_F(ViewTest, OfferedOnlyWhereSomeonePresentsAndWithdrawnWhenThePresenterGoes)
{
    ASSERT_TRUE(join());
    users(0, 0, kIdle);
    // Nobody presents: the menu does not offer View, and its item does nothing.
    EXPECT_FALSE(app->d1View->isVisible());
    hub.clearReceived();
    app->viewDisplayClicked(app->d1View);
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_TRUE(ViewPresentationWindowController::openViewerWindowControllers().isEmpty());
    EXPECT_TRUE(lines->contains(QStringLiteral("nobody presents to display 0")));
    flush();
    EXPECT_EQ(fullImageRequests(), 0);

    // Pressed while Pat presents, then Pat goes before the first picture, in each of three ways.
    const struct {
        const char* how;
        qint64 ownMask;
        std::optional<qint64> patMask;
        QString shown;
    } ways[] = {{"stops presenting", 0, 0, kIdle},
                {"leaves", 0, std::nullopt, kIdle},
                {"the own user takes over", 1, 0, QStringLiteral("Me")}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        users(0, 1, QStringLiteral("Pat"));
        EXPECT_TRUE(app->d1View->isVisible());
        hub.clearReceived();
        ButtonManager::getInstance()->viewPresentationButtons[0]->click();
        EXPECT_TRUE(spinner()->isAnimating());
        ASSERT_TRUE(testsupport::waitUntil([&] { return fullImageRequests() > 0; }));
        ASSERT_EQ(ViewPresentationWindowController::openViewerWindowControllers().size(), 1);
        EXPECT_FALSE(anyViewerShown());

        users(way.ownMask, way.patMask, way.shown);
        EXPECT_FALSE(spinner()->isAnimating());
        EXPECT_FALSE(app->d1View->isVisible());
        EXPECT_TRUE(ViewPresentationWindowController::openViewerWindowControllers().isEmpty());
    }

    // Pat presents again and a picture of Pat arrives: no window asked for earlier pops up.
    users(0, 1, QStringLiteral("Pat"));
    const QImage picture = testsupport::blockPicture(64, 64);
    const QByteArray jpeg = testsupport::jpegOf(picture);
    QByteArray answer = StreamHelperFunctions::guidBytes(kPat) + QByteArray(1, '\0');
    char number[4];
    qToLittleEndian<quint32>(64, number);
    answer.append(number, 4).append(number, 4);
    answer += StreamHelperFunctions::tileHeader(jpeg.size(), 0, 0) + jpeg;
    hub.send(HubFrame{kImageResponse, answer});
    // Read in order: once the next list shows, the picture's event waits in the main queue at most
    // (a picture is read there before it is handed on); a job queued behind it runs after it.
    users(0, 1, QStringLiteral("Patricia"), "Patricia");
    bool handled = false;
    platform::MainQueue::async([&handled] { handled = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return handled; }));
    EXPECT_FALSE(anyViewerShown());
    EXPECT_TRUE(ViewPresentationWindowController::openViewerWindowControllers().isEmpty());
    EXPECT_TRUE(app->d1View->isVisible());
}

}  // namespace
