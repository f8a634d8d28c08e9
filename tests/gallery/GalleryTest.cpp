// The gallery: each screen built with representative data, pictured (to $ZP_GALLERY_DIR when set,
// see scripts/gallery.sh) and held to the legibility check.
#include "gallery/Legibility.h"
#include "participants/ui/PanelFixture.h"

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/PreferencesWindowController.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "logging/ui/OSXUIMessageHandler.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "join/ui/ResetHubViewController.h"
#include "join/ui/RoomInUseViewController.h"
#include "ui/Sheets.h"

#include <QDebug>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QScreen>

#include <utility>

namespace {

void expectLegible(const QString& screen, QWidget* window)
{
    ASSERT_NE(window, nullptr) << screen.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isVisible(); })) << screen.toStdString();
    gallery::expectLegible(screen, window);
}

// A window's place once the window manager (on X) has handled everything asked of it, its frame
// among it: the same in two looks in a row, the event loop run between them.
QRect settledGeometry(QWidget* window)
{
    EXPECT_TRUE(gallery::waitForWindowManager(window));
    // The widget's place as Qt has it and the frame's as the X server has it, which Qt learns apart.
    using Look = std::pair<QRect, QRect>;
    Look previous;
    Look now;
    testsupport::waitUntil([&] {
        now = {window->geometry(), gallery::frameOnServer(window)};
        const bool same = now == previous;
        previous = now;
        return same;
    });
    return now.first;
}

class Gallery : public PanelTest {
protected:
    QWidget* mainWindow() { return window().getWindowInstance(); }

    // The main window shown and active, as a person sees it before using it: a popover or menu
    // opened earlier would close when the window manager activates the window. The first focus
    // can come before the window manager has carried out every activation asked for (the launch's
    // and this one); a later one, moving the focus anew, would close a menu opened meanwhile.
    void showMain()
    {
        mainWindow()->show();
        mainWindow()->activateWindow();
        const auto active = [&] { return mainWindow()->isVisible() && mainWindow()->isActiveWindow(); };
        ASSERT_TRUE(testsupport::waitUntil(active));
        ASSERT_TRUE(gallery::waitForWindowManager(mainWindow()));
        ASSERT_TRUE(testsupport::waitUntil(active));
    }
    void typePin(const QString& digits)
    {
        PinViewController* pin = window().pinViewController;
        for (const QChar c : digits) {
            if (c.isDigit()) {
                pin->digitKeys()[std::size_t(c.digitValue())]->click();
            } else {
                pin->hexKeys()[std::size_t(c.unicode() - u'A')]->click();
            }
        }
    }
};

TEST_F(Gallery, PinScreens)
{
    showMain();
    PinViewController* pin = window().pinViewController;
    pin->updatePINLayout(false);
    expectLegible(QStringLiteral("pin-enterprise"), mainWindow());
    typePin(QStringLiteral("123"));
    expectLegible(QStringLiteral("pin-enterprise-typed"), mainWindow());

    pin->updatePINLayout(true);
    typePin(QStringLiteral("AB12"));
    expectLegible(QStringLiteral("pin-standalone-typed"), mainWindow());

    // Connecting: the keys are disabled and must still read.
    pin->updateInterface(true);
    pin->nowConnectingText->show();
    expectLegible(QStringLiteral("pin-connecting"), mainWindow());
    pin->nowConnectingText->hide();
    pin->updateInterface(false);

    pin->incorrectPINBox->show();
    pin->incorrectPINBox->raise();
    expectLegible(QStringLiteral("pin-wrong"), mainWindow());
    pin->incorrectPINBox->hide();
    pin->updatePINLayout(false);
}

TEST_F(Gallery, JoiningSheets)
{
    showMain();
    ResetHubViewController* sheets = window().resetHubViewController;
    for (QDialog* sheet : {sheets->resetHubSheet.data(), sheets->roomInUseSheet.data()}) {
        Sheets::beginSheet(sheet);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->isVisible(); }));
        // The sheet hangs below the window's menu bar, never over it.
        settledGeometry(sheet);
        // The frame where the window manager has put it (Qt's own record of the frame can lag);
        // at scale 2 a frame of odd device pixels stands half a pixel off.
        const QPoint frame = gallery::frameOnServer(sheet).topLeft();
        const QPoint placement = Sheets::placement(sheet);
        EXPECT_LE((frame - placement).manhattanLength(), 1)
            << "frame at " << frame.x() << "," << frame.y() << ", placed for " << placement.x() << "," << placement.y();
        EXPECT_GE(frame.y(), placement.y());
        expectLegible(sheet->objectName(), sheet);
        Sheets::endSheet(sheet);
    }
}

TEST_F(Gallery, ParticipantsPanel)
{
    showMain();
    moderatorWithOthers();
    showSheet();
    QWidget* sheet = window().primaryViewController->connectedUsersSheet;
    expectLegible(QStringLiteral("participants-sheet-moderator"), sheet);
    table().selectRow(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().cellForRow(1) && table().cellForRow(1)->height() > 60; }));
    expectLegible(QStringLiteral("participants-sheet-open-row"), sheet);
}

TEST_F(Gallery, LockHelpAndItsWindow)
{
    showMain();
    moderatorWithOthers();
    showSheet();
    openLockHelp(true);
    QWidget* popover = panel().popover;
    ASSERT_TRUE(testsupport::waitUntil([&] { return popover->isVisible() && popover->windowHandle()->isExposed(); }));
    expectLegible(QStringLiteral("participants-lock-help"), popover);
    // Torn off by its ground: the same help in a window of its own.
    dragAway(panel().lockedMeetingHelpTextField);
    QWidget* window = panel().lockedMeetingHelpWindow;
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
    EXPECT_FALSE(popover->isVisible());
    expectLegible(QStringLiteral("participants-lock-help-window"), window);
    window->close();
}

TEST_F(Gallery, ParticipantsSheetAsPresenter)
{
    showMain();
    users({user("me", "Me", Roles::presenter), user("v", "Vera", Roles::guest), user("m", "Mia", Roles::moderator)});
    showSheet();
    expectLegible(QStringLiteral("participants-sheet-presenter"), window().primaryViewController->connectedUsersSheet);
}

TEST_F(Gallery, ParticipantsPopoverAsGuestAndPresenter)
{
    const struct {
        Roles role;
        const char* screen;
    } roles[] = {{Roles::guest, "participants-popover-guest"}, {Roles::presenter, "participants-popover-presenter"}};
    const auto text = [](const auto& value) {
        QString s;
        QDebug(&s).nospace() << value;
        return s.toStdString();
    };
    for (const auto& r : roles) {
        // Opened from the main window once it is active again (after the last popover closed).
        showMain();
        users({user("me", "Me", r.role), user("a", "Alice", Roles::presenter), user("b", "Bob", Roles::moderator)});
        window().primaryViewController->showConnectedUsersPopover();
        QWidget* popover = window().primaryViewController->connectedUsersPopover;
        const bool shown = testsupport::waitUntil([&] {
            return popover->isVisible() && popover->windowHandle()->isExposed() && table().viewport()->height() > 200;
        });
        ASSERT_TRUE(shown) << "visible " << popover->isVisible() << ", exposed " << popover->windowHandle()->isExposed()
                           << ", the table's height " << table().viewport()->height() << ", the active window "
                           << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
        // Hung above its button, but never past the screen's edge. (Frameless, it is its own frame;
        // Qt's frame margins may still be those of a frame the window manager had not finished.)
        const QRect placed = settledGeometry(popover);
        EXPECT_TRUE(popover->screen()->availableGeometry().contains(placed))
            << text(placed) << " in " << text(popover->screen()->availableGeometry())
            << ", the main window " << text(mainWindow()->frameGeometry());
        expectLegible(QString::fromLatin1(r.screen), popover);
        popover->hide();
    }
}

TEST_F(Gallery, LobbyAndItsPinSheet)
{
    showMain();
    MeetingLobbyViewController* lobby = window().meetingLobbyViewController;
    window().primaryViewController->placeAboveFooter(lobby);
    window().pinViewController->hide();
    expectLegible(QStringLiteral("lobby"), mainWindow());
    lobby->processAddHubToMeeting();
    ASSERT_TRUE(testsupport::waitUntil([&] { return lobby->meetingLobbyPINSheet->isVisible(); }));
    for (const QChar c : QStringLiteral("123")) {
        lobby->meetingKeys()[std::size_t(c.digitValue())]->click();
    }
    expectLegible(QStringLiteral("lobby-pin-sheet"), lobby->meetingLobbyPINSheet);
    lobby->meetingLobbyPINSheet->hide();
}

TEST_F(Gallery, Alert)
{
    showMain();
    // The alert runs its own loop: it is pictured and closed from inside that loop.
    bool shot = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            poll.stop();
            expectLegible(QStringLiteral("alert"), box);
            shot = true;
            box->accept();
        }
    });
    poll.start();
    OSXUIMessageHandler handler;
    handler.showMessage(QStringLiteral("The room could not be found. Check the PIN and try again."),
                        QStringLiteral("Lookup server answered 404."));
    EXPECT_TRUE(testsupport::waitUntil([&] { return shot; }));
}

TEST_F(Gallery, StopPresentingWindow)
{
    const auto controller = StopPresentingWindowController::create();
    StopPresentingWindow* stop = controller->getWindowInstance();
    stop->show();
    expectLegible(QStringLiteral("stop-presenting"), stop);
    controller->close();
}

TEST_F(Gallery, OpenMenu)
{
    showMain();
    QMenuBar* bar = AppDelegate::shared() ? AppDelegate::shared()->menuBar() : nullptr;
    ASSERT_NE(bar, nullptr);
    QMenu* menu = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->menu() && QString(action->text()).remove(QLatin1Char('&')) == QLatin1String("Zorvo Plexa")) {
            menu = action->menu();
        }
    }
    ASSERT_NE(menu, nullptr);
    menu->popup(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).bottomLeft()));
    expectLegible(QStringLiteral("menu-application"), menu);
    menu->hide();
}

TEST_F(Gallery, PreferencesAndAbout)
{
    PreferencesWindowController::sharedPreferencesWindowController()->showWindow();
    expectLegible(QStringLiteral("preferences"),
                  PreferencesWindowController::sharedPreferencesWindowController()->getWindowInstance());
    AboutWindowController::sharedAboutWindowController()->showWindow();
    expectLegible(QStringLiteral("about"), AboutWindowController::sharedAboutWindowController()->getWindowInstance());
}

}  // namespace
