// Meeting links: the query reader, the GUID picker and what each link shape asks of the consumers.
#include "LookupFixture.h"

#include "hub/connection/ClientDataStream.h"
#include "lookup/PlexaURLParser.h"
#include "lookup/URLService.h"
#include "support/HubSession.h"
#include "support/TestHub.h"

#include <QTest>

namespace {

// The GUID mixes upper and lower case hex, so the parser must ignore case. The cases below show
// that 35 or 37 characters, or a wrong separator, are rejected.
const QString kGuid = QStringLiteral("3F2504E0-4f89-11D3-9A0C-0305E82C3301");

// Records each consumer call as a short text. `onDisconnect` is an optional hook, set by the
// connected fixture to really drop the connection.
class RecordingLinkConsumer : public URLConsumer {
public:
    void disconnectAndCloseWindows() override
    {
        calls << "disconnect";
        if (onDisconnect) {
            onDisconnect();
        }
    }
    void updateView(const QString& pin, const QString& hubCert) override { calls << "guest " + pin + " " + hubCert; }
    void updateViewForScheduleMeeting(const QString& meetingID) override { calls << "meeting " + meetingID; }
    void updateLCDs(const QString& pin) override { calls << "pin " + pin; }
    QStringList calls;
    std::function<void()> onDisconnect;
};

class URLServiceTest : public lookuptest::LookupFixture {
protected:
    // URLService is a single instance. Destroying it before getInstance gives each test a fresh
    // service with no values left from earlier links. The meeting check always answers false, so
    // no confirmation is asked, and delegate registrations are only counted.
    void SetUp() override
    {
        LookupFixture::SetUp();
        URLService::destroy();
        service = URLService::getInstance();
        consumer = std::make_shared<RecordingLinkConsumer>();
        service->registerConsumer(consumer);
        service->setMeetingConnectedCheck([] { return false; });
        service->setRegisterDelegatesToCDS([this] { ++registrations; });
    }
    void TearDown() override
    {
        URLService::destroy();
        LookupFixture::TearDown();
    }

    // Handles one link to its end; the consumer calls and the alerts it gave ("title | details").
    QStringList handle(const QString& link)
    {
        consumer->calls.clear();
        const std::size_t alertsBefore = alerts->entries().size();
        bool done = false;
        service->performURLAction(QUrl(link), [&] { done = true; });
        EXPECT_TRUE(done);
        QStringList out = consumer->calls;
        const auto entries = alerts->entries();
        for (std::size_t i = alertsBefore; i < entries.size(); ++i) {
            out << "alert " + entries[i].message + " | " + entries[i].details.value_or(QString());
        }
        return out;
    }

    std::shared_ptr<URLService> service;
    std::shared_ptr<RecordingLinkConsumer> consumer;
    int registrations = 0;
};

TEST(LinkQuery, PairsAndDecoding)
{
    using Pairs = std::vector<std::pair<QString, QString>>;
    // Pairs without "=" ("b") or with two of them ("c=2=3") are dropped. An empty key ("=4") or
    // empty value ("d=") is kept. "+" stays a plus and %2B decodes to one, so "g+h%2Bi" gives
    // "g+h+i". A bad escape (%zz) or invalid UTF-8 (%FF) drops the pair.
    EXPECT_EQ(linkquery::pairs("a=1&b&c=2=3&=4&d=&e%20f=g+h%2Bi&j=%zz&k=%C3%A9&l=%FF"),
              (Pairs{{"a", "1"}, {"", "4"}, {"d", ""}, {"e f", "g+h+i"}, {"k", QString::fromUtf8("\xC3\xA9")}}));
    // An escape cut short, whether by the end of the text or a missing hex digit, gives no result.
    EXPECT_EQ(linkquery::percentDecode("%4"), std::nullopt);
    EXPECT_EQ(linkquery::percentDecode("100%"), std::nullopt);
}

TEST(PlexaURLParserTest, MeetingIDAndToken)
{
    const QString other = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    struct Case {
        QString link;
        std::optional<QString> meetingID;
    };
    // The key is matched case-insensitively and after percent-decoding ("meeting%49d"). A later
    // valid GUID replaces an earlier one, but an invalid later value ("short") does not. A value
    // with a second "=" drops the whole pair.
    const std::vector<Case> cases = {
        {"zorvoplexa://localhost/plexa/connect?meetingId=" + kGuid, kGuid},
        {"zorvoplexa://h/p?MEETINGID=" + kGuid + "&x=1", kGuid},
        {"zorvoplexa://h/p?meetingid=" + kGuid + "&meetingid=short", kGuid},
        {"zorvoplexa://h/p?meetingid=" + kGuid + "&meetingid=" + other, other},
        {"zorvoplexa://h/p?meetingid=" + kGuid.left(35), std::nullopt},
        {"zorvoplexa://h/p?meetingid=" + kGuid + "0", std::nullopt},
        {"zorvoplexa://h/p?meetingid=3F2504E0x4f89-11D3-9A0C-0305E82C3301", std::nullopt},
        {"zorvoplexa://h/p?meeting%49d=" + kGuid, kGuid},
        {"zorvoplexa://h/p?meetingid=" + kGuid + "=x", std::nullopt},
        {"zorvoplexa://h/p", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlexaURLParser::extractMeetingIDFrom(QUrl(c.link)), c.meetingID) << c.link.toStdString();
    }
    // The token key is also case-insensitive, and the token must be GUID-shaped, so "abc" gives
    // nothing.
    EXPECT_EQ(PlexaURLParser::extractModeratorTokenFrom(QUrl("zorvoplexa://h/p?meetingid=" + other + "&Token=" + kGuid)), kGuid);
    EXPECT_EQ(PlexaURLParser::extractModeratorTokenFrom(QUrl("zorvoplexa://h/p?token=abc")), std::nullopt);
}

TEST_F(URLServiceTest, SetValuesReadsTheQuery)
{
    // A path other than "connect": the fields keep what the query gave them.
    struct Case {
        const char* query;
        QString pin, hubCert, meetingID;
    };
    const std::vector<Case> cases = {
        {"PIN=123456&HubCert=AbC&MeetingID=m1", "123456", "AbC", "m1"},
        {"pin=1&pin=2", "2", "", ""},
        {"pin&hubcert=a=b&meetingid=x+y", "", "", "x+y"},
        {"pin=%31%32&hubcert=%C3%A9", "12", QString::fromUtf8("\xC3\xA9"), ""},
        {"token=&pin=", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(handle(QStringLiteral("zorvoplexa://localhost/plexa/other?") + c.query), QStringList{"disconnect"});
        EXPECT_TRUE(service->queryString().has_value());
        EXPECT_EQ(service->queryPIN(), c.pin);
        EXPECT_EQ(service->queryHubCert(), c.hubCert);
        EXPECT_EQ(service->queryMeetingID(), c.meetingID);
        EXPECT_EQ(service->queryModeratorToken(), "");
    }
}

TEST_F(URLServiceTest, ActionsByLinkShape)
{
    // On localhost, a meeting ID wins over a PIN, and a hub certificate is ignored. On another
    // host, a hub certificate gives the guest view even with an empty PIN; without one, the PIN
    // path is used. A PIN must be exactly six digits, otherwise the alert carries the whole link.
    const QString pinAlert = "alert Zorvo Plexa PIN Not Parsable | ";
    struct Case {
        QString link;
        QStringList outcome;
    };
    const std::vector<Case> cases = {
        {"zorvoplexa://localhost/plexa/connect?PIN=123456", {"disconnect", "pin 123456"}},
        {"zorvoplexa://localhost/plexa/CONNECT/?pin=000001", {"disconnect", "pin 000001"}},
        {"zorvoplexa://localhost/plexa/connect?meetingid=" + kGuid + "&pin=123456", {"disconnect", "meeting " + kGuid}},
        // Only the link's own values count: the PIN of the link before is gone.
        {"zorvoplexa://localhost/plexa/connect?x=1", {"disconnect"}},
        {"zorvoplexa://10.1.2.3:8443/plexa/connect?hubcert=ab12&pin=654321", {"disconnect", "guest 654321 ab12"}},
        {"zorvoplexa://10.1.2.3:8443/plexa/connect?hubcert=ab12", {"disconnect", "guest  ab12"}},
        {"zorvoplexa://10.1.2.3:8443/plexa/connect?pin=654321", {"disconnect", "pin 654321"}},
        {"zorvoplexa://localhost/plexa/connect?hubcert=ab12&pin=654321", {"disconnect", "pin 654321"}},
        {"zorvoplexa://localhost/plexa/connect?pin=12345",
         {"disconnect", pinAlert + "zorvoplexa://localhost/plexa/connect?pin=12345"}},
        {"zorvoplexa://localhost/plexa/connect?pin=1234567",
         {"disconnect", pinAlert + "zorvoplexa://localhost/plexa/connect?pin=1234567"}},
        {"zorvoplexa://localhost/plexa/connect?pin=12345a",
         {"disconnect", pinAlert + "zorvoplexa://localhost/plexa/connect?pin=12345a"}},
        {"zorvoplexa://localhost/plexa/connect?pin=", {"disconnect"}},
        {"zorvoplexa://localhost/plexa/join?pin=123456", {"disconnect"}},
        {"zorvoplexa://localhost?pin=123456", {"alert Zorvo Plexa URL Not Parsable | pin=123456"}},
        {"zorvoplexa://localhost/disconnect", {"disconnect"}},
        {"zorvoplexa://localhost/plexa/Disconnect", {"disconnect"}},
        {"zorvoplexa://localhost/plexa", {}},
        {"zorvoplexa://localhost", {}},
        {"zorvoplexa://localhost/", {}},
        {"zorvoplexa://example.com/disconnect", {pinAlert + "zorvoplexa://example.com/disconnect"}},
        {"zorvoplexa:nothing", {pinAlert + "zorvoplexa:nothing"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handle(c.link), c.outcome) << c.link.toStdString();
    }
    // Every link with a query and a path has the window re-register its hub delegates.
    EXPECT_EQ(registrations, 13);
    // An alert also goes to the system log.
    EXPECT_EQ(syslogged->entries().back().message, "Zorvo Plexa PIN Not Parsable: zorvoplexa:nothing");
}

TEST_F(URLServiceTest, TokensAreMaskedInWhatIsShown)
{
    // The masked length is the length after percent-decoding: "s3cr%65t" decodes to "s3cret",
    // which is six characters. An empty token is left as it is. Only a key named exactly "token",
    // in any case, is masked, so "tokens" stays visible, and a "=" in the path is not taken for a
    // pair.
    EXPECT_EQ(URLService::maskedLinkText("zorvoplexa://localhost/plexa/connect?pin=1&Token=s3cr%65t&token=&x=2"),
              "zorvoplexa://localhost/plexa/connect?pin=1&Token=<masked, 6 characters>&token=&x=2");
    EXPECT_EQ(URLService::maskedLinkText("zorvoplexa://localhost/a=b?token=abc"),
              "zorvoplexa://localhost/a=b?token=<masked, 3 characters>");
    EXPECT_EQ(URLService::maskedLinkText("token=abc"), "token=<masked, 3 characters>");
    EXPECT_EQ(URLService::maskedLinkText("zorvoplexa://h/p?tokens=abc"), "zorvoplexa://h/p?tokens=abc");
}

// While a meeting runs, a link that would leave it asks first.
class URLServiceConnectedTest : public URLServiceTest {
protected:
    void SetUp() override
    {
        URLServiceTest::SetUp();
        ASSERT_TRUE(hub.listen());
        ASSERT_TRUE(testsupport::joinTestHub(hub));
        // Once the check is cleared, the question is asked, so the joined test hub counts as a
        // running meeting.
        service->setMeetingConnectedCheck({});
        // The answer is stored rather than given at once, so the test decides when and how the
        // question is answered. Until then, the completion callback has not run.
        service->setConfirmation([this](const QString& question, std::function<void(bool)> answer) {
            questions << question;
            pendingAnswer = std::move(answer);
        });
        // The hook really closes the client data stream, so the hub sees the client leave.
        consumer->onDisconnect = [] {
            if (auto connection = ClientDataStream::currentInstance()) {
                connection->disconnect();
            }
        };
    }
    void TearDown() override
    {
        testsupport::leaveTestHub();
        URLServiceTest::TearDown();
    }

    testsupport::TestHub hub;
    QStringList questions;
    std::function<void(bool)> pendingAnswer;
};

TEST_F(URLServiceConnectedTest, CancelKeepsTheMeetingOkLeavesIt)
{
    const int framesBefore = hub.receivedFrames().size();
    bool done = false;
    service->performURLAction(QUrl("zorvoplexa://localhost/plexa/connect?pin=123456"), [&] { done = true; });
    EXPECT_EQ(questions, QStringList{"Leave the current meeting?"});
    EXPECT_FALSE(done);
    ASSERT_TRUE(pendingAnswer);
    // Cancel completes the link with no consumer call. No frame reaches the hub and the connection
    // stays open.
    pendingAnswer(false);
    EXPECT_TRUE(done);
    EXPECT_TRUE(consumer->calls.isEmpty());
    QTest::qWait(100);
    EXPECT_EQ(hub.receivedFrames().size(), framesBefore);
    EXPECT_EQ(hub.clientsDisconnected(), 0);
    ASSERT_TRUE(ClientDataStream::currentInstance());
    EXPECT_TRUE(ClientDataStream::currentInstance()->getOpenedSuccess());

    // The "disconnect" link asks as well; OK leaves, and the link's action follows.
    done = false;
    service->performURLAction(QUrl("zorvoplexa://localhost/disconnect"), [&] { done = true; });
    EXPECT_EQ(questions.size(), 2);
    pendingAnswer(true);
    EXPECT_TRUE(done);
    EXPECT_EQ(consumer->calls, QStringList{"disconnect"});
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsDisconnected() == 1; }));

    // Nothing connected any more: no question.
    service->performURLAction(QUrl("zorvoplexa://localhost/plexa/connect?pin=123456"));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(consumer->calls, (QStringList{"disconnect", "disconnect", "pin 123456"}));
}

}  // namespace
