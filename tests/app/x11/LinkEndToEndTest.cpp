// A meeting link from the desktop to the lookup server, with the real client under Xvfb inside a
// network namespace of the test's own. The namespace's resolv.conf names dnsmasq (127.0.0.1 there)
// and the search domain "corp.test"; dnsmasq points "_plexaservice._tcp.corp.test" at
// "lookup.corp.test"; the TLS lookup server listens on port 443 of the namespace's loopback, its
// CA in the namespace's own /etc/ssl/certs; the TLS test hub listens beside it.
#include "support/Dnsmasq.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/NetworkNamespace.h"
#include "support/RunningClient.h"
#include "support/TestCertificate.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/XDesktop.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <functional>

using testsupport::HubFrame;
using testsupport::LocalHttpServer;
using testsupport::NetworkNamespace;

namespace {

// The meeting's ID goes into the second client's link, and the test then expects it in both
// GetMeetingInformation request bodies and in the hub's authentication request as the token.
const QString kMeetingID = QStringLiteral("3F2504E0-4f89-11d3-9a0c-0305e82c33a1");
// Command IDs of the test hub's frames: the tests queue replies for the request IDs with replyTo
// and look for the same IDs among the frames the hub received.
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConnectedUsers = 0x20000001;

// The OpenSSL subject hash under which a CA directory holds `pem` ("<hash>.0").
QString subjectHash(const QByteArray& pem)
{
    // openssl reads the certificate from standard input and prints only its subject hash.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-subject_hash")});
    openssl.write(pem);
    // Closing the write channel gives openssl its end of input; without it the tool waits for more
    // PEM and the 10 s wait below runs out.
    openssl.closeWriteChannel();
    // A timeout or a failing exit gives an empty string, which SetUp rejects before writing any
    // file into the certificate folder.
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0) {
        return QString();
    }
    // Trimmed so the trailing newline does not end up in the "<hash>.0" file name.
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
}

QString operation(const LocalHttpServer::Request& request)
{
    const QByteArray action = request.header("SOAPAction");
    // Keeps what follows the last '/' and drops the quotes, so a header of "ns/LookupPin" in
    // quotes becomes LookupPin; a header with no '/' gives lastIndexOf -1 and so keeps the whole
    // value, quotes removed.
    return QString::fromLatin1(action.mid(action.lastIndexOf('/') + 1)).remove(QLatin1Char('"'));
}

// Each test gets a fresh namespace with its own resolver, CA store, dnsmasq, TLS lookup server on
// port 443, TLS hub and home folder, all built in SetUp before any client starts; TearDown kills
// whichever of the two client processes is still running.
class LinkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One X server shared by the tests; without it the test is skipped or failed, as
        // ZP_SKIP_OR_FAIL decides.
        x = testsupport::sharedXServer();
        if (!x) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        ZP_REQUIRE_NETWORK_NAMESPACES();
        // subjectHash runs the openssl tool, so the fixture cannot name the CA file without it.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            ZP_SKIP_OR_FAIL("the openssl tool is not installed");
        }
        ASSERT_TRUE(ns.create(QStringLiteral("e2e"))) << ns.error().toStdString();
        ASSERT_TRUE(ns.writeResolvConf("nameserver 127.0.0.1\nsearch corp.test\n")) << ns.error().toStdString();

        // The lookup server's chain: a CA the namespace's system store holds, and a leaf for its name.
        testsupport::TestCertificate::Options caOptions;
        caOptions.commonName = QStringLiteral("Corp Test CA");
        // The CA carries no IP addresses; only the leaf below names a host.
        caOptions.ipAddresses.clear();
        caOptions.certificateAuthority = true;
        ca = testsupport::TestCertificate::generate(caOptions);
        testsupport::TestCertificate::Options leafOptions;
        leafOptions.commonName = QStringLiteral("lookup.corp.test");
        // The leaf's name is the SRV target, so the client's host check passes against the name it
        // found through DNS.
        leafOptions.dnsNames = {QStringLiteral("lookup.corp.test")};
        leaf = testsupport::TestCertificate::generateSignedBy(ca, leafOptions);
        const QString hash = subjectHash(ca.certificatePem());
        ASSERT_FALSE(hash.isEmpty());
        // OpenSSL's hashed directory lookup finds a CA by "<subject hash>.0", so this file makes
        // the namespace's system store trust the CA.
        ASSERT_TRUE(ns.writeEtcFile(QStringLiteral("ssl/certs/") + hash + QStringLiteral(".0"), ca.certificatePem()));

        // --local keeps corp.test and _tcp names from being forwarded anywhere; the SRV record
        // names lookup.corp.test, port 443, priority 10, weight 60; the host record resolves that
        // target to the loopback. execPrefix runs dnsmasq inside the namespace.
        ASSERT_TRUE(dns.start(QHostAddress(QStringLiteral("127.0.0.1")),
                              {QStringLiteral("--local=/corp.test/"), QStringLiteral("--local=/_tcp/"),
                               QStringLiteral("--srv-host=_plexaservice._tcp.corp.test,lookup.corp.test,443,10,60"),
                               QStringLiteral("--host-record=lookup.corp.test,127.0.0.1")},
                              ns.execPrefix()))
            << dns.error().toStdString();
        // Both listeners are opened inside the namespace, so they bind to its loopback, where the
        // client started through execPrefix can reach them.
        ASSERT_TRUE(ns.runInside([&] {
            ASSERT_TRUE(lookupServer.listenTls(leaf.certificate(), leaf.privateKey(), {}, 443));
            ASSERT_TRUE(hub.listen());
        }));

        // A static counter gives every test in the process a home of its own, so no log or setting
        // carries over from an earlier test.
        static int n = 0;
        home = testsupport::scratchDir() + QStringLiteral("/e2e-home-%1").arg(n++);
        runtime = home + QStringLiteral("/run");
        QDir().mkpath(home + QStringLiteral("/.config/Zorvo"));
        QDir().mkpath(home + QStringLiteral("/logs"));
        QDir().mkpath(runtime);
        // The runtime folder is left readable, writable and enterable by its owner only (0700).
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No "EnterpriseServer": the launch discovers the lookup server; its key is pinned.
        QFile conf(home + QStringLiteral("/.config/Zorvo/Plexa.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // DebugFileLocation puts the log under home/logs, where logText looks; the pinned key is
        // the leaf's RSA modulus in hex, and with no server named the client has to discover the
        // lookup server.
        conf.write("[General]\nEnableDebugging=true\nDebugLevel=0\nPriorLaunchDetected=true\nAVMode=true\n"
                   "ClientOnlyAllowsTrustedCertificates=false\nDisplayName=Ann\nEnterpriseServerPublicKey="
                   + leaf.rsaModulus().toHex() + "\nDebugFileLocation=" + home.toUtf8() + "/logs/client.txt\n");
    }

    void TearDown() override
    {
        // A client that a failed assertion left running is killed and given up to 5 s to end, so
        // it does not outlive the fixture's namespace and home.
        for (QProcess* p : {&client, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The client inside the namespace, on the shared X server.
    void start(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(x->clientEnvironment(home, runtime));
        // Merged channels let client.readAll() in failure messages show standard output and
        // standard error together.
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList command = ns.execPrefix();
        command << QStringLiteral(ZP_CLIENT_EXECUTABLE) << arguments;
        // execPrefix is the command that enters the namespace; its first word becomes the program
        // and the rest, followed by the client and its arguments, become the argument list.
        process.start(command.takeFirst(), command);
        // An assertion in a void helper only returns from the helper; the calling test goes on and
        // fails at its next check.
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    QString logText() const
    {
        // Sorted newest first by modification time, so first() is the log of the latest run; no
        // file, or one that cannot be opened, gives an empty string, and the waits keep polling.
        const QFileInfoList files =
            QDir(home + QStringLiteral("/logs")).entryInfoList({QStringLiteral("*_client.txt")}, QDir::Files, QDir::Time);
        if (files.isEmpty()) {
            return QString();
        }
        QFile file(files.first().filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // SOAP operation names in the order the lookup server received them, so tests can compare the
    // whole sequence.
    QStringList operations() const
    {
        QStringList out;
        for (const LocalHttpServer::Request& request : lookupServer.requests()) {
            out << operation(request);
        }
        return out;
    }

    // The visible window of that exact title once it shows; 0 when none shows within the limit.
    qulonglong findWindow(const QString& title) { return x->findVisibleWindow(title, std::chrono::seconds(30)); }

    // The lookup server finds the test hub for every PIN, on the port `port` gives at the time
    // (the hub's own unless a test says otherwise), and answers every profile request.
    void serveTheHub(std::function<QString()> port = {})
    {
        // The responder reads `port` at request time, so a test can change the port between
        // lookups; LookupPin gets the hub's address and certificate hash, and every other
        // operation gets a profile reply carrying the same hash.
        lookupServer.setResponder([this, port](const LocalHttpServer::Request& request) {
            if (operation(request) == QLatin1String("LookupPin")) {
                return LocalHttpServer::Reply::ok(
                    testsupport::lookupPinReply({{"IPAddress", "127.0.0.1"},
                                                 {"ServicePort", port ? port() : QString::number(hub.port())},
                                                 {"CertificateHash", hub.certificateSha1()},
                                                 {"ClientHostName", "board-room"},
                                                 {"IsRoomMode", "False"}}));
            }
            return LocalHttpServer::Reply::ok(
                testsupport::profileReply({{"CertificateHash", hub.certificateSha1()}, {"AllowFileTransfer", "True"}}));
        });
    }

    // The client started, once its main window shows; 0 (with a failure) when it does not.
    qulonglong startToTheMainWindow()
    {
        // EXPECT rather than ASSERT, so the helper can still return 0 and each caller asserts on
        // it.
        start(client);
        const qulonglong window = findWindow(QStringLiteral("Zorvo Plexa"));
        EXPECT_NE(window, 0u) << client.readAll().toStdString();
        return window;
    }

    testsupport::XServer* x = nullptr;
    NetworkNamespace ns;
    testsupport::Dnsmasq dns;
    testsupport::TestCertificate ca;
    testsupport::TestCertificate leaf;
    LocalHttpServer lookupServer;
    testsupport::TestHub hub;
    QString home;
    QString runtime;
    QProcess client;
    // Only the first test uses this one, to start a second client that hands a link over to the
    // first.
    QProcess second;
};

TEST_F(LinkEndToEnd, AForwardedMeetingLinkFindsTheServerPollsAndJoinsTheHub)
{
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                       "<Authenticated>true</Authenticated>"
                                                       "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                                       "<ReconnectId>R-1</ReconnectId><Version>3.1.0.0</Version>"
                                                       "</QNCAuthResponse>"}});
    hub.replyTo(kConfigRequest, {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration>"
                                                           "<RoomName>Board Room</RoomName><DisplayCount>1</DisplayCount>"
                                                           "</QNCRXConfiguration>"}});
    int meetingQuestions = 0;
    // The counter is captured by reference and also read by the wait below, so the responder's
    // answers and the test's wait share one count.
    lookupServer.setResponder([&](const LocalHttpServer::Request& request) {
        if (operation(request) == QLatin1String("GetMeetingInformation")) {
            // Pre-increment: the first question makes it 1, below 2, and gets "not found"; the
            // second makes it 2 and gets the hub's details, so the client has to ask again.
            return LocalHttpServer::Reply::ok(++meetingQuestions < 2
                                                  ? testsupport::meetingNotFoundReply()
                                                  : testsupport::meetingInformationReply(kMeetingID, {
                                                        {"IPAddress", "127.0.0.1"},
                                                        {"ServicePort", QString::number(hub.port())},
                                                        {"CertificateHash", hub.certificateSha1()},
                                                        {"ClientHostName", "board-room"},
                                                        {"ClientVersion", "4.2.1"},
                                                        {"IsRoomMode", "False"}}));
        }
        // GetProfile and any other operation get a profile reply allowing screen sharing.
        return LocalHttpServer::Reply::ok(testsupport::profileReply({{"AllowScreenSharing", "True"}}));
    });

    start(client);
    ASSERT_NE(findWindow(QStringLiteral("Zorvo Plexa")), 0u) << client.readAll().toStdString();
    // The launch found the lookup server through the namespace's resolver.
    ASSERT_TRUE(testsupport::waitUntil([&] { return dns.queries().contains(QStringLiteral("A lookup.corp.test")); }))
        << dns.queries().join(QStringLiteral(", ")).toStdString();
    // Exactly two SRV queries in this order: the bare service name first, then the same name with
    // the search domain, and no other SRV lookup.
    EXPECT_EQ(dns.queries().filter(QStringLiteral("SRV ")),
              (QStringList{QStringLiteral("SRV _plexaservice._tcp"), QStringLiteral("SRV _plexaservice._tcp.corp.test")}));

    // A second start hands the link over and ends.
    start(second, {QStringLiteral("zorvoplexa://localhost/plexa/connect?meetingId=") + kMeetingID});
    ASSERT_TRUE(second.waitForFinished(10000));
    // Exit code 0 from the second instance; the link itself has to reach the first one, which the
    // meeting questions below show.
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    // Not found, then found one interval later.
    ASSERT_TRUE(testsupport::waitUntil([&] { return meetingQuestions >= 2; }, std::chrono::seconds(30)))
        << logText().right(3000).toStdString();
    const QList<LocalHttpServer::Request> requests = lookupServer.requests();
    ASSERT_GE(requests.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Path, Host header and body hold for both questions; the Host is the SRV target's name,
        // not its address.
        EXPECT_EQ(requests[i].path, "/Plexa/CCService.asmx");
        EXPECT_EQ(requests[i].header("Host"), "lookup.corp.test");
        EXPECT_TRUE(requests[i].body.contains("<meetingId>" + kMeetingID.toUtf8() + "</meetingId>"));
    }

    // The found meeting takes the PIN road: the profile, then the hub with the meeting's ID as its token.
    ASSERT_TRUE(testsupport::waitUntil([&] { return operations().contains(QStringLiteral("GetProfile")); },
                                       std::chrono::seconds(30)))
        << operations().join(QStringLiteral(", ")).toStdString() << "\n" << logText().right(3000).toStdString();
    // No LookupPin in the sequence: the meeting's details stand in for a PIN lookup before the
    // profile is fetched.
    EXPECT_EQ(operations(), (QStringList{QStringLiteral("GetMeetingInformation"), QStringLiteral("GetMeetingInformation"),
                                         QStringLiteral("GetProfile")}));
    // A configuration request reaching the hub means authentication went through first.
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.receivedCommandIDs().contains(kConfigRequest); },
                                       std::chrono::seconds(30)))
        << logText().right(3000).toStdString();
    QByteArray authRequest;
    // The loop keeps the payload of the last authentication request if there were several.
    for (const HubFrame& frame : hub.receivedFrames()) {
        if (frame.commandID == kAuthRequest) {
            authRequest = frame.payload;
        }
    }
    EXPECT_TRUE(authRequest.contains("<AuthTokenType>MeetingID</AuthTokenType>")) << authRequest.toStdString();
    EXPECT_TRUE(authRequest.contains("<MeetingId>" + kMeetingID.toUtf8() + "</MeetingId>")) << authRequest.toStdString();
    // The log line shows that the hub's configuration reached the client.
    EXPECT_TRUE(testsupport::waitUntil([&] { return logText().contains(QStringLiteral("streamNewConfigEvent()")); },
                                       std::chrono::seconds(20)))
        << logText().right(3000).toStdString();

    // Quit ends cleanly.
    const qulonglong window = findWindow(QStringLiteral("Zorvo Plexa"));
    x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    // --clearmodifiers releases any held modifier so the window gets a plain ctrl+q.
    x->runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    // The log's first line reads "true" only after a clean end.
    EXPECT_TRUE(logText().startsWith(QStringLiteral("true\n"))) << logText().left(40).toStdString();
}

// The enterprise join typed on the real window: the lookup server finds the hub for the PIN, the
// profile follows, the hub authenticates the PIN and sends its configuration and users, and the
// connected screen takes the PIN screen's place.
TEST_F(LinkEndToEnd, ATypedPinFindsTheHubAndEndsOnTheConnectedScreen)
{
    // The uniqueId here matches the one in the users list queued below, so the client finds itself
    // in that list.
    hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                       "<Authenticated>true</Authenticated>"
                                                       "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                                       "<Version>3.1.0.0</Version></QNCAuthResponse>"}});
    // Both frames answer one configuration request, the configuration before the users list.
    hub.replyTo(kConfigRequest,
                {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration><RoomName>Board Room</RoomName>"
                                           "<DisplayCount>2</DisplayCount></QNCRXConfiguration>"},
                 HubFrame{kConnectedUsers, "<?xml version=\"1.0\"?><QNCConnectedUsers><Users><ConnectedUser>"
                                           "<uniqueId>6F9619FF-8B86-D011-B42D-00C04FC964FF</uniqueId>"
                                           "<username>Ann</username><MonitorMask>0</MonitorMask></ConnectedUser>"
                                           "</Users></QNCConnectedUsers>"}});
    serveTheHub();
    const qulonglong window = startToTheMainWindow();
    ASSERT_NE(window, 0u);

    // Six digits as key presses on the focused window; the sixth submits.
    ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}), 0);
    // Typed 50 ms apart; the sixth digit submits the PIN with no further key.
    ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                                                     QStringLiteral("123456")}),
              0);

    ASSERT_TRUE(testsupport::waitUntil([&] { return operations().size() >= 2; }, std::chrono::seconds(30)))
        << operations().join(QStringLiteral(", ")).toStdString() << "\n" << logText().right(3000).toStdString();
    EXPECT_EQ(operations(), (QStringList{QStringLiteral("LookupPin"), QStringLiteral("GetProfile")}));
    // The first request is the LookupPin, carrying the PIN as typed.
    EXPECT_TRUE(lookupServer.requests()[0].body.contains("<Pin>123456</Pin>"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.receivedCommandIDs().contains(kConfigRequest); },
                                       std::chrono::seconds(30)))
        << logText().right(3000).toStdString();
    QByteArray authRequest;
    for (const HubFrame& frame : hub.receivedFrames()) {
        if (frame.commandID == kAuthRequest) {
            authRequest = frame.payload;
        }
    }
    // The PIN authenticates, in its hashed form only.
    EXPECT_TRUE(authRequest.contains("<AuthTokenType>Pin</AuthTokenType>")) << authRequest.toStdString();
    // The digits as typed never appear in the hub's request.
    EXPECT_FALSE(authRequest.contains("123456")) << authRequest.toStdString();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return logText().contains(QStringLiteral("ConnectedViewController: viewDidAppear()")); },
        std::chrono::seconds(30)))
        << logText().right(3000).toStdString();

    // A grab of the connected window stays beside the test's output.
    // The connecting box (its green checkmark at the window's centre, 225 px down) gives way.
    QImage shot;
    // Samples the pixel 30 px left of the grab's centre, 225 px down; a green pixel, or a failed
    // grab, counts as the checkmark still showing, so the wait below cannot pass on an empty grab.
    const auto checkmarkShown = [&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(WId(window)).toImage();
        const QColor c = shot.isNull() ? QColor() : shot.pixelColor(shot.width() / 2 - 30, 225);
        return shot.isNull() || (c.green() > 150 && c.red() < 100 && c.blue() < 120);
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return !checkmarkShown(); }, std::chrono::seconds(20)));
    const QString grab = QDir::current().absoluteFilePath(QStringLiteral("LinkEndToEnd-typed-pin-connected.png"));
    // RecordProperty puts the grab's path into the test's report.
    EXPECT_TRUE(shot.save(grab)) << grab.toStdString();
    RecordProperty("window_grab", grab.toStdString());

    x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    x->runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
}

// A lookup reply whose hub port no connection can use (0, or above 65535) ends within 20 s in the
// failed lookup's alert, and the keypad comes back with the PIN: deleting its last digit and typing
// it again looks the same PIN up once more. The hub is never asked.
TEST_F(LinkEndToEnd, AHubPortNoConnectionCanUseAlertsAndGivesTheKeypadBackWithThePin)
{
    QString port;  // the one the next LookupPin reply names
    // The responder gets a lambda that reads `port` by reference, so each round below sets the
    // port the next LookupPin reply names.
    serveTheHub([&] { return port; });
    const qulonglong window = startToTheMainWindow();
    ASSERT_NE(window, 0u);
    // A connection to the same display, used only to take pictures of the whole screen.
    const testsupport::XConnection screen(x->display());
    // The alert: a window of the client's title other than the main window.
    const auto alert = [&]() -> qulonglong {
        QString out;
        // An anchored name pattern matches the client's title exactly; xdotool prints one window
        // ID per line, and the first ID other than the main window is taken as the alert, 0 when
        // there is none.
        x->runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                               QStringLiteral("^Zorvo Plexa$")},
                   &out);
        for (const QString& id : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (id.toULongLong() != window) {
                return id.toULongLong();
            }
        }
        return 0;
    };
    const auto lookups = [&] { return operations().count(QStringLiteral("LookupPin")); };

    // The first round types the whole PIN; later rounds send only the keys set at the end of the
    // loop.
    QStringList keys{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("123456")};
    // Port 0 and port 70000, above 65535, are both unusable, and each round has to end in an
    // alert.
    for (const QString& unusable : {QStringLiteral("0"), QStringLiteral("70000")}) {
        SCOPED_TRACE(unusable.toStdString());
        port = unusable;
        const qsizetype before = lookups();
        // Focus and keys go in one xdotool command, so the keys reach the window just focused.
        ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                                    QString::number(window)} + keys),
                  0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return lookups() > before; }, std::chrono::seconds(30)))
            << "the keypad did not take the PIN\n" << logText().right(3000).toStdString();
        qulonglong shown = 0;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (shown = alert()) != 0; }, std::chrono::seconds(20)))
            << "no alert\n" << logText().right(3000).toStdString();
        testsupport::keepPicture(screen.rootPicture(), QStringLiteral("alert-port-") + unusable);
        // Return on the activated alert dismisses it, and the keypad should come back.
        ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         QString::number(shown), QStringLiteral("key"), QStringLiteral("Return")}),
                  0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return alert() == 0; }, std::chrono::seconds(20)));
        testsupport::keepPicture(screen.rootPicture(), QStringLiteral("keypad-after-port-") + unusable);
        // The cells kept the PIN: its last digit again completes it.
        keys = QStringList{QStringLiteral("key"), QStringLiteral("BackSpace"), QStringLiteral("type"), QStringLiteral("6")};
    }
    const qsizetype before = lookups();
    // The last round names the hub's real port, so this lookup can reach the hub.
    port = QString::number(hub.port());
    ASSERT_EQ(x->runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                                QString::number(window)} + keys),
              0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lookups() > before; }, std::chrono::seconds(20)))
        << "the keypad did not come back with the PIN\n" << logText().right(3000).toStdString();
    int asked = 0;
    for (const LocalHttpServer::Request& request : lookupServer.requests()) {
        if (operation(request) == QLatin1String("LookupPin")) {
            ++asked;
            EXPECT_TRUE(request.body.contains("<Pin>123456</Pin>")) << request.body.toStdString();
        }
    }
    // Three lookups: two unusable ports and the last one; each carried the whole PIN, which shows
    // the kept digits were intact.
    EXPECT_EQ(asked, 3);
    // A count of exactly 1 shows that neither unusable port led to a connection.
    EXPECT_TRUE(testsupport::waitUntil([&] { return hub.clientsConnected() == 1; }, std::chrono::seconds(30)))
        << "only the usable port reaches the hub\n" << logText().right(3000).toStdString();

    x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    x->runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    // EXPECT, not ASSERT, at the end; TearDown kills a client that has not finished.
    EXPECT_TRUE(client.waitForFinished(20000));
}

}  // namespace
