/*
 * UI tests of a viewer window's annotation controls, built on ViewerFixture, which sets the user
 * list and hub version, opens viewers, feeds pictures and lets queued events run. They check that
 * the pen and settings buttons follow the presenter's permission, the hub version and the client's
 * role. They check that zoom buttons are enabled one event later, that the canvas covers the
 * visible part of a zoomed, scrolled picture, and how pen and swatches answer clicks and
 * accessibility Toggle actions. They also check how the content controller styles swatches,
 * listens for updates and tracks the front viewer.
 */
#include "ViewerFixture.h"

#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "annotation/ui/CellButton.h"
#include "annotation/ui/ColorButtons.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewPresentationViewController.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ZoomButton.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QTest>

namespace viewertest {
namespace {

using testsupport::blockPicture;

class AnnotationControlsTest : public ViewerFixture {
protected:
    // A viewer showing P's 600 x 500 picture, P allowing annotation, the client's role granting it.
    ViewPresentationWindow* annotatingViewer()
    {
        setUsers({{kP, "P", 0b1, true}, {kOwn, "Me", 0, false, true}});
        ViewPresentationWindow* w = open(0);
        // Queued events run before the picture is sent, so the opened window has finished setting
        // up.
        settle();
        w->streamNewImageEvent(wholePicture(kP, blockPicture(600, 500)));
        settle();
        // The refresh timer is stopped so it cannot change the window while the test checks it.
        w->imageRefreshTimer.stop();
        return w;
    }

    static bool controlsShown(const ViewPresentationWindow* w)
    {
        // The controls count as shown only when both buttons are visible; either one hidden counts
        // as not shown.
        return !w->AnnotationONOFFButton->isHidden() && !w->AnnotationSettingsButton->isHidden();
    }
};

TEST_F(AnnotationControlsTest, ControlsFollowThePresentersPermissionAndTheClientsRole)
{
    struct Case {
        const char* name;
        qint64 hub;
        QList<UserSpec> users;
        bool shown;
    };
    const Case cases[] = {
        {"hub 2: the presenter allows, whatever the role", 2, {{kP, "P", 1, true}, {kOwn, "Me", 0, false, false}}, true},
        {"hub 3: the role grants AnnotateRemotely", 3, {{kP, "P", 1, true}, {kOwn, "Me", 0, false, true}}, true},
        {"hub 3: the role lacks AnnotateRemotely", 3, {{kP, "P", 1, true}, {kOwn, "Me", 0, false, false}}, false},
        {"hub 3: the client is missing from the list", 3, {{kP, "P", 1, true}}, false},
        {"the presenter forbids", 2, {{kP, "P", 1, false}, {kOwn, "Me", 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hub version and user list are set before the viewer opens, for each case anew.
        hubMajor = c.hub;
        setUsers(c.users);
        ViewPresentationWindow* w = open(0);
        settle();
        // The pen was on and the box open before this update.
        w->AnnotationONOFFButton->show();
        w->AnnotationONOFFButton->setChecked(true);
        w->annotationView->show();
        w->annotationSettings->show();
        w->updateAnnotationConfiguration();
        EXPECT_EQ(controlsShown(w), c.shown);
        // The canvas is tied to P whether or not the controls show.
        EXPECT_EQ(w->annotationView->UUID(), kP);
        if (!c.shown) {
            EXPECT_TRUE(w->annotationSettings->isHidden());
            EXPECT_FALSE(w->AnnotationONOFFButton->isChecked());
            EXPECT_TRUE(w->annotationView->isHidden());
        } else {
            EXPECT_FALSE(w->annotationSettings->isHidden());  // showing leaves the box as it was
        }
        // Each case closes its viewer and lets the close finish, so the next case opens a fresh
        // one.
        w->closeWindow();
        settle();
    }

    // Viewing oneself, or nobody presenting: hidden even though allowed.
    hubMajor = 2;
    ViewPresentationWindow* w = annotatingViewer();
    ASSERT_TRUE(controlsShown(w));
    // Marking the client as the presenter hides the controls; clearing it brings them back on the
    // next update.
    w->annotationView->setYouArePresenting(true);
    w->updateAnnotationConfiguration();
    EXPECT_FALSE(controlsShown(w));
    w->annotationView->setYouArePresenting(false);
    w->updateAnnotationConfiguration();
    ASSERT_TRUE(controlsShown(w));
    // P's entry changes from 0b1 to 0 and the open viewers' avatars are refreshed, after which the
    // controls hide as when nobody presents.
    setUsers({{kP, "P", 0, true}, {kOwn, "Me", 0}});
    ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers();
    w->updateAnnotationConfiguration();
    EXPECT_FALSE(controlsShown(w));
}

TEST_F(AnnotationControlsTest, ZoomButtonsAreEnabledAfterTheEventWhileSomeonePresents)
{
    ViewPresentationWindow* w = annotatingViewer();
    w->zoomFit->setEnabled(false);
    w->screenshotFullSizeScrollView->setMagnification(2.0, QPointF(0, 0));
    w->zoomLevel = 2.0;
    w->updateAnnotationConfiguration();
    // Right after the update the fit button is still off; it is enabled only once queued events
    // run.
    EXPECT_FALSE(w->zoomFit->isEnabled());
    settle();
    EXPECT_TRUE(w->zoomFit->isEnabled());
    // At 2.0 there is no rung above, so zoom-in stays off while zoom-out is on.
    EXPECT_FALSE(w->zoomIn->isEnabled());  // at 2.0 the level rule holds
    EXPECT_TRUE(w->zoomOut->isEnabled());
}

TEST_F(AnnotationControlsTest, CanvasLiesOverTheVisiblePicture)
{
    ViewPresentationWindow* w = annotatingViewer();
    ASSERT_DOUBLE_EQ(w->zoomLevel, 1.0);
    // One to one and whole: the canvas is the picture times annotationScale.
    EXPECT_EQ(w->annotationView->size(), QSize(600, 500));
    EXPECT_EQ(w->annotationView->visFrame(), QRectF(0, 0, 600, 500));
    EXPECT_EQ(w->annotationView->imageSize(), QSizeF(600, 500));
    EXPECT_DOUBLE_EQ(w->annotationView->ViewScale(), 1.0);

    // Zoomed in and scrolled: it covers the visible part and maps onto it.
    w->zoomInClicked();
    w->zoomInClicked();
    w->zoomInClicked();
    w->zoomInClicked();
    ASSERT_DOUBLE_EQ(w->zoomLevel, 2.0);
    w->screenshotFullSizeScrollView->scrollToPoint(QPointF(100, 50));
    const QRectF visible = w->screenshotFullSizeScrollView->documentVisibleRect();
    // The visible frame is the scroll view's visible rect clipped to the picture's bounds, and the
    // canvas fills the viewport.
    EXPECT_EQ(w->annotationView->visFrame(), visible & QRectF(0, 0, 600, 500));
    EXPECT_EQ(w->annotationView->geometry(), w->screenshotFullSizeScrollView->viewport()->rect());
    // The canvas's middle maps to the visible rect's centre as a fraction of the picture's size,
    // so strokes land where they are seen.
    const auto middle = w->annotationView->fractionOf(QPointF(w->annotationView->width() / 2.0, w->annotationView->height() / 2.0));
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->x(), visible.center().x() / 600, 1e-6);
    EXPECT_NEAR(middle->y(), visible.center().y() / 500, 1e-6);
}

TEST_F(AnnotationControlsTest, PenSwatchesAndColourFrame)
{
    ViewPresentationWindow* w = annotatingViewer();
    ASSERT_TRUE(controlsShown(w));
    // Called twice, the list still holds 21 swatches, so a repeat call does not add entries again.
    w->AnnotationSaveButtons();
    w->AnnotationSaveButtons();
    EXPECT_EQ(w->colorButtons.size(), 21);
    EXPECT_EQ(w->colorButtons.first(), w->swatch(QStringLiteral("yellow1Button")));
    EXPECT_EQ(w->colorButtons.last(), w->swatch(QStringLiteral("gray2button")));

    const QColor menuGround = w->AnnotationMenuButtonCell->backgroundColor();
    // The pen turns on, shows the canvas and colours its cell with the default colour; off again
    // hides the canvas and restores the menu background.
    QTest::mouseClick(w->AnnotationONOFFButton, Qt::LeftButton);
    EXPECT_TRUE(w->AnnotationONOFFButton->isChecked());
    EXPECT_FALSE(w->annotationView->isHidden());
    EXPECT_EQ(w->AnnotationButtonCell->backgroundColor(), defaultAnnotationColor());
    QTest::mouseClick(w->AnnotationONOFFButton, Qt::LeftButton);
    EXPECT_TRUE(w->annotationView->isHidden());
    EXPECT_EQ(w->AnnotationButtonCell->backgroundColor(), menuGround);
    // A screen reader's Toggle action works the pen like a click.
    QAccessibleInterface* pen = QAccessible::queryAccessibleInterface(w->AnnotationONOFFButton);
    ASSERT_TRUE(pen && pen->actionInterface());
    ASSERT_TRUE(pen->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The accessible Toggle action works the pen exactly as the clicks above did.
    pen->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(w->AnnotationONOFFButton->isChecked());
    EXPECT_FALSE(w->annotationView->isHidden());
    pen->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(w->annotationView->isHidden());

    // A swatch with the pen off: the canvas and the chosen-colour cell, not the pen.
    w->AnnotationSettingsButtonAction();
    ASSERT_FALSE(w->annotationSettings->isHidden());
    AnnotationColorButton* red2 = w->swatch(MarkerColor::Red);
    AnnotationColorButton* yellow = w->swatch(MarkerColor::LightYellow);
    // Yellow is checked first so the click on red can show that choosing one swatch unchecks the
    // others.
    yellow->setChecked(true);
    QTest::mouseClick(red2, Qt::LeftButton);
    const QColor red = paletteSwatch(MarkerColor::Red).color;
    EXPECT_TRUE(red2->isChecked());
    EXPECT_FALSE(yellow->isChecked());
    EXPECT_EQ(w->annotationView->Color(), red);
    EXPECT_EQ(w->AnnotationCurrentColorCell->backgroundColor(), red);
    // With the pen off, the swatch sets the canvas and current-colour cell, while the pen's cell
    // keeps the menu background and the pen holds no colour.
    EXPECT_EQ(w->AnnotationButtonCell->backgroundColor(), menuGround);
    EXPECT_FALSE(w->AnnotationONOFFButton->currentColor().isValid());
    // The colour frame sits 4 pixels up and left of the chosen swatch, in the settings box's
    // coordinates.
    EXPECT_EQ(w->AnnotationColorFrame->pos(), red2->mapTo(w->annotationSettings, QPoint(0, 0)) - QPoint(4, 4));
    QTest::mouseClick(red2, Qt::LeftButton);  // chosen again: stays on
    EXPECT_TRUE(red2->isChecked());

    // The pen on afterwards shows the new colour; a swatch while it is on colours the pen too.
    QTest::mouseClick(w->AnnotationONOFFButton, Qt::LeftButton);
    EXPECT_EQ(w->AnnotationButtonCell->backgroundColor(), red);
    EXPECT_TRUE(w->annotationSettings->isHidden());
    // A screen reader's Toggle chooses a swatch as a click does.
    AnnotationColorButton* darkBlue = w->swatch(MarkerColor::DarkBlue);
    QAccessibleInterface* swatch = QAccessible::queryAccessibleInterface(darkBlue);
    ASSERT_TRUE(swatch && swatch->actionInterface());
    swatch->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(darkBlue->isChecked());
    EXPECT_FALSE(red2->isChecked());
    EXPECT_EQ(w->annotationView->Color(), paletteSwatch(MarkerColor::DarkBlue).color);
    EXPECT_EQ(w->AnnotationButtonCell->backgroundColor(), paletteSwatch(MarkerColor::DarkBlue).color);
    EXPECT_EQ(w->AnnotationONOFFButton->currentColor(), paletteSwatch(MarkerColor::DarkBlue).color);

    // With the controls hidden the pen stays off, however it is pressed.
    w->AnnotationONOFFButton->click();
    w->annotationView->setNoOneSharing(true);
    w->updateAnnotationConfiguration();
    w->AnnotationONOFFButton->click();
    EXPECT_FALSE(w->AnnotationONOFFButton->isChecked());
    EXPECT_TRUE(w->annotationView->isHidden());
}

TEST_F(AnnotationControlsTest, ContentControllerStylesOnceListensOnceAndTheKeyWindowIsTheFrontViewer)
{
    ViewPresentationWindow* w = annotatingViewer();
    ViewPresentationViewController* content = w->contentViewController;
    // The content view has loaded once and is listening for updates by the time the first picture
    // is shown.
    ASSERT_TRUE(content->viewAlreadyLoadedOnce);
    EXPECT_TRUE(content->isListening());
    for (const PaletteSwatch& swatch : annotationPalette()) {
        EXPECT_EQ(content->swatchButton(swatch.marker)->Color(), swatch.color) << swatch.caseName.toStdString();
        EXPECT_EQ(content->swatchCell(swatch.marker)->backgroundColor(), swatch.color);
    }
    EXPECT_EQ(content->annotationSelectedColorButtonCell->backgroundColor(), defaultAnnotationColor());

    // Becoming the active window (the first picture brings the window forward) makes it the front
    // viewer; another window becoming active leaves it so (the menus act on the viewer the person
    // was in).
    ASSERT_FALSE(frontViewers.isEmpty());
    EXPECT_EQ(frontViewers.first(), w);
    QWidget other;
    other.show();
    other.activateWindow();
    // Activation is asynchronous, so the test waits until the other window reports itself active.
    ASSERT_TRUE(testsupport::waitUntil([&] { return other.isActiveWindow(); }));
    EXPECT_FALSE(w->isActiveWindow());
    // A window that is not a viewer becoming active leaves w as the last front viewer.
    EXPECT_EQ(frontViewers.last(), w);

    // Shown again: the texts keep what they have, the swatches are coloured again.
    QFont changed = content->noOneSharingText->font();
    changed.setPointSize(7);
    content->noOneSharingText->setFont(changed);
    content->swatchButton(MarkerColor::Red)->setColor(Qt::black);
    // Hiding and showing again recolours the swatches but leaves the changed 7-point font alone.
    w->hide();
    w->show();
    EXPECT_EQ(content->noOneSharingText->font().pointSize(), 7);
    EXPECT_EQ(content->swatchButton(MarkerColor::Red)->Color(), paletteSwatch(MarkerColor::Red).color);

    // A user-list update reaches the annotation controls.
    ASSERT_TRUE(controlsShown(w));
    // P's entry changes to forbid annotation, and the update reaches the window only through the
    // bridge's signal.
    setUsers({{kP, "P", 0b1, false}, {kOwn, "Me", 0}});
    emit ConnectionEventBridge::getInstance()->streamUsersUpdatedEvent(UserManager::getInstance()->connectedUsers(), nullptr);
    EXPECT_FALSE(controlsShown(w));

    w->closeWindow();
    // Closing the window stops the content controller from listening.
    EXPECT_FALSE(content->isListening());
}

}  // namespace
}  // namespace viewertest
