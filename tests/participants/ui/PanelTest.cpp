// The participants panel offscreen: rows, selection and its look, the session controls and their
// rights, banners, the lock help, the invite form, the sheet's focus loop and when the popover closes.
#include "PanelFixture.h"

#include "participants/ui/PanelViews.h"
#include "platform/UserDefaults.h"
#include "support/HostileHub.h"
#include "support/HostilePictures.h"
#include "support/TestEnvironment.h"
#include "ui/AvatarMaker.h"
#include "ui/ImageDecoder.h"
#include "ui/ShellColors.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList shownTitles(PersonCellView* cell)
{
    QStringList titles;
    for (auto* b : cell->shownButtons()) {
        titles << QStringLiteral("%1@%2").arg(b->accessibleName()).arg(b->geometry().x());
    }
    return titles;
}

// Guests numbered from `first` to before `end`, each with a picture of its own of `side` pixels.
ConnectedUserList guestsWithPictures(int first, int end, int side)
{
    ConnectedUserList guests;
    for (int n = first; n < end; ++n) {
        auto u = std::make_shared<ConnectedUser>(QStringLiteral("u%1").arg(n), QString(), QStringLiteral("Name %1").arg(n),
                                                 testsupport::HostileHub::distinctAvatar(n, side), false);
        u->role()->setId(Roles::guest);
        guests.append(u);
    }
    return guests;
}

// Whether the row shows its picture rather than the initial on the dark-blue ground.
bool showsPicture(PersonCellView* cell)
{
    const QImage shown = cell->avatarView->pixmap().toImage();
    return shown.pixelColor(shown.width() / 4, shown.height() * 3 / 4).rgb() != uiDarkBlueColor().rgb();
}

}  // namespace

TEST_F(PanelTest, RowsOpenByTheDecisionTableAndShowTheirButtons)
{
    moderatorWithOthers();
    showSheet();
    ASSERT_EQ(table().visibleCells().size(), 4);
    EXPECT_EQ(table().cellForRow(1)->accessibleName(), QStringLiteral("Vera, Viewer"));
    EXPECT_EQ(table().cellForRow(1)->height(), 60);

    table().selectRow(1);
    EXPECT_EQ(table().cellForRow(1)->height(), 90);
    EXPECT_EQ(shownTitles(table().cellForRow(1)),
              (QStringList{"Moderator@10", "Presenter@117", "Disconnect@224"}));
    table().selectRow(2);
    EXPECT_EQ(table().cellForRow(1)->height(), 60) << "opening a row closes the others";
    EXPECT_EQ(shownTitles(table().cellForRow(2)), (QStringList{"Moderator@10", "Viewer@117", "Disconnect@224"}));
    table().selectRow(3);
    EXPECT_EQ(shownTitles(table().cellForRow(3)), (QStringList{"Viewer@10", "Presenter@117", "Disconnect@224"}));
    panel().personSelectedAction();  // the selected row again: it closes
    EXPECT_EQ(table().cellForRow(3)->height(), 60);
    EXPECT_TRUE(shownTitles(table().cellForRow(3)).isEmpty());
    table().selectRow(0);  // one's own row never opens
    EXPECT_EQ(table().cellForRow(0)->height(), 60);

    // The selected name is bold and blue; the others go back to regular black.
    table().selectRow(2);
    QTest::qWait(1);
    QCoreApplication::processEvents();
    for (PersonCellView* cell : table().visibleCells()) {
        const bool selected = cell->row() == 2;
        EXPECT_EQ(cell->nameLabel->font().bold(), selected) << cell->row();
        EXPECT_EQ(cell->nameLabel->palette().color(QPalette::WindowText),
                  selected ? QColor::fromRgbF(0.042f, 0.355f, 0.722f) : QColor(Qt::black))
            << cell->row();
    }
}

// A participant's avatar whose PNG has a text chunk claiming 2 GiB never reaches the image
// reader: the row shows the initial instead, and new user lists do not judge it again.
TEST_F(PanelTest, HostileAvatarShowsTheInitialAndIsJudgedOnce)
{
    auto withAvatar = [](const QString& id, const QString& name, const QByteArray& picture) {
        auto u = std::make_shared<ConnectedUser>(id, QString(), name, picture.toBase64(), false);
        u->role()->setId(Roles::guest);
        return std::shared_ptr<const ConnectedUser>(u);
    };
    testsupport::RecordingConsumer log;
    auto consumer = std::shared_ptr<testsupport::RecordingConsumer>(&log, [](auto*) {});
    Message::registerConsumer(consumer);
    const qint64 runs = ImageDecoder::readerRuns();
    showSheet();
    for (int update = 0; update < 3; ++update) {
        users({user("me", "Me", Roles::moderator),
               withAvatar("h", "Hana", testsupport::pngWithLyingTextChunk()),
               withAvatar("g", "Gus", testsupport::solidPng(30, 30, Qt::green))});
    }
    // The good picture is read in a later turn when the turn's decoding time is spent (a busy
    // machine): its row shows the initial until then.
    const auto goodMiddle = [&] {
        const QImage good = table().cellForRow(2)->avatarView->pixmap().toImage();
        return good.pixelColor(good.width() / 2, good.height() / 2).rgb();
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return goodMiddle() == QColor(Qt::green).rgb(); })) << goodMiddle();
    Message::unregisterConsumer(consumer.get());
    EXPECT_EQ(ImageDecoder::readerRuns(), runs + 1) << "only the good picture is read, once";
    EXPECT_EQ(log.lines().filter("Picture refused").size(), 1);
    const QImage hostile = table().cellForRow(1)->avatarView->pixmap().toImage();
    EXPECT_EQ(hostile.pixelColor(2, 2).rgb(), uiDarkBlueColor().rgb()) << "the initial's ground";
}

// A participant drawn as an initial (no picture, or data that makes none) shows the new name's
// initial once renamed.
TEST_F(PanelTest, ARenamedParticipantWithoutAPictureShowsTheNewInitial)
{
    const auto guest = [](const QString& name, const QByteArray& picture) {
        auto u = std::make_shared<ConnectedUser>(QStringLiteral("g"), QString(), name, picture, false);
        u->role()->setId(Roles::guest);
        return std::shared_ptr<const ConnectedUser>(u);
    };
    showSheet();
    const auto shown = [&] {
        return table().cellForRow(1)->avatarView->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const QByteArray& picture : {QByteArray(), QByteArray("no picture").toBase64()}) {
        for (const QString& name : {QStringLiteral("Alice"), QStringLiteral("Bob"), QString()}) {
            SCOPED_TRACE(QStringLiteral("%1 (%2 bytes)").arg(name).arg(picture.size()).toStdString());
            users({user("me", "Me", Roles::moderator), guest(name, picture)});
            const QImage initial = AvatarMaker::createAvatar(name.isEmpty() ? QStringLiteral("N") : name,
                                                             table().devicePixelRatioF())
                                       .convertToFormat(QImage::Format_ARGB32);
            EXPECT_TRUE(testsupport::waitUntil([&] { return shown() == initial; }));
        }
    }
}

// Many new pictures in one list: the rows in view show the initials at once and their pictures
// once the workers have them; an update that leaves the pictures as they were reads none again.
TEST_F(PanelTest, ManyNewAvatarsComeFromWorkersIntoTheRowsInView)
{
    const ConnectedUserList list = ConnectedUserList{user("me", "Me", Roles::moderator)} + guestsWithPictures(1, 40, 1024);
    showSheet();
    const qint64 runs = ImageDecoder::readerRuns();
    users(list);
    const QList<PersonCellView*> cells = table().visibleCells().mid(1);  // after the own row, which has no picture
    ASSERT_GT(cells.size(), 2);
    EXPECT_FALSE(std::all_of(cells.begin(), cells.end(), showsPicture)) << "not every picture is decoded at once";
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::all_of(cells.begin(), cells.end(), showsPicture); }));
    const qint64 read = ImageDecoder::readerRuns() - runs;
    EXPECT_LT(read, 20) << "the rows laid out only, not the 39 pictures of the list";
    users(list);
    EXPECT_EQ(ImageDecoder::readerRuns() - runs, read);
}

// More pictures asked for at once than the decoder lets wait: the rows in view whose requests
// were dropped ask again, since they need their pictures now.
TEST_F(PanelTest, RowsInViewAskAgainForPicturesTheDecoderDropped)
{
    const ConnectedUserList list = ConnectedUserList{user("me", "Me", Roles::moderator)} + guestsWithPictures(8000, 8040, 300);
    showSheet();
    // Pictures above the main thread's size go to the workers, held until every request is in:
    // the newer ones, one picture at sizes not asked for before, push the rows' out.
    ImageDecoder::holdWorkers(true);
    users(list);
    const QByteArray others = testsupport::HostileHub::distinctAvatar(0, 300);
    QObject othersContext;
    for (int i = 0; i < ImageDecoder::kMaxWaitingDecodes; ++i) {
        ImageDecoder::avatarNowOrLater(others, 20 + i / 128.0, 2, &othersContext, [](const QImage&) {});
    }
    ImageDecoder::holdWorkers(false);
    const QList<PersonCellView*> cells = table().visibleCells().mid(1);  // after the own row, which has no picture
    ASSERT_GT(cells.size(), 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return std::all_of(cells.begin(), cells.end(), showsPicture); },
                                       std::chrono::minutes(2)));
    EXPECT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }, std::chrono::minutes(2)));
}

TEST_F(PanelTest, OwnRowCarriesItsPromotionButton)
{
    struct Case {
        ModeratedMode mode;
        Roles me;
        bool token;
        QString button;
        int height;
    };
    const Case cases[] = {
        {ModeratedMode::STRICT, Roles::guest, false, QStringLiteral("Request Moderator Invite@10"), 90},
        {ModeratedMode::STRICT, Roles::presenter, true, QStringLiteral("Become Moderator@69"), 90},
        {ModeratedMode::STRICT, Roles::moderator, true, QString(), 60},
        {ModeratedMode::SELFPROMOTED, Roles::unassigned, false, QStringLiteral("Become Moderator@69"), 90},
        {ModeratedMode::SELFPROMOTED, Roles::guest, false, QString(), 60},
        {ModeratedMode::UNMANAGED, Roles::unassigned, false, QString(), 60},
    };
    showSheet();
    for (const Case& c : cases) {
        hub(3, c.mode);
        window().connectedViewController->tokenModerator = c.token;
        users({user("me", "Me", c.me), user("o", "Other", Roles::guest)});
        PersonCellView* own = table().cellForRow(0);
        ASSERT_TRUE(own);
        EXPECT_EQ(shownTitles(own).join(QLatin1Char(',')), c.button) << int(c.mode) << " " << rawValue(c.me);
        EXPECT_EQ(own->height(), c.height) << int(c.mode) << " " << rawValue(c.me);
        EXPECT_EQ(table().cellForRow(1)->height(), 60);
    }
    // The own user missing from the list: no row is the own row.
    hub(3, ModeratedMode::STRICT, QStringLiteral("missing"));
    users({user("me", "Me", Roles::guest), user("o", "Other", Roles::guest)});
    EXPECT_TRUE(shownTitles(table().cellForRow(0)).isEmpty());
}

TEST_F(PanelTest, SessionControlsFollowUsersVersionAndRights)
{
    struct Case {
        int users;
        qint64 hub;
        std::optional<bool> permission;  // nullopt: not in the role's table
        bool enabled;
    };
    const Case cases[] = {
        {1, 2, true, false}, {2, 2, std::nullopt, true}, {2, 3, std::nullopt, false},
        {2, 3, false, false}, {2, 3, true, true},        {3, 3, true, true},
    };
    for (const Case& c : cases) {
        hub(c.hub, ModeratedMode::STRICT);
        QHash<SessionPermissions, bool> permissions;
        if (c.permission) {
            permissions.insert(SessionPermissions::CAN_DISCONNECT_OTHER_USERS, *c.permission);
            permissions.insert(SessionPermissions::CAN_LOCK_SESSION, *c.permission);
        }
        ConnectedUserList list = {user("me", "Me", Roles::moderator, permissions)};
        for (int i = 1; i < c.users; ++i) {
            list << user(QString::number(i), QStringLiteral("U%1").arg(i), Roles::guest);
        }
        users(list);
        EXPECT_EQ(panel().connectedUsersDisconnectAllAndEndSessionButton->isEnabled(), c.enabled)
            << c.users << " users, hub " << c.hub;
        QCoreApplication::processEvents();  // the lock switch follows on the next turn
        EXPECT_EQ(panel().connectedUsersLockSwitch->isEnabled(), c.hub < 3 || c.permission.value_or(false));
    }
    // No users: the button keeps its state.
    users({});
    EXPECT_TRUE(panel().connectedUsersDisconnectAllAndEndSessionButton->isEnabled());

    // Hub 2 hides the lock controls but not the end-session button; cancelling the invite form keeps them hidden.
    hub(2, ModeratedMode::STRICT);
    showSheet();
    EXPECT_FALSE(panel().connectedUsersLockSwitch->isVisible());
    EXPECT_FALSE(panel().connectedUsersLockHelpButton->isVisible());
    EXPECT_TRUE(panel().connectedUsersDisconnectAllAndEndSessionButton->isVisible());
    panel().showRequestModeratorInviteInterface();
    panel().hideRequestModeratorInviteInterface();
    EXPECT_FALSE(panel().connectedUsersLockSwitch->isVisible());
    EXPECT_TRUE(panel().connectedUsersSearchField->isVisible());
}

TEST_F(PanelTest, BannersModeratorsAndLockHelp)
{
    for (const auto& [role, text] : std::vector<std::pair<Roles, QString>>{
             {Roles::guest, QStringLiteral("Your role has changed to viewer")},
             {Roles::presenter, QStringLiteral("You've been promoted as presenter")},
             {Roles::moderator, QStringLiteral("You've been promoted as moderator")},
             {Roles::unassigned, QString()}}) {
        banners.clear();
        users({user("me", "Me", role)});
        panel().streamRoleChanged();
        EXPECT_EQ(banners.join(QString()), text) << rawValue(role);
    }

    // Drawn by the connected screen: a role change, and the invite's success once the sheet has gone.
    panel().services.banner = drawBanner;
    QLabel& drawn = *window().connectedViewController->bannerText;
    users({user("me", "Me", Roles::presenter)});
    panel().streamRoleChanged();
    EXPECT_EQ(drawn.text(), QStringLiteral("You've been promoted as presenter"));
    drawn.clear();
    showSheet();
    panel().tokenRequestSuccessful();
    EXPECT_EQ(drawn.text(), QStringLiteral("An invite has been sent to your email"));
    EXPECT_FALSE(panel().isVisible());

    users({user("me", "Me", Roles::moderator), user("o", "Other", Roles::guest)});
    EXPECT_FALSE(panel().isThereAModerator()) << "the local user is the only moderator";
    users({user("me", "Me", Roles::moderator), user("o", "Other", Roles::moderator)});
    EXPECT_TRUE(panel().isThereAModerator());

    showSheet();
    // The switch as the hub's state left it (no request).
    const QSignalBlocker quiet(panel().connectedUsersLockSwitch);
    panel().connectedUsersLockSwitch->setChecked(true);
    panel().lockQuestionClick();
    EXPECT_EQ(panel().lockedMeetingHelpTextField->text(),
              QStringLiteral("Session Locked. Unlocking will immediately stop any screen sharing and allow new "
                             "participants to join. The Zorvo Plexa solution cannot control content displayed when "
                             "using additional functionality configured by your organization (plugins)."));
    EXPECT_TRUE(panel().popover->isVisible());
    panel().popover->hide();
    panel().connectedUsersLockSwitch->setChecked(false);
    panel().lockQuestionClick();
    EXPECT_EQ(panel().lockedMeetingHelpTextField->text(),
              QStringLiteral("Session Unlocked. Lock to prevent participants from joining the session through the "
                             "Zorvo Plexa solution. "));
    EXPECT_EQ(panel().lockedMeetingHelpTextField->textFormat(), Qt::PlainText);
    panel().popover->hide();
}

// Dragged by its ground, the lock help goes on in a window of its own where the popover stood,
// and a later click on the help button refreshes that window; once closed, the help is a popover
// again.
TEST_F(PanelTest, LockHelpDetachesIntoItsWindow)
{
    moderatorWithOthers();
    showSheet();
    openLockHelp(true);
    QWidget* popover = panel().popover;
    ASSERT_TRUE(popover && popover->isVisible());
    const QPoint stood = popover->pos();
    auto* window = panel().findChild<QDialog*>(QStringLiteral("lockedMeetingHelpWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());

    // Dragged by the help's text, which takes no press of its own.
    QLabel* text = panel().lockedMeetingHelpTextField;
    dragAway(text);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), stood);
    EXPECT_TRUE(window->isAncestorOf(text));
    EXPECT_TRUE(text->isVisibleTo(window));
    EXPECT_FALSE(window->accessibleName().isEmpty());
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Session Locked.")));

    openLockHelp(false);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Session Unlocked.")));

    window->close();
    panel().lockQuestionClick();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->isAncestorOf(text));
    EXPECT_FALSE(window->isVisible());
    popover->hide();
}

TEST_F(PanelTest, RefusedActionsSendNothingAndLogOneLine)
{
    // A viewer in a strict meeting on hub 3.
    users({user("me", "Me", Roles::guest), user("o", "Other", Roles::guest)});
    ConnectedUsersButton button(QStringLiteral("Presenter"), QRect(117, 62, 97, 20), &table(), nullptr);
    button.setIdentifier(QStringLiteral("o"));
    lines->clear();
    panel().promoteUserToPresenter(&button);
    panel().disconnectUser(&button);
    // A change of the switch is the lock request.
    panel().connectedUsersLockSwitch->setChecked(true);
    EXPECT_FALSE(panel().connectedUsersLockSwitch->isChecked()) << "the switch goes back";
    int answered = 0;
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request&) {
        ++answered;
        return ConfirmationModal::kFirstButtonReturn;
    });
    panel().disconnectAllAndEndMeeting();
    EXPECT_EQ(answered, 0) << "no confirmation for a refused end of session";
    QStringList refusals;
    for (const QString& line : lines->lines()) {
        if (line.contains(QStringLiteral("refused"))) {
            refusals << line;
        }
    }
    EXPECT_EQ(refusals, (QStringList{
                            "[Info] ConnectedUsersViewController: Role change refused: the local user may not do it now",
                            "[Info] ConnectedUsersViewController: Disconnect refused: the local user may not do it now",
                            "[Info] ConnectedUsersViewController: Lock refused: the local user may not do it now",
                            "[Info] ConnectedUsersViewController: End session refused: the local user may not do it now",
                        }));
}

TEST_F(PanelTest, SearchHidesRowsWithoutRoom)
{
    users({user("a", "Planner", Roles::guest), user("b", "Echo", Roles::guest), user("c", "Sandbox", Roles::guest),
           user("d", "West Annex", Roles::guest)});
    showSheet();
    const auto shownNames = [&] {
        QStringList names;
        for (PersonCellView* cell : table().visibleCells()) {
            names << QStringLiteral("%1@%2").arg(cell->nameLabel->text()).arg(cell->y());
        }
        return names;
    };
    QTest::keyClicks(panel().connectedUsersSearchField, QStringLiteral("AN"));
    EXPECT_EQ(shownNames(), (QStringList{"Planner@0", "Sandbox@65", "West Annex@130"}));
    panel().connectedUsersSearchField->clear();
    QTest::keyClicks(panel().connectedUsersSearchField, QStringLiteral(" an"));
    EXPECT_EQ(shownNames(), (QStringList{"West Annex@0"}));
    panel().connectedUsersSearchField->clear();
    EXPECT_EQ(shownNames().size(), 4);
}

TEST_F(PanelTest, EmailFieldEnablesTheRequestButton)
{
    EmailTextField& field = *panel().connectedUsersRequestModeratorInviteEmailTextField;
    QPushButton& request = *panel().connectedUsersRequestModeratorInviteRequestButton;
    EXPECT_FALSE(request.isEnabled());
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(request.isEnabled());
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_FALSE(request.isEnabled());
    QTest::keyClick(&field, Qt::Key_Space);
    EXPECT_TRUE(request.isEnabled());

    EmailTextField alone;
    QTest::keyClick(&alone, Qt::Key_A);  // no button: nothing happens
    EXPECT_EQ(alone.text(), QStringLiteral("a"));

    platform::UserDefaults::standard().setValue(QStringLiteral("UserEmail"), QStringLiteral("me@example.com"));
    panel().hideRequestModeratorInviteInterface();
    panel().showRequestModeratorInviteInterface();
    EXPECT_EQ(field.text(), QStringLiteral("me@example.com"));
    EXPECT_TRUE(request.isEnabled());
    panel().hideRequestModeratorInviteInterface();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(request.isEnabled());
}

TEST_F(PanelTest, SheetFocusLoop)
{
    moderatorWithOthers();
    showSheet();
    auto& sheet = *qobject_cast<ConnectedUsersSheet*>(window().primaryViewController->connectedUsersSheet.data());
    ConnectedUsersViewController& p = panel();
    const QList<QWidget*> order = {p.connectedUsersSearchField, p.connectedUsersTableView, p.connectedUsersLockHelpButton,
                                   p.connectedUsersLockSwitch, p.connectedUsersDisconnectAllAndEndSessionButton,
                                   p.connectedUsersCloseButton};
    sheet.activateWindow();
    p.connectedUsersSearchField->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == p.connectedUsersSearchField; }));
    for (int i = 1; i <= 6; ++i) {
        sheet.selectNextKeyView();
        EXPECT_EQ(QApplication::focusWidget(), order[i % 6]) << "forward " << i;
    }
    for (int i = 5; i >= 0; --i) {
        sheet.selectPreviousKeyView();
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "backward " << i;
    }
    // End session disabled: it is passed over both ways.
    p.connectedUsersDisconnectAllAndEndSessionButton->setEnabled(false);
    p.connectedUsersLockSwitch->setFocus();
    sheet.selectNextKeyView();
    EXPECT_EQ(QApplication::focusWidget(), p.connectedUsersCloseButton);
    sheet.selectPreviousKeyView();
    EXPECT_EQ(QApplication::focusWidget(), p.connectedUsersLockSwitch);
    // A button inside an open row counts as the list.
    p.connectedUsersTableView->setFocus();
    table().selectRow(1);
    QTest::keyClick(&table(), Qt::Key_Right);
    ASSERT_TRUE(qobject_cast<ConnectedUsersButton*>(QApplication::focusWidget()));
    sheet.selectNextKeyView();
    EXPECT_EQ(QApplication::focusWidget(), p.connectedUsersLockHelpButton);
    table().cellForRow(1)->actionButtons[0]->setFocus();
    sheet.selectPreviousKeyView();
    EXPECT_EQ(QApplication::focusWidget(), p.connectedUsersSearchField);
}

// The popover goes when another window takes over from it, but not on the activation the window
// manager hands back to the main window after the sheet it replaced has closed, when that comes
// only after the popover is shown. The second round shows that a popover shown again waits again.
TEST_F(PanelTest, PopoverClosesOnlyWhenAnotherWindowTakesOverFromIt)
{
    moderatorWithOthers();
    QWidget* main = window().getWindowInstance();
    QWidget* popover = window().primaryViewController->connectedUsersPopover;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        showSheet();
        main->activateWindow();  // queued: it arrives after the popover is shown
        window().primaryViewController->showConnectedUsersPopover();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return QApplication::activeWindow() == popover || !popover->isVisible(); }));
        EXPECT_TRUE(popover->isVisible()) << qPrintable(lines->lines().join(u'\n'));

        lines->clear();
        main->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !popover->isVisible(); }));
        EXPECT_TRUE(lines->contains(QStringLiteral("Closed: another window became active: PrimaryWindow")));
    }
}

TEST_F(PanelTest, ArrowKeys)
{
    moderatorWithOthers();
    showSheet();
    ConnectedUsersViewController& p = panel();
    const auto focused = [] { return QApplication::focusWidget(); };
    table().setFocus();
    table().selectRow(1);  // Vera's row opens
    ASSERT_EQ(table().cellForRow(1)->shownButtons().size(), 3);
    const auto slot = [&](int i) { return table().cellForRow(1)->actionButtons[std::size_t(i)]; };

    QTest::keyClick(&table(), Qt::Key_Left);  // from the table: slot 0
    EXPECT_EQ(focused(), slot(0));
    EXPECT_TRUE(p.arrowKeyUsed);
    QTest::keyClick(focused(), Qt::Key_Left);  // no wrap
    EXPECT_EQ(focused(), slot(0));
    QTest::keyClick(focused(), Qt::Key_Right);
    QTest::keyClick(focused(), Qt::Key_Right);
    EXPECT_EQ(focused(), slot(2));
    QTest::keyClick(focused(), Qt::Key_Right);  // no wrap
    EXPECT_EQ(focused(), slot(2));
    EXPECT_EQ(p.currentlySelectedButtonIndex, 2);
    // After an arrow, the focus leaving by a click keeps the row open.
    p.connectedUsersSearchField->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(table().cellForRow(1)->height(), 90);

    // Up and down move the selection (a pressed arrow on a row button reaches the table).
    slot(2)->setFocus();
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(table().selectedRow(), 2);
    EXPECT_FALSE(p.arrowKeyUsed);
    EXPECT_EQ(table().cellForRow(2)->height(), 90);
    EXPECT_EQ(table().cellForRow(1)->height(), 60);
    QTest::keyClick(&table(), Qt::Key_Down);
    QTest::keyClick(&table(), Qt::Key_Down);  // no wrap past the last row
    EXPECT_EQ(table().selectedRow(), 3);
    QTest::keyClick(&table(), Qt::Key_Up);
    QTest::keyClick(&table(), Qt::Key_Up);
    QTest::keyClick(&table(), Qt::Key_Up);  // onto row 0, one's own: every other row closes
    EXPECT_EQ(table().selectedRow(), 0);
    for (PersonCellView* cell : table().visibleCells()) {
        EXPECT_EQ(cell->height(), 60) << cell->row();
    }

    // Without an arrow last, the focus leaving an action button closes the row.
    table().selectRow(1);
    slot(1)->setFocus(Qt::TabFocusReason);
    p.arrowKeyUsed = false;
    p.connectedUsersSearchField->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(table().cellForRow(1)->height(), 60);
}

TEST_F(PanelTest, ArrowKeysOnFiveWidgetRows)
{
    struct Case {
        ModeratedMode mode;
        Roles me;
        int row;
        bool leftFocuses, rightFocuses;
    };
    const Case cases[] = {
        {ModeratedMode::STRICT, Roles::guest, 0, true, true},           // Request Moderator Invite
        {ModeratedMode::SELFPROMOTED, Roles::unassigned, 0, true, true},  // Become Moderator
        {ModeratedMode::UNMANAGED, Roles::guest, 1, true, true},        // an open row with Disconnect alone
    };
    showSheet();
    for (const Case& c : cases) {
        hub(3, c.mode);
        users({user("me", "Me", c.me), user("o", "Other", Roles::guest)});
        table().setFocus();
        table().selectRow(c.row);
        PersonCellView* cell = table().cellForRow(c.row);
        ASSERT_EQ(cell->shownButtons().size(), 1) << int(c.mode);
        QTest::keyClick(&table(), Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget() == cell->shownButtons().first(), c.leftFocuses) << int(c.mode);
        table().setFocus();
        QTest::keyClick(&table(), Qt::Key_Right);
        EXPECT_EQ(QApplication::focusWidget() == cell->shownButtons().first(), c.rightFocuses) << int(c.mode);
    }
}

TEST_F(PanelTest, EndingTheSessionWithoutAConnectionClosesAndSaysSo)
{
    // The hub connection never opened: the request cannot leave.
    moderatorWithOthers();
    showSheet();
    ConfirmationModal::setResponder([](const ConfirmationModal::Request&) { return ConfirmationModal::kFirstButtonReturn; });
    panel().disconnectAllAndEndMeeting();
    // The wait for the request, with its timer, is freed once the session has ended.
    const QPointer<QObject> wait = panel().findChild<QObject*>(QStringLiteral("sessionEnding"));
    ASSERT_TRUE(wait);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->entries().empty(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return wait.isNull(); }));
    EXPECT_EQ(alerts->entries().back().message, QStringLiteral("Session not ended"));
    EXPECT_EQ(alerts->entries().back().details.value_or(QString()),
              QStringLiteral("The request to end the session for everybody could not be sent."));
    EXPECT_FALSE(window().primaryViewController->connectedUsersSheet->isVisible()) << "the windows close all the same";
}
