// The scheduled-meeting lookup and its poll against a local TLS lookup server.
#include "LookupFixture.h"

#include "lookup/MeetingIDLookupManager.h"
#include "lookup/UserMessageTexts.h"
#include "support/LookupReplies.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTest>

using lookuptest::certificates;
using testsupport::KeyValues;
using testsupport::LocalHttpServer;

namespace {

// Retry interval given to the poll in SetUp. Timing checks accept 90 % of it between requests (200
// * 9 / 10 = 180 ms), and idle waits use two or three intervals.
constexpr auto kInterval = std::chrono::milliseconds(200);
// Meeting ID carried by the default link; a found reply built with it must come back as the
// record's scheduled meeting ID.
const QString kMeetingID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33a1");

// Pairs the server puts in a found reply. The "a pair missing" case keeps only the first two
// (IPAddress, ServicePort). The debug text then lists CertificateHash, ClientHostName and
// IsRoomMode but not ClientVersion, so ClientVersion is not a required key.
const KeyValues kHub = {
    {"IPAddress", "10.0.0.5"}, {"ServicePort", "8443"}, {"CertificateHash", "0a1b2c"},
    {"ClientHostName", "room-1"}, {"ClientVersion", "4.2.1"}, {"IsRoomMode", "False"},
};

// Percent-encodes the ID into the link's query so characters such as < & ' " survive URL parsing;
// "<" becomes "%3C" and is decoded again before it is escaped into the XML body.
QUrl linkFor(const QString& meetingID)
{
    return QUrl(QStringLiteral("zorvoplexa://localhost/plexa/connect?meetingId=")
                + QString::fromLatin1(QUrl::toPercentEncoding(meetingID)));
}

// Keeps every outcome in arrival order. The tests wait on calls(), which counts found records and
// failures alike, so one wait covers both endings.
class RecordingPollConsumer : public MeetingIDLookupPollConsumer {
public:
    void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        found.push_back(std::move(hubData));
    }
    void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg) override
    {
        failures.push_back({message, debugMsg});
    }
    int calls() const { return int(found.size() + failures.size()); }
    std::vector<std::shared_ptr<HUBConnectionData>> found;
    std::vector<std::pair<QString, QString>> failures;
};

class MeetingIDLookup : public lookuptest::LookupFixture {
protected:
    void SetUp() override
    {
        // The fixture's own setup runs first; the server and poll below depend on it.
        LookupFixture::SetUp();
        // TLS with the trusted leaf, so the poll (which allows only trusted certificates) can
        // complete the handshake.
        ASSERT_TRUE(server.listenTls(certificates().trustedLeaf.certificate(), certificates().trustedLeaf.privateKey()));
        settings = std::make_shared<UserAppSettings>();
        // With auto-discovery off, the lookup goes to the user-supplied address, which is this
        // server's host and port.
        settings->setUseAutoDiscovery("no");
        settings->setUserSuppliedEnterpriseServeAddress(server.hostAndPort());
        consumer = std::make_shared<RecordingPollConsumer>();
        poll = std::make_shared<MeetingIDLookupPollManager>();
        // The interval must be set before start(), since the first not-found reply schedules the
        // retry with it.
        poll->setRetryInterval(kInterval);
    }
    void TearDown() override
    {
        // Stops the poll before the fixture is torn down, so no retry timer stays pending past the
        // end of the test.
        poll->stopRequestforHUBData();
        LookupFixture::TearDown();
    }

    // Re-applies every input on each call, so one test can call start() again after changing the
    // reply, settings or key. setStopped(false) comes before performLookup so a poll stopped by an
    // earlier run can run again.
    void start(const QUrl& link = linkFor(kMeetingID), const QString& key = QString())
    {
        poll->setPublicEnterpriseServerKey(key);
        poll->setClientOnlyAllowsTrustedCertificates(true);
        poll->setConsumer(consumer);
        poll->setUrl(link);
        poll->setUserAppSettings(settings);
        poll->setStopped(false);
        poll->performLookup();
    }

    // Requests the server has seen, with the time each arrived.
    void serveInTurn(std::vector<QByteArray> replies)
    {
        // Arrival times are measured from when the responder is installed, so only differences
        // between them are compared.
        clock.start();
        server.setResponder([this, replies](const LocalHttpServer::Request&) {
            arrivals.push_back(clock.elapsed());
            // After the push, arrivals.size() - 1 is this request's index. The nth request gets
            // the nth reply and later ones repeat the last; with three replies, a fifth request
            // gets replies[2].
            const std::size_t i = std::min(arrivals.size() - 1, replies.size() - 1);
            return LocalHttpServer::Reply::ok(replies[i]);
        });
    }

    LocalHttpServer server;
    std::shared_ptr<UserAppSettings> settings;
    std::shared_ptr<RecordingPollConsumer> consumer;
    std::shared_ptr<MeetingIDLookupPollManager> poll;
    QElapsedTimer clock;
    std::vector<qint64> arrivals;
};

TEST_F(MeetingIDLookup, ExactRequestThenTheHubRecord)
{
    // A GUID-shaped ID may hold any character between its dashes; the body escapes them.
    const QString meetingID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c<&'\"");
    // One fixed reply: the first attempt finds the meeting, so exactly one request is expected.
    server.setReply(LocalHttpServer::Reply::ok(testsupport::meetingInformationReply(meetingID, kHub)));
    start(linkFor(meetingID));
    // Waits for either callback; the found-count assert then tells success from failure.
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
    ASSERT_EQ(consumer->found.size(), 1u);
    const auto& record = *consumer->found.front();
    EXPECT_EQ(record.serverIPAddresses(), QStringList{"10.0.0.5"});
    EXPECT_EQ(record.serverServicePort(), 8443);
    EXPECT_EQ(record.serverCertificateHash(), "0a1b2c");
    EXPECT_EQ(record.scheduledMeetingID(), meetingID);
    EXPECT_EQ(record.meetingType(), MeetingType::PinBased);

    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().front();
    const QByteArray expectedBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<GetMeetingInformation xmlns=\"http://zorvo.com/plexa/ccservice/\">"
        "<meetingId>3f2504e0-4f89-11d3-9a0c-0305e82c&lt;&amp;&apos;&quot;</meetingId></GetMeetingInformation>"
        "</soap:Body></soap:Envelope>";
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/Plexa/CCService.asmx");
    EXPECT_EQ(request.body, expectedBody);
    EXPECT_EQ(request.header("SOAPAction"), "http://zorvo.com/plexa/ccservice/GetMeetingInformation");
    // The length is that of the escaped body bytes, not of the raw ID.
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expectedBody.size()));
    // The send log line carries the whole body and must appear exactly once; the receive line is
    // checked only by its start.
    EXPECT_EQ(printedCount("----------- Meeting Lookup SEND --------" + QString::fromUtf8(expectedBody)), 1);
    EXPECT_TRUE(printedStartingWith("----------- Meeting Lookup RECEIVE --------<?xml"));
    // After a find, no retry is left scheduled and the poll holds no per-attempt lookup manager.
    EXPECT_FALSE(poll->isRetryPending());
    EXPECT_FALSE(poll->scheduledMeetingLookupManager());
}

TEST_F(MeetingIDLookup, NotFoundRetriesAfterTheIntervalUntilFound)
{
    // Two not-found replies and then a found one: three requests in all, two retries.
    serveInTurn({testsupport::meetingNotFoundReply(), testsupport::meetingNotFoundReply(),
                 testsupport::meetingInformationReply(kMeetingID, kHub)});
    start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
    ASSERT_EQ(consumer->found.size(), 1u);
    ASSERT_EQ(arrivals.size(), 3u);
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(arrivals[1] - arrivals[0], kInterval.count() * 9 / 10);
    EXPECT_GE(arrivals[2] - arrivals[1], kInterval.count() * 9 / 10);
    // Three syslog entries for the three requests; only the text of the first is checked.
    EXPECT_EQ(syslogged->entries().size(), 3u);
    EXPECT_EQ(syslogged->entries().front().message, "ScheduleMeetingPollManager: attempting scheduled meeting lookup");

    // Found ends the poll: nothing more is asked or passed on.
    QTest::qWait(int(kInterval.count() * 3));
    EXPECT_EQ(arrivals.size(), 3u);
    EXPECT_EQ(consumer->calls(), 1);
}

TEST_F(MeetingIDLookup, ASecondStartReplacesTheChain)
{
    // Every request gets "not found", so this poll never ends on its own.
    serveInTurn({testsupport::meetingNotFoundReply()});
    start();
    // The second start comes right after the first, while the first chain's request may still be
    // in flight.
    start();
    // Wait for the chain to have run several rounds.
    ASSERT_TRUE(testsupport::waitUntil([&] { return arrivals.size() >= 5; }));
    // The first start's request may have reached the server before it was cancelled; after that
    // there is one request per interval, never two side by side.
    for (std::size_t i = 2; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], kInterval.count() * 9 / 10) << "request " << i;
    }
    // Not-found replies are never passed to the consumer; they only lead to retries.
    EXPECT_EQ(consumer->calls(), 0);
}

TEST_F(MeetingIDLookup, AFinishedPollKeepsNoAttempt)
{
    // Many "not found" attempts back to back, then found: each attempt's manager (with its network
    // manager, reply and connection) is let go, so an hour of polling keeps nothing per attempt.
    constexpr int kAttempts = 25;
    // An interval of zero makes the attempts follow back to back, so 25 of them finish quickly.
    poll->setRetryInterval(std::chrono::milliseconds(0));
    std::vector<std::weak_ptr<MeetingIDLookupManager>> attempts;
    // The server keeps no copies of requests, so the only per-attempt traces are the weak pointers
    // gathered below.
    server.setRecordRequests(false);
    server.setResponder([&](const LocalHttpServer::Request&) {
        // Taken while the request is being served, so each weak pointer is the manager of the
        // attempt that sent it.
        attempts.push_back(poll->scheduledMeetingLookupManager());
        // Attempts 1 to 24 get "not found" and the 25th gets the meeting, so the poll ends after
        // exactly 25 requests.
        return LocalHttpServer::Reply::ok(int(attempts.size()) < kAttempts ? testsupport::meetingNotFoundReply()
                                                                           : testsupport::meetingInformationReply(kMeetingID, kHub));
    });
    start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
    ASSERT_EQ(consumer->found.size(), 1u);
    ASSERT_EQ(attempts.size(), std::size_t(kAttempts));
    const auto alive = [&] {
        return std::count_if(attempts.begin(), attempts.end(), [](const auto& attempt) { return !attempt.expired(); });
    };
    // Polled rather than checked at once, since a manager may be released only after its callback
    // has returned.
    EXPECT_TRUE(testsupport::waitUntil([&] { return alive() == 0; })) << alive() << " attempts still alive";
    EXPECT_TRUE(server.requests().isEmpty());
    // One connection per attempt: 25 connections.
    EXPECT_EQ(server.connectionCount(), kAttempts);
}

TEST_F(MeetingIDLookup, StopCancelsThePendingRetry)
{
    serveInTurn({testsupport::meetingNotFoundReply()});
    start();
    // A pending retry means the first not-found reply has been handled and the next attempt is
    // scheduled.
    ASSERT_TRUE(testsupport::waitUntil([&] { return poll->isRetryPending(); }));
    poll->stopRequestforHUBData();
    // The stop cancels the scheduled retry at once, not when the timer fires.
    EXPECT_FALSE(poll->isRetryPending());
    // Two intervals (400 ms) in which a retry that was not cancelled would have sent a second
    // request.
    QTest::qWait(int(kInterval.count() * 2));
    EXPECT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(consumer->calls(), 0);
}

TEST_F(MeetingIDLookup, EveryFailureEndsThePollWithItsMessage)
{
    const QString cannotConnect = userMessageText(MessageType::Tolvex_ScheduledMeetingLookupCannotConnect_iOSAndMacOS);
    const QString badInfo = userMessageText(MessageType::Tolvex_ScheduledMeetingLookupReturnedBadInfo_iOSAndMacOS);
    const QString missingPairs = "Meeting info lookup failure - key/value pairs missing from HUB provided XML payload:";
    // A case's reply, expected user message and debug prefix. An empty debug means the debug text
    // must be empty too, and the status defaults to 200.
    struct Case {
        const char* name;
        QByteArray reply;
        QString message;
        QString debug;  // the start of the debug text
        int status = 200;
    };
    // The SOAP-fault case is sent with status 500 and expects the "not supported" message with no
    // debug text. The other cases keep status 200 and expect the bad-info message.
    const std::vector<Case> cases = {
        {"a SOAP fault", "<soap:Fault>MeetingId</soap:Fault>",
         userMessageText(MessageType::Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS), "", 500},
        {"not XML", "<GetMeetingInformationResponse><MeetingId>", badInfo,
         "Meeting info lookup failure - unable to construct XML document from HUB provided data payload"},
        {"tree too short", "<x><GetMeetingInformationResponse><MeetingId/></GetMeetingInformationResponse></x>", badInfo,
         "Meeting info lookup failure - HUB provided XML payload has no meeting information"},
        {"a pair missing", testsupport::meetingInformationReply(kMeetingID, KeyValues(kHub.begin(), kHub.begin() + 2)), badInfo,
         missingPairs + " CertificateHash ClientHostName IsRoomMode"},
        // "MeetingId" only as a value still sends the reply to the parser.
        {"word only in a value", testsupport::soapResult("GetMeetingInformation", "<Status>MeetingId</Status>"), badInfo,
         "Meeting info lookup failure - HUB provided XML payload has no meeting information"},
    };
    // The same poll and consumer object are reused for each case; start() re-applies the settings
    // every time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *consumer = RecordingPollConsumer();
        server.setReply(LocalHttpServer::Reply::ok(c.reply, c.status));
        start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
        ASSERT_EQ(consumer->failures.size(), 1u);
        EXPECT_EQ(consumer->failures.front().first, c.message);
        const QString& debug = consumer->failures.front().second;
        // An empty expected debug requires an empty actual one; otherwise only a prefix is
        // compared.
        EXPECT_TRUE(c.debug.isEmpty() ? debug.isEmpty() : debug.startsWith(c.debug)) << debug.toStdString();
        // Every failure ends the poll: no retry is scheduled, unlike "not found".
        EXPECT_FALSE(poll->isRetryPending());
    }

    // Failures before anything is sent reach the consumer during the start.
    *consumer = RecordingPollConsumer();
    // An ID too short to be one is refused while the link is read, so the failure arrives
    // synchronously and no wait is needed.
    start(QUrl("zorvoplexa://localhost/plexa/connect?meetingId=too-short"));
    ASSERT_EQ(consumer->failures.size(), 1u);
    EXPECT_EQ(consumer->failures.front().first, userMessageText(MessageType::Tolvex_ScheduledMeetingLookupBadURL_iOSAndMacOS));
    // The debug text quotes the whole link as given.
    EXPECT_EQ(consumer->failures.front().second, "URL used: zorvoplexa://localhost/plexa/connect?meetingId=too-short");

    *consumer = RecordingPollConsumer();
    settings->setUserSuppliedEnterpriseServeAddress("bad host name");
    start();
    ASSERT_EQ(consumer->failures.size(), 1u);
    EXPECT_EQ(consumer->failures.front().second, "Problem connecting to Web Service:\n\nhttps://bad host name/Plexa/CCService.asmx");

    // The server's public key is not the pinned one.
    *consumer = RecordingPollConsumer();
    settings->setUserSuppliedEnterpriseServeAddress(server.hostAndPort());
    // Passing a pinned key here is the only change from the default start.
    start(linkFor(kMeetingID), "00ff00ff");
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
    ASSERT_EQ(consumer->failures.size(), 1u);
    // A pinned-key mismatch is reported with the cannot-connect message and a fixed debug text.
    EXPECT_EQ(consumer->failures.front(), std::make_pair(cannotConnect, QStringLiteral("Enterprise Server Public Key Mismatch")));

    // Nothing listening.
    *consumer = RecordingPollConsumer();
    // With the listener closed, the connection is refused. The debug text begins with the numeric
    // QNetworkReply error code.
    server.close();
    start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->calls() > 0; }));
    ASSERT_EQ(consumer->failures.size(), 1u);
    EXPECT_TRUE(consumer->failures.front().second.startsWith(
        QStringLiteral("Enterprise Server Connection Error %1: ").arg(int(QNetworkReply::ConnectionRefusedError))));
}

}  // namespace
