// Stand-alone broadcast discovery between two network namespaces of the test's own: the client's
// sockets in one, a hub with its own cryptography in the other, joined by a veth pair.
#include "StandAloneFixture.h"

#include "lookup/StandAloneKey.h"
#include "lookup/StandAloneUDPSocket.h"
#include "support/LookupReplies.h"
#include "support/NetworkNamespace.h"
#include "support/StandAloneHub.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

using testsupport::NetworkNamespace;
using testsupport::StandAloneHub;

namespace {

using lookuptest::kPin;
using lookuptest::kSharedKey;
// The tests count these two printed lines. kReceived is printed for each datagram the client reads
// while a request is open. kIncorrect is printed for each datagram that was opened and did not
// turn out to be a valid reply.
const QString kIncorrect = QStringLiteral("STANDALONE PLEXA INCORRECT UDP DATA RECEIVED");
const QString kReceived = QStringLiteral("STANDALONE UDP DATA RECEIVED");

// These pairs go into the hub's reply document. The first test checks that the address, port,
// certificate hash and host name come back unchanged in the shared HUBConnectionData record.
const testsupport::KeyValues kHubPairs = {
    {"IPAddress", "10.77.0.2"}, {"ServicePort", "8443"}, {"CertificateHash", "00112233445566778899aabbccddeeff00112233"},
    {"ClientHostName", "Board Room"}, {"ClientVersion", "4.2.1"}, {"IsRoomMode", "True"},
};

// The consumer only counts successful lookups, and the tests wait on `found`. The invalid-PIN and
// failure callbacks are deliberately empty.
class Consumer : public PinLookupConsumer {
public:
    // The record passed in is ignored. The tests read HUBConnectionData::sharedHUBConnectionData()
    // instead, which shows whether the socket replaced or added to the shared record.
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData>) override { ++found; }
    void invalidPINEntered() override {}
    void pinLookupFailed(const QString&, const QString&) override {}
    int found = 0;
};

// `program` with arguments, standard input given; its standard output.
QByteArray run(const QStringList& command, const QByteArray& input = QByteArray())
{
    // The first element of `command` is the program and the rest are its arguments. The write
    // channel is closed after the input so a tool reading standard input, such as `openssl dgst`
    // without a file, sees end of input and finishes. A run longer than 10 s or a nonzero exit
    // fails the test with standard error shown, but whatever output arrived is still returned.
    QProcess process;
    process.start(command.first(), command.mid(1));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

using StandAloneRequest = lookuptest::LookupFixture;

// Rebuilds the discovery request with the openssl command-line tools alone and compares it byte
// for byte with encryptDiscoveryPacket. It also checks that the logged pre-shared key is masked.
TEST_F(StandAloneRequest, EqualsTheOpenSslToolsVector)
{
    if (QStandardPaths::findExecutable("openssl").isEmpty()) {
        ZP_SKIP_OR_FAIL("the openssl tool is not installed");
    }
    QTemporaryDir dir;
    // The plaintext is the default marker, the type byte 0x01, then 32 zero bytes. The same type
    // byte on a reply is rejected in the "request type" case further down.
    const QByteArray plain = standAloneUDPSocket::kDefaultMarker + QByteArray(1, '\x01') + QByteArray(32, '\0');
    QFile plainFile(dir.filePath("plain"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.write(plain);
    plainFile.close();

    // The IV is the first 16 bytes of the plaintext's SHA-256. The PIN is not in the plaintext, so
    // a different PIN keeps the same IV, which the checks on `other` rely on.
    const QByteArray iv = run({"openssl", "dgst", "-sha256", "-binary", plainFile.fileName()}).left(16);
    const QByteArray keyDigest = run({"openssl", "dgst", "-sha256", "-binary"}, kSharedKey.toUtf8());
    // The PBKDF2 password is the SHA-256 of the shared key in upper-case hex, then "-", then the
    // PIN.
    const QString pass = QString::fromLatin1(keyDigest.toHex().toUpper()) + "-" + kPin;
    // This is PBKDF2-HMAC-SHA1 with 8000 iterations, the IV as salt and a 32-byte key for AES-256.
    // The tool prints the key as colon-separated hex, so it is trimmed and the colons are removed
    // before passing it to `enc -K`.
    const QByteArray keyHex = run({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA1", "-kdfopt", "pass:" + pass,
                                   "-kdfopt", "hexsalt:" + iv.toHex(), "-kdfopt", "iter:8000", "PBKDF2"})
                                  .trimmed()
                                  .replace(":", "");
    // With -K and -iv, `enc` uses the raw key and IV and adds PKCS padding. The result is compared
    // with everything after the request's 16-byte IV.
    const QByteArray cipher = run({"openssl", "enc", "-aes-256-cbc", "-K", keyHex, "-iv", iv.toHex(), "-in", plainFile.fileName()});

    auto log = std::make_shared<testsupport::RecordingConsumer>();
    // Debug output is switched on and recorded so the PSK line can be inspected below.
    Message::setDebugSettings(true, -4, true, true, true);
    Message::registerConsumer(log);
    standAloneUDPSocket socket;
    const QByteArray request = socket.encryptDiscoveryPacket(kSharedKey, kPin);
    EXPECT_EQ(request.size(), 64);
    EXPECT_EQ(request.toHex(), (iv + cipher).toHex());
    // The same inputs give the same bytes, derived once; another PIN changes all but the IV.
    EXPECT_EQ(socket.encryptDiscoveryPacket(kSharedKey, kPin), request);
    const QByteArray other = socket.encryptDiscoveryPacket(kSharedKey, "000000");
    EXPECT_EQ(other.left(16), request.left(16));
    EXPECT_NE(other.mid(16), request.mid(16));
    // Three calls produce two PSK lines: the repeat with the same key and PIN logs nothing new.
    // The mask shows only the length, which is 21 for "correct horse battery".
    EXPECT_EQ(log->lines().filter("PSK: ").size(), 2);
    EXPECT_TRUE(log->contains("[Debug] UDPSocket: PSK: <masked, 21 characters>"));
    for (const QString& line : log->lines()) {
        EXPECT_FALSE(line.contains(kSharedKey));
    }
}

// The hub answers each recognised request with a complete lookup document built from kHubPairs.
class StandAloneDiscovery : public lookuptest::StandAloneFixture {
protected:
    StandAloneDiscovery() : StandAloneFixture(testsupport::pinLookupCompleteDocument(kHubPairs)) {}
    void SetUp() override
    {
        // The base SetUp must run first because it creates `socket`. Setting the consumer before
        // it would dereference an empty pointer.
        StandAloneFixture::SetUp();
        consumer = std::make_shared<Consumer>();
        socket->setConsumer(consumer);
    }

    std::shared_ptr<Consumer> consumer;
};

TEST_F(StandAloneDiscovery, TheHubsReplyFillsTheSharedRecordOnce)
{
    ASSERT_TRUE(setUpClient());
    socket->sendDiscoveryPacket(kPin);
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->found == 1; }));
    // Exactly one datagram reached the hub, and it equals the request the hub expects for this key
    // and PIN.
    EXPECT_EQ(hub.received(), QList<QByteArray>{hub.expectedRequest()});
    EXPECT_EQ(socket->myDataSent(), hub.expectedRequest());
    const auto record = HUBConnectionData::sharedHUBConnectionData();
    EXPECT_EQ(record->serverIPAddresses(), QStringList{"10.77.0.2"});
    EXPECT_EQ(record->serverServicePort(), 8443);
    EXPECT_EQ(record->serverCertificateHash(), "00112233445566778899aabbccddeeff00112233");
    EXPECT_EQ(record->serverClientHostName(), "Board Room");
    // An accepted reply closes the request, which is why the unasked reply below is dropped.
    EXPECT_FALSE(socket->isRequestOutstanding());
    // The client's own broadcast came back too and was recognised: no "incorrect" line.
    EXPECT_EQ(printedCount(kReceived), 2);
    EXPECT_EQ(printedCount(kIncorrect), 0);

    // A reply nobody asked for is dropped unseen.
    hub.sendRaw(hub.makeReply(testsupport::pinLookupCompleteDocument(kHubPairs)), QHostAddress("10.77.0.1"));
    QTest::qWait(100);
    EXPECT_EQ(consumer->found, 1);
    EXPECT_EQ(printedCount(kReceived), 2);

    // A second request of the run gets its own reply; the record is replaced, not added to.
    socket->sendDiscoveryPacket(kPin);
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->found == 2; }));
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->serverIPAddresses(), QStringList{"10.77.0.2"});
    EXPECT_EQ(hub.repliesSent(), 2);

    // After the lobby's answer time, a late reply changes nothing.
    hub.setAnswering(false);
    socket->sendDiscoveryPacket(kPin);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == 3; }));
    socket->requestEnded();
    hub.sendRaw(hub.makeReply(testsupport::pinLookupCompleteDocument(kHubPairs)), QHostAddress("10.77.0.1"));
    QTest::qWait(100);
    EXPECT_EQ(consumer->found, 2);

    // The shared key shows nowhere.
    for (const QString& line : log->lines()) {
        EXPECT_FALSE(line.contains(kSharedKey)) << line.toStdString();
    }
    // The printed, system-log and alert handlers are each searched, not only the debug log.
    for (const auto* handler : {printed.get(), syslogged.get(), alerts.get()}) {
        for (const auto& entry : handler->entries()) {
            EXPECT_FALSE(entry.message.contains(kSharedKey));
        }
    }
}

// Each malformed datagram must add exactly one kIncorrect line. Waiting for `before + 1` per case
// keeps the count one-to-one. No case may complete the lookup, and the request stays open
// throughout.
TEST_F(StandAloneDiscovery, DatagramsThatAreNoReplyAreReportedAndDropped)
{
    ASSERT_TRUE(setUpClient());
    hub.setAnswering(false);
    socket->sendDiscoveryPacket(kPin);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == 1; }));
    const QByteArray document = testsupport::pinLookupCompleteDocument(kHubPairs);
    QByteArray invalidUtf8 = document;
    // A lone 0xff byte in the host name makes the decrypted document invalid UTF-8.
    invalidUtf8.replace("Board Room", "Board \xff Room");
    QByteArray unterminated = document;
    // Removing the last three characters cuts into the closing tag.
    unterminated.chop(3);
    struct Case {
        const char* name;
        QByteArray datagram;
    };
    // The lengths fall below, at and between multiples of the 16-byte AES block, and one valid
    // reply gets an extra byte. The remaining cases go through hub.makeReply with a different type
    // byte, a bad-padding flag, or a damaged document.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"5 bytes", QByteArray(5, 'x')},
        {"16 bytes", QByteArray(16, 'x')},
        {"17 bytes", QByteArray(17, 'x')},
        {"31 bytes", QByteArray(31, 'x')},
        {"not whole blocks", hub.makeReply(document) + "x"},
        {"bad padding", hub.makeReply(document, 0x02, false)},
        {"request type", hub.makeReply(document, 0x01)},
        {"no closing tag", hub.makeReply(unterminated)},
        {"not UTF-8", hub.makeReply(invalidUtf8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = printedCount(kIncorrect);
        hub.sendRaw(c.datagram, QHostAddress("10.77.0.1"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return printedCount(kIncorrect) == before + 1; }));
    }
    EXPECT_EQ(consumer->found, 0);
    EXPECT_TRUE(socket->isRequestOutstanding());

    // A document whose pairs do not parse fails only itself: the next good reply still counts.
    hub.sendRaw(hub.makeReply("<PinLookupCompleteArgs><CertificateHash/></PinLookupCompleteArgs>"), QHostAddress("10.77.0.1"));
    QByteArray nonAscii = document;
    nonAscii.replace("Board Room", "Salle de r\xc3\xa9union \xe4\xbc\x9a\xe8\xad\xb0");
    hub.sendRaw(hub.makeReply(nonAscii), QHostAddress("10.77.0.1"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->found == 1; }));
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->serverClientHostName(),
              QString::fromUtf8("Salle de r\xc3\xa9union \xe4\xbc\x9a\xe8\xad\xb0"));
}

TEST_F(StandAloneDiscovery, AFloodLeavesTheEventLoopFreeToEndTheRequest)
{
    ASSERT_TRUE(setUpClient());
    hub.setAnswering(false);
    socket->sendDiscoveryPacket(kPin);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == 1; }));
    // The lobby's answer timer: it ends the request once the first foreign datagram has been opened.
    int openedWhenEnded = -1;
    QTimer answerTimer;
    answerTimer.setInterval(1);
    QObject::connect(&answerTimer, &QTimer::timeout, [&] {
        if (openedWhenEnded < 0 && printedCount(kIncorrect) > 0) {
            openedWhenEnded = printedCount(kIncorrect);
            socket->requestEnded();
        }
    });
    answerTimer.start();
    constexpr int kFlood = 100;
    // The flood uses 64-byte datagrams whose first byte varies, so each datagram differs.
    QByteArray junk(64, '\0');
    for (int i = 0; i < kFlood; ++i) {
        junk[0] = char(i);
        hub.sendRaw(junk, QHostAddress("10.77.0.1"));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return openedWhenEnded > 0; }));
    // The test waits until the socket has read everything, then 50 ms more, so any datagram opened
    // late would still show up in the count.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !socket->myInSocket()->hasPendingDatagrams(); }));
    QTest::qWait(50);
    // The timer ran between a few datagrams; the rest were dropped without a key.
    EXPECT_LT(openedWhenEnded, kFlood / 4);
    EXPECT_EQ(printedCount(kIncorrect), openedWhenEnded);
}

// Sends three waves of 40 junk datagrams, all from the hub's address.
TEST_F(StandAloneDiscovery, AFloodFromOneSenderOpensOnlyItsShareAndAnotherSenderIsStillHeard)
{
    ASSERT_TRUE(setUpClient());
    hub.setAnswering(false);
    socket->sendDiscoveryPacket(kPin);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hub.requestsRecognised() == 1; }));
    // Three waves, each read to the end before the next comes.
    constexpr int kWave = 40;
    constexpr int kWaves = 3;
    QByteArray junk(64, '\0');
    for (int wave = 1; wave <= kWaves; ++wave) {
        for (int i = 0; i < kWave; ++i) {
            junk[0] = char(i);
            junk[1] = char(wave);
            hub.sendRaw(junk, QHostAddress("10.77.0.1"));
        }
        // Every datagram of the wave must have been read before the next wave is sent. The check
        // is `>=` because the client's own broadcast is also counted.
        ASSERT_TRUE(testsupport::waitUntil([&] { return printedCount(kReceived) >= wave * kWave; })) << "wave " << wave;
        ASSERT_TRUE(testsupport::waitUntil([&] { return !socket->myInSocket()->hasPendingDatagrams(); }));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return printedCount(kIncorrect) == 8; }));
    // Eight were opened (a key derived for each); the rest were read and dropped unopened.
    EXPECT_EQ(printedCount(kIncorrect), 8);
    EXPECT_TRUE(log->contains("further ones from 10.77.0.2 and beyond the limit are dropped unopened"));

    // The request is still open for a hub at another address (here the client's own side).
    QUdpSocket other;
    ASSERT_TRUE(clientNs.runInside([&] { ASSERT_TRUE(other.bind(QHostAddress("10.77.0.1"), 0)); }));
    other.writeDatagram(hub.makeReply(testsupport::pinLookupCompleteDocument(kHubPairs)), QHostAddress("10.77.0.1"),
                        standAloneUDPSocket::kDefaultPort);
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->found == 1; }));
}

TEST_F(StandAloneDiscovery, SocketFailuresAreShownAndTheClientGoesOn)
{
    // Another program holds the port.
    QUdpSocket holder;
    ASSERT_TRUE(clientNs.runInside([&] { ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 16996)); }));
    QSignalSpy failed(socket.get(), &standAloneUDPSocket::discoveryFailed);
    EXPECT_FALSE(setUpClient());
    ASSERT_EQ(alerts->entries().size(), 1u);
    // The alert title carries the numeric error code. The system-log line is that title, then ": "
    // and the details.
    const QString bindError = QStringLiteral("Standalone Bind Error %1").arg(int(QAbstractSocket::AddressInUseError));
    EXPECT_EQ(alerts->entries()[0].message, bindError);
    EXPECT_FALSE(alerts->entries()[0].details.value_or(QString()).isEmpty());
    EXPECT_TRUE(syslogged->entries().back().message.startsWith(bindError + ": "));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_FALSE(socket->isSetUp());

    // Once the port is free, the next request sets the sockets up again and is answered.
    holder.close();
    // The request runs inside the client's namespace because it sets the sockets up again there.
    ASSERT_TRUE(clientNs.runInside([&] { socket->sendDiscoveryPacket(kPin); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->found == 1; }));

    // A namespace without any route: the broadcast address cannot be reached.
    NetworkNamespace isolated;
    ASSERT_TRUE(isolated.create("isolated"));
    standAloneUDPSocket alone;
    bool ok = true;
    ASSERT_TRUE(isolated.runInside([&] { ok = alone.setupUDP(); }));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(alerts->entries().back().message.startsWith("Standalone Connect Error ")) << alerts->entries().back().message.toStdString();
}

}  // namespace
