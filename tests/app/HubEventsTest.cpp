// The main window against the test hub: the participant count, dropping a participant, the
// locked-meeting drop, the hub reset, and frames queued on the sharing queue before a teardown.
#include "app/PrimaryViewController.h"
#include "connected/ui/ConnectedViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "platform/DispatchQueue.h"
#include "sharing/model/ScreenSharingService.h"
#include "ShellFixture.h"
#include "support/HubSession.h"
#include "support/TestHub.h"
#include "ui/ImageTool.h"

#include <QPushButton>

#include <future>

using testsupport::HubFrame;

namespace {

// Three ConnectedUser entries, so once the hub sends this list the participant count on the main
// screen should read "3".
const QByteArray kUsers =
    "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>"
    "<ConnectedUser><uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId><username>me</username></ConnectedUser>"
    "<ConnectedUser><uniqueId>00112233-4455-6677-8899-AABBCCDDEEFF</uniqueId><username>Ann</username></ConnectedUser>"
    "<ConnectedUser><uniqueId>0A0B0C0D-0E0F-1011-1213-141516171819</uniqueId><username>Bo</username></ConnectedUser>"
    "</Users></QNCConnectedUsers>";

// Notes each alert with whether the meeting was still on screen (the participant count shown)
// when it was shown.
class AlertLog : public MessageHandlerProtocol {
public:
    // One alert, with a note of whether the participant count was still visible when it appeared,
    // so a test can tell whether the alert came before or after the teardown.
    struct Entry {
        QString message;
        bool meetingShown;
    };
    std::vector<Entry> entries;
    // Must be set before any alert arrives, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<bool()> meetingShown;
    void showMessage(const QString& message, const std::optional<QString>&) override
    {
        entries.push_back({message, meetingShown()});
    }
};

class HubEventsTest : public ShellTest {
protected:
    // Joins the test hub, then clears what the hub has received, so the frame counts and waits in
    // the tests see only frames the tests cause.
    void SetUp() override
    {
        ShellTest::SetUp();
        // No timed network-quality echoes among the frames the hub counts.
        netStatsInterval = ConnectedViewController::netStatsInterval();
        // A day-long interval keeps timed network-quality echoes out of the received frames during
        // a test. The old value is saved first and put back in TearDown.
        ConnectedViewController::setNetStatsInterval(std::chrono::hours(24));
        launch();
        log = std::make_shared<AlertLog>();
        // Visibility is checked relative to the primary view, so it reflects what that view shows
        // rather than whether the top window is up.
        log->meetingShown = [this] { return main().connectedUsersCountText->isVisibleTo(&main()); };
        Message::setUiHandler(log);
        ASSERT_TRUE(hub.listen());
        ASSERT_TRUE(testsupport::joinTestHub(hub));
        // Registered after the join, as the ConnectedWindowOnX fixture also does after connecting.
        window().registerDelegatesToCDS();
        hub.clearReceived();
    }
    void TearDown() override
    {
        testsupport::leaveTestHub();
        ShellTest::TearDown();
        // Restored after the base teardown, so this static setting does not carry over into later
        // tests.
        ConnectedViewController::setNetStatsInterval(netStatsInterval);
    }

    PrimaryViewController& main() { return *window().primaryViewController; }

    testsupport::TestHub hub;
    std::shared_ptr<AlertLog> log;
    std::chrono::milliseconds netStatsInterval{};
};

}  // namespace

TEST_F(HubEventsTest, ThreeParticipantsShowThreeAndADroppedOneIsAskedForById)
{
    hub.send(HubFrame{0x20000001, kUsers});
    ASSERT_TRUE(testsupport::waitUntil([&] { return main().connectedUsersCountText->text() == QStringLiteral("3"); }));
    EXPECT_TRUE(main().connectedUsersButton->isVisibleTo(&main()));

    QPushButton row;
    // The row carries Ann's ID from kUsers in its identifier property, so the disconnect is for
    // that participant.
    row.setProperty("identifier", QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF"));
    std::vector<ConfirmationModal::Request> asked;
    int answer = 1001;
    // Each request is recorded and answered with the current value of `answer`, which is captured
    // by reference, so changing `answer` later changes the reply.
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request& r) {
        asked.push_back(r);
        return answer;
    });

    // Cancel sends nothing: the next frame the hub sees is a later, unrelated one.
    main().processDisconnectUser(&row);
    // The lock request is a marker: if the cancelled disconnect had sent anything, it would come
    // first and the received IDs would not be this one frame.
    ClientDataStream::getInstance()->sendLockRequest();
    ASSERT_TRUE(hub.waitForFrames(1));
    EXPECT_EQ(hub.receivedCommandIDs(), QList<quint32>{0x00000005});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Disconnect User Confirmation"));
    EXPECT_EQ(asked[0].description, QStringLiteral("Are you sure you want to disconnect the selected user?"));
    EXPECT_EQ(asked[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));

    hub.clearReceived();
    answer = 1000;
    main().processDisconnectUser(&row);
    ASSERT_TRUE(hub.waitForFrames(1));
    // Hex strings are compared so that a mismatch prints as readable bytes. The frame is expected
    // to encode Ann's ID.
    const QByteArray expected = QByteArray::fromHex("02000020" "10000000"
                                                    "33221100" "5544" "7766" "8899" "aabbccddeeff");
    EXPECT_EQ(hub.receivedFrames().first().encoded().toHex(), expected.toHex());
}

TEST_F(HubEventsTest, ALockedMeetingDropSaysWhyThenEndsTheMeeting)
{
    hub.send(HubFrame{0x20000001, kUsers});
    ASSERT_TRUE(testsupport::waitUntil([&] { return main().connectedUsersCountText->isVisibleTo(&main()); }));
    hub.send(HubFrame{0x20000004, "<QNCDropMessage>HubInLockedMeeting</QNCDropMessage>"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() == 1; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log->entries.empty(); }));
    EXPECT_EQ(log->entries[0].message,
              QStringLiteral("Access to this meeting is not currently available. You cannot connect until the meeting is "
                             "unlocked. Ask a meeting participant to unlock it if you must join."));
    // For a locked-meeting drop, the alert is shown while the count is still on screen. Afterwards
    // the count is hidden and reset to "0".
    EXPECT_TRUE(log->entries[0].meetingShown) << "the alert comes before the teardown";
    EXPECT_FALSE(main().connectedUsersCountText->isVisibleTo(&main()));
    EXPECT_EQ(main().connectedUsersCountText->text(), QStringLiteral("0"));
}

TEST_F(HubEventsTest, AHubResetEndsTheMeetingThenSaysWhy)
{
    hub.send(HubFrame{0x20000001, kUsers});
    ASSERT_TRUE(testsupport::waitUntil([&] { return main().connectedUsersCountText->isVisibleTo(&main()); }));
    hub.send(HubFrame{0x00000008, "<QNCResetHub/>"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log->entries.empty(); }));
    EXPECT_TRUE(log->entries[0].message.startsWith(
        QStringLiteral("You were disconnected by another user due to a solution reset.\n\n")));
    // The reset is the reverse order: the meeting is torn down before the alert appears.
    EXPECT_FALSE(log->entries[0].meetingShown) << "the teardown comes before the alert";
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() == 1; }));
}

TEST_F(HubEventsTest, FramesQueuedOnTheSharingQueueReachTheHubBeforeTheConnectionEnds)
{
    // The sharing queue is busy when the teardown starts; frame work waits behind that.
    std::promise<void> release;
    // Shared so that the blocking job holds its own copy of the future.
    std::shared_future<void> released = release.get_future().share();
    auto queue = ScreenSharingService::serialQ();
    // Holds the serial queue until `release` is set, so the three frame jobs cannot run before the
    // teardown starts.
    queue->async([released] { released.wait(); });
    for (int i = 0; i < 3; ++i) {
        queue->async([i] {
            // Each job checks for a current stream, because it may run while the teardown is under
            // way.
            if (auto connection = ClientDataStream::currentInstance()) {
                connection->queueCommandToOutputStream(
                    HubFrame{0x00000002, "frame " + QByteArray::number(i)}.encoded());
            }
        });
    }
    // Released just before the teardown, so the queued jobs and the teardown run at the same time.
    release.set_value();
    window().disconnectAndCloseWindows();
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() == 1; }));
    QList<QByteArray> payloads;
    for (const HubFrame& frame : hub.receivedFrames()) {
        if (frame.commandID == 0x00000002) {
            payloads << frame.payload;
        }
    }
    // All three payloads must arrive in queue order before the hub sees the connection end.
    EXPECT_EQ(payloads, (QList<QByteArray>{"frame 0", "frame 1", "frame 2"}));
}
