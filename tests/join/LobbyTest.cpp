// The scheduled-meeting lobby's hub-PIN sheet: its keypad, the enterprise lookup that hands the
// join to the PIN screen, and a failed lookup.
#include "JoinFixture.h"

#include "lookup/MeetingIDLookupManager.h"
#include "lookup/StandAloneKey.h"
#include "lookup/StandAloneUDPSocket.h"
#include "support/NetworkNamespace.h"
#include "support/StandAloneHub.h"

#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <vector>

using jointest::JoinTest;
using testsupport::LocalHttpServer;
using testsupport::NetworkNamespace;
using testsupport::StandAloneHub;

namespace {

const QString kMeetingID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33a1");

// Fixture that shows the meeting lobby above the footer, with the scheduled meeting set on the
// shared connection record and the PIN screen hidden, so lobby and sheet visibility can be checked
// on their own.
class Lobby : public JoinTest {
protected:
    void SetUp() override
    {
        JoinTest::SetUp();
        lobby = window().meetingLobbyViewController;
        // A short refusal interval keeps the waits on the incorrect-PIN box coming and going
        // brief.
        lobby->invalidPINTimer.setInterval(50);
        // The meeting ID goes on the shared record before any lookup runs, so a record handed to
        // the PIN screen can later be compared with kMeetingID.
        HUBConnectionData::updateSharedHUBConnectionData([](HUBConnectionData& r) { r.setScheduledMeetingID(kMeetingID); });
        window().primaryViewController->placeAboveFooter(lobby);
        // Starting hidden means any later showing of the PIN screen's boxes comes from the join
        // itself.
        pin->hide();
    }
    // Maps '<' to Back, '#' to Clear and a digit to the key at that index; keys must hold only
    // those characters.
    void typeOnSheet(const QString& keys)
    {
        for (const QChar c : keys) {
            QPushButton* key = c == u'<' ? lobby->meetingButtonBack : c == u'#' ? lobby->meetingButtonClear
                                                                             : lobby->meetingKeys()[std::size_t(c.digitValue())];
            key->click();
        }
    }
    // Reads the six cells left to right, with '_' for an empty cell: cells "1", "2" and four empty
    // ones give "12____".
    QString sheetCells() const
    {
        QString s;
        for (QLineEdit* cell : lobby->meetingLCDs()) {
            s += cell->text().isEmpty() ? QStringLiteral("_") : cell->text();
        }
        return s;
    }
    // True only when every keypad key is enabled; a submitted PIN disables the keys, so false
    // marks a lookup in progress.
    bool sheetKeysEnabled() const
    {
        for (QPushButton* key : lobby->meetingKeys()) {
            if (!key->isEnabled()) {
                return false;
            }
        }
        return true;
    }

    // QPointer turns null if the controller is destroyed, rather than dangling.
    QPointer<MeetingLobbyViewController> lobby;
};

TEST_F(Lobby, SheetKeypadAndKeyboardFollowTheSixCellRules)
{
    // A server that never answers keeps the submitted lookup pending while the cells are checked.
    testsupport::SilentHub silent;
    // The silent server's port becomes the enterprise server address, so every submitted lookup
    // stays pending and the keys stay disabled for the row's checks.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    UserAppSettings::sharedUserAppSettings()->setUserSuppliedEnterpriseServeAddress(
        QStringLiteral("127.0.0.1:%1").arg(silent.port()));
    struct Row {
        QString keys;
        QString cells;
        bool submitted;
    };
    // Each row gives the keys typed, the cells expected and whether a lookup was submitted:
    // "12345#" clears all cells, and in "1234567" the sixth digit submits, so the seventh is
    // ignored.
    const Row rows[] = {
        {"<", "______", false},       {"123<", "12____", false}, {"12345#", "______", false},
        {"123456", "123456", true},   {"1234567", "123456", true},
    };
    for (const Row& row : rows) {
        // Reopening the sheet for each row must re-enable the keys left disabled by the previous
        // row's submission.
        lobby->processAddHubToMeeting();
        ASSERT_TRUE(lobby->meetingLobbyPINSheet->isVisible());
        EXPECT_TRUE(sheetKeysEnabled());
        typeOnSheet(row.keys);
        EXPECT_EQ(sheetCells(), row.cells) << row.keys.toStdString();
        // A submission is read from the disabled keys, since the silent server never answers.
        EXPECT_EQ(!sheetKeysEnabled(), row.submitted) << row.keys.toStdString();
    }
    // A submitted PIN marks the shared record as a meeting-ID-and-PIN join.
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->meetingType(), MeetingType::MeetingIDAndPinBased);
    EXPECT_TRUE(lobby->performingPINValidation);

    // The keyboard: digits, Backspace and Delete click the keys; Escape closes the sheet.
    lobby->processAddHubToMeeting();
    // 'x' matches no key and is skipped, so only 1, 2 and 3 fill cells.
    QTest::keyClicks(lobby->meetingLobbyPINSheet, "12x3");
    EXPECT_EQ(sheetCells(), "123___");
    QTest::keyClick(lobby->meetingLobbyPINSheet, Qt::Key_Backspace);
    EXPECT_EQ(sheetCells(), "12____");
    QTest::keyClick(lobby->meetingLobbyPINSheet, Qt::Key_Delete);
    EXPECT_EQ(sheetCells(), "______");
    QTest::keyClick(lobby->meetingLobbyPINSheet, Qt::Key_Escape);
    EXPECT_FALSE(lobby->meetingLobbyPINSheet->isVisible());
    // With the sheet closed the keys keep their state.
    lobby->updateInterfaceWithDisable(true);
    EXPECT_TRUE(sheetKeysEnabled());
}

TEST_F(Lobby, AnOpenConnectionOnlyClosesTheSheet)
{
    // With the stream already open, a completed PIN only closes the sheet: no validation starts
    // and no answer timer runs.
    ClientDataStream::getInstance()->setOpenedSuccess(true);
    lobby->processAddHubToMeeting();
    typeOnSheet("123456");
    EXPECT_FALSE(lobby->meetingLobbyPINSheet->isVisible());
    EXPECT_FALSE(lobby->performingPINValidation);
    EXPECT_FALSE(lobby->lobbyNoAnswerTimer.isActive());
    // The stream is a shared instance, so its opened flag is put back for later tests.
    ClientDataStream::getInstance()->setOpenedSuccess(false);
}

TEST_F(Lobby, FoundPinEndsThePollCarriesTheMeetingAndConnects)
{
    testsupport::TestHub hub;
    ASSERT_TRUE(hub.listen());
    LocalHttpServer server;
    // The reply points at the test hub's port and certificate hash, so the join can really connect
    // to it.
    serveLookups(server, testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"},
                                                      {"ServicePort", QString::number(hub.port())},
                                                      {"CertificateHash", hub.certificateSha1()},
                                                      {"ClientHostName", "board-room"},
                                                      {"IsRoomMode", "False"}}));
    // The poll is marked running so the test can see the found PIN stop it.
    app->myScheduledMeetingService->setStopped(false);
    lobby->processAddHubToMeeting();
    typeOnSheet("123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pin->opened.isEmpty(); }));
    EXPECT_TRUE(app->myScheduledMeetingService->stopped());
    const auto record = pin->opened[0];
    EXPECT_EQ(record->scheduledMeetingID(), kMeetingID);
    EXPECT_EQ(record->meetingType(), MeetingType::MeetingIDAndPinBased);
    EXPECT_EQ(record->serverServicePort(), hub.port());
    EXPECT_FALSE(lobby->isVisible());
    EXPECT_FALSE(lobby->meetingLobbyPINSheet->isVisible());
    EXPECT_TRUE(pin->correctPINBox->isVisible());
    const auto requests = server.requests();
    // Two requests are expected: the PIN lookup carrying the typed digits, then a SOAP call whose
    // action names GetProfile.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].body.contains("123456"));
    EXPECT_TRUE(requests[1].header("SOAPAction").contains("GetProfile"));
}

// A sheet closed (here by the window manager) while its PIN lookup runs hears nothing of the
// lookup afterwards: no join, no alert, the meeting's poll goes on.
TEST_F(Lobby, ALookupAnsweringAfterTheSheetClosedIsDropped)
{
    LocalHttpServer server;
    serveLookups(server, testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"},
                                                      {"ServicePort", "8443"},
                                                      {"CertificateHash", "00112233445566778899aabbccddeeff00112233"},
                                                      {"ClientHostName", "board-room"},
                                                      {"IsRoomMode", "False"}}));
    app->myScheduledMeetingService->setStopped(false);
    lobby->processAddHubToMeeting();
    typeOnSheet("123456");
    // Closing the sheet while the lookup is pending is what makes its later answer arrive for a
    // cancelled sheet.
    lobby->meetingLobbyPINSheet->close();
    EXPECT_FALSE(lobby->meetingLobbyPINSheet->isVisible());
    // The log line shows the answer did arrive before the checks that nothing followed it.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return lines->contains("A PIN lookup answered after its sheet was cancelled; the answer is dropped"); }));
    EXPECT_EQ(server.requests().size(), 1) << "no profile is asked for";
    EXPECT_TRUE(pin->opened.isEmpty());
    EXPECT_FALSE(app->myScheduledMeetingService->stopped());
    EXPECT_TRUE(alerts->entries().empty());
    EXPECT_TRUE(lobby->isVisible());
}

TEST_F(Lobby, FailedLookupAlertsAndKeepsTheDigitsWithoutANewServerSearch)
{
    LocalHttpServer server;
    // A body that is not a SOAP reply makes the lookup fail.
    serveLookups(server, "<not a soap reply");
    // The discovery count is kept so the test can show that a failed lookup starts no new server
    // search.
    const int discoveries = app->discoveries;
    lobby->processAddHubToMeeting();
    typeOnSheet("123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->entries().empty(); }));
    EXPECT_TRUE(lines->contains("[Error] MeetingLobbyViewController: "));
    EXPECT_EQ(app->discoveries, discoveries);
    EXPECT_EQ(sheetCells(), "123456");
    EXPECT_TRUE(sheetKeysEnabled());
    EXPECT_TRUE(lobby->meetingLobbyPINSheet->isVisible());

    // An unknown PIN: the box over the lobby, then back to the keypad.
    server.setResponder([](const LocalHttpServer::Request&) {
        // A reply carrying only an IP address is what the lobby treats as an unknown PIN here.
        return LocalHttpServer::Reply::ok(testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"}}));
    });
    // Between the hold and the release the incorrect-PIN box stays up, so the test can catch it
    // and the spoken announcement.
    holdRefusal(lobby->invalidPINTimer);
    // Back frees the sixth cell and 7 fills it, giving "123457" and a new submission.
    typeOnSheet("<7");
    ASSERT_TRUE(testsupport::waitUntil([&] { return pin->incorrectPINBox->isVisible(); }));
    EXPECT_EQ(announced(), "Invalid PIN");
    releaseRefusal(lobby->invalidPINTimer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pin->incorrectPINBox->isVisible(); }));
    EXPECT_TRUE(sheetKeysEnabled());
    EXPECT_EQ(sheetCells(), "123457");
}

// The stand-alone lobby broadcasts the typed PIN from the client's namespace to a hub in another.
class LobbyStandAlone : public Lobby {
protected:
    void SetUp() override
    {
        // The test is skipped where network namespaces cannot be made.
        ZP_REQUIRE_NETWORK_NAMESPACES();
        Lobby::SetUp();
        ASSERT_TRUE(clientNs.create("lobby")) << clientNs.error().toStdString();
        ASSERT_TRUE(hubNs.create("lobbyhub")) << hubNs.error().toStdString();
        ASSERT_TRUE(NetworkNamespace::link(clientNs, "10.78.0.1/24", hubNs, "10.78.0.2/24")) << clientNs.error().toStdString();
        // The client and the hub use the same key, so the hub can read the request and the client
        // its reply.
        StandAloneKey::setCurrent(kSharedKey);
        const StandAloneHub::Config config{standAloneUDPSocket::kDefaultMarker, standAloneUDPSocket::kDefaultReplyPassString,
                                           kSharedKey, QStringLiteral("123456"),
                                           testsupport::pinLookupCompleteDocument({{"IPAddress", "10.78.0.2"},
                                                                                   {"ServicePort", "8443"},
                                                                                   {"CertificateHash", kHash},
                                                                                   {"ClientHostName", "Board Room"},
                                                                                   {"IsRoomMode", "True"}})};
        ASSERT_TRUE(hubNs.runInside([&] { ASSERT_TRUE(hub.listen(config)) << hub.error().toStdString(); }));
        app->isStandAloneMode = true;
        // A short default answer time; tests that need a longer wait set their own.
        lobby->lobbyNoAnswerTimer.setInterval(300);
        // The sheet is open before each test types, so typing starts a broadcast at once.
        lobby->processAddHubToMeeting();
    }
    void TearDown() override
    {
        // The shared key is cleared so later tests do not inherit it.
        StandAloneKey::setCurrent(QString());
        Lobby::TearDown();
    }
    // The lobby's socket is made by its first request, so it belongs to the client's namespace.
    void typeInNamespace(const QString& keys)
    {
        ASSERT_TRUE(clientNs.runInside([&] { typeOnSheet(keys); }));
    }

    static inline const QString kSharedKey = QStringLiteral("correct horse battery");
    static inline const QString kHash = QStringLiteral("00112233445566778899aabbccddeeff00112233");
    NetworkNamespace clientNs;
    NetworkNamespace hubNs;
    StandAloneHub hub;
};

TEST_F(LobbyStandAlone, AnAnsweredRequestConnectsAndOutlastsTheAnswerTime)
{
    // An answer time a loaded machine's answer always beats (the hub's reply is encrypted).
    lobby->lobbyNoAnswerTimer.setInterval(std::chrono::hours(1));
    typeInNamespace("123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pin->opened.isEmpty(); }));
    // Exactly one request reached the hub, matching what the hub expects for this key and PIN.
    EXPECT_EQ(hub.received(), QList<QByteArray>{hub.expectedRequest()});
    EXPECT_EQ(pin->opened[0]->serverIPAddresses(), QStringList{"10.78.0.2"});
    EXPECT_EQ(pin->opened[0]->serverServicePort(), 8443);
    EXPECT_EQ(pin->opened[0]->pin(), "123456");
    EXPECT_FALSE(lobby->meetingLobbyPINSheet->isVisible()) << "the join closes the hub-PIN sheet";
    // The answer time no longer runs, so nothing turns the join into a refused PIN later.
    EXPECT_FALSE(lobby->lobbyNoAnswerTimer.isActive());
    EXPECT_EQ(pin->opened.size(), 1);
    EXPECT_FALSE(pin->incorrectPINBox && pin->incorrectPINBox->isVisible());
    EXPECT_NE(announced(), "Invalid PIN");
}

TEST_F(LobbyStandAlone, TwoRequestsShareOneSocketAndOneTimerAndUnansweredEndAsInvalid)
{
    // With a hub that never answers, only the answer timer can end each request.
    hub.setAnswering(false);
    // The answer time runs out only when the test says so: a loaded machine may take longer
    // than any short answer time between the two requests.
    lobby->lobbyNoAnswerTimer.setInterval(std::chrono::hours(1));
    typeInNamespace("123456");
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == 1; }));
    // The second request is sent from the client's namespace too, so any new socket would belong
    // there.
    ASSERT_TRUE(clientNs.runInside([&] { lobby->connect(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == 2; }));
    EXPECT_EQ(hub.received(), (QList<QByteArray>{hub.expectedRequest(), hub.expectedRequest()}));
    // A single socket child shows the second request reused the first socket.
    EXPECT_EQ(lobby->findChildren<standAloneUDPSocket*>().size(), 1);
    EXPECT_TRUE(lobby->lobbyNoAnswerTimer.isActive());
    // Restarting with zero makes the answer time run out now instead of after an hour.
    lobby->lobbyNoAnswerTimer.start(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced() == "Invalid PIN"; }));
    EXPECT_TRUE(pin->opened.isEmpty());
    EXPECT_FALSE(lobby->lobbyNoAnswerTimer.isActive());
}

// However the person leaves the hub-PIN sheet while a broadcast waits for its answer (Escape, or the
// window manager's close, which reaches the sheet as a close), the answer time ends with it: no
// "Invalid PIN" follows the cancel.
TEST_F(LobbyStandAlone, LeavingTheSheetWithoutItsButtonsEndsTheAnswerTime)
{
    hub.setAnswering(false);
    // Long enough that only a stop, never the run-out, can end it during the test.
    lobby->lobbyNoAnswerTimer.setInterval(std::chrono::hours(1));
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Escape", [&] { QTest::keyClick(lobby->meetingLobbyPINSheet, Qt::Key_Escape); }},
        {"window close", [&] { lobby->meetingLobbyPINSheet->close(); }},
    };
    // The hub counts requests across both ways of leaving, so each round waits for one more than
    // the last.
    int requests = 0;
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        // Each round reopens the sheet and sends a fresh request.
        lobby->processAddHubToMeeting();
        typeInNamespace("123456");
        ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == requests + 1; }));
        ++requests;
        ASSERT_TRUE(lobby->lobbyNoAnswerTimer.isActive());
        leave();
        EXPECT_FALSE(lobby->meetingLobbyPINSheet->isVisible());
        EXPECT_FALSE(lobby->lobbyNoAnswerTimer.isActive()) << "the cancelled request still runs out into Invalid PIN";
        // The socket outlives the cancel; only its outstanding request is dropped.
        ASSERT_TRUE(lobby->lobbyDiscoverySocket);
        EXPECT_FALSE(lobby->lobbyDiscoverySocket->isRequestOutstanding());
        EXPECT_FALSE(pin->incorrectPINBox && pin->incorrectPINBox->isVisible());
        EXPECT_NE(announced(), "Invalid PIN");
    }
}

TEST_F(LobbyStandAlone, ABusyPortAlertsOnceAndCallsNoPinInvalid)
{
    // Holding the default port without sharing, inside the client's namespace, makes the lobby's
    // own bind there fail.
    QUdpSocket holder;
    ASSERT_TRUE(clientNs.runInside([&] {
        ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, standAloneUDPSocket::kDefaultPort, QAbstractSocket::DontShareAddress));
    }));
    // The first attempt binds through typing the PIN and the second through a direct connect with
    // no new keys; each must raise exactly one alert.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::size_t before = alerts->entries().size();
        typeInNamespace(attempt == 1 ? "123456" : "");
        if (attempt == 2) {
            ASSERT_TRUE(clientNs.runInside([&] { lobby->connect(); }));
        }
        ASSERT_EQ(alerts->entries().size(), before + 1);
        EXPECT_TRUE(alerts->entries().back().message.startsWith(QStringLiteral("Standalone Bind Error ")));
        EXPECT_FALSE(lobby->lobbyNoAnswerTimer.isActive()) << "nothing is waited for";
        EXPECT_TRUE(sheetKeysEnabled());
        // The digits from the first attempt stay, since the failed bind submits nothing.
        EXPECT_EQ(sheetCells(), QStringLiteral("123456"));
        EXPECT_NE(announced(), "Invalid PIN");
        EXPECT_TRUE(pin->opened.isEmpty());
    }
}

}  // namespace
