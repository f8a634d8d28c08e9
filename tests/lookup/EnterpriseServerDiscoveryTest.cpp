// Lookup-server discovery against a real resolver (dnsmasq on port 53 of a loopback address of the
// test's own; needs root) and against one that never answers.
#include "LookupFixture.h"

#include "lookup/EnterpriseServerDiscovery.h"
#include "platform/UserDefaults.h"
#include "support/Dnsmasq.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Answer = EnterpriseServerDiscovery::SrvAnswer;
using testsupport::Dnsmasq;
using testsupport::SilentResolver;

namespace {

const QString kBare = QStringLiteral("_plexaservice._tcp");

class Discovery : public lookuptest::LookupFixture {
protected:
    static void SetUpTestSuite()
    {
        dns = new Dnsmasq;
        if (!dns->start(Dnsmasq::testAddress(),
                        {"--local=/corp.test/", "--local=/a.b.c/", "--local=/b.c/", "--local=/_tcp/", "--local=/a.b/", "--local=/c.d/", "--local=/plexaservice/",
                         "--srv-host=_plexaservice._tcp.corp.test,x.corp.test,443,10,5",
                         "--srv-host=_plexaservice._tcp.corp.test,y.corp.test,443,10,60",
                         "--srv-host=_plexaservice._tcp.corp.test,z.corp.test,443,20,100",
                         "--srv-host=_plexaservice._tcp.corp.test,not_a_host.corp.test,443,5,1",
                         "--host-record=z.corp.test,127.0.0.1"})) {
            skipReason = dns->error();
        }
    }
    static void TearDownTestSuite()
    {
        delete dns;
        dns = nullptr;
    }

    void SetUp() override
    {
        ZP_REQUIRE_ROOT("a resolver on port 53");
        if (!skipReason.isEmpty()) {
            ZP_SKIP_OR_FAIL("no test resolver: " + skipReason);
        }
        LookupFixture::SetUp();
        dns->clearQueries();
        settings = std::make_shared<UserAppSettings>();
        discovery = std::make_unique<EnterpriseServerDiscovery>();
        discovery->setUserAppSettings(settings);
        discovery->setNameserver(dns->address());
        discovery->setQueryTimeout(std::chrono::seconds(10));
        discovery->setContinueAppLaunch([this] { ++continued; });
        resolvConf = testsupport::scratchDir() + QStringLiteral("/resolv-%1.conf").arg(++fileCounter);
        discovery->setResolvConfPath(resolvConf);
    }

    void writeResolvConf(const QByteArray& text)
    {
        QFile file(resolvConf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // One run to its end; the number of completions.
    int run()
    {
        QSignalSpy finished(discovery.get(), &EnterpriseServerDiscovery::discoveryFinished);
        discovery->findEnterpriseServer();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !discovery->isRunning(); }));
        return int(finished.size());
    }

    QStringList queries(const QString& type) const
    {
        QStringList out;
        for (const QString& q : dns->queries()) {
            if (q.startsWith(type + QLatin1Char(' '))) {
                out << q.mid(type.size() + 1);
            }
        }
        return out;
    }

    static inline Dnsmasq* dns = nullptr;
    static inline QString skipReason;
    static inline int fileCounter = 0;
    std::shared_ptr<UserAppSettings> settings;
    std::unique_ptr<EnterpriseServerDiscovery> discovery;
    QString resolvConf;
    int continued = 0;
};

TEST(DiscoveryRules, SearchDomainsAndNames)
{
    const QByteArray systemdStub =
        "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
        "# Do not edit.\n#\n# This file might be symlinked as /etc/resolv.conf. If you're looking at\n"
        "# /etc/resolv.conf and seeing this text, you have followed the symlink.\n#\n"
        "# Run \"resolvectl status\" to see details about the uplink DNS servers\n"
        "# currently in use, and the search domain for this machine.\n#\n"
        "; a domain in another comment\nnameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n";
    EXPECT_EQ(EnterpriseServerDiscovery::searchDomains(QString::fromUtf8(systemdStub)), QStringList{"lan"});
    EXPECT_EQ(EnterpriseServerDiscovery::searchDomains("domain x.y\nsearch p.q r.s\n"), QStringList{"x.y"});
    EXPECT_EQ(EnterpriseServerDiscovery::searchDomains("search p.q\tr.s\nsearch t.u\n  domainname x\n"),
              (QStringList{"p.q", "r.s", "t.u"}));

    struct Case {
        QStringList domains;
        QStringList names;
        std::optional<QString> fallback;
    };
    const std::vector<Case> cases = {
        {{"a.b.c"}, {kBare, kBare + ".a.b.c", kBare + ".b.c"}, "plexaservice.a.b.c"},
        {{"a.b", "c.d"}, {kBare, kBare + ".a.b", kBare + ".c.d"}, "plexaservice.a.b"},
        {{"lan", "corp.test."}, {kBare, kBare + ".corp.test"}, "plexaservice.corp.test"},
        {{"lan"}, {kBare}, std::nullopt},
        {{}, {kBare}, std::nullopt},
        {{"a..b", "-x.y", "ex_ample.com", "b\xC3\xBC.de"}, {kBare}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<QString> fallback;
        EXPECT_EQ(EnterpriseServerDiscovery::srvQueryNames(c.domains, &fallback), c.names) << c.domains.join(' ').toStdString();
        EXPECT_EQ(fallback, c.fallback);
    }
}

TEST(DiscoveryRules, AnswerOrderAndTargets)
{
    const auto ordered = EnterpriseServerDiscovery::orderedAnswers(
        {{10, 5, 1, "x"}, {20, 100, 1, "z"}, {10, 60, 1, "y"}, {10, 60, 1, "y2"}, {0, 0, 1, "w"}});
    QStringList targets;
    for (const Answer& a : ordered) {
        targets << a.target;
    }
    EXPECT_EQ(targets, (QStringList{"w", "y", "y2", "x", "z"}));

    const QString long253 = QString(61, 'a') + "." + QString(63, 'b') + "." + QString(63, 'c') + "." + QString(63, 'd');
    ASSERT_EQ(long253.size(), 253);
    struct Case {
        QString text;
        std::optional<QString> host;
    };
    const std::vector<Case> cases = {
        {"lookup.corp.test.", "lookup.corp.test"}, {"Host-1", "Host-1"}, {long253, long253},
        {long253 + "e", std::nullopt},         {"", std::nullopt},      {".", std::nullopt},
        {"a..b", std::nullopt},                {"-a.b", std::nullopt},  {"a-.b", std::nullopt},
        {"a_b.c", std::nullopt},               {"a b", std::nullopt},   {QString::fromUtf8("b\xC3\xBC.de"), std::nullopt},
        {QString(64, 'a') + ".b", std::nullopt}, {"127.0.0.1", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnterpriseServerDiscovery::hostName(c.text), c.host) << c.text.toStdString();
    }
    EXPECT_TRUE(EnterpriseServerDiscovery::routeExists(QHostAddress::LocalHost));
}

TEST_F(Discovery, QueryOrderAndFallbackFromResolvConf)
{
    struct Case {
        QByteArray resolvConf;  // empty: no file
        QStringList names;
        QString server;
    };
    const std::vector<Case> cases = {
        {"domain a.b.c\n", {kBare, kBare + ".a.b.c", kBare + ".b.c"}, "plexaservice.a.b.c"},
        {"nameserver 1.2.3.4\nsearch a.b c.d\n", {kBare, kBare + ".a.b", kBare + ".c.d"}, "plexaservice.a.b"},
        {"# the domain of this machine\nsearch lan\n", {kBare}, "plexaservice"},
        {"", {kBare}, "plexaservice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolvConf.toStdString());
        QFile::remove(resolvConf);
        if (!c.resolvConf.isEmpty()) {
            writeResolvConf(c.resolvConf);
        }
        dns->clearQueries();
        const int printedBefore = int(printed->entries().size());
        continued = 0;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(queries("SRV"), c.names);
        EXPECT_EQ(discovery->enterpriseServer(), c.server);
        // The fallback does not resolve: the run ends without continuing the launch.
        EXPECT_EQ(continued, 0);
        EXPECT_EQ(syslogged->entries().back().message, "Enterprise Server not found: Not reachable");
        EXPECT_EQ(settings->useAutoDiscovery(), "yes");
        EXPECT_EQ(printed->entries()[printedBefore].message, "Searching for " + kBare);
    }
}

TEST_F(Discovery, AnswersAreTriedByPriorityThenWeight)
{
    auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::setDebugSettings(true, 0, false, false, false);
    Message::registerConsumer(log);
    writeResolvConf("search corp.test\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(discovery->enterpriseServer(), "z.corp.test");
    EXPECT_EQ(settings->lastDetectedAutoDiscoveryEnterpriseServerAddress(), "z.corp.test");
    EXPECT_EQ(continued, 1);
    // Address questions show the order in which the targets were tried; the malformed one is skipped.
    QStringList tried = queries("A");
    tried.removeDuplicates();
    EXPECT_EQ(tried, (QStringList{"y.corp.test", "x.corp.test", "z.corp.test"}));
    EXPECT_TRUE(log->contains("[Warn] AppDelegate: SRV target skipped, not a host name: not_a_host.corp.test"));
}

TEST_F(Discovery, RunsAreJoinedAndEachAsksAgain)
{
    writeResolvConf("search corp.test\n");
    QSignalSpy finished(discovery.get(), &EnterpriseServerDiscovery::discoveryFinished);
    int waited = 0;
    discovery->findEnterpriseServer();
    discovery->whenFinished(discovery.get(), [&] { ++waited; });
    discovery->findEnterpriseServer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !discovery->isRunning(); }));
    QTest::qWait(50);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(queries("SRV").count(kBare + ".corp.test"), 1);

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(queries("SRV").count(kBare + ".corp.test"), 2);
    // Nothing running: a waiter runs at once.
    discovery->whenFinished(nullptr, [&] { ++waited; });
    EXPECT_EQ(waited, 2);
}

TEST_F(Discovery, TheUsersServerNeedsNoDns)
{
    writeResolvConf("search corp.test\n");
    platform::UserDefaults::standard().setValue("EnterpriseServer", "");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(discovery->enterpriseServer(), "");
    EXPECT_EQ(settings->useAutoDiscovery(), "no");
    EXPECT_EQ(continued, 1);
    QTest::qWait(50);
    EXPECT_TRUE(dns->queries().isEmpty());
}

TEST_F(Discovery, SilentResolverTimesOutQuestionByQuestion)
{
    SilentResolver silent;
    ASSERT_TRUE(silent.listen(Dnsmasq::testAddress(1)));
    writeResolvConf("search corp.test\n");
    discovery->setNameserver(Dnsmasq::testAddress(1));
    discovery->setQueryTimeout(std::chrono::milliseconds(200));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run(), 1);
    // Two SRV names and the fallback's address, 200 ms each (coarse timers may be 5 % early).
    EXPECT_GE(clock.elapsed(), 3 * 190);
    EXPECT_EQ(discovery->enterpriseServer(), "plexaservice.corp.test");
    EXPECT_EQ(continued, 0);
    const QStringList asked = silent.names();
    EXPECT_TRUE(asked.contains(kBare) && asked.contains(kBare + ".corp.test") && asked.contains("plexaservice.corp.test"))
        << asked.join(", ").toStdString();
}

TEST_F(Discovery, ASetServerCancelsTheRunInFlight)
{
    SilentResolver silent;
    ASSERT_TRUE(silent.listen(Dnsmasq::testAddress(1)));
    writeResolvConf("search corp.test\n");
    discovery->setNameserver(Dnsmasq::testAddress(1));
    QSignalSpy finished(discovery.get(), &EnterpriseServerDiscovery::discoveryFinished);
    discovery->findEnterpriseServer();
    ASSERT_TRUE(discovery->isRunning());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !silent.names().isEmpty(); }));
    platform::UserDefaults::standard().setValue("EnterpriseServer", "lookup.example.com");
    discovery->findEnterpriseServer();
    EXPECT_FALSE(discovery->isRunning());
    EXPECT_EQ(discovery->enterpriseServer(), "lookup.example.com");
    EXPECT_EQ(settings->userSuppliedEnterpriseServeAddress(), "lookup.example.com");
    QTest::qWait(100);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(continued, 1);
}

}  // namespace
