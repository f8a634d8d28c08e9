#pragma once

// A launched shell with its participants panel, a hub connection object that never connects and
// the user list fed by hand.
#include "app/PrimaryViewController.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTest>
#include "app/ShellFixture.h"
#include "connected/ui/ConnectedViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "participants/ui/ConnectedUsersButton.h"
#include "participants/ui/ConnectedUsersSheet.h"
#include "participants/ui/ConnectedUsersTableView.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/UserManager.h"

class PanelTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        launch();
        Message::setDebugSettings(true, -1, false, false, false);
        drawBanner = panel().services.banner;
        panel().services.banner = [this](const QString& text) { banners << text; };
        panel().services.refreshSelectionDelay = std::chrono::milliseconds(0);
        hub(3, ModeratedMode::STRICT);
    }

    void TearDown() override
    {
        PrimaryWindowController::destroy();
        UserManager::destroy();
        ClientDataStream::destroy();
        ShellTest::TearDown();
    }

    ConnectedUsersViewController& panel() { return *window().connectedUsersViewController; }
    ConnectedUsersTableView& table() { return *panel().connectedUsersTableView; }

    void hub(qint64 major, ModeratedMode mode, const QString& me = QStringLiteral("me"))
    {
        AuthResponse auth;
        auth.uniqueID = me;
        auth.hubVersionMajor = major;
        auth.moderatedMode = mode;
        ClientDataStream::getInstance()->setAuthResponse(auth);
    }

    static std::shared_ptr<const ConnectedUser> user(const QString& id, const QString& name, Roles role,
                                                     const QHash<SessionPermissions, bool>& permissions = {},
                                                     const QString& roleName = QString())
    {
        auto u = std::make_shared<ConnectedUser>(id, QString(), name, QByteArray(), false);
        u->role()->setId(role);
        u->role()->setPermissions(permissions);
        u->role()->setName(roleName.isEmpty() ? QStringList{QStringLiteral("guest"), QStringLiteral("presenter"),
                                                            QStringLiteral("moderator")}
                                                    .value(int(rawValue(role)), QStringLiteral("none"))
                                              : roleName);
        return u;
    }

    // A new list, as the hub's reader publishes it, and the reload the main view makes.
    void users(const ConnectedUserList& list)
    {
        UserManager::getInstance()->privateConnectedUsersEvent(list);
        panel().streamUsersUpdatedEvent();
        panel().reloadData();
    }

    // The local moderator "me" and three others.
    void moderatorWithOthers(bool canDisconnect = true, bool canLock = true)
    {
        users({user("me", "Me", Roles::moderator,
                    {{SessionPermissions::CAN_DISCONNECT_OTHER_USERS, canDisconnect},
                     {SessionPermissions::CAN_LOCK_SESSION, canLock}}),
               user("v", "Vera", Roles::guest), user("p", "Paul", Roles::presenter), user("m", "Mia", Roles::moderator)});
    }

    void showSheet()
    {
        window().primaryViewController->showConnectedUsersSheet();
        ASSERT_TRUE(testsupport::waitUntil([&] { return panel().isVisible() && table().viewport()->height() > 200; }));
        QWidget* sheet = window().primaryViewController->connectedUsersSheet;
        sheet->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == sheet; }));
    }

    // The lock help opened by its button, with the switch as the hub's state left it (no request).
    void openLockHelp(bool locked)
    {
        const QSignalBlocker quiet(panel().connectedUsersLockSwitch);
        panel().connectedUsersLockSwitch->setChecked(locked);
        panel().lockQuestionClick();
    }

    // A press on the widget's ground and a move of a few points with the button held: what tears
    // a popover off its place.
    static void dragAway(QWidget* ground)
    {
        QTest::mousePress(ground, Qt::LeftButton, {}, QPoint(4, 4));
        QMouseEvent drag(QEvent::MouseMove, QPointF(40, 40), ground->mapToGlobal(QPointF(40, 40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ground, &drag);
        QTest::mouseRelease(ground, Qt::LeftButton, {}, QPoint(40, 40));
    }

    QStringList banners;
    // The panel's own way to the connected screen's banner.
    std::function<void(const QString&)> drawBanner;
};
