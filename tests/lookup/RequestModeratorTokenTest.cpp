// The moderator-invitation request against a local TLS lookup server.
#include "LookupFixture.h"

#include "lookup/RequestModeratorToken.h"
#include "support/LookupReplies.h"

using lookuptest::certificates;
using testsupport::KeyValues;
using testsupport::LocalHttpServer;

namespace {

// Turns each outcome into one prefixed string, so a test compares a single value and also sees the
// status or error text.
class RecordingTokenConsumer : public RequestModeratorTokenConsumer {
public:
    void tokenRequestSuccessful() override { outcomes << "success"; }
    void tokenRequestServerRejected(const QString& status) override { outcomes << "rejected: " + status; }
    void tokenRequestFailedConnection(const QString& text) override { outcomes << "connection: " + text; }
    void tokenRequestFailedAuthentation(const QString& text) override { outcomes << "authentication: " + text; }
    QStringList outcomes;
};

class ModeratorToken : public lookuptest::LookupFixture {
protected:
    void SetUp() override
    {
        LookupFixture::SetUp();
        // The request's TLS trust is not set here; a mismatch is produced only by passing a key to
        // request().
        ASSERT_TRUE(server.listenTls(certificates().trustedLeaf.certificate(), certificates().trustedLeaf.privateKey()));
    }

    // One request to its end; the consumer's one outcome.
    QString request(const QString& email, const QString& key = QString(), const QString& endpoint = QString())
    {
        auto consumer = std::make_shared<RecordingTokenConsumer>();
        auto manager = std::make_shared<RequestModeratorToken>();
        manager->setConsumer(consumer);
        manager->setPublicEnterpriseServerKey(key);
        // Without an explicit endpoint, one is built from this server's host and port.
        manager->connect(endpoint.isEmpty() ? BaseLookupManager::makeEndPointWithAddress(server.hostAndPort()) : endpoint, email);
        // The caller keeps no reference: the request holds the manager until its last callback.
        std::weak_ptr<RequestModeratorToken> alive = manager;
        // The manager must stay alive through its own request; the wait shows it is freed once its
        // last callback has run.
        manager.reset();
        EXPECT_TRUE(testsupport::waitUntil([&] { return alive.expired(); }));
        // Exactly one outcome per request; value(0) returns an empty string if none came.
        EXPECT_EQ(consumer->outcomes.size(), 1) << consumer->outcomes.join(" | ").toStdString();
        return consumer->outcomes.value(0);
    }

    LocalHttpServer server;
};

TEST_F(ModeratorToken, ExactRequest)
{
    server.setReply(LocalHttpServer::Reply::ok(testsupport::moderatorTokenReply({{"Success", "true"}})));
    // Every XML special in the address must be escaped in the body, including > as &gt;.
    EXPECT_EQ(request("o'brien&<co>@example.com"), "success");
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().front();
    const QByteArray expectedBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
        "<RequestModeratorToken xmlns=\"http://zorvo.com/plexa/ccservice/\">"
        "<moderatorEmail>o&apos;brien&amp;&lt;co&gt;@example.com</moderatorEmail></RequestModeratorToken></s:Body></s:Envelope>";
    EXPECT_EQ(sent.body, expectedBody);
    EXPECT_EQ(sent.header("SOAPAction"), "http://zorvo.com/plexa/ccservice/RequestModeratorToken");
    EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
    // The SEND log line holds the whole body after a newline; RECEIVE is checked only by its
    // start.
    EXPECT_EQ(printedCount("----------- Mod Token SEND --------\n" + QString::fromUtf8(expectedBody)), 1);
    EXPECT_TRUE(printedStartingWith("----------- Mod Token RECEIVE --------<?xml"));
}

TEST_F(ModeratorToken, ReplyOutcomes)
{
    struct Case {
        QByteArray reply;
        QString outcome;
    };
    // Success accepts "true" in any case and "1", but not "yes" or "2". Status is passed on only
    // on rejection, and a missing Success counts as rejected. With Success given twice, the last
    // value decides.
    const std::vector<Case> cases = {
        {testsupport::moderatorTokenReply({{"Success", "TrUe"}}), "success"},
        {testsupport::moderatorTokenReply({{"Success", "1"}, {"Status", "sent"}}), "success"},
        {testsupport::moderatorTokenReply({{"Success", "yes"}, {"Status", "Unknown address"}}), "rejected: Unknown address"},
        {testsupport::moderatorTokenReply({{"Success", "2"}}), "rejected: "},
        {testsupport::moderatorTokenReply({{"Status", "Not allowed"}}), "rejected: Not allowed"},
        {testsupport::moderatorTokenReply({{"Success", "true"}, {"Success", "false"}}), "rejected: "},
        {testsupport::moderatorTokenReply({{"Success", "false"}, {"Success", "true"}}), "success"},
        {testsupport::moderatorTokenReply({{"Other", "x"}}), "rejected: "},
        // Endings a server without the operation, or a broken server, gives.
        {"<html>error</html>", "connection: Error: The lookup server's reply is not a RequestModeratorToken response."},
        {"<RequestModeratorTokenResponse><RequestModeratorTokenResult>",
         "connection: Error: The lookup server's reply is not an XML document."},
        {testsupport::moderatorTokenReply({}), "connection: Error: The lookup server's reply holds no result."},
        {"<a><RequestModeratorTokenResponse/><RequestModeratorTokenResult/></a>",
         "connection: Error: The lookup server's reply holds no result."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        server.setReply(LocalHttpServer::Reply::ok(c.reply));
        EXPECT_EQ(request("ann@example.com"), c.outcome);
    }
    // The unknown Other element is logged once, for the one reply that has it.
    EXPECT_EQ(printedCount("unknown element Other"), 1);
}

TEST_F(ModeratorToken, FailuresBeforeAnyReply)
{
    server.setReply(LocalHttpServer::Reply::ok(testsupport::moderatorTokenReply({{"Success", "true"}})));
    // A pinned key that does not match fails during the TLS challenge: no request reaches the
    // server, and one alert is raised.
    EXPECT_EQ(request("ann@example.com", "00ff00ff"), "authentication: willSendRequestForAuthenticationChallenge 1");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(alerts->entries().size(), 1u);

    // An endpoint with a space cannot form a URL, and the error text quotes it.
    EXPECT_EQ(request("ann@example.com", QString(), "https://bad host/Plexa/CCService.asmx"),
              "connection: Error: The lookup server address does not form a valid URL: https://bad host/Plexa/CCService.asmx");

    const QString endpoint = BaseLookupManager::makeEndPointWithAddress(server.hostAndPort());
    // The endpoint is taken before the close so it still names the now-closed port, giving
    // connection refused.
    server.close();
    EXPECT_TRUE(request("ann@example.com", QString(), endpoint).startsWith("connection: Error: Connection refused"));
}

}  // namespace
