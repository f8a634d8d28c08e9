// The four ways out of a session: the user's disconnect and the three hub events.

#include "ConnectedFixture.h"

#include "app/PrimaryViewController.h"
#include "audio/model/AudioManager.h"
#include "join/ui/PinViewController.h"

namespace {

// Records every teardown step in calls and starts each test from a 3-display session whose user
// list holds the own user.
class LeavingTest : public ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        // Log lines are recorded apart from the alerts recorder, so tests can check what was
        // logged and what was shown separately.
        logged = std::make_shared<testsupport::RecordingHandler>();
        Message::setLogHandler(logged);
        // Teardown services are replaced by recorders; the queue barrier and the reconnect
        // invalidation are no-ops here.
        PrimaryWindowController::TeardownServices s;
        s.stopSharingAllDisplays = [this] { calls << QStringLiteral("shell stopSharing"); };
        s.destroyScreenSharing = [this] { calls << QStringLiteral("shell destroyScreenSharing"); };
        s.destroyFileService = [this] { calls << QStringLiteral("shell destroyFileService"); };
        s.sharingQueueBarrier = [] {};
        s.disconnect = [this] { calls << QStringLiteral("shell disconnect"); };
        s.invalidateReconnect = [] {};
        window().setTeardownServices(s);
        configure(3);
        usersUpdate({user(QStringLiteral("me"), QStringLiteral("Me"), 1)});
        // Setup's own calls are cleared, so the tests see only the teardown sequence.
        calls.clear();
    }

    // Checks that the session is fully gone: the stats timer is stopped, the per-display lists are
    // empty, the scroll area is empty, no button manager exists, and the PIN screen has replaced
    // the connected one.
    void expectSessionGone()
    {
        EXPECT_FALSE(cvc().netStatsTimer->isActive());
        EXPECT_TRUE(cvc().myStatusTextFields.isEmpty());
        EXPECT_TRUE(cvc().myDisplayImageViews.isEmpty());
        EXPECT_FALSE(cvc().displayScrollView->widget());
        EXPECT_FALSE(ButtonManager::currentInstance());
        // Either is accepted: the PIN view visible, or at least not explicitly hidden when its
        // window is not shown.
        EXPECT_TRUE(window().pinViewController->isVisible() || !window().pinViewController->isHidden());
        EXPECT_TRUE(cvc().isHidden());
    }

    std::shared_ptr<testsupport::RecordingHandler> logged;
};

TEST_F(LeavingTest, DisconnectTearsDownInOrderWithoutAnAlert)
{
    const auto old = buttons();
    cvc().disconnectButton->click();
    // The order is significant: the screen stops sharing its displays first, then the shell tears
    // down. The file service is destroyed twice before the disconnect, and audio is reset last.
    EXPECT_EQ(calls, QStringList({QStringLiteral("stopSharing 0 1"), QStringLiteral("shell stopSharing"),
                                  QStringLiteral("shell destroyScreenSharing"), QStringLiteral("shell destroyFileService"),
                                  QStringLiteral("shell destroyFileService"), QStringLiteral("shell disconnect"),
                                  QStringLiteral("resetAudioState")}));
    expectSessionGone();
    // The manager from before the disconnect must be gone from AudioManager's delegates.
    EXPECT_FALSE(AudioManager::checkForDelegate(old.get()));
    // A disconnect the user asked for shows no alert.
    EXPECT_TRUE(alerts->entries().empty());
    // The next session starts from a fresh, empty button manager.
    EXPECT_TRUE(buttons()->shareButtons.isEmpty());
}

TEST_F(LeavingTest, HubEventsEndTheSessionWithTheirAlert)
{
    // Each case pairs a hub event with the alert title and details it must raise.
    struct Case {
        void (ConnectedViewController::*event)();
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {&ConnectedViewController::streamRequestDropMeetingEvent, "The Session Has Ended",
         "The session was terminated by another user. All other participants have been disconnected."},
        {&ConnectedViewController::streamRequestDropUserEvent, "You've Been Removed From The Session.",
         "You were disconnected by another user."},
    };
    for (const Case& c : cases) {
        // Each round reconfigures because the previous round tore the session down.
        configure(2);
        (cvc().*c.event)();
        // The end of the connection that follows at once belongs to the same session.
        cvc().streamDidEnd(QStringLiteral("CDS: stream ended"));
        expectSessionGone();
        ASSERT_EQ(alerts->entries().size(), 1u) << c.title;
        EXPECT_EQ(alerts->entries().back().message, QLatin1String(c.title));
        EXPECT_EQ(alerts->entries().back().details.value_or(QString()), QLatin1String(c.message));
        ASSERT_FALSE(logged->entries().empty());
        // The alert title is also the last log line.
        EXPECT_EQ(logged->entries().back().message, QLatin1String(c.title));
        // Queued work is flushed, then a fresh recorder lets the next round count its alerts from
        // zero.
        QCoreApplication::processEvents();
        alerts = std::make_shared<testsupport::RecordingHandler>();
        Message::setUiHandler(alerts);
    }
    // A later connection's end (a PIN join that timed out) has its own alert, with no log line.
    const auto before = logged->entries().size();
    // With no session left, a stream end raises only the generic connection alert. The log count
    // stays the same, and the reason text is not shown.
    cvc().streamDidEnd(QStringLiteral("reason never shown"));
    ASSERT_EQ(alerts->entries().size(), 1u);
    EXPECT_EQ(alerts->entries()[0].message, QStringLiteral("Connection Ended."));
    EXPECT_EQ(alerts->entries()[0].details.value_or(QString()), QStringLiteral("Network connection ended."));
    EXPECT_EQ(logged->entries().size(), before);
    EXPECT_FALSE(cvc().netStatsTimer->isActive());
}

}  // namespace
