// Viewing a presentation on a real X server through the real hub connection: TestHub lists a
// presenter on display 0, answers the viewer's image requests with a known picture and tiles, and
// the pixels on the screen are read back.
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "platform/x11/ScreenGrabber.h"
#include "session/UserManager.h"
#include "sharing/PresenterSession.h"
#include "support/TestEnvironment.h"
#include "support/ViewerPictures.h"
#include "support/XServer.h"
#include "viewer/model/ViewerPictureStore.h"
#include "viewer/ui/ViewPresentationScrollView.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewPresentationWindowController.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ViewerServices.h"
#include "viewer/ui/ZoomButton.h"

#include <QLabel>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using sharingtest::HubFrame;
using testsupport::blockPicture;

constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kRequestImage = 0x0200000D;
constexpr quint32 kImageResponse = 0x0200000E;
const QString kPresenter = QStringLiteral("7A6B5C4D-1111-2222-3333-444455556666");

QByteArray usersXml(qint64 presenterMask)
{
    const auto user = [](const QString& id, const char* name, qint64 mask) {
        return "<ConnectedUser><uniqueId>" + id.toUtf8() + "</uniqueId><username>" + name + "</username><MonitorMask>" +
               QByteArray::number(mask) + "</MonitorMask></ConnectedUser>";
    };
    return "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>" + user(sharingtest::kMe, "Me", 0) +
           user(kPresenter, "Pat", presenterMask) + "</Users></QNCConnectedUsers>";
}

// An image answer: the presenter, the content type, the picture's size, then the tiles.
QByteArray imageAnswer(quint8 contentType, QSize picture, const QList<std::pair<QPoint, QImage>>& tiles)
{
    QByteArray payload = StreamHelperFunctions::guidBytes(kPresenter) + QByteArray(1, char(contentType));
    char number[4];
    qToLittleEndian<quint32>(quint32(picture.width()), number);
    payload.append(number, 4);
    qToLittleEndian<quint32>(quint32(picture.height()), number);
    payload.append(number, 4);
    for (const auto& [at, image] : tiles) {
        const QByteArray jpeg = testsupport::jpegOf(image);
        payload += StreamHelperFunctions::tileHeader(jpeg.size(), at.x(), at.y()) + jpeg;
    }
    return payload;
}

// What the screen shows of a widget, read from the root window.
QImage onScreen(const QWidget* widget)
{
    platform::x11::ScreenGrabber grabber;
    return grabber.grab(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())).copy();
}

class ViewerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::sharedXServer()) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        ViewerServices::reset();
        ViewerServices::shared().imageRefreshInterval = std::chrono::milliseconds(40);
        ConnectionEventBridge::getInstance();
        // The connected screen's part: the avatars of every viewer follow the user list.
        QObject::connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamUsersUpdatedEvent,
                         &connectedScreen, [] { ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers(); });
        session.open(0);
    }

    void TearDown() override
    {
        auto& open = ViewPresentationWindowController::openViewerWindowControllers();
        while (!open.isEmpty()) {
            open.last()->window()->closeWindow();
        }
        session.close();
        ViewerServices::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<QByteArray> imageRequests() const
    {
        QList<QByteArray> payloads;
        for (const HubFrame& frame : session.framesOf(kRequestImage)) {
            payloads << frame.payload;
        }
        return payloads;
    }

    // The exact request the hub reads.
    static QByteArray requestXml(const char* type)
    {
        return "<?xml version=\"1.0\"?><QNCViewerRequestImage xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><UserId>" +
               kPresenter.toUtf8() + "</UserId><RequestType>" + type + "</RequestType></QNCViewerRequestImage>";
    }

    // Waits until the viewer shows the picture at this scale (within the tolerance of JPEG): the
    // middle of every 32-pixel block that lies in the visible part, read from the screen.
    bool shows(const ViewPresentationWindow* w, const QImage& picture, double scale = 1.0)
    {
        const QWidget* viewport = w->screenshotFullSizeScrollView->viewport();
        return testsupport::waitUntil([&] {
            const ViewerImageView* view = w->screenshotImageViewInUse;
            if (view->size() != (QSizeF(picture.size()) * scale).toSize()) {
                return false;
            }
            const QImage screen = onScreen(viewport);
            int compared = 0;
            for (int y = 16; y < picture.height(); y += 32) {
                for (int x = 16; x < picture.width(); x += 32) {
                    const QPoint s = view->pos() + QPoint(int(x * scale), int(y * scale));
                    if (!screen.rect().contains(s)) {
                        continue;
                    }
                    ++compared;
                    if (testsupport::largestDifference(screen, picture, QRect(s, QSize(1, 1)), QPoint(x, y) - s) > 4) {
                        return false;
                    }
                }
            }
            return compared > 0;
        });
    }

    sharingtest::PresenterSession session;
    QObject connectedScreen;
};

TEST_F(ViewerEndToEndTest, ShowsThePresentersPictureAndFollowsThePresenter)
{
    session.hub.send(HubFrame{kConnectedUsers, usersXml(1)});
    ASSERT_TRUE(testsupport::waitUntil([] { return UserManager::getInstance()->connectedUsers().size() == 2; }));

    // Opening the viewer: the opener's request and the window's own, both for the whole picture.
    ViewPresentationWindow* w = ViewPresentationWindowController::openForDisplay(0)->window();
    ASSERT_TRUE(testsupport::waitUntil([&] { return imageRequests().size() >= 2; }));
    EXPECT_EQ(imageRequests()[0], requestXml("FullImage"));
    EXPECT_EQ(imageRequests()[1], requestXml("FullImage"));

    const QImage picture = blockPicture(640, 360);
    session.hub.send(HubFrame{kImageResponse, imageAnswer(0, picture.size(), {{QPoint(0, 0), picture}})});
    ASSERT_TRUE(testsupport::waitUntil([&] { return w->isVisible() && w->madeVisibleOnce; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_DOUBLE_EQ(w->zoomLevel, 1.0);
    EXPECT_TRUE(shows(w, picture));

    // Two tiles: exactly those blocks change.
    QImage expected = picture.copy();
    const QImage first = testsupport::solidPicture(64, 64, QColor(250, 250, 250));
    const QImage second = testsupport::solidPicture(64, 64, QColor(12, 12, 12));
    QPainter(&expected).drawImage(QPoint(64, 32), first);
    QPainter(&expected).drawImage(QPoint(512, 256), second);
    session.hub.send(HubFrame{kImageResponse, imageAnswer(1, picture.size(), {{QPoint(64, 32), first}, {QPoint(512, 256), second}})});
    EXPECT_TRUE(shows(w, expected));

    // The timer asks for changes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return imageRequests().size() >= 4; }));
    EXPECT_EQ(imageRequests()[2], requestXml("Delta"));
    EXPECT_EQ(imageRequests().last(), requestXml("Delta"));

    // Zoom in shows the picture 1.25 times; fit fits it into the view.
    QTest::mouseClick(w->zoomIn, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w->zoomLevel, 1.25);
    EXPECT_TRUE(shows(w, expected, 1.25));
    const QSize room = w->screenshotFullSizeScrollView->maximumViewportSize();
    QTest::mouseClick(w->zoomFit, Qt::LeftButton);
    const double fit = std::min(room.width() / 640.0, room.height() / 360.0);
    EXPECT_NEAR(w->zoomLevel, fit, 1e-9);
    EXPECT_TRUE(w->fitToWindow);

    // P stops: the notice shows and the requests stop.
    session.hub.send(HubFrame{kConnectedUsers, usersXml(0)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return w->noOneSharingText->isVisible() && !w->imageRefreshTimer.isActive(); }));
    ASSERT_TRUE(session.flush());
    const qsizetype requested = imageRequests().size();
    ASSERT_TRUE(session.flush());
    EXPECT_EQ(imageRequests().size(), requested);
}

}  // namespace
