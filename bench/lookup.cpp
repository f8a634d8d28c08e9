// Hub discovery costs: the stand-alone request's encryption and a reply's decryption, a flood of
// foreign datagrams on the discovery port with and without a request outstanding, and an hour's
// worth of meeting-ID polling (3600 attempts, no wait between them) beside one single request.
// Floor of the poll: the process grows by at most 2 MiB over the hour (x_floor_2MiB <= 1).
#include "logging/Message.h"
#include "logging/MessageHandler.h"
#include "lookup/MeetingIDLookupManager.h"
#include "lookup/StandAloneKey.h"
#include "lookup/StandAloneUDPSocket.h"
#include "lookup/UserAppSettings.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/StandAloneHub.h"
#include "support/TestCertificate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <malloc.h>
#include <unistd.h>

namespace {

const QString kSharedKey = QStringLiteral("bench shared key");
const QString kMeetingID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c33a1");

class DroppingHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString&, const std::optional<QString>&) override {}
};

// Resident set size in KiB, after the allocator has handed its free pages back.
double residentKiB()
{
    ::malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

// Bytes the allocator has handed out and not had back, in KiB: growth without fragmentation.
double heapInUseKiB()
{
    return double(::mallinfo2().uordblks) / 1024.0;
}

// Each iteration a new PIN: one key derivation and one encryption. Arg 1: the same PIN (cached).
void BM_EncryptRequest(benchmark::State& state)
{
    const bool samePin = state.range(0) != 0;
    standAloneUDPSocket socket;
    int n = 0;
    for (auto _ : state) {
        const QString pin = samePin ? QStringLiteral("482913") : QString::number(100000 + (n++ % 900000));
        benchmark::DoNotOptimize(socket.encryptDiscoveryPacket(kSharedKey, pin));
    }
}

// A hub's reply: the reply key from its IV, then the document.
void BM_DecryptReply(benchmark::State& state)
{
    testsupport::StandAloneHub hub;
    testsupport::StandAloneHub::Config config{standAloneUDPSocket::markerWord(), standAloneUDPSocket::replyPassString(),
                                              kSharedKey, QStringLiteral("482913"),
                                              testsupport::pinLookupCompleteDocument({{"IPAddress", "10.0.0.2"},
                                                                                      {"ServicePort", "8443"},
                                                                                      {"CertificateHash", "00ff"},
                                                                                      {"ClientHostName", "Board Room"}}),
                                              0};
    if (!hub.listen(config)) {
        state.SkipWithError("no hub socket");
        return;
    }
    const QByteArray reply = hub.makeReply(config.document);
    for (auto _ : state) {
        const QByteArray document = standAloneUDPSocket::decryptDiscoveryReply(reply);
        if (document.isEmpty()) {
            state.SkipWithError("the reply did not open");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    state.counters["bytes"] = double(reply.size());
}

// 100 datagrams of 64 random bytes per iteration from one sender. Arg 1: a request is outstanding:
// the sender's first eight are opened (a key each), the rest only read (goal: at most 20 us per
// datagram once the share is used); arg 0: each is dropped before any key is derived.
void BM_DatagramFlood(benchmark::State& state)
{
    const bool outstanding = state.range(0) != 0;
    quint16 port = 0;
    {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        port = probe.localPort();
    }
    standAloneUDPSocket socket;
    socket.setMyIP(QStringLiteral("127.0.0.1"));
    socket.setMyPort(port);
    if (!socket.setupUDP()) {
        state.SkipWithError("the discovery port could not be bound");
        return;
    }
    if (outstanding) {
        socket.sendDiscoveryPacket(QStringLiteral("482913"));
    }
    QUdpSocket sender;
    constexpr int kBatch = 100;
    QByteArray junk(64, '\0');
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
            sender.writeDatagram(junk, QHostAddress::LocalHost, port);
        }
        while (socket.myInSocket() && socket.myInSocket()->hasPendingDatagrams()) {
            QCoreApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A meeting-ID poll of `attempts` attempts against a local TLS lookup server that answers "not
// found" until the last one; the time per attempt and what the process grew by.
void pollAgainstServer(benchmark::State& state, int attempts)
{
    testsupport::LocalHttpServer server;
    const auto certificate = testsupport::TestCertificate::generate();
    if (!server.listenTls(certificate.certificate(), certificate.privateKey())) {
        state.SkipWithError("no lookup server");
        return;
    }
    // The server keeps nothing per request: what grows is the client's.
    server.setRecordRequests(false);
    int asked = 0;
    // Taken at the same point of an attempt (while the server answers it): once the caches are warm
    // (a tenth of the way) and at the last attempt.
    const int warmAttempt = attempts / 10;
    double warmRss = 0;
    double warmHeap = 0;
    double lastRss = 0;
    double lastHeap = 0;
    server.setResponder([&](const testsupport::LocalHttpServer::Request&) {
        if (asked == warmAttempt) {
            warmRss = residentKiB();
            warmHeap = heapInUseKiB();
        } else if (asked == attempts - 1 && warmAttempt > 0) {
            lastRss = residentKiB();
            lastHeap = heapInUseKiB();
        }
        return testsupport::LocalHttpServer::Reply::ok(
            ++asked < attempts ? testsupport::meetingNotFoundReply()
                               : testsupport::meetingInformationReply(kMeetingID, {{"IPAddress", "10.0.0.9"},
                                                                                   {"ServicePort", "8443"},
                                                                                   {"CertificateHash", "ab"},
                                                                                   {"ClientHostName", "room"},
                                                                                   {"IsRoomMode", "False"}}));
    });
    class Found : public MeetingIDLookupPollConsumer {
    public:
        void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData>) override
        {
            done = true;
            loop.quit();
        }
        void scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg) override
        {
            done = failed = true;
            why = message + QStringLiteral(": ") + debugMsg;
            loop.quit();
        }
        QEventLoop loop;
        QString why;
        bool done = false;
        bool failed = false;
    };
    auto settings = std::make_shared<UserAppSettings>();
    settings->setUseAutoDiscovery(QStringLiteral("no"));
    settings->setUserSuppliedEnterpriseServeAddress(server.hostAndPort());
    const double before = residentKiB();
    const double heapBefore = heapInUseKiB();
    QElapsedTimer clock;
    double totalMs = 0;
    for (auto _ : state) {
        asked = 0;
        auto found = std::make_shared<Found>();
        auto poll = std::make_shared<MeetingIDLookupPollManager>();
        poll->setRetryInterval(std::chrono::milliseconds(0));
        poll->setClientOnlyAllowsTrustedCertificates(false);
        poll->setConsumer(found);
        poll->setUrl(QUrl(QStringLiteral("zorvoplexa://localhost/plexa/connect?meetingId=") + kMeetingID));
        poll->setUserAppSettings(settings);
        poll->setStopped(false);
        clock.start();
        poll->performLookup();
        if (!found->done) {
            found->loop.exec();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        totalMs += double(clock.nsecsElapsed()) / 1e6;
        if (found->failed || asked != attempts) {
            static std::string message;
            message = ("the poll did not run to its end: " + found->why).toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
    }
    state.counters["ms_per_attempt"] = totalMs / (double(attempts) * double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
    const double growth = residentKiB() - before;
    state.counters["rss_growth_KiB"] = growth;
    state.counters["heap_growth_KiB"] = heapInUseKiB() - heapBefore;
    // Floor: the process stays flat within 2 MiB over the whole poll.
    state.counters["x_floor_2MiB"] = growth / 2048.0;
    state.counters["open_descriptors"] = double(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    // Once every cache is warm: what the process keeps per attempt.
    if (lastRss > 0) {
        const double warmAttempts = double(attempts - 1 - warmAttempt);
        state.counters["rss_growth_warm_KiB"] = lastRss - warmRss;
        state.counters["heap_bytes_per_warm_attempt"] = (lastHeap - warmHeap) * 1024.0 / warmAttempts;
    }
}

void BM_PollHour(benchmark::State& state)
{
    pollAgainstServer(state, state.range(0));
}

void BM_SingleRequest(benchmark::State& state)
{
    pollAgainstServer(state, 1);
}

}  // namespace

BENCHMARK(BM_EncryptRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DatagramFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SingleRequest)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollHour)->Arg(3600)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Message::setPrintHandler(std::make_shared<DroppingHandler>());
    Message::setLogHandler(std::make_shared<DroppingHandler>());
    Message::setUiHandler(std::make_shared<DroppingHandler>());
    StandAloneKey::setCurrent(kSharedKey);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
