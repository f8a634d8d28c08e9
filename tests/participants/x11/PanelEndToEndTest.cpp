// The real main window and its participants sheet on Xvfb with a window manager, joined to the
// TLS test hub as a strict moderator: the rows follow the hub's lists, and the row buttons, the
// lock switch and the end of the session send exactly their frames.
#include "participants/ui/PanelHubFixture.h"

#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <QTest>

using namespace panelhub;

namespace {

const QString kVera = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000A");
const QString kPaul = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000B");
const QString kMia = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000C");
const QString kBold = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000D");
const QString kModerator = QStringLiteral("Present TakeOver LockSession DisconnectOtherUsers");

class PanelEndToEndTest : public PanelHubTest {
protected:
    void SetUp() override
    {
        if (!testsupport::sharedXServer()) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        PanelHubTest::SetUp();
    }

    // Every row as the table shows it: "name, role", top to bottom.
    QStringList shownRows()
    {
        QStringList rows;
        for (qsizetype i = 0; i < panel().rowModel().count(); ++i) {
            PersonCellView* cell = table().cellForRow(i);
            rows << (cell ? cell->accessibleName() : QStringLiteral("(not in view)"));
        }
        return rows;
    }

    // The listed users in the order the hub's list arrives in the user manager.
    static QStringList listedOrder()
    {
        QStringList names;
        for (const auto& user : UserManager::getInstance()->connectedUsers()) {
            names << user->username();
        }
        return names;
    }

    QList<HubFrame> framesOf(quint32 id)
    {
        QList<HubFrame> list;
        for (const auto& f : hub.receivedFrames()) {
            if (f.commandID == id) {
                list << f;
            }
        }
        return list;
    }

    int answer = ConfirmationModal::kFirstButtonReturn;
};

TEST_F(PanelEndToEndTest, StrictModeratorFollowsTheListAndActsOnIt)
{
    ConfirmationModal::setResponder([this](const ConfirmationModal::Request&) { return answer; });
    QWidget* mainWindow = window().getWindowInstance();
    ASSERT_TRUE(mainWindow);
    mainWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
    ASSERT_TRUE(join("3.0.0.0", "Strict"));
    ASSERT_TRUE(list({{kOwnID, "Me", 2, kModerator}, {kVera, "Vera", 0, ""}, {kPaul, "Paul", 1, ""}, {kMia, "Mia", 2, ""}}));

    window().primaryViewController->showConnectedUsersSheet();
    QWidget* sheet = window().primaryViewController->connectedUsersSheet;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().visibleCells().size() == 4; }));
    EXPECT_EQ(shownRows(), (QStringList{"Me, Moderator", "Mia, Moderator", "Paul, Presenter", "Vera, Viewer"}));
    EXPECT_EQ(listedOrder(), (QStringList{"Me", "Mia", "Paul", "Vera"}));
    EXPECT_TRUE(panel().connectedUsersLockSwitch->isEnabled());
    EXPECT_TRUE(panel().connectedUsersDisconnectAllAndEndSessionButton->isEnabled());

    // Paul leaves, Vera becomes presenter, a name with markup joins: followed row for row.
    const QString markup = QStringLiteral("<b>Bold</b> & Co");
    ASSERT_TRUE(list({{kOwnID, "Me", 2, kModerator}, {kVera, "Vera", 1, ""}, {kMia, "Mia", 2, ""}, {kBold, markup, 0, ""}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownRows().value(2) == QStringLiteral("Vera, Presenter"); }));
    EXPECT_EQ(shownRows(), (QStringList{"Me, Moderator", "Mia, Moderator", "Vera, Presenter", markup + ", Viewer"}));
    EXPECT_EQ(listedOrder(), (QStringList{"Me", "Mia", "Vera", markup}));
    EXPECT_EQ(table().cellForRow(3)->nameLabel->text(), markup);
    EXPECT_EQ(table().cellForRow(3)->nameLabel->textFormat(), Qt::PlainText);
    sentSoFar();

    // The viewer's row opens with its three buttons; Presenter sends one role change.
    QTest::mouseClick(table().cellForRow(3)->nameLabel, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().cellForRow(3)->height() == 90; }));
    QStringList titles;
    for (auto* b : table().cellForRow(3)->shownButtons()) {
        titles << b->accessibleName();
    }
    ASSERT_EQ(titles, (QStringList{"Moderator", "Presenter", "Disconnect"}));
    QTest::mouseClick(table().cellForRow(3)->shownButtons()[1], Qt::LeftButton);
    QList<HubFrame> sent = sentSoFar();
    ASSERT_EQ(idsOf(sent), QList<quint32>{kPromoteUser});
    EXPECT_TRUE(sent[0].payload.contains("<QNCPromoteUserToRoleRequest"));
    EXPECT_TRUE(sent[0].payload.contains("<TargetUserId>" + kBold.toLatin1() + "</TargetUserId>"));
    EXPECT_TRUE(sent[0].payload.contains("<TargetRoleId>1</TargetRoleId>"));

    // Disconnect, confirmed: the user's sixteen GUID bytes.
    if (table().cellForRow(3)->height() != 90) {
        QTest::mouseClick(table().cellForRow(3)->nameLabel, Qt::LeftButton);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().cellForRow(3)->shownButtons().size() == 3; }));
    QTest::mouseClick(table().cellForRow(3)->shownButtons()[2], Qt::LeftButton);
    sent = sentSoFar();
    ASSERT_EQ(idsOf(sent), QList<quint32>{kDropUser});
    EXPECT_EQ(sent[0].payload, StreamHelperFunctions::guidBytes(kBold));
    EXPECT_EQ(sent[0].payload.size(), 16);

    // The lock switch: lock, then unlock, no payload.
    panel().connectedUsersLockSwitch->click();
    panel().connectedUsersLockSwitch->click();
    sent = sentSoFar();
    ASSERT_EQ(idsOf(sent), (QList<quint32>{kLock, kUnlock}));
    EXPECT_TRUE(sent[0].payload.isEmpty());
    EXPECT_TRUE(sent[1].payload.isEmpty());

    // Ending the session: Cancel sends nothing; OK sends the request whole before the connection ends.
    answer = ConfirmationModal::kFirstButtonReturn + 1;
    QTest::mouseClick(panel().connectedUsersDisconnectAllAndEndSessionButton, Qt::LeftButton);
    EXPECT_TRUE(sentSoFar().isEmpty());
    EXPECT_TRUE(sheet->isVisible());

    answer = ConfirmationModal::kFirstButtonReturn;
    int endedWhenItArrived = -1;
    hub.setFrameHandler([&](testsupport::TestHub& h, const HubFrame& frame) {
        if (frame.commandID == kDropMeeting) {
            endedWhenItArrived = h.connectionsEnded();
        }
    });
    const int endedBefore = hub.connectionsEnded();
    QTest::mouseClick(panel().connectedUsersDisconnectAllAndEndSessionButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() > endedBefore; }));
    ASSERT_EQ(framesOf(kDropMeeting).size(), 1);
    EXPECT_EQ(endedWhenItArrived, endedBefore) << "the request arrived before the connection ended";
    EXPECT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }));
    for (const auto& alert : alerts->entries()) {
        EXPECT_NE(alert.message, QStringLiteral("Session not ended"));
    }
    hub.setFrameHandler({});
}

}  // namespace
