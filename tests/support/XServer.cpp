#include "support/XServer.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace testsupport {

namespace {

QStringList environmentWith(const QString& display)
{
    QStringList env;
    for (char** e = environ; e && *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        if (!entry.startsWith(QLatin1String("DISPLAY="))) {
            env.append(entry);
        }
    }
    if (!display.isEmpty()) {
        env.append(QStringLiteral("DISPLAY=") + display);
    }
    return env;
}

bool processAlive(pid_t pid)
{
    if (pid <= 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Short polling steps while an external process gets ready; bounded by the caller's deadline.
void pause()
{
    QThread::msleep(20);
}

}  // namespace

pid_t spawnProcess(const QString& program, const QStringList& arguments, const QStringList& environment,
                   int stdoutFd, int extraFd, int extraFdTarget)
{
    std::vector<QByteArray> argStore;
    argStore.push_back(program.toLocal8Bit());
    for (const QString& a : arguments) {
        argStore.push_back(a.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& e : environment) {
        envStore.push_back(e.toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (extraFd >= 0 && extraFdTarget >= 0) {
        posix_spawn_file_actions_adddup2(&actions, extraFd, extraFdTarget);
    }
    // Its own process group, so that a terminal's signals to the test do not reach it first.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argStore[0].constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0) {
        return;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        return;
    }
    kill(pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < grace.count()) {
        if (waitpid(pid, &status, WNOHANG) != 0) {
            return;
        }
        pause();
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(Options options) : m_options(std::move(options)) {}

XServer::~XServer()
{
    stop();
}

bool XServer::start()
{
    if (isRunning()) {
        return true;
    }
    m_error.clear();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    m_scratch = scratchDir() + QStringLiteral("/xserver-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
    QDir().mkpath(m_scratch);
    if (!startXvfb() || !startWindowManager()) {
        stop();
        return false;
    }
    if (m_options.monitorHook && !m_options.monitorHook(*this)) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("monitor hook failed");
        }
        stop();
        return false;
    }
    return true;
}

bool XServer::startXvfb()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const QByteArray logPath = (m_scratch + QStringLiteral("/xvfb.log")).toLocal8Bit();
    const int logFd = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // fd 3 in the child carries the display number; dup2 clears close-on-exec there.
    m_xvfbPid = spawnProcess(QStringLiteral("Xvfb"),
                             {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                              QStringLiteral("0"), m_options.screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-noreset")},
                             environmentWith(QString()), logFd, fds[1], 3);
    close(fds[1]);
    if (logFd >= 0) {
        close(logFd);
    }
    if (m_xvfbPid <= 0) {
        close(fds[0]);
        m_error = QStringLiteral("could not start Xvfb");
        return false;
    }
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    while (!number.endsWith('\n') && timer.elapsed() < m_options.startTimeout.count()) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = static_cast<int>(m_options.startTimeout.count() - timer.elapsed());
        if (poll(&p, 1, std::max(left, 1)) <= 0) {
            continue;
        }
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            break;  // Xvfb closed the pipe without a number: it failed
        }
        number.append(buf, n);
    }
    close(fds[0]);
    bool ok = false;
    const int displayNumber = number.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb gave no display number; see ") + QString::fromLocal8Bit(logPath);
        return false;
    }
    m_display = QStringLiteral(":%1").arg(displayNumber);
    return true;
}

bool XServer::startWindowManager()
{
    QString program;
    QStringList args;
    switch (m_options.windowManager) {
    case WindowManager::None:
        return true;
    case WindowManager::Evilwm:
        program = QStringLiteral("evilwm");
        // Its default font is an alias that only xfonts-base defines; "fixed" is built into Xvfb.
        args = {QStringLiteral("-fn"), QStringLiteral("fixed")};
        break;
    case WindowManager::Openbox:
        program = QStringLiteral("openbox");
        // No session, no autostart, no user configuration: the same behaviour on every machine.
        // Openbox takes the root window before it handles windows: windows mapped in between are
        // never managed. It runs the startup command (argument list, no shell) once it handles them.
        args = {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                QStringLiteral("touch ") + m_scratch + QStringLiteral("/wm-ready")};
        break;
    }
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_error = program + QStringLiteral(" is not installed");
        return false;
    }
    QStringList env = environmentWith(m_display);
    env.append(QStringLiteral("HOME=") + m_scratch);
    env.append(QStringLiteral("XDG_CONFIG_HOME=") + m_scratch + QStringLiteral("/config"));
    QFile::remove(m_scratch + QStringLiteral("/wm-ready"));
    const QByteArray logPath = (m_scratch + QStringLiteral("/wm.log")).toLocal8Bit();
    const int logFd = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_wmPid = spawnProcess(program, args, env, logFd);
    if (logFd >= 0) {
        close(logFd);
    }
    if (m_wmPid <= 0) {
        m_error = QStringLiteral("could not start ") + program;
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < m_options.startTimeout.count()) {
        if (!processAlive(m_wmPid)) {
            m_wmPid = -1;
            m_error = program + QStringLiteral(" exited at start; see ") + QString::fromLocal8Bit(logPath);
            return false;
        }
        const bool started = m_options.windowManager != WindowManager::Openbox
            || QFileInfo::exists(m_scratch + QStringLiteral("/wm-ready"));
        if (started && windowManagerReady()) {
            return true;
        }
        pause();
    }
    m_error = program + QStringLiteral(" did not take the root window in time");
    return false;
}

bool XServer::windowManagerReady() const
{
    if (m_display.isEmpty()) {
        return false;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(m_display.toLocal8Bit().constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) {
            xcb_disconnect(c);
        }
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    // Only one client may redirect the root's substructure: a refusal means a manager holds it.
    // Should the request succeed, the redirection ends with this connection.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(c, it.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t* err = xcb_request_check(c, cookie);
    const bool held = err != nullptr;
    free(err);
    xcb_disconnect(c);
    return held;
}

void XServer::stop()
{
    stopProcess(m_wmPid);
    m_wmPid = -1;
    stopProcess(m_xvfbPid);
    m_xvfbPid = -1;
    m_display.clear();
}

QStringList XServer::environmentList() const
{
    return environmentWith(m_display);
}

QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

int XServer::runTool(const QString& program, const QStringList& arguments, QString* standardOutput,
                     std::chrono::milliseconds timeout) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        return -1;
    }
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (standardOutput) {
        *standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool XServer::clickAt(const QPoint& rootPoint) const
{
    QCoreApplication::processEvents();
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection()) {
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
    }
    // A synchronous move to where the pointer already is would wait for motion that never comes.
    QStringList arguments;
    if (!qGuiApp || QCursor::pos() != rootPoint) {
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(rootPoint.x())
                  << QString::number(rootPoint.y());
    }
    arguments << QStringLiteral("click") << QStringLiteral("1");
    return runTool(QStringLiteral("xdotool"), arguments) == 0;
}

namespace {
struct SharedServer {
    std::unique_ptr<XServer> server;
    XServer::Options options;
    QString error;
    bool tried = false;
};
SharedServer& shared()
{
    static SharedServer s;
    return s;
}
}  // namespace

XServer* sharedXServer()
{
    SharedServer& s = shared();
    if (!s.tried) {
        s.tried = true;
        s.server = std::make_unique<XServer>(s.options);
        if (!s.server->start()) {
            s.error = s.server->error();
            s.server.reset();
        } else {
            // Stopped after main returns, by PID.
            std::atexit([] { shared().server.reset(); });
        }
    }
    return s.server.get();
}

QString sharedXServerError()
{
    return shared().error;
}

void setSharedXServerOptions(const XServer::Options& options)
{
    shared().options = options;
}

int runTestsOnXServer(int argc, char** argv, const XServer::Options& options)
{
    setSharedXServerOptions(options);
    return runTestsOnXServer(argc, argv);
}

int runTestsOnXServer(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    }
    prepareProcessEnvironment();
    // Listing the tests at build time needs no server.
    if (!listing && sharedXServer()) {
        qputenv("DISPLAY", sharedXServer()->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace testsupport
