/*
 * Tests of the viewer window's zoom controls and its presenter avatars, built on ViewerFixture's
 * helpers (setUsers, open, settle, log, requests). Each test opens a ViewPresentationWindow on
 * display 0 and feeds it a user list and sometimes a picture. It then calls the window's slots or
 * clicks its buttons. It checks the zoom level and the scroll view's magnification, which buttons
 * are enabled, the fit toggle's image, the log lines, avatar selection and the image requests that
 * were recorded. viewerWithPicture and magnify prepare that state without going through the
 * buttons.
 */
#include "ViewerFixture.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "ui/AvatarMaker.h"
#include "ui/Colors.h"
#include "ui/ShellColors.h"
#include "viewer/ui/AvatarButton.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ZoomButton.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace viewertest {
namespace {

using testsupport::blockPicture;

class ZoomAndAvatarsTest : public ViewerFixture {
protected:
    // A viewer showing P's picture of `picture`, one to one.
    ViewPresentationWindow* viewerWithPicture(QSize picture = QSize(600, 500))
    {
        // With only P listed, the window opened below has exactly one user to show.
        setUsers({{kP, "P", 0b1}});
        ViewPresentationWindow* w = open(0);
        // settle() runs the queued events so the window is fully built before a picture is
        // streamed into it.
        settle();
        w->streamNewImageEvent(wholePicture(kP, blockPicture(picture.width(), picture.height())));
        settle();
        // The refresh timer is stopped so that no periodic request or log line arrives in the
        // middle of a test that counts them exactly.
        w->imageRefreshTimer.stop();
        return w;
    }

    // Sets the scroll view's magnification and zoomLevel together, which the tests compare
    // separately; the buttons are not clicked, so no zoom log line is written.
    static void magnify(ViewPresentationWindow* w, double level)
    {
        w->screenshotFullSizeScrollView->setMagnification(level, QPointF(0, 0));
        w->zoomLevel = level;
    }
};

TEST_F(ZoomAndAvatarsTest, ZoomButtonsStepTheLadder)
{
    ViewPresentationWindow* w = viewerWithPicture();
    struct Case {
        double from;
        bool in;
        double level;
        bool inEnabled;
        bool outEnabled;
    };
    // Each row gives the level before, the direction, the level after, and whether the zoom-in and
    // zoom-out buttons are enabled afterwards. A level between steps moves to the next step: 0.6
    // goes in to 0.75 and out to 0.5. From 0.2 zooming out stays at 0.2, and 0.25 leaves zoom-out
    // disabled. At 2.0 and above, zooming in keeps the level and disables zoom-in, while 3.0 zooms
    // out to 2.0.
    const Case cases[] = {
        {1.0, true, 1.25, true, true},   {1.0, false, 0.75, true, true}, {0.6, true, 0.75, true, true},
        {0.6, false, 0.5, true, true},   {0.2, false, 0.2, true, false}, {0.2, true, 0.25, true, false},
        {3.0, true, 3.0, false, true},   {3.0, false, 2.0, false, true},  {2.0, true, 2.0, false, true},
        {0.25, true, 0.5, true, true},   {0.5, false, 0.25, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.in ? " in" : " out"));
        magnify(w, c.from);
        // The fit toggle is put down before every click, so each case shows that any zoom click
        // puts it back up.
        w->fitToWindow = true;
        w->zoomFit->setImageNames(QStringLiteral("ZoomScaleDepressed"), QStringLiteral("ZoomScale"));
        // Clearing the log lets the check below prove that each click writes exactly one line.
        log->clear();
        c.in ? w->zoomInClicked() : w->zoomOutClicked();
        EXPECT_DOUBLE_EQ(w->zoomLevel, c.level);
        EXPECT_DOUBLE_EQ(w->screenshotFullSizeScrollView->magnification(), c.level);
        EXPECT_EQ(w->zoomIn->isEnabled(), c.inEnabled);
        EXPECT_EQ(w->zoomOut->isEnabled(), c.outEnabled);
        EXPECT_FALSE(w->fitToWindow);
        EXPECT_EQ(w->zoomFit->imageName(), QStringLiteral("ZoomScale"));
        EXPECT_EQ(log->lines().size(), 1);
    }
    magnify(w, 1.0);
    log->clear();
    // A real mouse click goes through the button's own wiring and pins the exact wording of the
    // log line.
    QTest::mouseClick(w->zoomIn, Qt::LeftButton);
    EXPECT_EQ(log->lines(), QStringList({"-=-=-=-=-=-=-=-=- Zooming in: Zoomlevel: 1.25 -=-=-=-=-=-=-=-=-=-=-"}));
}

TEST_F(ZoomAndAvatarsTest, FitResizePinchAndArrowKeys)
{
    ViewPresentationWindow* w = viewerWithPicture(QSize(1600, 1200));
    ASSERT_TRUE(w->fitToWindow);  // larger than the offscreen screen's available area
    const QSize viewport = w->screenshotFullSizeScrollView->viewport()->size();
    // The fit level is the smaller of the two ratios, so the whole picture fits; a 1000x600
    // viewport gives min(0.625, 0.5) = 0.5.
    const double fit = std::min(viewport.width() / 1600.0, viewport.height() / 1200.0);
    EXPECT_NEAR(w->zoomLevel, fit, 1e-9);

    // The fit toggle: down puts it up and fits once more all the same.
    log->clear();
    w->zoomFitClicked();
    EXPECT_FALSE(w->fitToWindow);
    EXPECT_EQ(w->zoomFit->imageName(), QStringLiteral("ZoomScale"));
    EXPECT_EQ(log->lines().size(), 1);
    EXPECT_TRUE(log->lines().first().startsWith(QStringLiteral("================= Zoom fit: ")));
    w->zoomFitClicked();
    EXPECT_TRUE(w->fitToWindow);
    EXPECT_EQ(w->zoomFit->imageName(), QStringLiteral("ZoomScaleDepressed"));

    // Growing the window re-fits while the toggle is down; with it up the magnification stays.
    w->resize(w->width() + 200, w->height() + 100);
    settle();
    const QSize grown = w->screenshotFullSizeScrollView->viewport()->size();
    // While the toggle is down, a resize fits the picture again to the new viewport.
    EXPECT_NEAR(w->zoomLevel, std::min(grown.width() / 1600.0, grown.height() / 1200.0), 1e-9);
    // Putting the toggle up freezes the level, so the shrink below must leave zoomLevel unchanged.
    w->zoomFitClicked();
    const double kept = w->zoomLevel;
    w->resize(w->width() - 100, w->height());
    settle();
    EXPECT_DOUBLE_EQ(w->zoomLevel, kept);

    // The end of a pinch takes the magnification over and puts the toggle up.
    w->zoomFitClicked();
    // Setting the magnification directly stands for a pinch. liveZoomDidEnd then copies it into
    // zoomLevel, and at 1.3, between steps, both zoom buttons stay enabled.
    w->screenshotFullSizeScrollView->setMagnification(1.3, QPointF(0, 0));
    w->liveZoomDidEnd();
    EXPECT_DOUBLE_EQ(w->zoomLevel, 1.3);
    EXPECT_TRUE(w->zoomIn->isEnabled());
    EXPECT_TRUE(w->zoomOut->isEnabled());
    EXPECT_FALSE(w->fitToWindow);
    EXPECT_EQ(w->zoomFit->imageName(), QStringLiteral("ZoomScale"));

    // Arrow keys pan by 25; another key nothing.
    w->screenshotFullSizeScrollView->setMagnification(2.0, QPointF(0, 0));
    // At magnification 2, scrolled to (300, 300), there is room to pan in every direction.
    w->screenshotFullSizeScrollView->scrollToPoint(QPointF(300, 300));
    struct Key {
        Qt::Key key;
        QPointF moved;
    };
    // Key_A is the control case and must move the visible area by nothing.
    for (const Key k : {Key{Qt::Key_Left, {-25, 0}}, Key{Qt::Key_Right, {25, 0}}, Key{Qt::Key_Up, {0, -25}},
                        Key{Qt::Key_Down, {0, 25}}, Key{Qt::Key_A, {0, 0}}}) {
        const QPointF before = w->screenshotFullSizeScrollView->documentVisibleRect().topLeft();
        QTest::keyClick(w, k.key);
        EXPECT_EQ(w->screenshotFullSizeScrollView->documentVisibleRect().topLeft() - before, k.moved) << k.key;
    }
    // The same from a toolbar button with the focus (a button would move the focus with them).
    w->activateWindow();
    // Focus can only be set once the window is active, so the test waits before moving the focus
    // onto a toolbar button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->zoomIn->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->zoomIn);
    for (const Key k : {Key{Qt::Key_Left, {-25, 0}}, Key{Qt::Key_Right, {25, 0}}, Key{Qt::Key_Up, {0, -25}},
                        Key{Qt::Key_Down, {0, 25}}}) {
        const QPointF before = w->screenshotFullSizeScrollView->documentVisibleRect().topLeft();
        // The keys go to the focused button; the focus must stay there while the picture still
        // pans.
        QTest::keyClick(QApplication::focusWidget(), k.key);
        EXPECT_EQ(QApplication::focusWidget(), w->zoomIn) << k.key;
        EXPECT_EQ(w->screenshotFullSizeScrollView->documentVisibleRect().topLeft() - before, k.moved) << k.key;
    }

    // While annotation is on a drag does not pan.
    w->annotationView->show();
    const QPointF before = w->screenshotFullSizeScrollView->documentVisibleRect().topLeft();
    QWidget* viewport2 = w->screenshotFullSizeScrollView->viewport();
    // A 30-pixel drag inside the viewport, with the left button held, would pan if annotation were
    // off.
    QTest::mousePress(viewport2, Qt::LeftButton, {}, QPoint(5, 5));
    // The move event is built by hand so that it reports the left button as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(35, 5), viewport2->mapTo(w, QPointF(35, 5)),
                     viewport2->mapToGlobal(QPointF(35, 5)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport2, &move);
    EXPECT_EQ(w->screenshotFullSizeScrollView->documentVisibleRect().topLeft(), before);
}

TEST_F(ZoomAndAvatarsTest, AvatarsFollowThePresentersOfTheDisplay)
{
    // The third name starts with an emoji and a skin-tone modifier. Three users fill three of the
    // four avatar buttons, so the fourth stays hidden.
    setUsers({{kP, "Pat", 0b1}, {kQ, "quinn", 0b1}, {kR, QStringLiteral(u"\U0001F44D\U0001F3FD Rae"), 0b1}});
    ViewPresentationWindow* w = open(0);
    settle();
    const QList<AvatarButton*> buttons = {w->user1Button, w->user2Button, w->user3Button, w->user4Button};
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Pat"));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("quinn"));
    EXPECT_FALSE(buttons[2]->isHidden());
    EXPECT_TRUE(buttons[3]->isHidden());
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_EQ(w->getSelectedUUID(), kP);
    EXPECT_TRUE(AnnotationRules::sameUserID(w->selectedUser->uniqueId(), kP));
    // Pixel (1, 1) lies in the avatar's border, which is blue for the selected avatar and dark
    // blue for the others.
    const auto border = [](const AvatarButton* b) { return b->image().pixel(1, 1); };
    EXPECT_EQ(border(buttons[0]), uiBlue().rgb());
    EXPECT_EQ(border(buttons[1]), uiDarkBlueColor().rgb());

    // Take-over: P leaves and R2 arrives in one update.
    const QString r2 = QStringLiteral("4e4e4e4e-4444-4444-4444-44444444444e");
    // The new list replaces all three users at once, so one update must drop P, move Robin onto
    // the first button, select it and hide the rest.
    setUsers({{r2, "Robin", 0b1}});
    requests.clear();
    ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers();
    settle();
    EXPECT_EQ(buttons[0]->UUID(), r2);
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_TRUE(buttons[1]->isHidden());
    EXPECT_FALSE(buttons[1]->isSelected());
    // Exactly one request is sent, and it is for the new presenter.
    EXPECT_EQ(requests, QList<Request>({{r2, true}}));
    EXPECT_TRUE(AnnotationRules::sameUserID(w->selectedUser->uniqueId(), r2));
}

TEST_F(ZoomAndAvatarsTest, ClickingAnAvatarSwitchesThePresenter)
{
    // A short refresh interval keeps the waits for requests below brief.
    ViewerServices::shared().imageRefreshInterval = std::chrono::milliseconds(5);
    setUsers({{kP, "Pat", 0b1}, {kQ, "quinn", 0b1}, {kOwn, "Me", 0b1}});
    ViewPresentationWindow* w = open(0);
    settle();
    w->streamNewImageEvent(wholePicture(kP, blockPicture(600, 500)));
    settle();
    w->imageRefreshTimer.stop();
    ASSERT_TRUE(w->screenshotImageViewInUse->hasImage());

    // The selected avatar again: picture and notice stay; a whole picture 0.25 s later.
    requests.clear();
    QTest::mouseClick(w->user1Button, Qt::LeftButton);
    EXPECT_TRUE(w->screenshotImageViewInUse->hasImage());
    EXPECT_TRUE(w->yourePresentingText->isHidden());
    // Clicking the already selected avatar leaves the picture in place and arms the timer to fire
    // once.
    EXPECT_TRUE(w->imageRefreshTimer.isSingleShot());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requests.isEmpty(); }));
    EXPECT_EQ(requests, QList<Request>({{kP, true}}));

    // Another avatar: the picture goes, "Now loading:" shows, the whole picture of that user follows.
    requests.clear();
    QTest::mouseClick(w->user2Button, Qt::LeftButton);
    EXPECT_FALSE(w->screenshotImageViewInUse->hasImage());
    // Switching users also empties the stored picture for display 0, so no picture of the previous
    // user can show.
    EXPECT_FALSE(ViewerPictureStore::imageResponse(0)->hasPicture());
    EXPECT_FALSE(w->yourePresentingText->isHidden());
    EXPECT_EQ(w->yourePresentingText->text(), QStringLiteral("Now loading: quinn"));
    EXPECT_TRUE(w->user2Button->isSelected());
    EXPECT_FALSE(w->user1Button->isSelected());
    EXPECT_EQ(w->user2Button->image().pixel(1, 1), uiBlue().rgb());
    EXPECT_EQ(w->annotationView->UUID(), kQ);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requests.isEmpty(); }));
    EXPECT_EQ(requests, QList<Request>({{kQ, true}}));

    // The client's own avatar.
    QTest::mouseClick(w->user3Button, Qt::LeftButton);
    EXPECT_EQ(w->yourePresentingText->text(), QStringLiteral("You're Presenting"));
    EXPECT_TRUE(w->annotationView->YouArePresenting());
    // The timer is stopped so that no request from the own-avatar switch is pending during the
    // next step.
    w->imageRefreshTimer.stop();

    // An avatar whose user has left: the viewed user stays and the avatars catch up.
    setUsers({{kP, "Pat", 0b1}, {kOwn, "Me", 0b1}});
    const auto viewed = w->selectedUser;
    QTest::mouseClick(w->user2Button, Qt::LeftButton);
    EXPECT_EQ(w->selectedUser, viewed);
    EXPECT_EQ(w->user2Button->UUID(), kOwn);
    EXPECT_TRUE(w->user3Button->isHidden());
}

TEST_F(ZoomAndAvatarsTest, AvatarPicturesInitialsAndBorders)
{
    struct Initial {
        QString name;
        QString initial;
    };
    // Expected initials: lower case becomes upper case, an empty name gives "?", "ßen" gives "S",
    // an emoji with its skin-tone modifier stays one initial, and an e followed by a combining
    // accent is upper-cased with the accent kept.
    for (const Initial& i : {Initial{"alice", "A"}, Initial{"", "?"}, Initial{QStringLiteral(u"ßen"), "S"},
                             Initial{QStringLiteral(u"\U0001F44D\U0001F3FD Bob"), QStringLiteral(u"\U0001F44D\U0001F3FD")},
                             Initial{QStringLiteral(u"e\u0301clair"), QStringLiteral(u"E\u0301")}}) {
        EXPECT_EQ(AvatarButton::initialOf(i.name), i.initial);
    }

    // On a plain white 64x64 avatar, the checked points show a border 5 pixels wide: (4, 4) and
    // (59, 30) are border, while (5, 5) and (58, 58) stay white.
    QImage avatar(64, 64, QImage::Format_RGB32);
    avatar.fill(Qt::white);
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        const QRgb border = (selected ? uiBlue() : uiDarkBlueColor()).rgb();
        const QImage framed = ViewPresentationWindow::drawAvatarBorder(avatar, selected);
        ASSERT_EQ(framed.size(), QSize(64, 64));
        for (const QPoint p : {QPoint(0, 0), QPoint(4, 4), QPoint(63, 63), QPoint(59, 30), QPoint(30, 4)}) {
            EXPECT_EQ(framed.pixel(p), border) << p.x() << "," << p.y();
        }
        for (const QPoint p : {QPoint(5, 5), QPoint(58, 58), QPoint(32, 32)}) {
            EXPECT_EQ(framed.pixel(p), QColor(Qt::white).rgb()) << p.x() << "," << p.y();
        }
    }

    // Avatar data that makes no picture, an empty name: the "?" initials picture, an empty tool tip.
    setUsers({{kP, "P", 0b1}});
    ViewPresentationWindow* w = open(0);
    // The avatar bytes make no picture, so the button falls back to the "?" picture, whose size is
    // compared below.
    w->addButtonAttributesWithButton(w->user2Button, QString(), kQ, QByteArray("bm90IGEgcGljdHVyZQ=="));
    EXPECT_FALSE(w->user2Button->isHidden());
    EXPECT_EQ(w->user2Button->toolTip(), QString());
    EXPECT_EQ(w->user2Button->avatar().size(), AvatarMaker::createAvatar(QStringLiteral("?")).size());
    EXPECT_FALSE(w->user2Button->isSelected());
}

}  // namespace
}  // namespace viewertest
