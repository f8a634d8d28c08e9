// The connected screen end to end: the real main window on Xvfb under a window manager, a hub
// connection to the TLS test hub, a moderator token in a real Secret Service. The hub's users
// updates, lock status and promotion answer reach the screen; Disconnect is clicked through the
// X server; a second session ends by the hub dropping the meeting.
#include "app/PrimaryViewController.h"
#include "app/ShellFixture.h"
#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedServices.h"
#include "connected/ui/ConnectedViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "join/ui/PinViewController.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/URLService.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "plugins/PluginManager.h"
#include "sharing/model/ScreenSharingService.h"
#include "support/HubSession.h"
#include "support/SecretService.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/XServer.h"
#include "ui/ImageTool.h"

#include <QLabel>
#include <QTest>

#include <memory>
#include <optional>

// (In SessionModels.cpp: the display manager's header clashes with Xlib's Display, which QTest
// brings in.)
void destroySessionModels();

namespace {

using testsupport::HubFrame;
using testsupport::TestHub;

constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kLockStatus = 0x00000007;
constexpr quint32 kPromote = 0x03000000;
constexpr quint32 kPromoteReply = 0x03000001;
constexpr quint32 kDropMeeting = 0x40000000;
const QByteArray kOwnID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const QByteArray kPresenterID = "7A6B5C4D-1111-2222-3333-444455556666";

QByteArray userXml(const QByteArray& id, const QByteArray& name, qint64 mask)
{
    return "<ConnectedUser><uniqueId>" + id + "</uniqueId><username>" + name + "</username><MonitorMask>" +
           QByteArray::number(mask) +
           "</MonitorMask><Role><Name>Presenter</Name><Id>1</Id><Features>Present TakeOver</Features></Role>"
           "</ConnectedUser>";
}

QByteArray usersXml(qint64 presenterMask)
{
    return "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>" + userXml(kOwnID, "Me", 0) +
           userXml(kPresenterID, "Pat", presenterMask) + "</Users></QNCConnectedUsers>";
}

QByteArray lockXml(const char* status)
{
    return QByteArray("<?xml version=\"1.0\"?><QNCLockStatusChange><Status>") + status +
           "</Status></QNCLockStatusChange>";
}

// Notes every alert with whether the PIN screen was up when it came.
class AlertLog : public MessageHandlerProtocol {
public:
    struct Entry {
        QString message;
        QString details;
        bool overPinScreen;
    };
    std::vector<Entry> entries;
    std::function<bool()> pinScreenShown;
    void showMessage(const QString& message, const std::optional<QString>& details) override
    {
        entries.push_back({message, details.value_or(QString()), pinScreenShown()});
    }
};

// Queues one round on the main thread; each round queues the next until none is left.
void queueRound(const std::shared_ptr<int>& left)
{
    QMetaObject::invokeMethod(
        qApp,
        [left] {
            if (--*left > 0) {
                queueRound(left);
            }
        },
        Qt::QueuedConnection);
}

// Runs the main thread's queued work in rounds: a round runs once everything queued before it has
// run, so work queued by queued work runs too, up to `rounds` steps deep.
void drainQueuedWork(int rounds = 4)
{
    const auto left = std::make_shared<int>(rounds);
    queueRound(left);
    ASSERT_TRUE(testsupport::waitUntil([&] { return *left == 0; }));
}

class ConnectedEndToEndTest : public ShellTest {
protected:
    void SetUp() override
    {
        if (!testsupport::sharedXServer()) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        // Before anything in the process talks to the session bus.
        secretServiceMissing = testsupport::SecretService::ensureStarted();
        ShellTest::SetUp();
        launch();
        // Audio stays out of this run; sharing, viewers and displays are the real ones.
        auto& s = ConnectedServices::current();
        s.showAdvancedAudio = [] { return false; };
        s.setAudioState = [](int) {};
        s.resetAudioState = [] {};
        s.aceInputMute = [] { return std::optional<bool>(); };
        log = std::make_shared<AlertLog>();
        log->pinScreenShown = [this] {
            return window().pinViewController->isVisible() && !window().connectedViewController->isVisible();
        };
        Message::setUiHandler(log);
        QWidget* main = window().getWindowInstance();
        ASSERT_TRUE(main->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        ASSERT_TRUE(hub.listen());
    }

    void TearDown() override
    {
        testsupport::leaveTestHub();
        ButtonManager::destroy();
        PrimaryWindowController::destroy();
        ScreenSharingService::destroy();
        PluginManager::destroy();
        destroySessionModels();
        ClientDataStream::destroy();
        ConnectedServices::reset();
        ShellTest::TearDown();
    }

    ConnectedViewController& cvc() { return *window().connectedViewController; }

    // Hands the hub a PIN connection: version 3.1 in Strict mode, a room of three displays.
    bool join()
    {
        hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                           "<Authenticated>true</Authenticated><uniqueId>" +
                                                               kOwnID +
                                                               "</uniqueId><ReconnectId>R-1</ReconnectId>"
                                                               "<Version>3.1.0.0</Version><ModeratedMode>Strict"
                                                               "</ModeratedMode></QNCAuthResponse>"}});
        hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                               "<RoomName>Board Room</RoomName>"
                                                               "<DisplayCount>3</DisplayCount></QNCRXConfiguration>"}});
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({hub.address()});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        ClientDataStream::getInstance()->connectUsingPin(record, std::nullopt);
        return testsupport::waitUntil([&] { return cvc().displayCount() == 3 && cvc().isVisible(); });
    }

    QList<HubFrame> framesWithID(quint32 id) const
    {
        QList<HubFrame> list;
        for (const HubFrame& f : hub.receivedFrames()) {
            if (f.commandID == id) {
                list.append(f);
            }
        }
        return list;
    }

    bool storeToken(const QString& token)
    {
        bool done = false;
        bool stored = false;
        platform::Keychain::writePassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(), token,
                                          &cvc(), [&](const platform::Keychain::WriteResult& r) {
                                              stored = r.ok;
                                              done = true;
                                          });
        return testsupport::waitUntil([&] { return done; }) && stored;
    }

    QString statusText(int display) { return cvc().myStatusTextFields.value(display)->text(); }
    bool viewShown(int display)
    {
        return ButtonManager::getInstance()->viewPresentationButtons.value(display)->isVisible();
    }
    QString announced()
    {
        auto* label = window().getWindowInstance()->findChild<QLabel*>(QStringLiteral("voiceOverLiveRegion"));
        return label ? label->text() : QString();
    }

    // A left click at the middle of a widget, through the X server, once its window stands still.
    void clickThroughX(const QWidget* widget)
    {
        const QPoint at = testsupport::settledMiddleOnScreen(widget);
        ASSERT_FALSE(at.isNull()) << widget->objectName().toStdString() << " never stood still on the screen";
        testsupport::XServer* x = testsupport::sharedXServer();
        ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                          QString::number(at.x()), QString::number(at.y())}),
                  0);
        ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
    }

    QString secretServiceMissing;
    TestHub hub;
    std::shared_ptr<AlertLog> log;
};

TEST_F(ConnectedEndToEndTest, ASessionFollowsTheHubUntilDisconnectAndASecondEndsWhenTheMeetingIsDropped)
{
    const bool withToken = secretServiceMissing.isEmpty();
    ZP_EXPECT_ENVIRONMENT(withToken, "no Secret Service for the moderator token: " + secretServiceMissing);
    if (withToken) {
        ASSERT_TRUE(storeToken(QStringLiteral("moderator-token")));
    }
    // The announcements come from the window in front.
    window().getWindowInstance()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window().getWindowInstance()));
    ASSERT_TRUE(join());
    EXPECT_FALSE(window().pinViewController->isVisible());

    // Pat presents on display 1: the name and View there, display 0 is free.
    hub.send(HubFrame{kConnectedUsers, usersXml(0b010)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return statusText(1) == QStringLiteral("Pat"); }));
    EXPECT_TRUE(viewShown(1));
    EXPECT_TRUE(app->d2View->isVisible());
    EXPECT_EQ(statusText(0), QStringLiteral("\n\nReady to Present"));
    EXPECT_FALSE(viewShown(0));
    EXPECT_FALSE(viewShown(2));
    // Pat moves to display 0: the name and View move with her.
    hub.send(HubFrame{kConnectedUsers, usersXml(0b001)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return statusText(0) == QStringLiteral("Pat"); }));
    EXPECT_TRUE(viewShown(0));
    EXPECT_TRUE(app->d1View->isVisible());
    EXPECT_FALSE(viewShown(1));
    EXPECT_EQ(statusText(1), QStringLiteral("\n\nReady to Present"));

    // The hub locks the session, then unlocks it.
    ImageButton* participants = window().primaryViewController->connectedUsersButton;
    hub.send(HubFrame{kLockStatus, lockXml("Locked")});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return participants->property("imageName").toString() == QStringLiteral("ConnectedUsersLocked"); }));
    EXPECT_EQ(cvc().bannerText->text(), QStringLiteral("Your session is now locked"));
    EXPECT_EQ(announced(), QStringLiteral("Your session is now locked"));
    hub.send(HubFrame{kLockStatus, lockXml("Unlocked")});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return participants->property("imageName").toString() == QStringLiteral("ConnectedUsers"); }));
    EXPECT_EQ(cvc().bannerText->text(), QStringLiteral("Your session is now unlocked"));
    EXPECT_EQ(announced(), QStringLiteral("Your session is now unlocked"));

    // The stored token went to the hub on entering; its answer makes the user a moderator.
    if (withToken) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return !framesWithID(kPromote).isEmpty(); }));
        EXPECT_TRUE(framesWithID(kPromote).first().payload.contains("moderator-token"));
        EXPECT_FALSE(cvc().tokenModerator);
        hub.send(HubFrame{kPromoteReply, "<?xml version=\"1.0\"?><QNCPromoteMeToModeratorResponse>"
                                         "<Promoted>true</Promoted></QNCPromoteMeToModeratorResponse>"});
        EXPECT_TRUE(testsupport::waitUntil([&] { return cvc().tokenModerator; }));
    }

    // Disconnect: back to the PIN screen, the hub sees the connection close, no alert.
    clickThroughX(cvc().disconnectButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return window().pinViewController->isVisible(); }));
    EXPECT_FALSE(cvc().isVisible());
    EXPECT_FALSE(cvc().tokenModerator);
    EXPECT_TRUE(log->entries.empty());

    // A second session, ended by another participant dropping the meeting.
    ASSERT_TRUE(join());
    hub.send(HubFrame{kConnectedUsers, usersXml(0b001)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return statusText(0) == QStringLiteral("Pat"); }));
    hub.send(HubFrame{kDropMeeting, StreamHelperFunctions::guidBytes(QString::fromLatin1(kPresenterID))});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log->entries.empty(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() == 2 && !ClientDataStream::currentInstance(); }));
    // A late end of the connection must not bring a second alert: whatever the connection's end
    // queued on the main thread, and what that queued in turn, has run.
    drainQueuedWork();
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].message, QStringLiteral("The Session Has Ended"));
    EXPECT_EQ(log->entries[0].details,
              QStringLiteral("The session was terminated by another user. All other participants have been disconnected."));
    EXPECT_TRUE(log->entries[0].overPinScreen);
    EXPECT_TRUE(window().pinViewController->isVisible());
}

}  // namespace
