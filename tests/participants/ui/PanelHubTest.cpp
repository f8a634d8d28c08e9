// The participants panel against the TLS test hub: becoming moderator with the token from a real
// Secret Service, the moderator invite to a local HTTPS lookup server, and refused actions that
// must put nothing on the wire.
#include "PanelHubFixture.h"

#include "lookup/LookupFixture.h"
#include "lookup/URLService.h"
#include "lookup/UserAppSettings.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/TestEnvironment.h"
#include "ui/Sheets.h"

#include <QSignalSpy>
#include <QTest>

using namespace panelhub;

namespace {

// The token holds < and &, so its XML-escaped form differs from the raw text. The wire must carry
// the escaped form, and neither form may reach a log line or an alert.
const QString kToken = QStringLiteral("t<&k");

class PromotionTest : public PanelHubTest {
protected:
    // Stores the token, or deletes it when given nullopt, for the login account under the
    // moderator-token service name. It then waits for the keychain's callback. Only the fact that
    // the call finished is awaited; the write result is not examined.
    void storeToken(const std::optional<QString>& token)
    {
        bool done = false;
        const auto finished = [&](const platform::Keychain::WriteResult&) { done = true; };
        if (token) {
            platform::Keychain::writePassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(),
                                              *token, &panel(), finished);
        } else {
            platform::Keychain::deletePassword(URLService::kModeratorTokenService, platform::AccountInfo::loginName(),
                                               &panel(), finished);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    }
};

TEST_F(PromotionTest, BecomingModeratorByModeAndStoredToken)
{
    if (!secretServiceMissing.isEmpty()) {
        ZP_SKIP_OR_FAIL("no Secret Service: " + secretServiceMissing);
    }
    // Protocol lines too: the token must not reach any of them.
    Message::setDebugSettings(true, -1, false, true, true);
    struct Row {
        const char* mode;
        int myRole;
        bool flag;
        std::optional<QString> stored;
        std::optional<QString> sentToken;  // nullopt: nothing sent
        bool flagAfter;
        QString ownButtonAfter;
    };
    // The expectations for each row are as follows. SELFPROMOTED with no role sends a promotion
    // with an empty Token element. STRICT with the flag and a stored token sends the escaped token
    // and keeps the flag. STRICT with the flag but no stored token sends an empty token, clears
    // the flag and brings back the invite button. UNMANAGED sends nothing.
    const Row rows[] = {
        {"Selfpromoted", -1, false, std::nullopt, QString(), false, QString()},
        {"Strict", 0, true, kToken, QStringLiteral("t&lt;&amp;k"), true, QStringLiteral("Become Moderator")},
        {"Strict", 0, true, std::nullopt, QString(), false, QStringLiteral("Request Moderator Invite")},
        {"Unmanaged", -1, false, kToken, std::nullopt, false, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.flag ? " flag" : "") + (row.stored ? " stored" : ""));
        // The token is stored or removed before joining, so each row starts from the keychain
        // state it names.
        storeToken(row.stored);
        // Version 3.0: the connected screen presents no stored token by itself.
        ASSERT_TRUE(join("3.0.0.0", row.mode));
        // The flag is set by hand after the join, before the list arrives.
        window().connectedViewController->tokenModerator = row.flag;
        ASSERT_TRUE(list({{kOwnID, "Me", row.myRole, "Present"}, {"B1C2D3E4-0000-0000-0000-000000000001", "Other", 0, ""}}));
        showSheet();
        PersonCellView* own = table().cellForRow(0);
        ASSERT_TRUE(own);
        const QString roleBefore = own->roleLabel->text();
        // This drops the frames from joining and the log lines written so far, so the checks below
        // see only what follows the click.
        sentSoFar();
        lines->clear();

        // When the own row shows no button, the promotion is called directly, so that the path
        // meant to refuse still runs.
        if (own->shownButtons().isEmpty()) {
            panel().promoteMe();
        } else {
            QTest::mouseClick(own->shownButtons().first(), Qt::LeftButton);
        }
        if (row.sentToken) {
            // A promotion frame is awaited before the frames are collected; otherwise the barrier
            // could overtake a request the keychain answer has not yet released.
            ASSERT_TRUE(testsupport::waitUntil([&] {
                for (const auto& f : hub.receivedFrames()) {
                    if (f.commandID == kPromoteMe) {
                        return true;
                    }
                }
                return false;
            }));
        } else {
            QTest::qWait(200);  // the keychain's answer, had anything been asked
        }
        const QList<HubFrame> sent = sentSoFar();
        if (row.sentToken) {
            // Exactly one frame must go out, and that frame is the promotion.
            ASSERT_EQ(idsOf(sent), QList<quint32>{kPromoteMe});
            EXPECT_EQ(tokenOf(sent.first().payload), row.sentToken);
        } else {
            EXPECT_TRUE(sent.isEmpty());
        }
        // The flag can change only after the keychain answers, so it is polled rather than read at
        // once.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return window().connectedViewController->tokenModerator == row.flagAfter; }));
        own = table().cellForRow(0);
        QStringList titles;
        for (auto* b : own->shownButtons()) {
            titles << b->accessibleName();
        }
        EXPECT_EQ(titles.join(QLatin1Char(',')), row.ownButtonAfter);
        if (QString::fromLatin1(row.mode) == QLatin1String("Selfpromoted")) {
            // The button goes at once, the role word stays, and the search field takes the focus.
            EXPECT_EQ(own->height(), 60);
            EXPECT_EQ(own->roleLabel->text(), roleBefore);
            EXPECT_EQ(QApplication::focusWidget(), panel().connectedUsersSearchField.data());
        }
        // The logs include protocol lines, so this also checks that the frame text never reached a
        // log.
        for (const QString& line : lines->lines()) {
            EXPECT_FALSE(line.contains(kToken) || line.contains(QStringLiteral("t&lt;&amp;k"))) << line.toStdString();
        }
        for (const auto& alert : alerts->entries()) {
            EXPECT_FALSE(alert.message.contains(kToken) || alert.details.value_or(QString()).contains(kToken));
        }
        // Each row disconnects, so the next one authenticates afresh with its own version and
        // mode.
        leave();
    }
    // The token is removed so that later tests in the process find none.
    storeToken(std::nullopt);
}

class InviteTest : public PanelHubTest {
protected:
    // Lookup requests trust the test CA, and the local server presents a leaf certificate signed
    // by that CA. TearDown removes the extra CA again.
    void SetUp() override
    {
        PanelHubTest::SetUp();
        BaseLookupManager::setAdditionalCaCertificatesForTesting({lookuptest::certificates().ca.certificate()});
        ASSERT_TRUE(lookupServer.listenTls(lookuptest::certificates().trustedLeaf.certificate(),
                                           lookuptest::certificates().trustedLeaf.privateKey()));
    }
    void TearDown() override
    {
        BaseLookupManager::setAdditionalCaCertificatesForTesting({});
        PanelHubTest::TearDown();
    }

    testsupport::LocalHttpServer lookupServer;
};

TEST_F(InviteTest, InviteGoesToTheChosenLookupServerAndShowsItsOutcome)
{
    const QByteArray success = testsupport::moderatorTokenReply({{"Success", "true"}});
    struct Row {
        const char* name;
        QString useAutoDiscovery;
        QString userSupplied;
        QByteArray reply;
        QString pinnedKey;
        int requests;
        QString banner;
        QString alert;  // title, then "|" and the text
    };
    const QString dropped = QStringLiteral("Server connection error|We had difficulty communicating with the server: ");
    // The discovered address always points at the local server, while the typed address is not a
    // valid host. The row with "yes" therefore reaches the server, while the row with "Yes" uses
    // the typed address and fails before any request. The last three rows reach the server, or try
    // to, and end with an alert: a refusal that carries the reply's Status, a reply of the wrong
    // kind, and a pinned key that does not match.
    const Row rows[] = {
        {"discovered server", "yes", "no such server!", success, {}, 1, "An invite has been sent to your email", {}},
        {"not exactly yes: the user's address, unusable", "Yes", "no such server!", success, {}, 0, {},
         dropped + "the lookup server address is not a host name or an IP address: no such server!"},
        {"refused", "yes", {}, testsupport::moderatorTokenReply({{"Success", "false"}, {"Status", "Unknown address"}}),
         {}, 1, {}, "Moderator invite refused|The server refused the moderator invite request: Unknown address"},
        {"no answer of that kind", "yes", {}, "<html>error</html>", {}, 1, {},
         dropped + "Error: The lookup server's reply is not a RequestModeratorToken response."},
        {"pinned key differs", "yes", {}, success, "00ff00ff", 0, {},
         dropped + "willSendRequestForAuthenticationChallenge 1"},
    };
    ASSERT_TRUE(join("3.0.0.0", "Strict"));
    ASSERT_TRUE(list({{kOwnID, "Me", 0, "Present"}, {"B1C2D3E4-0000-0000-0000-000000000001", "Other", 2, ""}}));
    const auto settings = UserAppSettings::sharedUserAppSettings();
    // Set once for all rows; each row changes only the choice, the typed address and the pinned
    // key.
    settings->setLastDetectedAutoDiscoveryEnterpriseServerAddress(lookupServer.hostAndPort());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings->setUseAutoDiscovery(row.useAutoDiscovery);
        settings->setUserSuppliedEnterpriseServeAddress(row.userSupplied);
        defaults().setValue(QStringLiteral("EnterpriseServerPublicKey"), row.pinnedKey);
        lookupServer.setReply(testsupport::LocalHttpServer::Reply::ok(row.reply));
        // The server's request list and the alert list grow over the rows, so each row counts from
        // its own starting point.
        const qsizetype requestsBefore = lookupServer.requests().size();
        banners.clear();
        const std::size_t alertsBefore = alerts->entries().size();

        showSheet();
        PersonCellView* own = table().cellForRow(0);
        ASSERT_EQ(own->shownButtons().size(), 1);
        QTest::mouseClick(own->shownButtons().first(), Qt::LeftButton);
        ASSERT_TRUE(panel().connectedUsersRequestModeratorInviteView->isVisible());
        panel().connectedUsersRequestModeratorInviteEmailTextField->clear();
        // The address is typed with spaces around it, and the request body must hold it trimmed.
        QTest::keyClicks(panel().connectedUsersRequestModeratorInviteEmailTextField, QStringLiteral(" ann@example.com "));
        QTest::mouseClick(panel().connectedUsersRequestModeratorInviteRequestButton, Qt::LeftButton);

        // Collects the alerts added since this row began, as "message|details", the form the row's
        // alert is written in.
        const auto alertsSince = [&] {
            QStringList shown;
            const auto entries = alerts->entries();
            for (std::size_t i = alertsBefore; i < entries.size(); ++i) {
                shown << entries[i].message + QLatin1Char('|') + entries[i].details.value_or(QString());
            }
            return shown;
        };
        // The success row ends with a banner; every other row ends with its alert.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return row.alert.isEmpty() ? !banners.isEmpty() : alertsSince().contains(row.alert); }))
            << alertsSince().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lookupServer.requests().size() - requestsBefore, row.requests);
        if (row.requests > 0) {
            const auto request = lookupServer.requests().last();
            EXPECT_EQ(request.path, "/Plexa/CCService.asmx");
            EXPECT_TRUE(request.body.contains("<moderatorEmail>ann@example.com</moderatorEmail>"));
        }
        EXPECT_EQ(banners.join(QString()), row.banner);
        if (row.alert.isEmpty()) {
            EXPECT_TRUE(alertsSince().isEmpty()) << alertsSince().join(QLatin1Char('\n')).toStdString();
        }
        // The form is gone and the list is back, or the sheet has closed.
        EXPECT_FALSE(panel().connectedUsersRequestModeratorInviteView->isVisible());
        // The sheet is closed so that the next row's showSheet opens it afresh.
        Sheets::endSheet(window().primaryViewController->connectedUsersSheet);
    }
    // Nothing of it went to the hub.
    for (const auto& f : sentSoFar()) {
        EXPECT_NE(f.commandID, kPromoteMe);
    }
}

TEST_F(PanelHubTest, RefusedActionsPutNothingOnTheWire)
{
    const QString other = QStringLiteral("B1C2D3E4-0000-0000-0000-000000000001");
    struct Row {
        const char* name;
        const char* version;
        bool meListed;
        bool controlsEnabled;
        QList<quint32> sent;
    };
    // Each row gives the hub version, whether the own user is listed and whether the controls
    // should be enabled, with the frames expected to be sent.
    const Row rows[] = {
        {"viewer on hub 3", "3.0.0.0", true, false, {}},
        {"own user missing on hub 3", "3.0.0.0", false, false, {}},
        // Before version 3 nobody has roles: the missing own user may lock.
        {"own user missing on hub 2", "2.0.0.0", false, true, {kLock}},
    };
    int confirmations = 0;
    // Every confirmation is counted and answered with Cancel, so even an allowed end of session
    // sends nothing.
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request&) {
        ++confirmations;
        return ConfirmationModal::kFirstButtonReturn + 1;  // Cancel
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(join(row.version, "Strict"));
        // Other is a moderator and Third a viewer. The own user, when listed, is a viewer placed
        // first.
        QList<Listed> users = {{other, "Other", 2, ""}, {"B1C2D3E4-0000-0000-0000-000000000002", "Third", 0, ""}};
        if (row.meListed) {
            users.prepend({kOwnID, "Me", 0, "Present"});
        }
        ASSERT_TRUE(list(users));
        QCoreApplication::processEvents();  // the lock switch follows on the next turn
        EXPECT_EQ(panel().connectedUsersLockSwitch->isEnabled(), row.controlsEnabled);
        EXPECT_EQ(panel().connectedUsersDisconnectAllAndEndSessionButton->isEnabled(), row.controlsEnabled);
        sentSoFar();
        confirmations = 0;

        // A button carrying Other's id drives the per-user actions, as a row button would.
        ConnectedUsersButton button(QStringLiteral("Presenter"), QRect(117, 62, 97, 20), &table(), nullptr);
        button.setIdentifier(other);
        panel().promoteUserToPresenter(&button);
        panel().promoteUserToModerator(&button);
        panel().disconnectUser(&button);
        // A change of the switch is the lock request.
        panel().connectedUsersLockSwitch->setChecked(true);
        panel().disconnectAllAndEndMeeting();
        // Only the row where the lock is allowed sends anything, and that is the lock alone. The
        // end of session stops at the cancelled confirmation.
        EXPECT_EQ(idsOf(sentSoFar()), row.sent);
        EXPECT_EQ(confirmations, row.controlsEnabled ? 1 : 0) << "only an allowed end of session asks";
        leave();
    }
}

}  // namespace

TEST_F(PanelHubTest, TheLockSwitchFollowsTheSessionsStateWithoutSendingAnything)
{
    // The own user is a moderator with the LockSession feature, so the switch is enabled.
    ASSERT_TRUE(join("3.1.0.0", "Strict"));
    ASSERT_TRUE(list({{panelhub::kOwnID, "Me", 2, "LockSession"}, {"B1C2D3E4-0000-0000-0000-000000000001", "Other", 2, ""}}));
    showSheet();
    sentSoFar();
    // The spy shows when the client has handled each status frame from the hub.
    QSignalSpy locks(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamLockStatusChangeEvent);
    // Locked, then unlocked, then locked again: each change of state is checked, not only the
    // first.
    for (const bool locked : {true, false, true}) {
        SCOPED_TRACE(locked);
        // Another moderator locks or unlocks: the hub tells everybody.
        const auto before = locks.count();
        hub.send(panelhub::HubFrame{0x00000007, QByteArray("<?xml version=\"1.0\"?><QNCLockStatusChange><Status>") +
                                                    (locked ? "Locked" : "Unlocked") +
                                                    "</Status></QNCLockStatusChange>"});
        ASSERT_TRUE(testsupport::waitUntil([&] { return locks.count() > before; }));
        // The switch takes the hub's state, and the check below shows that this change did not
        // send a lock or unlock request.
        EXPECT_EQ(panel().connectedUsersLockSwitch->isChecked(), locked);
        EXPECT_TRUE(sentSoFar().isEmpty()) << "the switch followed the hub without asking it";
        panel().lockQuestionClick();
        // The help text begins with "Session Locked." only while the session is locked.
        EXPECT_EQ(panel().lockedMeetingHelpTextField->text().startsWith(QStringLiteral("Session Locked.")), locked);
        // The popover is hidden so that the next round opens the help afresh.
        panel().popover->hide();
    }
}
