#pragma once

// A viewer window under the offscreen platform: users and displays fed to the session models, the
// image request and front-viewer hooks recorded, the own user and hub version chosen per test.
#include "annotation/ui/AnnotationHub.h"
#include "logging/Message.h"
#include "session/ConnectedUser.h"
#include "session/DisplayList.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "support/TestEnvironment.h"
#include "support/ViewerPictures.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/model/ViewerPictureStore.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewPresentationWindowController.h"
#include "viewer/ui/ViewerServices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace viewertest {

inline const QString kOwn = QStringLiteral("0a0a0a0a-0000-0000-0000-00000000000a");
inline const QString kP = QStringLiteral("1b1b1b1b-1111-1111-1111-11111111111b");
inline const QString kQ = QStringLiteral("2c2c2c2c-2222-2222-2222-22222222222c");
inline const QString kR = QStringLiteral("3d3d3d3d-3333-3333-3333-33333333333d");

struct Request {
    QString userID;
    bool fullImage;
    bool operator==(const Request&) const = default;
};

inline void PrintTo(const Request& r, std::ostream* os)
{
    *os << r.userID.left(8).toStdString() << (r.fullImage ? " FullImage" : " Delta");
}

struct UserSpec {
    QString id;
    QString name;
    qint64 displays = 0;  // mask of the hub displays the user presents to
    bool allowAnnotations = false;
    bool annotatesRemotely = true;
};

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 0, false, false, false);
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);
        ViewerServices::reset();
        ViewerServices& services = ViewerServices::shared();
        services.sendImageRequest = [this](const QString& id, bool full) { requests.append({id, full}); };
        services.registerFrontViewPresentationWindow = [this](ViewPresentationWindow* w) { frontViewers.append(w); };
        // Timers tick only in the tests that wait for them (they shorten it).
        services.imageRefreshInterval = std::chrono::hours(1);
        services.colorFrameAnimation = std::chrono::milliseconds(0);
        AnnotationHub::setSessionSource([this] { return ownID; }, [this] { return hubMajor; });
        for (int d = 0; d < 8; ++d) {
            *ViewerPictureStore::imageResponse(d) = ImageResponse();
        }
        setUsers({});
    }

    void TearDown() override
    {
        auto& open = ViewPresentationWindowController::openViewerWindowControllers();
        for (qsizetype i = open.size() - 1; i >= 0; --i) {
            if (i < open.size() && open[i]->window()) {
                open[i]->window()->closeWindow();
            }
        }
        open.clear();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setUsers({});
        AnnotationHub::setSessionSource({}, {});
        ViewerServices::reset();
        testsupport::resetLoggerAndDefaults();
    }

    // Runs the work each window left for after this pass of the event loop.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    static std::shared_ptr<const ConnectedUser> user(const UserSpec& spec)
    {
        auto made = std::make_shared<ConnectedUser>(spec.id, QString(), spec.name, QByteArray(), spec.allowAnnotations);
        auto mask = std::make_shared<DisplayList>();
        mask->initializeListFromMaskInt(spec.displays);
        made->setMonitorMask(mask);
        auto role = std::make_shared<Role>();
        if (spec.annotatesRemotely) {
            role->setPermissions({{SessionPermissions::CAN_REMOTELY_ANNOTATE, true}});
        }
        made->setRole(role);
        return made;
    }

    // The user list and the displays' presenters, as the connection's readers leave them. (Defined
    // apart: the display manager's header and Qt's X11 declarations both name a "Display".)
    static void setUsers(const QList<UserSpec>& specs);

    // The viewer of display d, as the connected screen opens it.
    ViewPresentationWindow* open(qint64 display = 0)
    {
        const auto controller = ViewPresentationWindowController::openForDisplay(display);
        return controller ? controller->window() : nullptr;
    }

    static std::shared_ptr<const ImageResponse> piece(const QString& userID, qint64 contentType, const QImage& picture,
                                                      qint64 x, qint64 y, qint64 width, qint64 height)
    {
        return std::make_shared<const ImageResponse>(userID, contentType, testsupport::jpegOf(picture), x, y, width,
                                                     height, QImage());
    }

    static std::shared_ptr<const ImageResponse> wholePicture(const QString& userID, const QImage& picture)
    {
        return piece(userID, 0, picture, 0, 0, picture.width(), picture.height());
    }

    QStringList printed(const QString& prefix) const
    {
        QStringList lines;
        for (const QString& line : log->lines()) {
            if (line.startsWith(prefix)) {
                lines << line;
            }
        }
        return lines;
    }

    QString ownID = kOwn;
    qint64 hubMajor = 3;
    QList<Request> requests;
    QList<ViewPresentationWindow*> frontViewers;
    std::shared_ptr<testsupport::RecordingConsumer> log;
};

}  // namespace viewertest
