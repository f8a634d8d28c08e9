#include "ViewerFixture.h"

#include "annotation/model/AnnotationRules.h"
#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ZoomButton.h"

#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace viewertest {
namespace {

using testsupport::blockPicture;
using testsupport::largestDifference;
using testsupport::solidPicture;

class ImageStreamTest : public ViewerFixture {};

TEST_F(ImageStreamTest, PiecesComposeIntoTheDisplaysPictureAndRepaintOncePerAnswer)
{
    setUsers({{kP, "P", 0b1}});
    ViewPresentationWindow* w = open(0);
    settle();
    const auto stored = ViewerPictureStore::imageResponse(0);
    const QImage frame = blockPicture(1920, 1080);
    const QImage red = solidPicture(128, 128, QColor(240, 20, 20));

    // Before any picture a tile away from the origin is dropped, but the requests start.
    w->streamNewImageEvent(piece(kP, 1, red, 256, 0, 1920, 1080));
    EXPECT_TRUE(w->imageRefreshTimer.isActive());
    EXPECT_FALSE(w->madeVisibleOnce);
    EXPECT_FALSE(stored->hasPicture());

    w->streamNewImageEvent(wholePicture(kP, frame));
    settle();
    ASSERT_TRUE(w->madeVisibleOnce);
    EXPECT_EQ(w->screenshotImageViewInUse, w->screenshotFullSizeImageView);
    EXPECT_EQ(w->screenshotImageViewInUse->record(), stored);
    ASSERT_EQ(stored->image.size(), QSize(1920, 1080));
    EXPECT_LE(largestDifference(stored->image, frame, stored->image.rect()), 4);
    const QImage before = stored->image.copy();

    // One answer of twenty tiles: each lands in its square, the picture repaints once.
    const qint64 paints = w->screenshotImageViewInUse->paintCount();
    for (int i = 0; i < 20; ++i) {
        w->streamNewImageEvent(piece(kP, 1, red, 256 + 128 * (i % 10), 128 * (i / 10), 1920, 1080));
    }
    EXPECT_TRUE(w->screenshotImageViewInUse->paintCount() == paints);  // nothing painted inside the answer
    settle();
    EXPECT_EQ(w->screenshotImageViewInUse->paintCount(), paints + 1);
    const QRect changed(256, 0, 1280, 256);
    EXPECT_LE(largestDifference(stored->image, solidPicture(1920, 1080, QColor(240, 20, 20)), changed), 4);
    QImage outside = stored->image.copy();
    QImage expected = before;
    QPainter(&outside).fillRect(changed, Qt::black);
    QPainter(&expected).fillRect(changed, Qt::black);
    EXPECT_EQ(outside, expected);
    // The window shows the picture it composed.
    const QImage shown = w->screenshotImageViewInUse->grab().toImage();
    EXPECT_EQ(shown.size(), w->screenshotImageViewInUse->size());
}

TEST_F(ImageStreamTest, APictureOfANewSizeIsLaidOutAgainAtOnce)
{
    setUsers({{kP, "P", 0b1}});
    ViewPresentationWindow* w = open(0);
    settle();
    w->streamNewImageEvent(wholePicture(kP, blockPicture(640, 360)));
    settle();
    ASSERT_TRUE(w->madeVisibleOnce);
    const double scale = double(w->screenshotImageViewInUse->width()) / 640;
    ASSERT_GT(scale, 0);

    // The presenter changes resolution: the same stored record now holds a smaller picture, and
    // the view takes its size before any pan, zoom or resize.
    w->streamNewImageEvent(wholePicture(kP, blockPicture(320, 180)));
    settle();
    EXPECT_EQ(ViewerPictureStore::imageResponse(0)->image.size(), QSize(320, 180));
    EXPECT_EQ(w->screenshotImageViewInUse->size(), QSize(qRound(320 * scale), qRound(180 * scale)));
}

TEST_F(ImageStreamTest, OtherUsersAndFormerPresentersArePrintedOncePerAnswer)
{
    setUsers({{kP, "P", 0b1}, {kQ, "Q", 0b10}});
    ViewPresentationWindow* w = open(0);
    settle();
    w->setWindowTitle(QStringLiteral("Display 1"));
    const QImage tile = solidPicture(128, 128, Qt::blue);
    for (int i = 0; i < 3; ++i) {
        w->streamNewImageEvent(piece(kQ, 1, tile, 128 * i, 0, 1920, 1080));
    }
    EXPECT_EQ(printed("MISMATCH for "), QStringList({"MISMATCH for Display 1"}));
    EXPECT_FALSE(w->imageRefreshTimer.isActive());
    settle();
    w->streamNewImageEvent(piece(kQ, 1, tile, 0, 0, 1920, 1080));
    EXPECT_EQ(printed("MISMATCH for ").size(), 2);

    // P now presents to display 1 only.
    setUsers({{kP, "P", 0b10}});
    for (int i = 0; i < 3; ++i) {
        w->streamNewImageEvent(wholePicture(kP, tile));
    }
    EXPECT_EQ(printed("Must have been mirroring"), QStringList({"Must have been mirroring but is no longer"}));
    EXPECT_FALSE(ViewerPictureStore::imageResponse(0)->hasPicture());
    EXPECT_FALSE(w->madeVisibleOnce);
}

TEST_F(ImageStreamTest, ViewingOneselfShowsTheNoticeAndStopsRequesting)
{
    setUsers({{kOwn, "Me", 0b1}});
    ViewPresentationWindow* w = open(0);
    settle();
    // Only the client presents: no avatar is chosen, the request takes the display's first presenter.
    EXPECT_EQ(requests.last(), (Request{kOwn, true}));
    w->streamNewImageEvent(wholePicture(kOwn, blockPicture(640, 480)));
    settle();
    EXPECT_FALSE(w->yourePresentingText->isHidden());
    EXPECT_EQ(w->yourePresentingText->text(), QStringLiteral("You're Presenting"));
    EXPECT_TRUE(w->annotationView->YouArePresenting());
    EXPECT_FALSE(w->imageRefreshTimer.isActive());
    EXPECT_FALSE(w->screenshotImageViewInUse->hasImage());
}

TEST_F(ImageStreamTest, RequestsFollowTheUsersOfTheDisplay)
{
    ViewerServices::shared().imageRefreshInterval = std::chrono::milliseconds(5);
    setUsers({{kP, "P", 0b1}, {kQ, "Q", 0b1}});
    ViewPresentationWindow* w = open(0);
    EXPECT_EQ(requests, QList<Request>({{kP, true}}));  // the opener's own
    settle();
    EXPECT_EQ(requests, QList<Request>({{kP, true}, {kP, true}}));  // then the window's
    w->streamNewImageEvent(wholePicture(kP, blockPicture(640, 480)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests.size() >= 3; }));
    EXPECT_EQ(requests[2], (Request{kP, false}));

    // Five user-list updates in one pass: one request.
    requests.clear();
    for (int i = 0; i < 5; ++i) {
        ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers();
    }
    w->imageRefreshTimer.stop();
    settle();
    EXPECT_EQ(requests.size(), 1);

    // The viewed user stops while another presents: the display's first presenter, whole picture.
    requests.clear();
    setUsers({{kQ, "Q", 0b1}});
    ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers();
    w->imageRefreshTimer.stop();
    settle();
    EXPECT_EQ(requests, QList<Request>({{kQ, true}}));
    EXPECT_TRUE(AnnotationRules::sameUserID(w->selectedUser->uniqueId(), kQ));
    EXPECT_FALSE(w->screenshotImageViewInUse->hasImage());

    // The last one stops: nothing is sent, the record is reset, the zoom buttons go off.
    w->streamNewImageEvent(wholePicture(kQ, blockPicture(640, 480)));
    settle();
    ASSERT_TRUE(ViewerPictureStore::imageResponse(0)->hasPicture());
    ASSERT_TRUE(w->imageRefreshTimer.isActive());
    requests.clear();
    setUsers({{kQ, "Q", 0}});
    ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers();
    settle();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(ViewerPictureStore::imageResponse(0)->hasPicture());
    EXPECT_FALSE(ViewerPictureStore::imageResponse(0)->image.isNull());  // the memory stays for reuse
    EXPECT_TRUE(w->fullImage);
    EXPECT_FALSE(w->imageRefreshTimer.isActive());
    EXPECT_FALSE(w->noOneSharingText->isHidden());
    EXPECT_TRUE(w->annotationView->NoOneSharing());
    for (ZoomButton* button : {w->zoomFit, w->zoomIn, w->zoomOut}) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
}

TEST_F(ImageStreamTest, ClosingRemovesOnlyItsOwnControllersAndRecord)
{
    setUsers({{kP, "P", 0b11}});
    ViewPresentationWindow* first = open(0);
    ViewPresentationWindow* second = open(1);
    settle();
    auto& controllers = ViewPresentationWindowController::openViewerWindowControllers();
    controllers.append(controllers.first());  // a second entry for the same window
    ASSERT_EQ(controllers.size(), 3);
    for (ViewPresentationWindow* w : {first, second}) {
        w->streamNewImageEvent(wholePicture(kP, blockPicture(640, 480)));
    }
    settle();
    QPointer<ViewPresentationWindow> closing = first;

    first->closeWindow();
    ASSERT_EQ(controllers.size(), 1);
    EXPECT_EQ(controllers.first()->window(), second);
    EXPECT_FALSE(ViewerPictureStore::imageResponse(0)->hasPicture());
    EXPECT_TRUE(ViewerPictureStore::imageResponse(1)->hasPicture());

    // Nothing reaches or leaves the closed window.
    requests.clear();
    emit ConnectionEventBridge::getInstance()->streamNewImageEvent(wholePicture(kP, blockPicture(640, 480)));
    ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers();
    second->imageRefreshTimer.stop();
    settle();
    for (const Request& r : requests) {
        EXPECT_TRUE(AnnotationRules::sameUserID(r.userID, kP));
    }
    EXPECT_EQ(requests.size(), 1);  // the open viewer's
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());

    // Emptying the list at once (the shell's return to the PIN screen) closes the rest.
    QPointer<ViewPresentationWindow> last = second;
    controllers.clear();
    EXPECT_TRUE(second->isClosed());
    EXPECT_FALSE(ViewerPictureStore::imageResponse(1)->hasPicture());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(last.isNull());
}

TEST_F(ImageStreamTest, FirstPictureSizesAndPlacesTheWindow)
{
    struct Case {
        const char* name;
        int dw;  // picture size relative to the room beside the toolbar in the available area
        int dh;
        bool oneToOne;
    };
    for (const Case c : {Case{"smaller: one to one", -160, -80, true}, Case{"equal: one to one", 0, 0, true},
                         Case{"taller: fitted", -160, 1, false}, Case{"wider: fitted", 1, -80, false},
                         Case{"much larger: fitted", 800, 400, false}}) {
        SCOPED_TRACE(c.name);
        setUsers({{kP, "P", 0b1}});
        ViewPresentationWindow* w = open(0);
        settle();
        w->resize(700, 500);
        const QScreen* screen = w->screen();
        const QRect available = screen->availableGeometry();
        const QSize toolbar(w->toolbarView->width(), 0);
        const QSize room = available.size() - toolbar;
        const QSize picture = room + QSize(c.dw, c.dh);
        w->streamNewImageEvent(wholePicture(kP, blockPicture(picture.width(), picture.height())));
        settle();
        EXPECT_EQ(w->fitToWindow, !c.oneToOne);
        EXPECT_EQ(w->zoomFit->imageName(), c.oneToOne ? QStringLiteral("ZoomScale") : QStringLiteral("ZoomScaleDepressed"));
        // One to one, or as large as the available area holds at the picture's proportions.
        const QSize size = (c.oneToOne ? picture : picture.scaled(room, Qt::KeepAspectRatio)) + toolbar;
        EXPECT_EQ(w->geometry().size(), size);
        // Centred on the whole screen, as far as the available area allows.
        const QRect whole = screen->geometry();
        const int x = std::clamp(whole.x() + (whole.width() - size.width()) / 2, available.left(),
                                 available.left() + available.width() - size.width());
        const int y = std::clamp(whole.y() + (whole.height() - size.height()) / 2, available.top(),
                                 available.top() + available.height() - size.height());
        EXPECT_LE((w->geometry().topLeft() - QPoint(x, y)).manhattanLength(), 4);
        if (c.oneToOne) {
            EXPECT_DOUBLE_EQ(w->zoomLevel, 1.0);
        }
        w->closeWindow();
        settle();
    }
}

}  // namespace
}  // namespace viewertest
