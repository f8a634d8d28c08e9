/*
 * Drives the client program in a test. start() brings up an X server, a compositor and a desktop
 * window. startServers() opens a network namespace with a scripted hub, its HTTP information
 * server, a UDP mouse port and, for an enterprise profile, a TLS lookup server. startClient()
 * writes the user defaults file and launches the program inside the namespace. Each step records
 * its reason through fail(), and the chain stops at the first failure. Tests then steer the client
 * with xdotool and read it back from root-window pictures, scanning for coloured stretches to find
 * buttons, titles and pictures.
 */
#include "support/RunningClient.h"

#include "support/HubSession.h"
#include "support/LookupReplies.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace testsupport {

namespace {

constexpr quint32 kConnectedUsers = 0x20000001;
constexpr quint32 kEchoIndex = 0x02000010;

// The stand-alone PIN of 127.0.0.1, where the namespace's hub listens, and the PIN the lookup
// server finds it for.
const QString kPin = QStringLiteral("0100007F");
const QString kEnterprisePin = QStringLiteral("123456");

// The operation a SOAP request asks for (the last part of its SOAPAction).
QString soapOperation(const LocalHttpServer::Request& request)
{
    const QByteArray action = request.header("SOAPAction");
    // Keeps what follows the last '/' and removes quotes: "\"urn:x/LookupPin\"" gives LookupPin. A
    // header with no '/' is used whole.
    return QString::fromLatin1(action.mid(action.lastIndexOf('/') + 1)).remove(QLatin1Char('"'));
}

// The client's primary buttons, and the height of the main window's footer and menu bar.
const QColor kButtonBlue(11, 90, 184);
constexpr int kFooterHeight = 56;
constexpr int kMenuBarHeight = 22;

}  // namespace

const QByteArray RunningClient::kOwnID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

RunningClient::RunningClient(Options options) : m_options(std::move(options)) {}

RunningClient::~RunningClient()
{
    // kill, not terminate, so teardown does not wait on the client. The rest is then torn down in
    // reverse order of start().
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

// Stores the reason for error() and returns false, so callers can write `return fail(...)`.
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
    serverOptions.monitorHook = m_options.monitorHook;
    m_x = std::make_unique<XServer>(serverOptions);
    if (!m_x->start()) {
        return fail(QStringLiteral("no X server: ") + m_x->error());
    }
    m_connection = std::make_unique<XConnection>(m_x->display());
    if (!m_connection->isValid()) {
        return fail(QStringLiteral("no connection to the test's X server"));
    }
    // Recording starts before the client runs, so requests from its first windows are included.
    m_connection->recordActivationRequests();
    if (!m_compositor.start(*m_x, m_options.compositor)) {
        return fail(m_compositor.error());
    }
    // Only a positive dpi writes a resource. For example, dpi 144 writes "Xft.dpi: 144" to
    // xresources-144 and merges it with xrdb, so each dpi value has its own file.
    if (m_options.dpi > 0) {
        QFile resources(scratchDir() + QStringLiteral("/xresources-%1").arg(m_options.dpi));
        if (!resources.open(QIODevice::WriteOnly) || resources.write("Xft.dpi: " + QByteArray::number(m_options.dpi) + '\n') < 0) {
            return fail(QStringLiteral("no X resources file"));
        }
        resources.close();
        if (m_x->runTool(QStringLiteral("xrdb"), {QStringLiteral("-merge"), resources.fileName()}) != 0) {
            return fail(QStringLiteral("xrdb could not set the resolution"));
        }
    }
    m_desktop = std::make_unique<DesktopWindow>(*m_x);
    if (!m_desktop->show()) {
        return fail(m_desktop->error());
    }
    // The && chain never launches the client when a server does not listen.
    return startServers() && startClient();
}

bool RunningClient::startServers()
{
    if (!m_namespace.create(QStringLiteral("client"))) {
        return fail(QStringLiteral("no network namespace: ") + m_namespace.error());
    }
    if (m_options.networkLink &&
        (!m_network.create(QStringLiteral("network")) ||
         !NetworkNamespace::link(m_namespace, QStringLiteral("10.77.0.1/24"), m_network, QStringLiteral("10.77.0.2/24")))) {
        return fail(QStringLiteral("no link besides the loopback: ") + m_namespace.error() + m_network.error());
    }
    // The own user comes first, then each other user, each as a ConnectedUser element of the frame
    // scripted below.
    QByteArray users = "<ConnectedUser>" + m_options.ownUser + "</ConnectedUser>";
    for (const QByteArray& user : std::as_const(m_options.otherUsers)) {
        users += "<ConnectedUser>" + user + "</ConnectedUser>";
    }
    // Runs for each frame the hub receives: the echo reply first, then recording into
    // m_hubPicture, then the test's onFrame hook if one is set.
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
    // The socket is created here but bound inside the namespace below, so its port is on the
    // namespace's loopback.
    m_mousePort = std::make_unique<QUdpSocket>();
    if (m_options.enterpriseProfile) {
        // The lookup server's chain: a CA that the namespace's system store holds, and a leaf for
        // 127.0.0.1 that it issued.
        TestCertificate::Options caOptions;
        caOptions.commonName = QStringLiteral("Running Client Test CA");
        caOptions.ipAddresses.clear();
        caOptions.certificateAuthority = true;
        const TestCertificate ca = TestCertificate::generate(caOptions);
        m_lookupCertificate = TestCertificate::generateSignedBy(ca, {});
        // Only the CA goes into the namespace's store; the leaf and its key stay with the lookup
        // server.
        if (!m_namespace.writeEtcFile(QStringLiteral("ssl/certs/") + ca.caDirectoryName(), ca.certificatePem())) {
            return fail(QStringLiteral("the lookup server's CA cannot go to the namespace's store: ") + m_namespace.error());
        }
    }
    // Every socket is opened inside the namespace where the client later runs (startProgram adds
    // its exec prefix). The first socket that fails stops the && chain and leaves listening false.
    m_namespace.runInside([&] {
        // The information server takes port 80 and the lookup server TLS on 443. Port 0 lets the
        // mouse socket take any free port.
        listening = m_hub.listen() && m_hubInfo.listen(80) && m_mousePort->bind(QHostAddress::LocalHost, 0) &&
                    (!m_options.enterpriseProfile ||
                     m_lookupServer.listenTls(m_lookupCertificate.certificate(), m_lookupCertificate.privateKey(), {}, 443));
    });
    if (!listening) {
        return fail(QStringLiteral("the test hub, its information or lookup server or its mouse port does not listen"));
    }
    if (m_options.enterpriseProfile) {
        // A LookupPin request gets the hub's address, port and certificate hash. Every other SOAP
        // operation gets the enterprise profile with the hub's hash added.
        m_lookupServer.setResponder([this](const LocalHttpServer::Request& request) {
            if (soapOperation(request) == QLatin1String("LookupPin")) {
                return LocalHttpServer::Reply::ok(lookupPinReply({{"IPAddress", "127.0.0.1"},
                                                                  {"ServicePort", QString::number(m_hub.port())},
                                                                  {"CertificateHash", m_hub.certificateSha1()},
                                                                  {"ClientHostName", "board-room"},
                                                                  {"IsRoomMode", "False"}}));
            }
            return LocalHttpServer::Reply::ok(
                profileReply(*m_options.enterpriseProfile + KeyValues{{"CertificateHash", m_hub.certificateSha1()}}));
        });
    }
    // The hub's join script includes the connected-users frame and room data that carries the
    // mouse socket's port, so the client sends pointer positions that mouseFractions() reads.
    scriptJoin(m_hub, m_options.authExtra,
               {HubFrame{kConnectedUsers, "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>" + users +
                                              "</Users></QNCConnectedUsers>"}},
               "<HighPerformanceMousePort>" + QByteArray::number(m_mousePort->localPort()) + "</HighPerformanceMousePort>" +
                   m_options.roomExtra);
    // One fixed reply carries the hub's port and certificate SHA-1.
    m_hubInfo.setReply(LocalHttpServer::Reply::ok(hubInfoDocument(
        "<port>" + QByteArray::number(m_hub.port()) + "</port><hash>" + m_hub.certificateSha1().toUtf8() + "</hash>")));
    return true;
}

bool RunningClient::startClient()
{
    // An atomic counter gives each client its own home (running-client-0, -1, ...), even when
    // clients are created on several threads.
    static std::atomic<int> counter{0};
    m_home = scratchDir() + QStringLiteral("/running-client-%1").arg(counter++);
    const QString runtime = m_home + QStringLiteral("/run");
    QDir().mkpath(m_home + QStringLiteral("/.config/Zorvo"));
    QDir().mkpath(m_home + QStringLiteral("/logs"));
    QDir().mkpath(runtime);
    // The runtime folder is owner-only (mode 0700).
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile conf(userDefaultsFile());
    if (!conf.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("no user defaults file"));
    }
    // Enterprise mode names the lookup server and pins its RSA modulus; otherwise the client runs
    // stand-alone.
    const QByteArray mode = m_options.enterpriseProfile
                                ? "EnterpriseServer=127.0.0.1\nEnterpriseServerPublicKey=" +
                                      m_lookupCertificate.rsaModulus().toHex() + "\n"
                                : QByteArray("Standalone=true\n");
    // The test's own defaults are appended after the fixed keys. The debug file goes under logs/,
    // where logText() looks for *_client.txt.
    conf.write("[General]\nEnableDebugging=true\nDebugLevel=0\nPriorLaunchDetected=true\n" + mode +
               "DisplayName=Ann\nDebugFileLocation=" + m_home.toUtf8() + "/logs/client.txt\n" + m_options.defaults);
    conf.close();
    if (m_options.accessibility) {
        QProcessEnvironment environment = m_x->environment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The accessibility bus gets the same runtime folder that the client will use.
        if (!m_accessibility.start(environment)) {
            return fail(QStringLiteral("no accessibility bus: ") + m_accessibility.error());
        }
    }

    // Output is collected as it arrives, so diagnostics() can still show it after the process
    // ends.
    QObject::connect(&m_client, &QProcess::readyRead, &m_client, [this] { m_output += m_client.readAll(); });
    startProgram(m_client, {});
    // The limit is converted to the int milliseconds that waitForStarted takes.
    if (!m_client.waitForStarted(int(m_options.limit.count()))) {
        return fail(QStringLiteral("the client does not start"));
    }
    // One look a turn, so that a client that ends early ends the wait.
    const auto oneLook = std::chrono::milliseconds::zero();
    // The lambda sets m_mainWindow as it looks. If the client exits, the wait also ends, and the
    // !m_mainWindow test then reports that as a failure.
    if (!waitUntil([&] { return (m_mainWindow = findWindow(QStringLiteral("Zorvo Plexa"), oneLook)) != 0 ||
                                m_client.state() == QProcess::NotRunning; },
                   m_options.limit) ||
        !m_mainWindow) {
        return fail(QStringLiteral("no main window\n") + diagnostics());
    }
    // The debug console comes up with debugging, at its own moment: the start waits for it, so
    // that no test meets it arriving later. Unless it stands, it goes out of the way, withdrawn
    // rather than minimised. Qt asks for its activation only once it has seen the window
    // exposed, which on a busy machine can come after a minimise, and the window manager then
    // restores it over the desktop; a withdrawn window is no longer the window manager's, and
    // stays away.
    const qulonglong console = findWindow(QStringLiteral("Debug Console"), m_options.limit);
    if (!console) {
        return fail(QStringLiteral("no debug console\n") + diagnostics());
    }
    // --sync makes xdotool wait until the unmap is done; the wait for no visible window then
    // confirms that it has gone.
    if (!m_options.debugConsoleStands &&
        (m_x->runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowunmap"), QStringLiteral("--sync"), QString::number(console)}) != 0 ||
         !waitForNoWindow(QStringLiteral("Debug Console"), m_options.limit))) {
        return fail(QStringLiteral("the debug console does not go"));
    }
    return true;
}

void RunningClient::startProgram(QProcess& process, const QStringList& arguments)
{
    // Every program started for this client (the client itself and openLink's second start) gets
    // the same home, runtime folder, and optional accessibility bus and sound server.
    QProcessEnvironment environment = m_x->clientEnvironment(m_home, m_home + QStringLiteral("/run"));
    if (m_options.accessibility) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_accessibility.sessionAddress());
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    if (!m_options.soundServer.isEmpty()) {
        environment.insert(QStringLiteral("PULSE_SERVER"), m_options.soundServer);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The namespace's prefix comes before the program, so it runs inside the namespace; the first
    // word becomes the executable.
    QStringList command = m_namespace.execPrefix();
    command << m_options.program << arguments;
    process.start(command.takeFirst(), command);
}

bool RunningClient::openLink(const QString& link)
{
    QProcess second;
    startProgram(second, {link});
    // The second start must hand the link over and exit with 0 within the limit. Any other ending
    // is a failure, and the process is killed and reaped.
    if (!second.waitForFinished(int(m_options.limit.count())) || second.exitStatus() != QProcess::NormalExit ||
        second.exitCode() != 0) {
        second.kill();
        second.waitForFinished();
        return fail(QStringLiteral("the second start did not hand the link over: ") +
                    QString::fromLocal8Bit(second.readAll()));
    }
    return true;
}

bool RunningClient::join()
{
    // Types the PIN that the hub, or in enterprise mode the lookup server, answers to, then waits
    // until the log shows a connected screen.
    if (!type(m_options.enterpriseProfile ? kEnterprisePin : kPin)) {
        return fail(QStringLiteral("xdotool could not type the PIN"));
    }
    if (!waitUntil([&] { return joins() > 0; }, m_options.limit)) {
        return fail(QStringLiteral("the connected screen did not show (hub information requests: %1, lookup requests: %2)\n")
                        .arg(m_hubInfo.requests().size())
                        .arg(m_lookupServer.requests().size()) +
                    diagnostics());
    }
    return true;
}

QRect RunningClient::mainWindowFrame() const
{
    return m_connection->windowGeometry(quint32(m_mainWindow), true);
}

QRect RunningClient::mainWindowContent() const
{
    return m_connection->windowGeometry(quint32(m_mainWindow));
}

QImage RunningClient::mainWindowBand(int top, int height) const
{
    const QRect content = mainWindowContent();
    // A negative top counts from the bottom: top -48 starts 48 rows above the content's bottom
    // edge.
    return rootPicture(QRect(content.left(), top < 0 ? content.bottom() + 1 + top : content.top() + top, content.width(),
                             height));
}

bool RunningClient::isButtonBlue(const QColor& colour)
{
    // A colour counts as button blue when nearColour puts it within 14 of kButtonBlue.
    return nearColour(colour, kButtonBlue, 14);
}

QList<QPoint> RunningClient::presentButtons() const
{
    const QList<QPoint> buttons = blueButtonsDownTheMiddle();
    // Anything other than exactly two buttons reads as no buttons.
    return buttons.size() == 2 ? buttons : QList<QPoint>();
}

QList<QPoint> RunningClient::blueButtonsDownTheMiddle() const
{
    const QRect content = mainWindowContent();
    // Scans a one-pixel column down the middle of the content. Blue stretches separated by gaps up
    // to kButtonTitleGap merge, so a title does not split a button, and stretches of 10 rows or
    // more count as buttons.
    const QImage column = rootPicture(QRect(content.center().x(), content.top(), 1, content.height()));
    QList<QPoint> middles;
    constexpr int kButton = 10;
    for (const Run& run : rowStretches(column, &RunningClient::isButtonBlue, kButtonTitleGap)) {
        if (run.length() >= kButton) {
            middles << QPoint(content.center().x(), content.top() + run.middle());
        }
    }
    return middles;
}

QPoint RunningClient::footerButton(int fromRight) const
{
    // The pictures are white on the footer's dark blue; a picture's own gaps are narrower than
    // the room between two.
    constexpr int kMargin = 8;
    constexpr int kInsidePicture = 5;
    // With the 56-pixel footer and an 8-pixel margin, the band starts 48 rows above the bottom and
    // is 40 rows tall.
    const QImage band = mainWindowBand(-kFooterHeight + kMargin, kFooterHeight - 2 * kMargin);
    const auto white = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const QList<Run> pictures = columnStretches(band, white, kInsidePicture);
    if (fromRight < 0 || fromRight >= pictures.size()) {
        return QPoint(-1, -1);
    }
    const QRect content = mainWindowContent();
    // fromRight 0 is the rightmost picture. The point's y is the footer's middle row.
    return QPoint(content.left() + pictures[pictures.size() - 1 - fromRight].middle(),
                  content.bottom() + 1 - kFooterHeight / 2);
}

QPoint RunningClient::participantsButton() const
{
    const QPoint button = footerButton(1);
    // The second picture from the right counts only when it lies right of the window's centre;
    // otherwise the result is a null point.
    return button.x() > mainWindowContent().center().x() ? button : QPoint();
}

QRect RunningClient::pictureOfColour(const QColor& colour, int side) const
{
    const QRect box = boxOf(rootPicture(), [&](const QColor& c) { return nearColour(c, colour, 24); });
    // boxOf bounds every matching pixel on the whole screen; a box narrower or shorter than side
    // gives an empty rectangle.
    return box.width() >= side && box.height() >= side ? box : QRect();
}

QPoint RunningClient::disconnectButton() const
{
    const QRect content = mainWindowContent();
    // This is the space between the menu bar and the footer; a window too short to have it has no
    // button.
    const int height = content.height() - kMenuBarHeight - kFooterHeight;
    if (height <= 0) {
        return QPoint();
    }
    const QImage band = mainWindowBand(kMenuBarHeight, height);
    // The title's strokes in the blue; the edges its smoothing blends into the ground are not.
    const auto ink = [](const QColor& c) { return nearColour(c, kButtonBlue, 30); };
    const QList<Run> lines = rowStretches(band, ink, 4);
    if (lines.isEmpty()) {
        return QPoint();
    }
    // The lowest stretch of blue text is taken as the title.
    const Run line = lines.last();
    const QList<Run> words = columnStretches(band.copy(0, line.first, band.width(), line.length()), ink, 8);
    // One word, of a title's size.
    if (words.size() != 1 || line.length() < 6 || line.length() > 24 || words.first().length() < 30) {
        return QPoint();
    }
    return QPoint(content.left() + words.first().middle(), content.top() + kMenuBarHeight + line.middle());
}

QList<QRect> RunningClient::menuTitles(qulonglong window) const
{
    // Dark letters on the bar's light ground; the space inside a title is narrower than the room
    // between two.
    constexpr int kInsideTitle = 8;
    // A zero window means the main window.
    const QRect content = m_connection->windowGeometry(quint32(window ? window : m_mainWindow));
    const QImage bar = rootPicture(QRect(content.topLeft(), QSize(content.width(), kMenuBarHeight)));
    const auto ink = [](const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) < 110; };
    QList<QRect> titles;
    // The frame's own border at the bar's ends is not a title.
    for (const Run& run : columnStretches(bar.copy(1, 0, bar.width() - 2, bar.height()), ink, kInsideTitle)) {
        // The runs are measured in a copy that starts one pixel in, hence the +1.
        titles << QRect(content.left() + 1 + run.first, content.top(), run.length(), kMenuBarHeight);
    }
    return titles;
}

QRect RunningClient::stopPresentingButton() const
{
    // The tolerance is narrow (3) and only pixels outside the main window's frame count, so the
    // window's own blue does not match. The union of the matching pixels is their bounding box,
    // empty when none match.
    const QColor blue(11, 91, 184);
    const QImage screen = rootPicture();
    const QRect main = mainWindowFrame();
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (!main.contains(x, y) && nearColour(QColor(line[x]), blue, 3)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

qulonglong RunningClient::findWindow(const QString& title, std::chrono::milliseconds timeout) const
{
    return m_x->findVisibleWindow(title, timeout);
}

bool RunningClient::waitForNoWindow(const QString& title, std::chrono::milliseconds timeout) const
{
    return m_x->waitForNoVisibleWindow(title, timeout);
}

qulonglong RunningClient::windowAt(QPoint at) const
{
    QString out;
    m_x->runTool(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                  QStringLiteral("getmouselocation"), QStringLiteral("--shell")},
                 &out);
    static const QRegularExpression window(QStringLiteral("WINDOW=(\\d+)"));
    // xdotool moves the pointer, then prints shell assignments. WINDOW= names the window under the
    // pointer; no match gives 0.
    return window.match(out).captured(1).toULongLong();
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
        // Eight evenly spaced moves: from (0,0) to (80,40), step 1 is (10,5). The drag passes
        // through points in between instead of jumping to the end.
        const QPoint at = from + (to - from) * step / kSteps;
        arguments << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    }
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return m_x->runTool(QStringLiteral("xdotool"), arguments) == 0;
}

bool RunningClient::key(const QString& keys) const
{
    const QString window = QString::number(m_mainWindow);
    // Activating the main window first, and waiting for it, sends the keys to the client;
    // --clearmodifiers keeps held modifiers from changing them.
    return m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) == 0 &&
           m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}) == 0;
}

bool RunningClient::type(const QString& text, std::chrono::milliseconds perKey) const
{
    const QString window = QString::number(m_mainWindow);
    // The delay between keys is the count of perKey in milliseconds.
    return m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) == 0 &&
           m_x->runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QString::number(perKey.count()), text}) == 0;
}

QList<HubFrame> RunningClient::framesOf(quint32 commandID) const
{
    QList<HubFrame> frames;
    // Goes through every frame the hub has received so far, in order.
    for (const HubFrame& frame : m_hub.receivedFrames()) {
        if (frame.commandID == commandID) {
            frames.append(frame);
        }
    }
    return frames;
}

QList<QPointF> RunningClient::mouseFractions()
{
    // Drains every pending datagram into m_mouseFractions, so the list keeps growing across calls.
    // Datagrams of any other size are read and dropped.
    while (m_mousePort && m_mousePort->hasPendingDatagrams()) {
        QByteArray datagram(m_mousePort->pendingDatagramSize(), Qt::Uninitialized);
        m_mousePort->readDatagram(datagram.data(), datagram.size());
        // The sender's 16-byte ID, then x and y as little-endian doubles.
        if (datagram.size() == 32) {
            const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
            m_mouseFractions.append(QPointF(qFromLittleEndian<double>(bytes + 16), qFromLittleEndian<double>(bytes + 24)));
        }
    }
    return m_mouseFractions;
}

QString RunningClient::userDefaultsFile() const
{
    return m_home + QStringLiteral("/.config/Zorvo/Plexa.conf");
}

QString RunningClient::logText() const
{
    const QFileInfoList files = QDir(m_home + QStringLiteral("/logs"))
                                    .entryInfoList({QStringLiteral("*_client.txt")}, QDir::Files, QDir::Time);
    if (files.isEmpty()) {
        return QString();
    }
    QFile file(files.first().filePath());
    // Gives an empty string when there is no log or it cannot be read, so joins() then counts 0.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int RunningClient::joins() const
{
    // Each time the log shows the connected view appearing counts as one join.
    return int(logText().count(QStringLiteral("ConnectedViewController: viewDidAppear()")));
}

void keepPicture(const QImage& picture, const QString& stage)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A missing test gives the name "picture"; slashes from parameterised names become dashes, so
    // the result stays one file name.
    const QString name = QString::fromLatin1(info ? info->name() : "picture").replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString path = QDir::current().absoluteFilePath(name + QLatin1Char('-') + stage + QStringLiteral(".png"));
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    ::testing::Test::RecordProperty(stage.toStdString(), path.toStdString());
}

QString RunningClient::diagnostics()
{
    // Picks up output that readyRead has not yet delivered.
    m_output += m_client.readAll();
    // The managed windows from the bottom up, as the window manager stacks them.
    QString stacking;
    if (m_x) {
        m_x->runTool(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("for w in $(xprop -root -notype _NET_CLIENT_LIST_STACKING | cut -d# "
                                                           "-f2 | tr -d ,); do echo \"$w $(xdotool getwindowname $w)\"; done")},
                     &stacking);
    }
    // Only the last 3000 characters of output and log are kept, which bounds the message's length.
    return QStringLiteral("client output:\n") + QString::fromLocal8Bit(m_output.right(3000)) +
           QStringLiteral("\nlog:\n") + logText().right(3000) + QStringLiteral("\nstacking, bottom up:\n") + stacking;
}

}  // namespace testsupport
