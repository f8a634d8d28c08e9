// The main view's participant count and session-lock switch. (Kept apart from the annotation
// windows' tests: the session and annotation headers both declare a MarkerColor.)
#include "app/PrimaryViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "MainWindowFixture.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "audio/ui/InstallACESheet.h"
#include "ui/ConfirmationModal.h"
#include "ui/ImageTool.h"

#include <QTest>

#include <functional>
#include <vector>

TEST_F(MainWindowTest, ParticipantCountAndLockSwitchFollowTheHub)
{
    PrimaryWindowController& w = window();
    auto users = UserManager::getInstance();
    ConnectedUserList list;
    for (const char* id : {"me", "b", "c"}) {
        list.append(std::make_shared<ConnectedUser>(QLatin1String(id), QString(), QLatin1String(id), QByteArray(), false));
    }
    users->privateConnectedUsersEvent(list);
    const int reloadsBefore = w.connectedUsersViewController->reloadCount;
    w.primaryViewController->streamUsersUpdatedEvent();
    EXPECT_EQ(w.primaryViewController->connectedUsersCountText->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.primaryViewController->connectedUsersButton->isVisibleTo(w.primaryViewController));
    EXPECT_EQ(w.connectedUsersViewController->reloadCount, reloadsBefore + 1);

    struct Case {
        qint64 hubVersion;
        QString myId;
        bool canLock;
        bool enabled;
    };
    const Case cases[] = {
        {2, QStringLiteral("me"), true, false},      // old hubs: never
        {3, QStringLiteral("me"), true, true},       // the own role decides
        {3, QStringLiteral("me"), false, false},
        {3, QStringLiteral("missing"), true, false},  // not in the list: no rights
    };
    auto connection = ClientDataStream::getInstance();
    for (const Case& c : cases) {
        AuthResponse auth;
        auth.hubVersionMajor = c.hubVersion;
        auth.uniqueID = c.myId;
        connection->setAuthResponse(auth);
        // Records are snapshots: a changed own role comes as a new list.
        auto me = std::make_shared<ConnectedUser>(QStringLiteral("me"), QString(), QStringLiteral("me"), QByteArray(), false);
        me->role()->setPermissions({{SessionPermissions::CAN_LOCK_SESSION, c.canLock}});
        users->privateConnectedUsersEvent({me, list[1], list[2]});
        w.primaryViewController->showConnectedUsersPopover();
        EXPECT_EQ(w.connectedUsersViewController->connectedUsersLockSwitch->isEnabled(), c.enabled)
            << c.hubVersion << " " << c.myId.toStdString() << " " << c.canLock;
        w.primaryViewController->connectedUsersPopover->hide();
    }
    ClientDataStream::destroy();
    UserManager::destroy();
}


// Escape and the window manager's close (a close of the sheet) do what the main view's sheets' own
// buttons do: the audio sheet's Skip (which says where to install later) and the participants
// sheet's Close (which brings the panel up to date).
TEST_F(MainWindowTest, LeavingTheMainViewsSheetsWithoutTheirButtonsIsTheirOwnCancel)
{
    PrimaryViewController* main = window().primaryViewController;
    int skippedNotes = 0;
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request& request) {
        skippedNotes += request.title == QStringLiteral("Install Audio Components Skipped") ? 1 : 0;
        return ConfirmationModal::kFirstButtonReturn;
    });
    struct Case {
        const char* name;
        std::function<void()> open;
        QDialog* sheet;
        std::function<int()> cancels;  // how often the cancel button's action has run
    };
    const std::vector<Case> cases = {
        {"audio components", [&] { main->showInstallACE(); }, main->installAceSheet, [&] { return skippedNotes; }},
        {"participants", [&] { main->showConnectedUsersSheet(); }, main->connectedUsersSheet,
         [&] { return window().connectedUsersViewController->reloadCount; }},
    };
    for (const Case& c : cases) {
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (escape ? ", Escape" : ", close"));
            c.open();
            ASSERT_TRUE(c.sheet->isVisible());
            const int before = c.cancels();
            if (escape) {
                QTest::keyClick(c.sheet, Qt::Key_Escape);
            } else {
                c.sheet->close();
            }
            EXPECT_FALSE(c.sheet->isVisible());
            EXPECT_EQ(c.cancels(), before + 1);
        }
    }
    ConfirmationModal::setResponder({});
}
