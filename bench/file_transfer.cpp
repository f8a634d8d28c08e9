// File transfer over TLS on loopback with the real hub connection and file service, against a hub
// on its own thread that answers every echo and counts the blocks' bytes without keeping them.
//
//   BM_SendFile: a 256 MiB file sent to the hub, beside a raw QSslSocket copy of the same file's
//     bytes, in 64000-byte pieces, to a TLS sink on the same hub thread, in the same run.
//     Floor, reported beside the figure: x_raw (send throughput / raw throughput) >= 0.5.
//   BM_ReceiveFile: a 256 MiB file offered by the hub, asked for and written into Downloads.
//     Floor: the process's peak resident memory grows by far less than the file
//     (peak_growth_MiB stays flat: under 64 MiB for 256 MiB).
//
// Each figure is the best of a few runs (the machine may be shared). HOME is a folder of the
// benchmark's own; the files are removed at the end.
#include "ResidentMemory.h"
#include "files/File.h"
#include "files/FileService.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "logging/MessageHandler.h"
#include "lookup/HUBConnectionData.h"
#include "session/RoomConfiguration.h"
#include "support/TestCertificate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QPointer>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// The file is 268435456 bytes. Sent in 64000-byte pieces, that is 4194 full pieces and a last
// piece of 268435456 - 4194 * 64000 = 19456 bytes, followed by an empty end block.
constexpr qint64 kFileBytes = 256LL * 1024 * 1024;
constexpr qint64 kPiece = 64000;
// What a writer lets wait in its socket before it waits for the peer.
constexpr qint64 kSocketWindow = 1024 * 1024;
// Each benchmark keeps the smallest time of this many runs.
constexpr int kRuns = 3;

// These are frame ids, written little-endian in the first four header bytes. The hub reacts only
// to the ones it reads, and writes the rest.
constexpr quint32 kEcho = 0x02000010;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kStartFile = 0x30000000;
constexpr quint32 kFileBlock = 0x30000001;
constexpr quint32 kFileReady = 0x30000002;
constexpr quint32 kRequestFile = 0x30000003;

// This id is returned as uniqueId in the auth response and is named as the target user in the
// receive offer. The offer id is encoded into every block and keys the client's available-files
// map.
const QByteArray kOwnId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const QString kOfferId = QStringLiteral("0A0B0C0D-1111-2222-3333-444455556666");

// Swallows UI messages so that no dialog or output interrupts a run.
class QuietHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString&, const std::optional<QString>&) override {}
};

// Builds an 8-byte header (id, then payload length, both little-endian) followed by the payload.
// For example, an echo with a 3-byte payload comes out as 11 bytes.
QByteArray frame(quint32 id, const QByteArray& payload)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(id, bytes.data());
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), bytes.data() + 4);
    return bytes + payload;
}

// The block payload is the offer id's bytes, one end-flag byte, a 4-byte little-endian data
// length, then the data. The hub's reader keeps the first 21 bytes of each block and reads byte 16
// as the end flag.
QByteArray blockFrame(const QByteArray& data, bool eof)
{
    QByteArray payload = StreamHelperFunctions::guidBytes(kOfferId);
    payload.append(eof ? '\x01' : '\x00');
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), length.data());
    return frame(kFileBlock, payload + length + data);
}

// The hub's side of one connection: reads frames without keeping file-block payloads, answers the
// handshake and every echo, and on request streams a file no faster than the client reads it.
class HubConnection : public QObject {
public:
    // The counters are references to the Hub's atomics. Because encryptedBytesWritten re-enters
    // pump(), streaming resumes whenever the socket drains below the window.
    HubConnection(QSslSocket* socket, std::atomic<qint64>& blockBytes, std::atomic<int>& endBlocks)
        : m_socket(socket), m_blockBytes(blockBytes), m_endBlocks(endBlocks)
    {
        connect(socket, &QIODevice::readyRead, this, [this] { read(); });
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
    }

    // The offer XML is stored so that a later file request can be answered with the same
    // description inside the start frame.
    void offer(const QByteArray& offerXml)
    {
        m_offer = offerXml;
        m_socket->write(frame(kFileReady, "<QNCFileReady><fileStartInfo>" + offerXml + "</fileStartInfo></QNCFileReady>"));
    }

private:
    // This is a state machine that spans readyRead calls. m_remaining, m_inPayload, m_kept and
    // m_seen survive between calls, so a frame split across TCP reads resumes where it stopped.
    void read()
    {
        while (true) {
            if (m_remaining == 0 && !m_inPayload) {
                if (m_socket->bytesAvailable() < 8) {
                    return;
                }
                char header[8];
                m_socket->read(header, 8);
                m_id = qFromLittleEndian<quint32>(header);
                // Frames with id 0 or 1 are treated as having no payload, whatever their length
                // bytes say.
                m_remaining = m_id <= 1 ? 0 : qFromLittleEndian<quint32>(header + 4);
                m_inPayload = m_remaining > 0;
                m_kept.clear();
                m_seen = 0;
                if (!m_inPayload) {
                    handle();
                }
                continue;
            }
            // File blocks: the 21-byte header is kept, the data only counted.
            const qint64 keep = m_id == kFileBlock ? std::max<qint64>(0, 21 - m_seen) : m_remaining;
            // For frames other than blocks, keep equals m_remaining, so the whole payload is kept.
            // For a block with 64000 data bytes (payload 64021), the first 21 bytes land in m_kept
            // and the other 64000 only add to m_blockBytes. Reading min(keep, m_remaining) stops
            // the header read at the data or at the next frame.
            if (keep > 0) {
                const QByteArray part = m_socket->read(std::min(keep, m_remaining));
                // An empty read means nothing more is buffered. The loop returns and continues on
                // the next readyRead with its state intact.
                if (part.isEmpty()) {
                    return;
                }
                m_kept += part;
                m_seen += part.size();
                m_remaining -= part.size();
            } else {
                char sink[65536];
                const qint64 n = m_socket->read(sink, std::min<qint64>(sizeof sink, m_remaining));
                if (n <= 0) {
                    return;
                }
                // Only block data bytes are counted, never headers, so the sender can compare the
                // total against kFileBytes exactly.
                m_blockBytes += n;
                m_seen += n;
                m_remaining -= n;
            }
            // handle() runs once per frame: here after a payload, or straight after the header
            // when there is none.
            if (m_remaining == 0) {
                m_inPayload = false;
                handle();
            }
        }
    }

    void handle()
    {
        switch (m_id) {
        case kAuthRequest:
            m_socket->write(frame(kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse><Authenticated>true"
                                                 "</Authenticated><uniqueId>" + kOwnId + "</uniqueId><Version>2.0.0.0"
                                                 "</Version></QNCAuthResponse>"));
            break;
        case kConfigRequest:
            m_socket->write(frame(kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration><RoomName>Bench"
                                                   "</RoomName><DisplayCount>1</DisplayCount><SupportsFileTransfer>true"
                                                   "</SupportsFileTransfer><FileMaxSize>1099511627776</FileMaxSize>"
                                                   "</QNCRXConfiguration>"));
            break;
        case kEcho:
            // Only echoes whose first byte is 0 are answered, and the reply carries 1 there, so
            // replies are never answered again.
            if (!m_kept.isEmpty() && m_kept[0] == 0) {
                m_kept[0] = 1;
                m_socket->write(frame(kEcho, m_kept));
            }
            break;
        case kFileBlock:
            // A kept block header longer than 16 bytes whose byte 16 is 1 counts as an end block.
            // This is what serviceSend waits for.
            if (m_kept.size() > 16 && m_kept[16] == 1) {
                ++m_endBlocks;
            }
            break;
        case kRequestFile:
            // The file is described with the offer stored by offer(). Streaming restarts from byte
            // 0 on each request.
            m_socket->write(frame(kStartFile, "<QNCFileStart>" + m_offer + "</QNCFileStart>"));
            m_sent = 0;
            m_streaming = true;
            pump();
            break;
        default:
            break;
        }
    }

    // Writes the offered file's blocks while the socket holds less than the window.
    void pump()
    {
        while (m_streaming && m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kSocketWindow) {
            // Once every byte is out, one empty block with the end flag set closes the file and
            // streaming stops.
            if (m_sent >= kFileBytes) {
                m_socket->write(blockFrame({}, true));
                m_streaming = false;
                return;
            }
            const qint64 n = std::min(kPiece, kFileBytes - m_sent);
            m_socket->write(blockFrame(m_piece.left(n), false));
            m_sent += n;
        }
    }

    // The socket is not owned here. This object is a child of the socket, so it never outlives it.
    QSslSocket* m_socket;
    std::atomic<qint64>& m_blockBytes;
    std::atomic<int>& m_endBlocks;
    quint32 m_id = 0;
    qint64 m_remaining = 0;
    // m_seen counts bytes of the current payload read so far, and decides how much of a block's
    // 21-byte header is still to keep.
    qint64 m_seen = 0;
    bool m_inPayload = false;
    QByteArray m_kept;
    QByteArray m_offer;
    const QByteArray m_piece = QByteArray(kPiece, 'r');
    qint64 m_sent = 0;
    bool m_streaming = false;
};

// The hub and a raw sink, both on the hub's own thread.
class Hub : public QObject {
public:
    // Both servers share one TLS configuration and listen on loopback without a port, so the
    // system picks free ports, which hubPort() and sinkPort() report.
    explicit Hub(const testsupport::TestCertificate& certificate)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(certificate.certificate());
        conf.setPrivateKey(certificate.privateKey());
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        for (QSslServer* server : {&m_hub, &m_sink}) {
            server->setParent(this);
            server->setSslConfiguration(conf);
            server->listen(QHostAddress::LocalHost);
        }
        connect(&m_hub, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Each accepted socket gets a HubConnection parented to it. m_connection tracks the
            // latest one, and the QPointer becomes null once that socket is destroyed.
            while (auto* socket = qobject_cast<QSslSocket*>(m_hub.nextPendingConnection())) {
                m_connection = new HubConnection(socket, blockBytes, endBlocks);
                m_connection->setParent(socket);
            }
        });
        connect(&m_sink, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_sink.nextPendingConnection())) {
                // The sink discards everything it reads and only adds to rawBytes. The socket is
                // the context object, so the lambda dies with it.
                connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    char sink[65536];
                    qint64 n;
                    while ((n = socket->read(sink, sizeof sink)) > 0) {
                        rawBytes += n;
                    }
                });
            }
        });
    }

    quint16 hubPort() const { return m_hub.serverPort(); }
    quint16 sinkPort() const { return m_sink.serverPort(); }
    // From any thread.
    void offer(const QByteArray& offerXml)
    {
        // A functor invoked on this object from another thread is queued and runs on the hub's
        // thread. If no client connection exists yet, the offer is dropped.
        QMetaObject::invokeMethod(this, [this, offerXml] {
            if (m_connection) {
                m_connection->offer(offerXml);
            }
        });
    }

    // These are atomic because the hub thread writes them while the main thread polls them.
    std::atomic<qint64> blockBytes{0};
    std::atomic<int> endBlocks{0};
    std::atomic<qint64> rawBytes{0};

private:
    QSslServer m_hub;
    QSslServer m_sink;
    QPointer<HubConnection> m_connection;
};

// Polls done() while processing main-thread events for up to 5 ms per pass, so the client and the
// raw socket make progress. Returns false after the timeout, which defaults to 600000 ms.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Everything one run of the benchmarks shares: the hub thread, the client joined to it, the file.
struct Setup {
    // The order matters. The thread must run before the blocking call, and that call returns only
    // once the Hub exists, so hubPort() is valid below.
    Setup()
    {
        Message::setUiHandler(std::make_shared<QuietHandler>());
        certificate = testsupport::TestCertificate::generate();
        thread.start();
        // The hub is made on its thread, so its servers and sockets live there.
        QObject anchor;
        anchor.moveToThread(&thread);
        QMetaObject::invokeMethod(&anchor, [this] { hub = new Hub(certificate); }, Qt::BlockingQueuedConnection);
        source = QDir::homePath() + QStringLiteral("/source.bin");
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        // The source is written as 16 chunks of 16 MiB, each freshly filled with 4194304 random
        // 32-bit values.
        QByteArray chunk(16 * 1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kFileBytes; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
        file.close();

        ClientDataStream::invalidateReconnect();
        ClientDataStream::installCommandConnection();
        cds = ClientDataStream::getInstance();
        auto record = std::make_shared<HUBConnectionData>();
        record->setServerIPAddresses({QStringLiteral("127.0.0.1")});
        record->setServerServicePort(hub->hubPort());
        record->setServerCertificateHash(QString::fromLatin1(certificate.sha1FingerprintHex()));
        cds->connectUsingPin(record, QStringLiteral("Bench"));
        joined = waitFor([&] {
            const auto room = cds->getRoomConfig();
            return room && room->supportsFileTransfer && !cds->isTimeoutTimerActive();
        }, 30000);
    }
    // Client objects are torn down first. The Hub is then deleted on its own thread, with the
    // caller blocking, so its sockets die there; only then is the thread stopped.
    ~Setup()
    {
        QFile::remove(source);
        FileService::destroy();
        cds->cleanup();
        cds.reset();
        ClientDataStream::invalidateReconnect();
        QMetaObject::invokeMethod(hub, [h = hub] { delete h; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    testsupport::TestCertificate certificate;
    QThread thread;
    Hub* hub = nullptr;
    QString source;
    std::shared_ptr<ClientDataStream> cds;
    bool joined = false;
};

Setup* g_setup = nullptr;

// Seconds to copy the file through a plain TLS socket to the sink.
double rawCopy(Setup& s)
{
    // Returns -1 if TLS is not up within 30 s. Timing starts after the handshake and uses the same
    // 1 MiB window rule as the hub's pump.
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), s.hub->sinkPort());
    if (!waitFor([&] { return socket.isEncrypted(); }, 30000)) {
        return -1;
    }
    QFile file(s.source);
    file.open(QIODevice::ReadOnly);
    // rawBytes accumulates across runs, so completion is measured from this baseline.
    const qint64 before = s.hub->rawBytes;
    QElapsedTimer timer;
    timer.start();
    QByteArray piece(kPiece, Qt::Uninitialized);
    while (true) {
        waitFor([&] { return socket.bytesToWrite() + socket.encryptedBytesToWrite() < kSocketWindow; });
        const qint64 n = file.read(piece.data(), kPiece);
        if (n <= 0) {
            break;
        }
        socket.write(piece.constData(), n);
    }
    waitFor([&] { return s.hub->rawBytes - before >= kFileBytes; });
    const double seconds = double(timer.nsecsElapsed()) * 1e-9;
    socket.disconnectFromHost();
    return seconds;
}

// Seconds for the file service to send the file until the hub has its end block.
double serviceSend(Setup& s)
{
    // Timing covers sendFiles through the arrival of a new end block. The result is valid only if
    // exactly kFileBytes data bytes arrived; otherwise it is -1. Outgoing entries are removed so
    // the next run queues the file afresh.
    const auto service = FileService::getInstance();
    const qint64 bytesBefore = s.hub->blockBytes;
    const int endsBefore = s.hub->endBlocks;
    if (!service->queueFilesByPaths({s.source})) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    if (!service->sendFiles({QStringLiteral("11111111-2222-3333-4444-555555555555")})) {
        return -1;
    }
    if (!waitFor([&] { return s.hub->endBlocks > endsBefore; })) {
        return -1;
    }
    const double seconds = double(timer.nsecsElapsed()) * 1e-9;
    for (const QString& key : service->getOutgoingFilesMap().keys()) {
        service->removeOutgoingFileByKey(key);
    }
    return s.hub->blockBytes - bytesBefore == kFileBytes ? seconds : -1;
}

void BM_SendFile(benchmark::State& state)
{
    Setup& s = *g_setup;
    if (!s.joined) {
        state.SkipWithError("the client did not join the hub");
        return;
    }
    // Both start at 1e9 so that the first run sets the minimum. Each run does one raw copy and
    // then one service send, and each keeps its best.
    double raw = 1e9;
    double send = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const double r = rawCopy(s);
            const double f = serviceSend(s);
            if (r < 0 || f < 0) {
                state.SkipWithError("a copy did not complete");
                return;
            }
            raw = std::min(raw, r);
            send = std::min(send, f);
        }
        state.SetIterationTime(send);
    }
    const double mib = double(kFileBytes) / (1024.0 * 1024.0);
    state.counters["send_MiB_s"] = mib / send;
    state.counters["raw_MiB_s"] = mib / raw;
    // For example, raw 0.5 s and send 0.8 s give x_raw 0.625, which is above the 0.5 floor.
    state.counters["x_raw"] = raw / send;
    state.counters["floor_x_raw"] = 0.5;
}

void BM_ReceiveFile(benchmark::State& state)
{
    Setup& s = *g_setup;
    if (!s.joined) {
        state.SkipWithError("the client did not join the hub");
        return;
    }
    const auto service = FileService::getInstance();
    const QByteArray offer = "<targetUsers><guid>" + kOwnId + "</guid></targetUsers><fileName>received.bin</fileName>"
                             "<fileLength>" + QByteArray::number(kFileBytes) + "</fileLength><fileId>" +
                             kOfferId.toLatin1() + "</fileId>";
    double best = 1e9;
    double growth = 0;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            // Each run starts with no downloads and no available entry, so it waits for a fresh
            // offer.
            QDir(FileService::downloadsFolder()).removeRecursively();
            service->removeAvailableFileByKey(kOfferId);
            s.hub->offer(offer);
            if (!waitFor([&] { return service->getAvailableFilesMap().contains(kOfferId); }, 30000)) {
                state.SkipWithError("the offer did not arrive");
                return;
            }
            // The peak is reset and the current RSS taken as baseline. For example, a baseline of
            // 200000 KiB and a VmHWM of 230720 KiB give 30 MiB of growth.
            resetPeakMemory();
            const qint64 baseline = statusKiB("VmRSS");
            QElapsedTimer timer;
            timer.start();
            // An entry that disappears ends the wait, but the third test then fails the run. Only
            // a downloaded entry that is still present counts.
            if (!service->downloadFile(kOfferId) ||
                !waitFor([&] {
                    const auto file = service->getAvailableFilesMap().value(kOfferId);
                    return !file || file->downloaded;
                }) ||
                !service->getAvailableFilesMap().contains(kOfferId)) {
                state.SkipWithError("the download did not complete");
                return;
            }
            best = std::min(best, double(timer.nsecsElapsed()) * 1e-9);
            growth = std::max(growth, double(statusKiB("VmHWM") - baseline) / 1024.0);
            if (QFileInfo(service->getAvailableFilesMap().value(kOfferId)->path).size() != kFileBytes) {
                state.SkipWithError("the saved file has the wrong size");
                return;
            }
        }
        state.SetIterationTime(best);
    }
    QDir(FileService::downloadsFolder()).removeRecursively();
    state.counters["receive_MiB_s"] = double(kFileBytes) / (1024.0 * 1024.0) / best;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["file_MiB"] = double(kFileBytes) / (1024.0 * 1024.0);
}

// With one iteration and manual time, the reported time is the best run passed to
// SetIterationTime.
BENCHMARK(BM_SendFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The temporary directory is declared before Setup, so it is removed only after Setup has cleaned
// up.
int main(int argc, char** argv)
{
    // Downloads and the working folder go into folders of the benchmark's own.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zpbench-XXXXXX"));
    // HOME and XDG_RUNTIME_DIR are set before QCoreApplication exists, so home and download paths
    // resolve under the temporary folder. The run folder is owner-only.
    qputenv("HOME", home.path().toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup setup;
    g_setup = &setup;
    benchmark::RunSpecifiedBenchmarks();
    g_setup = nullptr;
    return 0;
}
