// The reset-session and room-in-use sheets, opened by the test hub's authentication reply.
#include "JoinFixture.h"

#include "app/AppDelegate.h"
#include "ui/ImageTool.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "hub/connection/DelegateRegistry.h"
#include "join/ui/ResetHubViewController.h"
#include "join/ui/RoomInUseViewController.h"
#include "lookup/LookupReplyParsing.h"
#include "session/RoomConfiguration.h"

#include <QTest>

#include <vector>

using jointest::JoinTest;
using testsupport::HubFrame;

namespace {

constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kResetHub = 8;

class Sheets : public JoinTest {
protected:
    // Connects to a hub whose authentication reply carries `authExtra`; returns the sheet it opens.
    QDialog* joinLockedRoom(const QByteArray& authExtra)
    {
        if (hub.port() == 0) {
            EXPECT_TRUE(hub.listen());
        }
        hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                           "<Authenticated>true</Authenticated>"
                                                           "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                                           "<Version>3.1.0.0</Version>"
                                                               + authExtra + "</QNCAuthResponse>"}});
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({hub.address()});
        record->setServerServicePort(hub.port());
        record->setServerCertificateHash(hub.certificateSha1());
        ClientDataStream::getInstance()->connectUsingPin(record, std::nullopt);
        ResetHubViewController* sheets = window().resetHubViewController;
        EXPECT_TRUE(testsupport::waitUntil([&] { return sheets->resetHubSheet->isVisible() || sheets->roomInUseSheet->isVisible(); }));
        return sheets->resetHubSheet->isVisible() ? sheets->resetHubSheet.data() : sheets->roomInUseSheet.data();
    }
    int resetFrames() const { return hub.receivedCommandIDs().count(kResetHub); }

    testsupport::TestHub hub;
};

struct SheetCase {
    const char* name;
    QByteArray authExtra;
    bool roomInUse;  // the room-in-use sheet; else the reset-session sheet
};

class ResetOnEitherSheet : public Sheets, public ::testing::WithParamInterface<SheetCase> {};

// Reset on either sheet asks first; confirmed, it sends one reset frame and ends the sheet, leaving
// the PIN screen as it was and the connection open.
TEST_P(ResetOnEitherSheet, AsksFirstThenSendsOneResetFrameAndEndsTheSheet)
{
    QDialog* sheet = joinLockedRoom(GetParam().authExtra);
    ResetHubViewController* sheets = window().resetHubViewController;
    QPushButton* reset = nullptr;
    if (GetParam().roomInUse) {
        // A scheduled meeting waiting for a reset opens the room-in-use sheet.
        ASSERT_EQ(sheet, sheets->roomInUseSheet.data());
        reset = sheets->roomInUseViewController->roomInUseResetButton;
    } else {
        // A locked hub asks for no configuration and opens the reset-session sheet.
        ASSERT_EQ(sheet, sheets->resetHubSheet.data());
        EXPECT_EQ(sheets->resetHubTitle->text(), "This room is waiting for a reset");
        EXPECT_EQ(sheets->resetHubDescription->text(), "The room's session is locked. Reset it to start a new session.");
        reset = sheets->resetHubResetButton;
    }
    pin->lcd1->setText("1");

    QList<ConfirmationModal::Request> asked;
    int answer = ConfirmationModal::kFirstButtonReturn + 1;  // Cancel
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request& request) {
        asked << request;
        return answer;
    });
    reset->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Reset Display Confirmation");
    EXPECT_EQ(asked[0].description, "Are you sure you want to reset the session?");
    EXPECT_EQ(asked[0].buttons, (QStringList{"OK", "Cancel"}));
    QTest::qWait(100);
    EXPECT_EQ(resetFrames(), 0);
    EXPECT_TRUE(sheet->isVisible());

    answer = ConfirmationModal::kFirstButtonReturn;
    reset->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return resetFrames() == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(resetFrames(), 1);
    for (const HubFrame& frame : hub.receivedFrames()) {
        if (frame.commandID == kResetHub) {
            EXPECT_EQ(frame.encoded().size(), 183);
        }
    }
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(pin->lcd1->text(), "1");  // the PIN screen is left as it was
    EXPECT_EQ(hub.clientsDisconnected(), 0);

    // With no sheet visible, a confirmed Reset still sends.
    sheets->hubResetAction();
    EXPECT_TRUE(testsupport::waitUntil([&] { return resetFrames() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Sheets, ResetOnEitherSheet,
                         ::testing::Values(SheetCase{"resetSession", "<HubLockStatus>Locked</HubLockStatus>", false},
                                           SheetCase{"roomInUse", "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>",
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sheets, CancelClosesTheConnectionAndRestoresThePinScreen)
{
    // A scheduled meeting waiting for a reset opens the room-in-use sheet.
    QDialog* sheet = joinLockedRoom("<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>");
    ResetHubViewController* sheets = window().resetHubViewController;
    ASSERT_EQ(sheet, sheets->roomInUseSheet.data());
    RoomInUseViewController* roomInUse = sheets->roomInUseViewController;
    EXPECT_EQ(roomInUse->roomInUseTitle->text(), "This room is in use");
    EXPECT_EQ(roomInUse->roomInUseDescription->text(), "A scheduled meeting is using this room. Reset it to start your session.");
    lookupPin::setFailureCount(3);
    pin->lcd1->setText("1");
    pin->updateInterface(true);

    roomInUse->roomInUseCancelButton->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(lookupPin::failureCount(), 0);
    EXPECT_TRUE(pin->isVisible());
    EXPECT_TRUE(pin->lcd1->text().isEmpty());
    EXPECT_TRUE(pin->button1->isEnabled());
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsDisconnected() == 1; }));
    EXPECT_EQ(resetFrames(), 0);

    // With no sheet visible, Cancel still restores the screen and zeroes the counter.
    lookupPin::setFailureCount(2);
    pin->lcd2->setText("2");
    sheets->hubResetCancel();
    EXPECT_EQ(lookupPin::failureCount(), 0);
    EXPECT_TRUE(pin->lcd2->text().isEmpty());
}

// Escape and the window manager's close (which reaches the sheet as a close) are Cancel on both
// sheets: the hub connection closes and the PIN screen's keypad comes back.
TEST_F(Sheets, EscapeAndTheWindowCloseAreCancel)
{
    struct Case {
        const char* name;
        QByteArray authExtra;
        bool escape;
    };
    const std::vector<Case> cases = {
        {"reset sheet, Escape", "<HubLockStatus>Locked</HubLockStatus>", true},
        {"reset sheet, window close", "<HubLockStatus>Locked</HubLockStatus>", false},
        {"room-in-use sheet, Escape", "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>", true},
        {"room-in-use sheet, window close", "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>", false},
    };
    int disconnected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* sheet = joinLockedRoom(c.authExtra);
        ASSERT_TRUE(sheet && sheet->isVisible());
        lookupPin::setFailureCount(3);
        pin->updateInterface(true);
        if (c.escape) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            sheet->close();
        }
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(lookupPin::failureCount(), 0);
        EXPECT_TRUE(pin->isVisible());
        EXPECT_TRUE(keypadEnabled());
        EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsDisconnected() == disconnected + 1; }));
        disconnected = hub.clientsDisconnected();
        EXPECT_EQ(resetFrames(), 0);
    }
}

// The end of the connection (here the hub closing it) ends the room-in-use sheet with the rest of
// the meeting; a Reset confirmed after the end sends nothing and says so.
TEST_F(Sheets, TheTeardownEndsTheRoomInUseSheetAndALateResetSendsNothing)
{
    QDialog* sheet = joinLockedRoom("<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>");
    ResetHubViewController* sheets = window().resetHubViewController;
    ASSERT_EQ(sheet, sheets->roomInUseSheet.data());
    Message::setDebugSettings(true, -4, false, false, false);
    auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(log);

    // The connection ends while the person reads the confirmation.
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request&) {
        hub.closeClient();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); })) << "the sheet outlived its meeting";
        return ConfirmationModal::kFirstButtonReturn;
    });
    sheets->roomInUseViewController->roomInUseResetButton->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(log->contains(QStringLiteral("hubResetAction(): the hub connection has ended; no reset is sent")));
    EXPECT_EQ(ClientDataStream::currentInstance(), nullptr) << "the Reset made a connection of its own";
    EXPECT_TRUE(keypadEnabled());
    EXPECT_EQ(resetFrames(), 0);
}

// What the connection raised in the turn of a Cancel (read with the same frames, not yet heard by
// the interface) is of the meeting just left: it brings back neither the sheet nor the connected
// screen's menus and panel, while the end of the connection is still heard.
TEST_F(Sheets, WhatTheConnectionRaisedBeforeACancelIsNotHeardAfterIt)
{
    QDialog* sheet = joinLockedRoom("<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>");
    ResetHubViewController* sheets = window().resetHubViewController;
    ASSERT_EQ(sheet, sheets->roomInUseSheet.data());
    QCoreApplication::sendPostedEvents();
    int disconnects = 0;
    const QObject listening;  // ends the counting with the test
    QObject::connect(ConnectionEventBridge::getInstance().get(), &ConnectionEventBridge::streamDidDisconnect, &listening,
                     [&] { ++disconnects; });

    const auto connection = ClientDataStream::currentInstance();
    ASSERT_TRUE(connection);
    auto config = std::make_shared<RoomConfiguration>();
    config->displayCount = 2;
    connection->delegates().fanOutPrivateThenStream(&ClientDataStreamDelegate::privateNewConfigEvent,
                                                    &ClientDataStreamDelegate::streamNewConfigEvent,
                                                    std::shared_ptr<const RoomConfiguration>(config));
    connection->delegates().fanOut(&ClientDataStreamDelegate::streamUsersUpdatedEvent, ConnectedUserList{},
                                   std::shared_ptr<const ConnectedUser>());
    connection->delegates().fanOut(&ClientDataStreamDelegate::streamScheduledMeetingLocked);
    sheets->roomInUseViewController->roomInUseCancelButton->click();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(pin->isVisible());
    EXPECT_TRUE(keypadEnabled());
    EXPECT_FALSE(AppDelegate::shared()->disconnectMenuItem->isVisible());
    EXPECT_FALSE(window().primaryViewController->connectedUsersButton->isVisible());
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsDisconnected() == 1; }));
}

}  // namespace
