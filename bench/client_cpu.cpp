// The whole client's CPU: the real program under Xvfb (1920x1080) and evilwm, joined by a typed
// PIN to the TLS test hub on loopback (the lookup server beside it), measured from outside through
// /proc/<pid>/stat (utime + stime) over 30 s each:
//
//   connected         connected, not presenting                        goal <= 1 ms/s
//   present still     presenting a still screen                        goal <= 2 ms/s
//   present 10%       presenting while 14 of the 135 tiles (about 10 %) change 10 times a second:
//                     CPU ms/s beside the frames per second the hub received
//
// Each figure is printed with its ratio to its goal, and beside it the client's threads: CPU and
// wake-ups per second each (from /proc/<pid>/task), which name what keeps a quiet client awake,
// and the threads that ended within the measurement.
// The process figure comes from the process's CPU clock (nanoseconds, threads that ended
// included); the stat file's clock ticks (10 ms) would blur a figure near 1 ms/s by a third.
// The hub returns every echo the client asks for, as a real one does.
//
// "connected" is the client at rest: it is measured from R seconds after joining, once the idle
// threads of the thread pools that the join used have expired (30 s) and ended; their ending costs
// the process once, about 15-25 ms, which over the first 30 s would read 0.5-0.8 ms/s more.
//
//   bench_client_cpu [--seconds=N] [--stages=K] [--rest=R] [--shots=DIR] [--log=FILE] [--perf=DIR]
//     N: the length of each measurement (30 unless given); K: how many of the three measurements
//     to take, in order (all unless given); R: 35 unless given (0: measure at once);
//     --shots: screen grabs of each stage;
//     FILE: the client's debug log (debugging is off otherwise, as for a user); --perf: a "perf
//     record" profile of the client during each measurement
#include "platform/x11/ScreenGrabber.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/NetworkNamespace.h"
#include "support/TestCertificate.h"
#include "support/TestEnvironment.h"
#include "support/TestHub.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using testsupport::HubFrame;
using namespace std::chrono_literals;

constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kConfigResponse = 0x04000001;
constexpr quint32 kAuthRequest = 0x04000002;
constexpr quint32 kAuthResponse = 0x04000003;
constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kViewerStart = 0x02000001;
constexpr quint32 kViewerData = 0x02000003;
constexpr quint32 kEchoIndex = 0x02000010;
const QByteArray kOwnId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTile = 128;

// CPU time of the process and of each of its threads.
struct Usage {
    double processMs = 0;
    struct Thread {
        QString name;
        double cpuMs = 0;
        qint64 switches = 0;  // voluntary and involuntary context switches: its wake-ups
    };
    std::map<qint64, Thread> threads;
};

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The process's CPU time in milliseconds: its CPU clock, or utime + stime of /proc/<pid>/stat
// where that clock cannot be read.
double processCpuMs(qint64 pid)
{
    clockid_t clock = 0;
    timespec time{};
    if (clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &time) == 0) {
        return double(time.tv_sec) * 1000.0 + double(time.tv_nsec) / 1e6;
    }
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) {
        return 0;
    }
    // Fields after the name: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

Usage usageOf(qint64 pid)
{
    Usage usage;
    usage.processMs = processCpuMs(pid);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Usage::Thread thread;
        thread.name = QString::fromUtf8(readProcFile(tasks + "/" + tid + "/comm")).trimmed();
        thread.cpuMs = readProcFile(tasks + "/" + tid + "/schedstat").split(' ').value(0).toDouble() / 1e6;
        for (const QByteArray& line : readProcFile(tasks + "/" + tid + "/status").split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
                thread.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        usage.threads[tid.toLongLong()] = thread;
    }
    return usage;
}

// Runs the event loop (the hub and the lookup server live in it) for the given time.
void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

QString g_perfFolder;
int g_restSeconds = 35;  // --rest

// The client's CPU over `seconds`, printed with its goal (0: none) and the busiest threads.
double measure(qint64 pid, const char* name, int seconds, double goalMsPerS, const std::function<QString(double)>& extra = {})
{
    // With --perf=DIR, a profile of the client for each measurement (it costs the client a little).
    QProcess perf;
    if (!g_perfFolder.isEmpty()) {
        const QString file = g_perfFolder + QStringLiteral("/client_cpu-") + QString::fromLatin1(name).replace(' ', '_') +
                             QStringLiteral(".data");
        perf.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-q"), QStringLiteral("-F"),
                                            QStringLiteral("2999"), QStringLiteral("--call-graph"), QStringLiteral("dwarf,32768"),
                                            QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"), file,
                                            QStringLiteral("--"), QStringLiteral("sleep"), QString::number(seconds)});
        perf.waitForStarted();
    }
    const Usage before = usageOf(pid);
    QElapsedTimer clock;
    clock.start();
    runFor(std::chrono::seconds(seconds));
    const Usage after = usageOf(pid);
    if (perf.state() != QProcess::NotRunning) {
        perf.waitForFinished(60000);
    }
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double msPerS = (after.processMs - before.processMs) / elapsed;
    // The threads' own clocks (nanoseconds) sharpen the figure of the stat file (clock ticks).
    double threadsMs = 0;
    for (const auto& [tid, thread] : after.threads) {
        const auto old = before.threads.find(tid);
        threadsMs += thread.cpuMs - (old != before.threads.end() ? old->second.cpuMs : 0.0);
    }
    std::printf("%-14s %7.2f ms CPU/s (threads %.2f)", name, msPerS, threadsMs / elapsed);
    if (goalMsPerS > 0) {
        std::printf("   goal <= %.0f ms/s   ratio %.2f", goalMsPerS, msPerS / goalMsPerS);
    }
    if (extra) {
        std::printf("   %s", qPrintable(extra(elapsed)));
    }
    std::printf("\n");
    // The threads by their CPU, with their wake-ups.
    struct Row {
        QString name;
        double cpu;
        double wakeups;
    };
    std::vector<Row> rows;
    for (const auto& [tid, thread] : after.threads) {
        const auto old = before.threads.find(tid);
        const double cpu = thread.cpuMs - (old != before.threads.end() ? old->second.cpuMs : 0.0);
        const double switches = double(thread.switches - (old != before.threads.end() ? old->second.switches : 0));
        rows.push_back({thread.name, cpu / elapsed, switches / elapsed});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.wakeups > b.wakeups; });
    for (const Row& row : rows) {
        if (row.wakeups >= 0.5 || row.cpu >= 0.05) {
            std::printf("    %-16s %7.2f ms/s %8.1f wake-ups/s\n", qPrintable(row.name), row.cpu, row.wakeups);
        }
    }
    // Threads that ended within the measurement (a thread pool's idle threads expire after 30 s,
    // and their exit frees their caches): their CPU is in the process figure only, about the
    // difference between it and the threads' sum.
    std::map<QString, int> ended;
    for (const auto& [tid, thread] : before.threads) {
        if (!after.threads.contains(tid)) {
            ++ended[thread.name];
        }
    }
    if (!ended.empty()) {
        QStringList names;
        for (const auto& [threadName, count] : ended) {
            names << QStringLiteral("%1 x %2").arg(count).arg(threadName);
        }
        std::printf("    ended: %s, about %.2f ms/s\n", qPrintable(names.join(QStringLiteral(", "))),
                    std::max(0.0, msPerS - threadsMs / elapsed));
    }
    std::fflush(stdout);
    return msPerS;
}

// Paints 14 of the screen's 135 tiles (every tenth, as the tiler cuts them from the bottom-left
// corner) on the root window with one of four noise pictures in turn, over a connection of its own.
class ChangingScreen {
public:
    ChangingScreen()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_depth = screen->root_depth;
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_root, 0, nullptr);
        QRandomGenerator random(7);
        for (auto& noise : m_noise) {
            noise.resize(std::size_t(kTile) * kTile);
            for (quint32& pixel : noise) {
                pixel = random.generate() & 0x00FFFFFFu;
            }
        }
        int index = 0;
        for (int y = kHeight; y > 0; y -= kTile) {
            for (int x = 0; x < kWidth; x += kTile, ++index) {
                if (index % 10 == 0) {
                    m_places.emplace_back(x, std::max(0, y - kTile));
                }
            }
        }
    }
    ~ChangingScreen() { xcb_disconnect(m_connection); }
    ChangingScreen(const ChangingScreen&) = delete;
    ChangingScreen& operator=(const ChangingScreen&) = delete;

    int tiles() const { return int(m_places.size()); }

    void step()
    {
        ++m_step;
        constexpr int kHalf = kTile / 2;  // two requests per tile keep each below the core request size
        for (std::size_t k = 0; k < m_places.size(); ++k) {
            const std::vector<quint32>& noise = m_noise[(m_step + k) % m_noise.size()];
            for (int half = 0; half < 2; ++half) {
                xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, m_gc, kTile, kHalf,
                              int16_t(m_places[k].x()), int16_t(m_places[k].y() + half * kHalf), 0, m_depth,
                              uint32_t(kTile * kHalf * 4),
                              reinterpret_cast<const uint8_t*>(noise.data() + std::size_t(half) * kHalf * kTile));
            }
        }
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_depth = 24;
    xcb_gcontext_t m_gc = 0;
    std::array<std::vector<quint32>, 4> m_noise;
    std::vector<QPoint> m_places;
    std::size_t m_step = 0;
};

class Bench {
public:
    int run(int seconds, int stages, const QString& shots, const QString& log)
    {
        m_shots = shots;
        m_log = log;
        testsupport::XServer::Options options;
        options.screen = QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight);
        testsupport::XServer x(options);
        if (!x.start()) {
            return fail("no Xvfb and window manager: " + x.error());
        }
        m_x = &x;
        qputenv("DISPLAY", x.display().toLocal8Bit());
        if (!startServers()) {
            return 1;
        }
        QTemporaryDir home;
        if (!startClient(home.path())) {
            return 1;
        }
        const qint64 pid = m_client.processId();
        std::printf("client pid %lld, each figure over %d s\n", pid, seconds);

        if (!join()) {
            return 1;
        }
        shot("connected");
        if (g_restSeconds > 0) {
            std::printf("(connected: measured from %d s after joining)\n", g_restSeconds);
            runFor(std::chrono::seconds(g_restSeconds));
        }
        measure(pid, "connected", seconds, 1.0);

        if (stages < 2) {
            return stopClient();
        }
        if (!present()) {
            return 1;
        }
        shot("presenting");
        int framesBefore = m_viewerData;
        measure(pid, "present still", seconds, 2.0, [&](double elapsed) {
            return QStringLiteral("%1 frames/s sent").arg(double(m_viewerData - framesBefore) / elapsed, 0, 'f', 1);
        });
        if (stages < 3) {
            return stopClient();
        }

        ChangingScreen changing;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { changing.step(); });
        ticks.start(100);
        runFor(1s);
        framesBefore = m_viewerData;
        const qint64 bytesBefore = m_viewerBytes;
        measure(pid, "present 10%", seconds, 0, [&](double elapsed) {
            return QStringLiteral("%1 frames/s sent, %2 kB/s (%3 tiles change 10 times a second)")
                .arg(double(m_viewerData - framesBefore) / elapsed, 0, 'f', 1)
                .arg(double(m_viewerBytes - bytesBefore) / elapsed / 1000.0, 0, 'f', 0)
                .arg(changing.tiles());
        });
        ticks.stop();
        shot("changing");
        return stopClient();
    }

private:
    int stopClient()
    {
        m_client.kill();
        m_client.waitForFinished(10000);
        return 0;
    }

    int fail(const QString& why)
    {
        std::fprintf(stderr, "bench_client_cpu: %s\n", qPrintable(why));
        if (m_client.state() != QProcess::NotRunning) {
            std::fprintf(stderr, "client output:\n%s\n", m_client.readAll().right(4000).constData());
            m_client.kill();
            m_client.waitForFinished(10000);
        }
        return 1;
    }

    // The hub and the lookup server on the loopback of a network namespace of the bench's own,
    // whose /etc/ssl holds the CA of the lookup server's certificate (the profile is asked for
    // with the platform's trust).
    bool startServers()
    {
        if (const QString missing = testsupport::NetworkNamespace::unavailableReason(); !missing.isEmpty()) {
            fail(QStringLiteral("no network namespace: ") + missing);
            return false;
        }
        if (!m_namespace.create(QStringLiteral("cpu"))) {
            fail(QStringLiteral("no network namespace: ") + m_namespace.error());
            return false;
        }
        testsupport::TestCertificate::Options caOptions;
        caOptions.commonName = QStringLiteral("Bench CA");
        caOptions.ipAddresses.clear();
        caOptions.certificateAuthority = true;
        const testsupport::TestCertificate ca = testsupport::TestCertificate::generate(caOptions);
        m_leaf = testsupport::TestCertificate::generateSignedBy(ca, testsupport::TestCertificate::Options{});
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-subject_hash")});
        openssl.write(ca.certificatePem());
        openssl.closeWriteChannel();
        const QString hash = openssl.waitForFinished(10000) ? QString::fromLatin1(openssl.readAllStandardOutput()).trimmed()
                                                           : QString();
        if (hash.isEmpty() || !m_namespace.writeEtcFile(QStringLiteral("ssl/certs/") + hash + QStringLiteral(".0"),
                                                        ca.certificatePem())) {
            fail(QStringLiteral("the CA is not in the namespace's store: ") + m_namespace.error());
            return false;
        }
        m_lookup.setResponder([this](const testsupport::LocalHttpServer::Request& request) {
            const QByteArray action = request.header("SOAPAction");
            if (action.contains("LookupPin")) {
                return testsupport::LocalHttpServer::Reply::ok(testsupport::lookupPinReply(
                    {{"IPAddress", "127.0.0.1"}, {"ServicePort", QString::number(m_hub.port())},
                     {"CertificateHash", m_hub.certificateSha1()}, {"ClientHostName", "board-room"},
                     {"IsRoomMode", "False"}}));
            }
            return testsupport::LocalHttpServer::Reply::ok(testsupport::profileReply(
                {{"CertificateHash", m_hub.certificateSha1()}, {"AllowScreenSharing", "True"}}));
        });

        m_hub.replyTo(kAuthRequest, {HubFrame{kAuthResponse, "<?xml version=\"1.0\"?><QNCAuthResponse>"
                                                             "<Authenticated>true</Authenticated><uniqueId>" +
                                                                 kOwnId + "</uniqueId><Version>3.1.0.0</Version>"
                                                                          "</QNCAuthResponse>"}});
        m_hub.replyTo(kConfigRequest,
                      {HubFrame{kConfigResponse, "<?xml version=\"1.0\"?><QNCRXConfiguration><RoomName>Board Room"
                                                 "</RoomName><DisplayCount>1</DisplayCount></QNCRXConfiguration>"},
                       HubFrame{kConnectedUsers, "<?xml version=\"1.0\"?><QNCConnectedUsers><Users><ConnectedUser>"
                                                 "<uniqueId>" + kOwnId + "</uniqueId><username>Ann</username>"
                                                 "<MonitorMask>0</MonitorMask></ConnectedUser></Users>"
                                                 "</QNCConnectedUsers>"}});
        // Echoes the client asks for come back at once; the frames are counted, not kept.
        m_hub.setFrameHandler([this](testsupport::TestHub& hub, const HubFrame& frame) {
            if (frame.commandID == kEchoIndex && !frame.payload.isEmpty() && frame.payload.at(0) == 0) {
                QByteArray reply = frame.payload;
                reply[0] = 1;
                hub.send(HubFrame{kEchoIndex, reply});
            } else if (frame.commandID == kViewerData) {
                ++m_viewerData;
                m_viewerBytes += frame.payload.size();
            } else if (frame.commandID == kViewerStart) {
                ++m_viewerStarts;
            }
            if (hub.receivedFrames().size() > 1000) {
                hub.clearReceived();
            }
        });
        bool listening = false;
        m_namespace.runInside([&] {
            listening = m_lookup.listenTls(m_leaf.certificate(), m_leaf.privateKey()) && m_hub.listen();
        });
        if (!listening) {
            fail(QStringLiteral("the lookup server or the test hub does not listen"));
            return false;
        }
        return true;
    }

    bool startClient(const QString& home)
    {
        const QString runtime = home + QStringLiteral("/run");
        QDir().mkpath(home + QStringLiteral("/.config/Zorvo"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(home + QStringLiteral("/.config/Zorvo/Plexa.conf"));
        if (!conf.open(QIODevice::WriteOnly)) {
            fail(QStringLiteral("no configuration file"));
            return false;
        }
        // As a user runs it: no debugging, the lookup server named and its key pinned.
        const QByteArray debugging = m_log.isEmpty() ? QByteArray("EnableDebugging=false\n")
                                                     : "EnableDebugging=true\nDebugLevel=0\nDebugFileLocation=" + m_log.toUtf8() + "\n";
        conf.write("[General]\n" + debugging + "PriorLaunchDetected=true\nAVMode=true\n"
                   "ClientOnlyAllowsTrustedCertificates=false\nDisplayName=Ann\nEnterpriseServer=" +
                   m_lookup.hostAndPort().toUtf8() + "\nEnterpriseServerPublicKey=" +
                   m_leaf.rsaModulus().toHex() + "\n");
        conf.close();
        m_client.setProcessEnvironment(m_x->clientEnvironment(home, runtime));
        m_client.setProcessChannelMode(QProcess::MergedChannels);
        QStringList command = m_namespace.execPrefix();
        command << QStringLiteral(ZP_CLIENT_EXECUTABLE);
        m_client.start(command.takeFirst(), command);
        if (!m_client.waitForStarted(30000)) {
            fail(QStringLiteral("the client does not start"));
            return false;
        }
        return true;
    }

    qulonglong findWindow(const QString& title) { return m_x->findVisibleWindow(title); }

    // The typed PIN, up to the connected screen at rest.
    bool join()
    {
        if (!testsupport::waitUntil([&] { return (m_window = findWindow(QStringLiteral("Zorvo Plexa"))) != 0; }, 60s)) {
            return fail(QStringLiteral("no client window")) == 0;
        }
        runFor(1s);
        m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window)});
        m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                                                 QStringLiteral("123456")});
        if (!testsupport::waitUntil([&] { return m_hub.receivedCommandIDs().contains(kConfigRequest); }, 60s)) {
            QStringList asked;
            for (const auto& request : m_lookup.requests()) {
                asked << QString::fromUtf8(request.header("SOAPAction"));
            }
            return fail(QStringLiteral("the client did not join the hub (lookup requests: %1; hub handshakes %2, "
                                       "failed %3)")
                            .arg(asked.join(QStringLiteral(", ")))
                            .arg(m_hub.handshakesStarted())
                            .arg(m_hub.connectionsFailed())) == 0;
        }
        return settle();
    }

    // Waits up to 20 s for a second in which the client spends less than 20 ms.
    bool settle()
    {
        const qint64 pid = m_client.processId();
        for (int k = 0; k < 20; ++k) {
            const double before = usageOf(pid).processMs;
            runFor(1s);
            if (usageOf(pid).processMs - before < 20) {
                return true;
            }
        }
        std::printf("(the client did not come to rest within 20 s)\n");
        return true;
    }

    // Clicks the connected screen's Present Display button: the first run of the buttons' blue
    // down the middle of the client's window. Waits for the first frames.
    bool present()
    {
        QString out;
        m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                 QString::number(m_window)},
                     &out);
        QRect window;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line.startsWith(QLatin1String("X="))) {
                window.moveLeft(value.toInt());
            } else if (line.startsWith(QLatin1String("Y="))) {
                window.moveTop(value.toInt());
            } else if (line.startsWith(QLatin1String("WIDTH="))) {
                window.setWidth(value.toInt());
            } else if (line.startsWith(QLatin1String("HEIGHT="))) {
                window.setHeight(value.toInt());
            }
        }
        platform::x11::ScreenGrabber grabber;
        const QImage picture = grabber.grab(window);
        if (picture.isNull()) {
            return fail(QStringLiteral("no picture of the client's window")) == 0;
        }
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < picture.height() && bottom < 0; ++y) {
            const QColor c = picture.pixelColor(picture.width() / 2, y);
            const bool blue = c.blue() > 150 && c.red() < 60 && c.green() > 60 && c.green() < 130;
            if (blue && top < 0) {
                top = y;
            } else if (!blue && top >= 0) {
                bottom = y;
            }
        }
        if (top < 0 || bottom - top < 10) {
            return fail(QStringLiteral("no Present Display button on the connected screen")) == 0;
        }
        const QPoint button = window.topLeft() + QPoint(picture.width() / 2, (top + bottom) / 2);
        m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(button.x()),
                                                 QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1")});
        if (!testsupport::waitUntil([&] { return m_viewerStarts > 0 && m_viewerData > 0; }, 60s)) {
            return fail(QStringLiteral("no frames after Present Display")) == 0;
        }
        return settle();
    }

    void shot(const QString& stage)
    {
        if (m_shots.isEmpty()) {
            return;
        }
        platform::x11::ScreenGrabber grabber;
        grabber.grab(QRect(0, 0, kWidth, kHeight)).save(m_shots + "/client_cpu-" + stage + ".png");
    }

    testsupport::XServer* m_x = nullptr;
    testsupport::NetworkNamespace m_namespace;
    testsupport::TestCertificate m_leaf;
    testsupport::TestHub m_hub;
    testsupport::LocalHttpServer m_lookup;
    QProcess m_client;
    qulonglong m_window = 0;
    QString m_shots;
    QString m_log;
    int m_viewerData = 0;
    int m_viewerStarts = 0;
    qint64 m_viewerBytes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int seconds = 30;
    int stages = 3;
    QString shots;
    QString log;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--seconds="))) {
            seconds = std::max(1, argument.mid(10).toInt());
        } else if (argument.startsWith(QLatin1String("--rest="))) {
            g_restSeconds = std::max(0, argument.mid(7).toInt());
        } else if (argument.startsWith(QLatin1String("--stages="))) {
            stages = std::clamp(argument.mid(9).toInt(), 1, 3);
        } else if (argument.startsWith(QLatin1String("--shots="))) {
            shots = argument.mid(8);
        } else if (argument.startsWith(QLatin1String("--log="))) {
            log = argument.mid(6);
        } else if (argument.startsWith(QLatin1String("--perf="))) {
            g_perfFolder = argument.mid(7);
        }
    }
    return Bench().run(seconds, stages, shots, log);
}
