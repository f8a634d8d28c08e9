// The display chooser's sheet and the start-presenting sequence (offscreen, against a TLS test hub
// with a scripted display capture): the pick, Cancel and Continue, mirror mode, the rights check,
// and the stop-presenting controller that follows the service and hears the hub's strokes.
#include "annotation/ui/AnnotationToolsWindow.h"
#include "annotation/ui/AnnotationView.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "platform/DispatchQueue.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "sharing/PresenterSession.h"
#include "sharing/PresentingWindows.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "sharing/ui/StopPresentingWindow.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace sharingtest;

namespace {

// The frame type the test hub uses for the annotation strokes it sends in the strokes test; it is
// used only as the type of those HubFrames.
constexpr quint32 kDrawStroke = 0x0200000C;

// Each test gets a fresh hub session, a newly built sharing service whose capture is scripted, and
// a chooser whose sheet is parented to an offscreen main window, with a Present Display button
// tagged 1.
class PresentSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        ConnectionEventBridge::getInstance();
        session.open(0);
        // An ASSERT inside open() can only record a fatal failure, so SetUp stops here rather than
        // configure a service against a half-open session.
        ASSERT_FALSE(HasFatalFailure());
        // Hour-long intervals keep the service's timers from firing within a test, so frames and
        // captures happen only when the test drives them.
        ScreenSharingService::setTimerIntervals(1h, 1h);
        // Every display the service starts capturing is appended to captured, which lets the tests
        // check which display ID a pick or a button led to; each provider returns the same 320 x
        // 200 dark green picture whatever the ID.
        ScreenSharingService::setCaptureProviderFactory([this](qint64 displayID) {
            captured.append(displayID);
            auto provider = std::make_shared<CaptureDisplay>([](qint64) {
                QImage picture(320, 200, QImage::Format_RGB32);
                picture.fill(Qt::darkGreen);
                return picture;
            });
            provider->ID = displayID;
            return provider;
        });
        // The capture factory and intervals are static settings; destroying the old instance
        // before getInstance() keeps the previous test's service and its state out of this one.
        ScreenSharingService::destroy();
        service = ScreenSharingService::getInstance();
        mainWindow.resize(400, 300);
        chooser.setWindowController(&mainWindow);
        // The tag chooses what shareScreenAfterDisplaySelection does: after tag 1 the selection
        // mask is 2, after tag 1 then tag 2 (mirror) it is 2 | 4, tag 3 starts a new presentation,
        // and tag 8 starts nothing.
        present.setProperty("tag", 1);
        chooser.selectedShareButton = &present;
    }

    void TearDown() override
    {
        // Windows close first and the timers are invalidated, then the empty sync lets tasks
        // already queued on the serial queue run before the service is destroyed.
        closePresentingWindows();
        if (service) {
            service->invalidateTimers();
        }
        ScreenSharingService::serialQ()->sync([] {});
        ScreenSharingService::destroy();
        // The static factory and intervals are put back to 200 ms and 25 ms so suites that run
        // after this one see the service's usual settings.
        ScreenSharingService::setCaptureProviderFactory({});
        ScreenSharingService::setTimerIntervals(200ms, 25ms);
        UserManager::destroy();
        session.close();
    }

    StopPresentingWindow* stopWindow() const
    {
        // Null when no stop-presenting controller exists yet, for example before anything has been
        // presented.
        const auto controller = StopPresentingWindowController::existing();
        return controller ? controller->getWindowInstance() : nullptr;
    }

    PresenterSession session;
    std::shared_ptr<ScreenSharingService> service;
    QList<qint64> captured;
    QWidget mainWindow;
    AttachedDisplaysViewController chooser;
    QPushButton present{QStringLiteral("Present Display")};
};

TEST_F(PresentSequenceTest, SheetPickCancelAndContinue)
{
    service->displaySelectedForSharing = 11;  // the main display, as Present Display sets it
    chooser.beginSheet();
    ASSERT_TRUE(chooser.selectDisplaySheet->isVisible());
    EXPECT_EQ(chooser.selectDisplaySheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser.selectDisplaySheet->parentWidget(), &mainWindow);
    for (const char* name : {"selectDisplaySheetTitle", "selectDisplaySheetScrollView", "selectDisplaySheetCancelButton",
                             "selectDisplaySheetOKButton"}) {
        const auto* control = chooser.selectDisplaySheet->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        // The title is checked only for being present; every other control of the sheet must carry
        // an accessible name.
        if (std::string(name) != "selectDisplaySheetTitle") {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
        }
    }

    // A pick, then Cancel: nothing starts, and the pick is forgotten.
    QSignalSpy ended(&chooser, &AttachedDisplaysViewController::sheetEnded);
    // displayPreSelectedForSharing holds the pick made in the sheet before Continue; -1 after
    // Cancel means the pick is dropped.
    service->displayPreSelectedForSharing = 22;
    QTest::mouseClick(chooser.selectDisplaySheetCancelButton, Qt::LeftButton);
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(chooser.selectDisplaySheet->isVisible());
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_EQ(service->displayPreSelectedForSharing, -1);

    // Continue presents the pick to the hub display of the stored button.
    chooser.beginSheet();
    service->displayPreSelectedForSharing = 22;
    QTest::mouseClick(chooser.selectDisplaySheetOKButton, Qt::LeftButton);
    EXPECT_EQ(ended.size(), 2);
    EXPECT_TRUE(service->isActivelySharing);
    // Only the pick, 22, was captured, not 11, which displaySelectedForSharing held before the
    // sheet opened.
    EXPECT_EQ(captured, QList<qint64>{22});
    EXPECT_EQ(service->displaySelectedForSharing, 22);
    EXPECT_EQ(service->displayPreSelectedForSharing, -1);
    // Mask 2 follows from the stored button's tag, 1.
    EXPECT_EQ(service->displaysSelectedForSharing()->getMask(), 2);
    // The Present Display button stays disabled while its presentation runs.
    EXPECT_FALSE(present.isEnabled());
    ASSERT_NE(stopWindow(), nullptr);
    EXPECT_TRUE(stopWindow()->isVisible());
    const auto* tools = AnnotationToolsWindowController::existing();
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->annotationToolsWindow, nullptr);
    EXPECT_TRUE(tools->annotationToolsWindow->isVisible());
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));

    // A full stop closes the stop-presenting and tool windows.
    service->stopSharing(0, true);
    // After a full stop the controller still exists; only its window and the tool window are
    // hidden.
    EXPECT_FALSE(stopWindow()->isVisible());
    EXPECT_FALSE(tools->annotationToolsWindow->isVisible());
}

// Present Display after a pick turned down with Escape presents the main display, not the pick.
TEST_F(PresentSequenceTest, PresentDisplayAfterATurnedDownPickPresentsTheMainDisplay)
{
    chooser.beginSheet();
    service->displayPreSelectedForSharing = 22;
    QTest::keyClick(chooser.selectDisplaySheet, Qt::Key_Escape);
    ASSERT_FALSE(chooser.selectDisplaySheet->isVisible());

    service->displaySelectedForSharing = 11;  // the main display, as Present Display sets it
    // Called directly, without the sheet: Escape dropped the pick of 22, so display 11 is the one
    // captured.
    chooser.shareScreenAfterDisplaySelection(&present);
    EXPECT_TRUE(service->isActivelySharing);
    EXPECT_EQ(service->displaySelectedForSharing, 11);
    EXPECT_EQ(captured, QList<qint64>{11});
    ASSERT_TRUE(session.waitForFramesOf(kViewerStart, 1));
    service->stopSharing(0, true);
}

TEST_F(PresentSequenceTest, MirrorKeepsTheControllerAndUntitledButtonsStayEnabled)
{
    chooser.shareScreenAfterDisplaySelection(&present);
    const auto first = StopPresentingWindowController::existing();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isRegistered());
    EXPECT_EQ(StopPresentingWindowController::controllers().size(), 1u);
    // Closing the window leaves the controller registered; the mirror below must reuse it and show
    // its window again.
    first->closeWindow();

    QSignalSpy menu(service->notifier(), &ScreenSharingNotifier::annotationMenuVisibilityRequested);
    QPushButton mirror(QStringLiteral("Mirror Display"));
    mirror.setProperty("tag", 2);
    chooser.selectedShareButton = &mirror;
    chooser.shareScreenAfterDisplaySelection(&mirror);
    EXPECT_EQ(StopPresentingWindowController::existing(), first);
    EXPECT_TRUE(first->isRegistered());
    EXPECT_TRUE(first->getWindowInstance()->isVisible());
    // Mirroring sends no annotation menu request, while the new presentation below sends exactly
    // one.
    EXPECT_EQ(menu.size(), 0);
    EXPECT_EQ(service->displaysSelectedForSharing()->getMask(), 2 | 4);

    // A new presentation replaces the controller in use.
    QPushButton untitled;
    untitled.setProperty("tag", 3);
    chooser.selectedShareButton = &untitled;
    chooser.shareScreenAfterDisplaySelection(&untitled);
    // A button without a title stays enabled after starting a presentation, unlike Present
    // Display.
    EXPECT_TRUE(untitled.isEnabled());
    EXPECT_NE(StopPresentingWindowController::existing(), first);
    EXPECT_FALSE(first->isRegistered());
    EXPECT_EQ(StopPresentingWindowController::controllers().size(), 1u);
    EXPECT_EQ(StopPresentingWindowController::controllers().front(), StopPresentingWindowController::existing());
    EXPECT_EQ(menu.size(), 1);
}

TEST_F(PresentSequenceTest, NoStopWindowWithoutTheRightToAnnotateAndNothingForABadTag)
{
    // With the hub's major version 3 and the own user holding a default-constructed Role, the
    // presentation starts, but the stop window is created hidden and no tool window exists.
    AuthResponse hub3 = *session.cds->getAuthResponse();
    hub3.hubVersionMajor = 3;
    session.cds->setAuthResponse(hub3);
    auto me = std::make_shared<ConnectedUser>(kMe, QString(), QStringLiteral("Me"), QByteArray(), false);
    me->setRole(std::make_shared<Role>());
    UserManager::getInstance()->privateConnectedUsersEvent({me});

    chooser.shareScreenAfterDisplaySelection(&present);
    EXPECT_TRUE(service->isActivelySharing);
    ASSERT_NE(stopWindow(), nullptr);
    EXPECT_FALSE(stopWindow()->isVisible());
    EXPECT_EQ(AnnotationToolsWindowController::existing(), nullptr);

    service->stopSharing(0, true);
    QPushButton stray(QStringLiteral("Present Display"));
    // Tag 8 starts no sharing and leaves the button enabled.
    stray.setProperty("tag", 8);
    chooser.selectedShareButton = &stray;
    chooser.shareScreenAfterDisplaySelection(&stray);
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_TRUE(stray.isEnabled());
}

TEST_F(PresentSequenceTest, StrokesForTheOwnUserReachTheOverlayAndTheButtonStops)
{
    chooser.shareScreenAfterDisplaySelection(&present);
    const auto controller = StopPresentingWindowController::existing();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->annotationView, nullptr);
    EXPECT_TRUE(controller->annotationView->AllowAnnotation());
    EXPECT_TRUE(controller->annotationView->IsFullScreen());

    // Each frame carries one two-point stroke addressed to the given user ID.
    const auto stroke = [](const QString& target) {
        return HubFrame{kDrawStroke, "<?xml version=\"1.0\"?><QNCAnnotationStroke><TargetUserId>" + target.toUtf8() +
                                         "</TargetUserId><ARGBColor>4294901760</ARGBColor><Points><Point><X>0.1</X><Y>0.1"
                                         "</Y></Point><Point><X>0.5</X><Y>0.5</Y></Point></Points></QNCAnnotationStroke>"};
    };
    // The stroke for another user is sent first, ahead of the own user's; once a path appears,
    // exactly one must be there, showing the other user's stroke left none.
    session.hub.send(stroke(QStringLiteral("11111111-2222-3333-4444-555555555555")));
    session.hub.send(stroke(kMe));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->annotationView->remotePaths().isEmpty(); }));
    EXPECT_EQ(controller->annotationView->remotePaths().size(), 1);

    // Dragged by its button, the window follows the pointer, and the drag is no click.
    StopPresentingWindow* window = controller->getWindowInstance();
    auto* button = window->contentViewController()->stopPresentingButton.data();
    const QPoint before = window->pos();
    // Press at (5, 5), move to (45, 35) with the left button held, release there: the window must
    // move by (40, 30) and sharing must keep running, so the drag is not taken for a click.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent drag(QEvent::MouseMove, QPointF(45, 35), button->mapToGlobal(QPointF(45, 35)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drag);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(45, 35));
    EXPECT_EQ(window->pos(), before + QPoint(40, 30));
    EXPECT_TRUE(service->isActivelySharing);

    // The window's button: the overlay forgets its strokes, the presentation stops.
    QTest::mouseClick(button, Qt::LeftButton);
    // The click stops the presentation, and the hub receives one viewer stop frame for it.
    ASSERT_TRUE(session.waitForFramesOf(kViewerStop, 1));
    EXPECT_FALSE(service->isActivelySharing);
    EXPECT_FALSE(controller->getWindowInstance()->isVisible());
    // Given 5 x 5 bounds, the button still reports its own size as its cell size.
    EXPECT_EQ(button->cellSizeForBounds(QRect(0, 0, 5, 5)), button->size());
}

}  // namespace
