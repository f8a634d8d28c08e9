#include "support/RunningClient.h"

#include "support/HubSession.h"
#include "support/LookupReplies.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace testsupport {

namespace {

constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kEchoIndex = 0x02000010;

// The stand-alone PIN of 127.0.0.1, where the namespace's hub listens.
const QString kPin = QStringLiteral("0100007F");

}  // namespace

const QByteArray RunningClient::kOwnID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

RunningClient::RunningClient(Options options) : m_options(std::move(options)) {}

RunningClient::~RunningClient()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished(10000);
    }
    m_desktop.reset();
    m_compositor.stop();
    m_connection.reset();
    if (m_x) {
        m_x->stop();
    }
}

bool RunningClient::fail(const QString& why)
{
    m_error = why;
    return false;
}

bool RunningClient::start()
{
    XServer::Options serverOptions;
    serverOptions.windowManager = m_options.windowManager;
    serverOptions.screen = m_options.screen;
    m_x = std::make_unique<XServer>(serverOptions);
    if (!m_x->start()) {
        return fail(QStringLiteral("no X server: ") + m_x->error());
    }
    m_connection = std::make_unique<XConnection>(m_x->display());
    if (!m_connection->isValid()) {
        return fail(QStringLiteral("no connection to the test's X server"));
    }
    if (!m_compositor.start(*m_x, m_options.compositor)) {
        return fail(m_compositor.error());
    }
    m_desktop = std::make_unique<DesktopWindow>(*m_x);
    if (!m_desktop->show()) {
        return fail(m_desktop->error());
    }
    return startServers() && startClient();
}

bool RunningClient::startServers()
{
    if (!m_namespace.create(QStringLiteral("client"))) {
        return fail(QStringLiteral("no network namespace: ") + m_namespace.error());
    }
    scriptJoin(m_hub, QByteArray(),
               {HubFrame{kConnectedUsers, "<?xml version=\"1.0\"?><QNCConnectedUsers><Users><ConnectedUser>" +
                                              m_options.ownUser + "</ConnectedUser></Users></QNCConnectedUsers>"}});
    m_hub.setFrameHandler([this](TestHub& hub, const HubFrame& frame) {
        // A frame-index echo the client asks for (first byte 0) comes back marked as the hub's (1).
        if (frame.commandID == kEchoIndex && !frame.payload.isEmpty() && frame.payload.at(0) == 0) {
            QByteArray reply = frame.payload;
            reply[0] = 1;
            hub.send(HubFrame{kEchoIndex, reply});
        }
        m_hubPicture.add(frame);
        if (onFrame) {
            onFrame(hub, frame);
        }
    });
    bool listening = false;
    m_namespace.runInside([&] { listening = m_hub.listen() && m_hubInfo.listen(80); });
    if (!listening) {
        return fail(QStringLiteral("the test hub or its information server does not listen"));
    }
    m_hubInfo.setReply(LocalHttpServer::Reply::ok(hubInfoDocument(
        "<port>" + QByteArray::number(m_hub.port()) + "</port><hash>" + m_hub.certificateSha1().toUtf8() + "</hash>")));
    return true;
}

bool RunningClient::startClient()
{
    static std::atomic<int> counter{0};
    m_home = scratchDir() + QStringLiteral("/running-client-%1").arg(counter++);
    const QString runtime = m_home + QStringLiteral("/run");
    QDir().mkpath(m_home + QStringLiteral("/.config/Zorvo"));
    QDir().mkpath(m_home + QStringLiteral("/logs"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile conf(m_home + QStringLiteral("/.config/Zorvo/Plexa.conf"));
    if (!conf.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("no user defaults file"));
    }
    conf.write("[General]\nEnableDebugging=true\nDebugLevel=0\nPriorLaunchDetected=true\nStandalone=true\n"
               "DisplayName=Ann\nDebugFileLocation=" +
               m_home.toUtf8() + "/logs/client.txt\n" + m_options.defaults);
    conf.close();

    m_client.setProcessEnvironment(m_x->clientEnvironment(m_home, runtime));
    m_client.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_client, &QProcess::readyRead, &m_client, [this] { m_output += m_client.readAll(); });
    QStringList command = m_namespace.execPrefix();
    command << m_options.program;
    m_client.start(command.takeFirst(), command);
    if (!m_client.waitForStarted(int(m_options.limit.count()))) {
        return fail(QStringLiteral("the client does not start"));
    }
    if (!waitUntil([&] { return (m_mainWindow = findWindow(QStringLiteral("Zorvo Plexa"))) != 0 ||
                                m_client.state() == QProcess::NotRunning; },
                   m_options.limit) ||
        !m_mainWindow) {
        return fail(QStringLiteral("no main window\n") + diagnostics());
    }
    // The debug console comes up with debugging: out of the way.
    const qulonglong console = findWindow(QStringLiteral("Debug Console"), m_options.limit);
    if (console && m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"),
                                                            QString::number(console)}) != 0) {
        return fail(QStringLiteral("the debug console does not minimise"));
    }
    return true;
}

bool RunningClient::join()
{
    if (!type(kPin)) {
        return fail(QStringLiteral("xdotool could not type the PIN"));
    }
    if (!waitUntil([&] { return logText().contains(QStringLiteral("ConnectedViewController: viewDidAppear()")); },
                   m_options.limit)) {
        return fail(QStringLiteral("the connected screen did not show (hub information requests: %1)\n")
                        .arg(m_hubInfo.requests().size()) +
                    diagnostics());
    }
    return true;
}

QRect RunningClient::mainWindowFrame() const
{
    return m_connection->windowGeometry(quint32(m_mainWindow), true);
}

qulonglong RunningClient::findWindow(const QString& title, std::chrono::milliseconds timeout) const
{
    return m_x->findVisibleWindow(title, timeout);
}

bool RunningClient::click(QPoint at) const
{
    return m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

bool RunningClient::drag(QPoint from, QPoint to) const
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("mousedown"), QStringLiteral("1")};
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        const QPoint at = from + (to - from) * step / kSteps;
        arguments << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    }
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return m_x->runTool(QStringLiteral("xdotool"), arguments) == 0;
}

bool RunningClient::key(const QString& keys) const
{
    const QString window = QString::number(m_mainWindow);
    return m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) == 0 &&
           m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}) == 0;
}

bool RunningClient::type(const QString& text, std::chrono::milliseconds perKey) const
{
    const QString window = QString::number(m_mainWindow);
    return m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) == 0 &&
           m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QString::number(perKey.count()), text}) == 0;
}

QList<HubFrame> RunningClient::framesOf(quint32 commandID) const
{
    QList<HubFrame> frames;
    for (const HubFrame& frame : m_hub.receivedFrames()) {
        if (frame.commandID == commandID) {
            frames.append(frame);
        }
    }
    return frames;
}

QString RunningClient::logText() const
{
    const QFileInfoList files = QDir(m_home + QStringLiteral("/logs"))
                                    .entryInfoList({QStringLiteral("*_client.txt")}, QDir::Files, QDir::Time);
    if (files.isEmpty()) {
        return QString();
    }
    QFile file(files.first().filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString RunningClient::diagnostics()
{
    m_output += m_client.readAll();
    return QStringLiteral("client output:\n") + QString::fromLocal8Bit(m_output.right(3000)) +
           QStringLiteral("\nlog:\n") + logText().right(3000);
}

}  // namespace testsupport
