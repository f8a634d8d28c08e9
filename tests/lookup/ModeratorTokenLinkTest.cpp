// A token link stores the moderator token in the keychain (gnome-keyring on a private bus) and, in a
// strictly moderated meeting on the TLS test hub, asks at once to be made moderator with it.
#include "LookupFixture.h"

#include "lookup/URLService.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "support/HubSession.h"
#include "support/SecretService.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"

#include <QTest>

#include <cstdlib>

namespace {

// Command ID the test hub records for the promote request; its presence among received frames
// marks that the request was sent.
constexpr quint32 kPromoteMeToModeratorRequest = 0x03000000;
// Searched for in every log line and message, to show it is sent and stored but never written out.
const QString kToken = QStringLiteral("MOD-t0ken-8d1f");

// Counts every URL consumer callback. Both tests expect zero: a token link neither disconnects nor
// updates any view.
class CountingConsumer : public URLConsumer {
public:
    void disconnectAndCloseWindows() override { ++calls; }
    void updateView(const QString&, const QString&) override { ++calls; }
    void updateViewForScheduleMeeting(const QString&) override { ++calls; }
    void updateLCDs(const QString&) override { ++calls; }
    int calls = 0;
};

// Reads the token stored under the moderator-token service and the login name. The read answers
// through a callback, so this waits for it; if the wait runs out, it returns an empty optional.
std::optional<platform::Keychain::ReadResult> storedToken()
{
    std::optional<platform::Keychain::ReadResult> result;
    platform::Keychain::readPassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(), nullptr,
                                     [&](const platform::Keychain::ReadResult& r) { result = r; });
    testsupport::waitUntil([&] { return result.has_value(); });
    return result;
}

class ModeratorTokenLink : public lookuptest::LookupFixture {
protected:
    void SetUp() override
    {
        // An empty string means the Secret Service is running; otherwise it names what is missing
        // and the test is skipped or failed.
        const QString missing = testsupport::SecretService::ensureStarted();
        if (!missing.isEmpty()) {
            ZP_SKIP_OR_FAIL("no Secret Service: " + missing);
        }
        LookupFixture::SetUp();
        // Everything logged, to show that the token never is.
        Message::setDebugSettings(true, -4, true, true, true);
        // Incoming and outgoing stream events are logged too, so a hub frame carrying the token
        // would appear in the log.
        Message::setSTREAMEVENTS_INCOMING(true);
        Message::setSTREAMEVENTS_OUTGOING(true);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);
        // Destroying first makes getInstance build a fresh service whose only consumer is this
        // test's.
        URLService::destroy();
        service = URLService::getInstance();
        consumer = std::make_shared<CountingConsumer>();
        service->registerConsumer(consumer);
        ASSERT_TRUE(hub.listen());
    }
    void TearDown() override
    {
        // Leaves the hub before the service is destroyed.
        testsupport::leaveTestHub();
        URLService::destroy();
        LookupFixture::TearDown();
    }

    void expectTokenNeverShown()
    {
        for (const QString& line : log->lines()) {
            EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
        }
        // Checks each handler's message and, where present, its details.
        for (const auto* handler : {printed.get(), syslogged.get(), alerts.get()}) {
            for (const auto& entry : handler->entries()) {
                EXPECT_FALSE(entry.message.contains(kToken) || entry.details.value_or(QString()).contains(kToken));
            }
        }
    }

    std::shared_ptr<testsupport::RecordingConsumer> log;
    std::shared_ptr<URLService> service;
    std::shared_ptr<CountingConsumer> consumer;
    testsupport::TestHub hub;
};

TEST_F(ModeratorTokenLink, StrictMeetingSendsTheStoredToken)
{
    // Joins with strict moderation in the hub's configuration, the one case in which the link
    // leads to a promote request.
    ASSERT_TRUE(testsupport::joinTestHub(hub, "<ModeratedMode>Strict</ModeratedMode>"));
    // The query key is upper case here and lower case in the next test; both are handled as a
    // token link.
    service->performURLAction(QUrl("zorvoplexa://localhost/plexa/connect?TOKEN=" + kToken));
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.receivedCommandIDs().contains(kPromoteMeToModeratorRequest); }));
    const auto frames = hub.receivedFrames();
    const auto promote = std::find_if(frames.begin(), frames.end(),
                                      [](const testsupport::HubFrame& f) { return f.commandID == kPromoteMeToModeratorRequest; });
    // The token reaches the hub inside a Token element even though no log shows it.
    EXPECT_TRUE(promote->payload.contains("<Token>" + kToken.toUtf8() + "</Token>")) << promote->payload.toStdString();

    const auto stored = storedToken();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, platform::Keychain::Status::Found);
    EXPECT_EQ(stored->password, kToken);
    // The meeting goes on: no disconnect, no other action.
    EXPECT_EQ(consumer->calls, 0);
    EXPECT_EQ(hub.clientsDisconnected(), 0);
    expectTokenNeverShown();
}

TEST_F(ModeratorTokenLink, OtherwiseTheTokenIsOnlyStored)
{
    ASSERT_TRUE(testsupport::joinTestHub(hub));
    const int framesBefore = hub.receivedFrames().size();
    const QString second = kToken + "-2";
    service->performURLAction(QUrl("zorvoplexa://localhost/plexa/connect?token=" + second));
    // Polls the keychain until the second token replaces whatever an earlier run stored.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        auto stored = storedToken();
        return stored && stored->password == second;
    }));
    // A 100 ms grace period, so a promote frame sent late would still be counted.
    QTest::qWait(100);
    // Without strict moderation, the link only stores the token: no frame is sent.
    EXPECT_EQ(hub.receivedFrames().size(), framesBefore);
    EXPECT_EQ(consumer->calls, 0);
    expectTokenNeverShown();
}

// A keychain that cannot store the token tells the user, without the token. Run in a child
// process whose session bus does not exist.
TEST(ModeratorTokenLinkWithoutKeychain, FailedWriteIsShown)
{
    // The threadsafe style re-runs the test binary for the child, so the bus address set inside
    // applies only to that fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zp-no-bus");
            auto alerts = std::make_shared<testsupport::RecordingHandler>();
            Message::setUiHandler(alerts);
            URLService::getInstance()->storeModeratorToken(kToken);
            testsupport::waitUntil([&] { return !alerts->entries().empty(); });
            const auto entries = alerts->entries();
            const bool ok = entries.size() == 1 && entries[0].message == "Zorvo Plexa Moderator Token Not Saved"
                && !entries[0].details.value_or(QString()).isEmpty() && !entries[0].details->contains(kToken);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
