// The main window's teardown, the main view's hub events and the shake.
#include "annotation/ui/AnnotationSettingsWindow.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "app/PrimaryViewController.h"
#include "connected/ui/ConnectedViewController.h"
#include "files/ui/FileTransferViewController.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "join/ui/ResetHubViewController.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "MainWindowFixture.h"
#include "ui/ImageTool.h"
#include "ui/Sheets.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewPresentationWindowController.h"

#include <QPropertyAnimation>
#include <QSignalSpy>


TEST_F(MainWindowTest, TeardownRunsInOrderAndReturnsToAClearedPinScreen)
{
    PrimaryWindowController& w = window();
    PinViewController* pin = w.pinViewController;
    PrimaryViewController* main = w.primaryViewController;
    // A meeting in full swing: connected screen, cells typed, keys busy, sheets and viewers open.
    main->placeAboveFooter(w.connectedViewController);
    pin->hide();
    for (QLineEdit* cell : pin->lcds()) {
        cell->setText(QStringLiteral("7"));
    }
    // Interface updated for a connection, then every hexadecimal key disabled so that re-enabling
    // can be checked.
    pin->updateInterface(true);
    for (QPushButton* key : pin->hexKeys()) {
        key->setEnabled(false);
    }
    Sheets::beginSheet(w.fileTransferViewController->fileTransferSheet());
    Sheets::beginSheet(w.resetHubViewController->resetHubSheet);
    Sheets::beginSheet(w.pluginSheetViewController->pluginSheet);
    // Every other sheet of the meeting too: the room-in-use sheet, the lobby's hub-PIN sheet
    // waiting for a stand-alone answer, the display chooser.
    Sheets::beginSheet(w.resetHubViewController->roomInUseSheet);
    // This raises the lobby's hub-PIN sheet, and the timer set for an hour cannot fire before the
    // teardown stops it.
    w.meetingLobbyViewController->processAddHubToMeeting();
    w.meetingLobbyViewController->lobbyNoAnswerTimer.start(std::chrono::hours(1));
    w.attachedDisplaysViewController->beginSheet();
    ASSERT_TRUE(w.resetHubViewController->roomInUseSheet->isVisible());
    ASSERT_TRUE(w.meetingLobbyViewController->meetingLobbyPINSheet->isVisible());
    ASSERT_TRUE(w.attachedDisplaysViewController->selectDisplaySheet->isVisible());
    w.connectedUsersViewController->connectedUsersLockSwitch->setChecked(true);
    // The lock help torn off into its own window.
    w.connectedUsersViewController->lockQuestionClick();
    // The help is opened from the lock question first, then detached into its own window.
    w.connectedUsersViewController->detachLockHelp();
    ASSERT_TRUE(w.connectedUsersViewController->lockedMeetingHelpWindow->isVisible());
    main->connectedUsersButton->show();
    main->connectedUsersCountText->setText(QStringLiteral("3"));
    w.connectedViewController->tokenModerator = true;
    app->isGuestAccessMode = true;
    app->enableConnectedMenus(true);
    app->enableDisplays(2);
    // Both viewers are registered in the shared list of open viewers, which teardown must empty.
    for (int i = 0; i < 2; ++i) {
        auto viewer = w.newViewPresentationWindowController();
        viewer->window()->show();
        ViewPresentationWindowController::openViewerWindowControllers().append(viewer);
    }

    w.disconnectAndCloseWindows();

    // `destroyFileService` runs once before and once after the barrier. The recorder's
    // `disconnect` calls the teardown again, yet exactly seven entries appear, so the nested call
    // adds none.
    EXPECT_EQ(calls, (QStringList{"stopSharing", "destroyScreenSharing", "destroyFileService", "barrier",
                                  "destroyFileService", "disconnect", "invalidateReconnect"}));
    for (QLineEdit* cell : pin->lcds()) {
        EXPECT_TRUE(cell->text().isEmpty());
    }
    for (QPushButton* key : pin->digitKeys()) {
        EXPECT_TRUE(key->isEnabled());
    }
    // Hexadecimal keys are the stand-alone keypad's: enterprise mode leaves them alone.
    EXPECT_FALSE(pin->buttonA->isEnabled());
    EXPECT_TRUE(pin->isVisible());
    EXPECT_FALSE(w.connectedViewController->isVisible());
    // The PIN screen must fill the main view down to the footer.
    EXPECT_EQ(pin->geometry(), QRect(0, 0, main->width(), main->height() - main->footerHeight()));
    EXPECT_FALSE(w.fileTransferViewController->fileTransferSheet()->isVisible());
    EXPECT_FALSE(w.resetHubViewController->resetHubSheet->isVisible());
    EXPECT_FALSE(w.pluginSheetViewController->pluginSheet->isVisible());
    EXPECT_FALSE(w.resetHubViewController->roomInUseSheet->isVisible());
    EXPECT_FALSE(w.meetingLobbyViewController->meetingLobbyPINSheet->isVisible());
    EXPECT_FALSE(w.meetingLobbyViewController->lobbyNoAnswerTimer.isActive());
    EXPECT_FALSE(w.attachedDisplaysViewController->selectDisplaySheet->isVisible());
    EXPECT_FALSE(w.connectedUsersViewController->connectedUsersLockSwitch->isChecked());
    EXPECT_FALSE(w.connectedUsersViewController->lockedMeetingHelpWindow->isVisible());
    EXPECT_FALSE(w.connectedUsersViewController->popover->isVisible());
    EXPECT_FALSE(main->connectedUsersButton->isVisible());
    EXPECT_FALSE(main->connectedUsersCountText->isVisible());
    // The count is reset to `0` as well as hidden, so a later meeting does not show the old
    // number.
    EXPECT_EQ(main->connectedUsersCountText->text(), QStringLiteral("0"));
    EXPECT_FALSE(w.connectedViewController->tokenModerator);
    EXPECT_FALSE(app->isGuestAccessMode);
    EXPECT_TRUE(ViewPresentationWindowController::openViewerWindowControllers().isEmpty());
    EXPECT_FALSE(app->disconnectMenuItem->isVisible());
    EXPECT_FALSE(app->displaysMenuItem->isVisible());
    EXPECT_EQ(pin->EnterPINText->text(), QStringLiteral("Enter PIN & Connect to a Screen"));

    // In stand-alone mode the return enables the twelve hexadecimal keys too.
    app->isStandAloneMode = true;
    calls.clear();
    // This second teardown runs with the same recorder, and again records seven calls.
    w.disconnectAndCloseWindows();
    for (QPushButton* key : pin->hexKeys()) {
        EXPECT_TRUE(key->isEnabled());
    }
    EXPECT_EQ(calls.size(), 7);
}

TEST_F(MainWindowTest, ClosingTheWindowTearsDownOnceAndCloseAgainIsHarmless)
{
    PrimaryWindowController& w = window();
    auto stop = StopPresentingWindowController::current();
    stop->getWindowInstance()->show();
    auto& tools = AnnotationToolsWindowController::sharedAnnotationToolsWindowController();
    tools.annotationToolsWindow->show();

    // `close` must also hide the stop-presenting window and the annotation tools that were shown
    // just before.
    w.close();
    EXPECT_FALSE(w.getWindowInstance()->isVisible());
    EXPECT_FALSE(stop->getWindowInstance()->isVisible());
    EXPECT_FALSE(tools.annotationToolsWindow->isVisible());
    // This differs from the direct teardown, which recorded a single `disconnect`.
    EXPECT_EQ(calls.count(QStringLiteral("disconnect")), 2);  // through the close, then close's own
    // `isVisibleTo` ignores the hidden window, so this checks that the PIN screen is the main
    // view's current page.
    EXPECT_TRUE(w.pinViewController->isVisibleTo(w.primaryViewController));
    // The shared tools controller is destroyed so that later tests build their own.
    AnnotationToolsWindowController::destroyShared();
}

TEST_F(MainWindowTest, DropAndResetEndTheMeetingAndSayWhyInTheirOrder)
{
    PrimaryViewController* main = window().primaryViewController;
    // The alert comes before the teardown for a locked meeting, after it for a hub reset.
    Message::setUiHandler(std::make_shared<testsupport::RecordingHandler>());
    // Alert texts go into the same `calls` list as the recorder's teardown steps, so one list
    // shows whether an alert came before or after the teardown.
    struct OrderHandler : MessageHandlerProtocol {
        QStringList* calls;
        void showMessage(const QString& m, const std::optional<QString>&) override { calls->append(m); }
    };
    auto handler = std::make_shared<OrderHandler>();
    handler->calls = &calls;
    Message::setUiHandler(handler);

    window().meetingLobbyViewController->show();
    // Code 0 gives the locked-meeting alert first, then the teardown starting with `stopSharing`,
    // and it also hides the lobby.
    main->streamDropMessageEvent(0);
    const QString locked = QStringLiteral(
        "Access to this meeting is not currently available. You cannot connect until the meeting is unlocked. Ask "
        "a meeting participant to unlock it if you must join.");
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.first(), locked);
    EXPECT_EQ(calls.at(1), QStringLiteral("stopSharing"));
    EXPECT_FALSE(window().meetingLobbyViewController->isVisible());

    calls.clear();
    // Code 2 still tears down but shows no locked-meeting text.
    main->streamDropMessageEvent(2);
    EXPECT_FALSE(calls.contains(locked));
    EXPECT_TRUE(calls.contains(QStringLiteral("disconnect")));

    calls.clear();
    // A hub reset tears down first and gives its alert last.
    main->streamHubResetEvent();
    EXPECT_EQ(calls.first(), QStringLiteral("stopSharing"));
    EXPECT_EQ(calls.last(), QStringLiteral("You were disconnected by another user due to a solution reset.\n\nThe "
                                           "session was reset and unlocked by another user, all participants have "
                                           "been disconnected."));

    // A locked meeting first raises the reset sheet; the drop that follows ends it again.
    main->streamMeetingLockedBeforeJoin();
    EXPECT_TRUE(window().resetHubViewController->resetHubSheet->isVisible());
    main->streamDropMessageEvent(0);
    EXPECT_FALSE(window().resetHubViewController->resetHubSheet->isVisible());
}

TEST_F(MainWindowTest, ShakeSwingsAFifthOfTheWidthAndEndsWhereItBegan)
{
    QWidget target;
    target.setGeometry(100, 80, 400, 300);
    // The shake starts and ends at the window's origin, 100,80. One fifth of the width of 400 is
    // 20, so its keyframes swing to x=80 and x=120, four times each.
    std::unique_ptr<QPropertyAnimation> animation(PrimaryWindowController::shakeAnimation(QRect(100, 80, 400, 300), &target));
    // Detached from its parent so the `unique_ptr` alone deletes it.
    animation->setParent(nullptr);
    EXPECT_EQ(animation->duration(), 750);
    EXPECT_EQ(animation->startValue().toPoint(), QPoint(100, 80));
    EXPECT_EQ(animation->endValue().toPoint(), QPoint(100, 80));
    int left = 0;
    int right = 0;
    for (const auto& [step, value] : animation->keyValues()) {
        left += value.toPoint() == QPoint(80, 80);
        right += value.toPoint() == QPoint(120, 80);
    }
    EXPECT_EQ(left, 4);
    EXPECT_EQ(right, 4);

    // A 40 ms shake keeps the wait short, and 750 ms is put back at the end to match the duration
    // checked above.
    PrimaryWindowController::setShakeDuration(std::chrono::milliseconds(40));
    target.show();
    const QPoint home = target.pos();
    PrimaryWindowController::shakeWindow(&target);
    // `shakeWindow` gives the target exactly one child animation, which is gone once it finishes,
    // leaving the widget at its starting position.
    ASSERT_EQ(target.findChildren<QPropertyAnimation*>().size(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return target.findChildren<QPropertyAnimation*>().isEmpty(); }));
    EXPECT_EQ(target.pos(), home);
    PrimaryWindowController::setShakeDuration(std::chrono::milliseconds(750));
}

TEST_F(MainWindowTest, StopPresentingControllersKeepOnlyTheNewest)
{
    auto first = window().setNewStopPresentingWindowController();
    auto second = window().setNewStopPresentingWindowController();
    EXPECT_NE(first, second);
    // Creating a second controller leaves only the newest in the list.
    ASSERT_EQ(StopPresentingWindowController::controllers().size(), 1u);
    EXPECT_EQ(StopPresentingWindowController::controllers().front(), second);
}
