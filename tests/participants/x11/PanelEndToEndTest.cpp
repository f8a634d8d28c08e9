// The real main window and its participants sheet on Xvfb with a window manager, joined to the
// TLS test hub as a strict moderator: the rows follow the hub's lists, and the row buttons, the
// lock switch and the end of the session send exactly their frames.
#include "participants/ui/PanelHubFixture.h"

#include "platform/x11/ScreenGrabber.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"
#include "ui/ImageTool.h"

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include <optional>

using namespace panelhub;

namespace {

const QString kVera = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000A");
const QString kPaul = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000B");
const QString kMia = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000C");
const QString kBold = QStringLiteral("B1C2D3E4-0000-0000-0000-00000000000D");
const QString kModerator = QStringLiteral("Present TakeOver LockSession DisconnectOtherUsers");

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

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

    // The hub reports the session's lock state.
    void lockStatus(bool locked)
    {
        hub.send(HubFrame{0x00000007, QByteArray("<?xml version=\"1.0\"?><QNCLockStatusChange><LockStatus>") +
                                          (locked ? "Locked" : "Unlocked") + "</LockStatus></QNCLockStatusChange>"});
    }

    QString announced()
    {
        auto* label = window().getWindowInstance()->findChild<QLabel*>(QStringLiteral("voiceOverLiveRegion"));
        return label ? label->text() : QString();
    }

    // The names of the application's top-level accessible children (what a screen reader lists).
    static QStringList accessibleWindows()
    {
        QStringList names;
        QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
        for (int i = 0; app && i < app->childCount(); ++i) {
            if (QAccessibleInterface* child = app->child(i)) {
                names << child->object()->objectName();
            }
        }
        return names;
    }

    // Where the keyboard focus goes on each Tab (or Shift-Tab) from the search field.
    QList<QWidget*> tabWalk(bool forward, int steps)
    {
        panel().connectedUsersSearchField->setFocus(Qt::OtherFocusReason);
        QList<QWidget*> walk;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            walk << QApplication::focusWidget();
        }
        return walk;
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
    const QPointer<QObject> wait = panel().findChild<QObject*>(QStringLiteral("sessionEnding"));
    ASSERT_TRUE(wait);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.connectionsEnded() > endedBefore; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return wait.isNull(); })) << "the wait for the request is freed";
    ASSERT_EQ(framesOf(kDropMeeting).size(), 1);
    EXPECT_EQ(endedWhenItArrived, endedBefore) << "the request arrived before the connection ended";
    EXPECT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }));
    for (const auto& alert : alerts->entries()) {
        EXPECT_NE(alert.message, QStringLiteral("Session not ended"));
    }
    hub.setFrameHandler({});
}

TEST_F(PanelEndToEndTest, ParticipantsButtonOpensThePopoverWithEveryFlow)
{
    ConfirmationModal::setResponder([this](const ConfirmationModal::Request&) { return answer; });
    QWidget* mainWindow = window().getWindowInstance();
    mainWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
    // Active before the popover opens, as when a person clicks its button.
    mainWindow->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return mainWindow->isActiveWindow(); }));
    ASSERT_TRUE(join("3.0.0.0", "Strict"));
    ASSERT_TRUE(list({{kOwnID, "Me", 2, kModerator}, {kVera, "Vera", 0, ""}, {kMia, "Mia", 2, ""}}));
    PrimaryViewController& main = *window().primaryViewController;
    ImageButton* button = main.connectedUsersButton;
    ASSERT_TRUE(testsupport::waitUntil([&] { return button->isVisible(); }));
    EXPECT_FALSE(button->grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(16, 16) ==
                 QColor(Qt::transparent).rgba())
        << "the participants button shows its picture in the first session";

    // Open: the real button shows the popover, found by a screen reader, focus in the search field.
    QWidget* popover = main.connectedUsersPopover;
    QWidget* sheet = main.connectedUsersSheet;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(popover->isAncestorOf(&panel()));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(accessibleWindows().contains(QStringLiteral("connectedUsersPopover"))) << accessibleWindows().join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().visibleCells().size() == 3; }));
    // As the X server shows them (a widget's own grab() paints it off the screen): read once the
    // row has painted anew and the server has its picture, where the popover is the window on top,
    // so that the pixel is the row's and not that of a window beneath.
    platform::x11::ScreenGrabber grabber;
    for (PersonCellView* cell : table().visibleCells()) {
        const QPoint corner(cell->width() - 4, 4);
        // The widget that paints there: the row, or the child of it that covers the point.
        QWidget* painter = cell->childAt(corner) ? cell->childAt(corner) : cell;
        PaintCounter painted(painter);
        painter->update();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            if (painted.count == 0) {
                return false;
            }
            testsupport::syncApplicationWithX();
            const std::optional<QPoint> ground = testsupport::rootPointOf(cell, corner);
            return ground && testsupport::topLevelWindowAt(*ground) == testsupport::topLevelWindowOf(popover) &&
                   grabber.grab(QRect(*ground, QSize(1, 1))).pixelColor(0, 0) == QColor(Qt::white);
        })) << cell->accessibleName().toStdString() << ": the row paints its white ground";
    }

    // Tab and Shift-Tab go round the panel's controls in the popover, the lock switch after its help
    // (once the window manager has made the popover the active window: on a busy machine after it
    // shows).
    ASSERT_TRUE(testsupport::waitUntil([&] { return popover->isActiveWindow(); }));
    const QList<QWidget*> forward{&table(),
                                  panel().connectedUsersLockHelpButton,
                                  panel().connectedUsersLockSwitch,
                                  panel().connectedUsersDisconnectAllAndEndSessionButton,
                                  panel().connectedUsersCloseButton,
                                  panel().connectedUsersSearchField};
    EXPECT_EQ(tabWalk(true, 6), forward);
    const QList<QWidget*> backward(forward.rbegin() + 1, forward.rend());
    EXPECT_EQ(tabWalk(false, 5), backward);

    // Search: only the matching row stays.
    QTest::keyClicks(panel().connectedUsersSearchField, QStringLiteral("ver"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().visibleCells().size() == 1; }));
    EXPECT_EQ(table().visibleCells().value(0)->accessibleName(), QStringLiteral("Vera, Viewer"));
    panel().connectedUsersSearchField->clear();
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().visibleCells().size() == 3; }));
    sentSoFar();

    // Role change from the popover: one promotion.
    const int vera = int(panel().rowModel().indexOfUser(kVera));
    QTest::mouseClick(table().cellForRow(vera)->nameLabel, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().cellForRow(vera)->shownButtons().size() == 3; }));
    QTest::mouseClick(table().cellForRow(vera)->shownButtons()[1], Qt::LeftButton);
    EXPECT_EQ(idsOf(sentSoFar()), QList<quint32>{kPromoteUser});

    // Disconnect: the popover gives way to the confirmation; one drop request.
    if (table().cellForRow(vera)->shownButtons().size() != 3) {
        QTest::mouseClick(table().cellForRow(vera)->nameLabel, Qt::LeftButton);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return table().cellForRow(vera)->shownButtons().size() == 3; }));
    QTest::mouseClick(table().cellForRow(vera)->shownButtons()[2], Qt::LeftButton);
    EXPECT_EQ(idsOf(sentSoFar()), QList<quint32>{kDropUser});
    EXPECT_FALSE(popover->isVisible());

    // Lock through a screen reader's Toggle action: the switch and the session agree, one request;
    // the hub's answer shows the banner and is announced although the popover is open.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QAccessibleInterface* lockSwitch = QAccessible::queryAccessibleInterface(panel().connectedUsersLockSwitch);
    ASSERT_TRUE(lockSwitch && lockSwitch->actionInterface());
    lockSwitch->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(panel().connectedUsersLockSwitch->isChecked());
    EXPECT_EQ(idsOf(sentSoFar()), QList<quint32>{kLock});
    lockStatus(true);
    ConnectedViewController& screen = *window().connectedViewController;
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced() == QStringLiteral("Your session is now locked"); }));
    EXPECT_TRUE(screen.bannerView->isVisible());
    EXPECT_EQ(screen.bannerText->text(), QStringLiteral("Your session is now locked"));
    EXPECT_EQ(button->property("imageName").toString(), QStringLiteral("ConnectedUsersLocked"));
    // Clicking the switch unlocks, once.
    QTest::mouseClick(panel().connectedUsersLockSwitch, Qt::LeftButton);
    EXPECT_EQ(idsOf(sentSoFar()), QList<quint32>{kUnlock});

    // Close closes the popover that holds the panel.
    QTest::mouseClick(panel().connectedUsersCloseButton, Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !popover->isVisible(); }));

    // Dragged off its place, the popover hands the panel to the sheet; Close ends the sheet.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QWidget* ground = panel().connectedUsersParticipantsTextField;
    QTest::mousePress(ground, Qt::LeftButton, {}, QPoint(2, 2));
    QMouseEvent drag(QEvent::MouseMove, QPointF(40, 40), ground->mapToGlobal(QPointF(40, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ground, &drag);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(sheet->isAncestorOf(&panel()));
    QTest::mouseClick(panel().connectedUsersCloseButton, Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }));
}

}  // namespace
