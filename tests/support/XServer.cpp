/*
 * Starts a private Xvfb and window manager as child processes and gives tests small helpers that
 * read the X server. start() makes a scratch folder, spawns Xvfb with -displayfd to learn its
 * display number, spawns the window manager with DISPLAY pointing there, polls read-only until it
 * announces itself, then runs the optional monitor hook; any failure calls stop(), which ends the
 * manager before Xvfb. runTool() and the window searches run xdotool and other tools in
 * environment(), while the free functions use the application's own xcb connection through Qt's
 * native interface. One lazily started server lives in a function-local static, and
 * runTestsOnXServer picks the xcb or offscreen platform before creating the QApplication and
 * running the tests.
 */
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
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace testsupport {

namespace {

// Copies environ, drops every DISPLAY entry and appends DISPLAY=display only when display is
// non-empty; startXvfb passes an empty string, so Xvfb starts with no DISPLAY at all.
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

// waitpid with WNOHANG returns 0 while the child still runs; an exit (which reaps it) or an error
// both give non-zero and read as not alive, so after a false the pid must not be waited on again.
bool processAlive(pid_t pid)
{
    if (pid <= 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// only_if_exists is 1, so a name no client has interned yet gives XCB_ATOM_NONE rather than a new
// atom; a failed request gives XCB_ATOM_NONE too.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// A WINDOW property holding one window, or none.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    // Asks for at most one 32-bit item of type WINDOW; a missing reply, another format or any
    // length but 4 bytes gives XCB_WINDOW_NONE.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_WINDOW_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
        value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    }
    free(reply);
    return value;
}

// Short polling steps while an external process gets ready; bounded by the caller's deadline.
void pause()
{
    // 20 ms per step: a 60 s start timeout allows about 3000 looks, a 3 s grace about 150.
    QThread::msleep(20);
}

}  // namespace

pid_t spawnProcess(const QString& program, const QStringList& arguments, const QStringList& environment,
                   int stdoutFd, int extraFd, int extraFdTarget)
{
    // argStore and envStore are filled completely before any pointer into them is taken, so no
    // vector growth moves the buffers argv and envp point at; both must outlive posix_spawnp.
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
    // stdin always reads /dev/null; stdout and stderr both go to stdoutFd when one is given (a log
    // file), otherwise to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Both numbers must be non-negative; startXvfb uses this to place its pipe's write end at
    // descriptor 3 of the child.
    if (extraFd >= 0 && extraFdTarget >= 0) {
        posix_spawn_file_actions_adddup2(&actions, extraFd, extraFdTarget);
    }
    // Its own process group, so that a terminal's signals to the test do not reach it first.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own PID its process group id.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argStore[0].constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // rc is the error number posix_spawnp returns, not errno; any failure maps to -1.
    return rc == 0 ? pid : -1;
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0) {
        return;
    }
    int status = 0;
    // A child that has already exited is reaped here and gets no signal.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        return;
    }
    kill(pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < grace.count()) {
        // Any non-zero result ends the wait: the child exited and is reaped, or the pid is not a
        // child to wait for.
        if (waitpid(pid, &status, WNOHANG) != 0) {
            return;
        }
        pause();
    }
    // After the grace period, SIGKILL and a blocking waitpid reap the child.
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
    // An already running server is left as it is; neither the options nor the scratch folder
    // change.
    if (isRunning()) {
        return true;
    }
    m_error.clear();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // Each server started in this process gets its own folder name: xserver-0, xserver-1 and so
    // on.
    static std::atomic<int> counter{0};
    m_scratch = scratchDir() + QStringLiteral("/xserver-%1").arg(counter++);
    QDir().mkpath(m_scratch);
    if (!startXvfb() || !startWindowManager()) {
        stop();
        return false;
    }
    // The hook may set its own text through setError(); only when it left none does the generic
    // message apply.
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
    // O_CLOEXEC keeps both pipe ends out of the child except the copy spawnProcess duplicates onto
    // fd 3.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const QByteArray logPath = (m_scratch + QStringLiteral("/xvfb.log")).toLocal8Bit();
    // When the log cannot be opened, logFd is -1 and spawnProcess sends Xvfb's output to
    // /dev/null.
    const int logFd = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // fd 3 in the child carries the display number; dup2 clears close-on-exec there.
    m_xvfbPid = spawnProcess(QStringLiteral("Xvfb"),
                             {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                              QStringLiteral("0"), m_options.screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-noreset")},
                             environmentWith(QString()), logFd, fds[1], 3);
    // The parent's copy of the write end is closed at once, so read() sees end-of-file when Xvfb
    // exits without writing a number.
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
    // Reads until a newline arrives or the timeout passes; poll waits at most the time left but
    // never less than 1 ms, and a poll that times out or is interrupted just loops back to the
    // timer check.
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
    // trimmed() drops the newline, so "5\n" gives ":5"; an empty or non-numeric reply fails, and
    // start() then calls stop(), which ends the Xvfb still running.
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
    // HOME and XDG_CONFIG_HOME are appended after the copied environment and point into the
    // scratch folder.
    QStringList env = environmentWith(m_display);
    env.append(QStringLiteral("HOME=") + m_scratch);
    env.append(QStringLiteral("XDG_CONFIG_HOME=") + m_scratch + QStringLiteral("/config"));
    // Removing the marker first means a file found below was written by this manager's startup
    // command.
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
        // A manager that died is reaped by processAlive, so its pid is cleared and stop() does not
        // wait on it again.
        if (!processAlive(m_wmPid)) {
            m_wmPid = -1;
            m_error = program + QStringLiteral(" exited at start; see ") + QString::fromLocal8Bit(logPath);
            return false;
        }
        // Evilwm needs only windowManagerReady(); Openbox must also have run its startup command
        // and written wm-ready.
        const bool started = m_options.windowManager != WindowManager::Openbox
            || QFileInfo::exists(m_scratch + QStringLiteral("/wm-ready"));
        if (started && windowManagerReady()) {
            return true;
        }
        pause();
    }
    m_error = program + QStringLiteral(" did not take the root window within %1 ms; see ").arg(m_options.startTimeout.count())
        + QString::fromLocal8Bit(logPath);
    return false;
}

bool XServer::windowManagerReady() const
{
    if (m_display.isEmpty()) {
        return false;
    }
    int screenNumber = 0;
    // A short connection of its own for each call, closed before returning; screenNumber comes
    // from the display string.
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
    // Reads only: a probe that tried to take the redirection itself would, for the moment it held
    // it, make a manager starting just then fail and exit.
    const xcb_window_t root = it.data->root;
    // The attributes request goes out before internAtom blocks on its own reply, so the two round
    // trips overlap.
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, root);
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    // all_event_masks joins every client's selections on the root, and only one client can hold
    // SubstructureRedirect at a time.
    const bool redirected = attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    free(attributes);
    // The manager's own sign: the root names its check window, which names itself (a window left
    // by a manager that has gone would be gone too).
    bool announced = false;
    if (redirected && check != XCB_ATOM_NONE) {
        const xcb_window_t named = windowProperty(c, root, check);
        // For example, root names window W and W's own property also names W: announced. A stale W
        // that no longer exists answers with no value, so the check fails.
        announced = named != XCB_WINDOW_NONE && windowProperty(c, named, check) == named;
    }
    xcb_disconnect(c);
    return announced;
}

// Manager first, then Xvfb; clearing the display makes windowManagerReady() false. A second call
// finds both pids at -1 and returns at once.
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
    // Built from Qt's view of the system environment, while environmentList() reads environ
    // directly; both set DISPLAY to this server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

QProcessEnvironment XServer::clientEnvironment(const QString& home, const QString& runtime) const
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), home);
    // The XDG folders derive from home: "/h" gives "/h/.config" and "/h/.cache".
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return env;
}

namespace {

// One look for the visible windows whose whole title matches; their ids, top-level first as
// xdotool lists them.
QStringList visibleWindows(const XServer& x, const QString& title)
{
    QString out;
    // The exit status is ignored: an xdotool failure and no match both give an empty list. Output
    // holds one decimal id per line.
    x.runTool(QStringLiteral("xdotool"),
              {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
               QLatin1Char('^') + title + QLatin1Char('$')},
              &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

qulonglong XServer::findVisibleWindow(const QString& title, std::chrono::milliseconds timeout) const
{
    QStringList ids;
    // The lambda writes ids by reference, so after the wait ids holds the result of the last look.
    const auto shows = [&] { return !(ids = visibleWindows(*this, title)).isEmpty(); };
    // No limit is one look (a wait would look more than once even with none).
    if (timeout > std::chrono::milliseconds::zero()) {
        waitUntil(shows, timeout);
    } else {
        shows();
    }
    return ids.isEmpty() ? 0 : ids.first().toULongLong();
}

bool XServer::waitForNoVisibleWindow(const QString& title, std::chrono::milliseconds timeout) const
{
    const auto gone = [&] { return visibleWindows(*this, title).isEmpty(); };
    // A zero or negative timeout means a single look with no wait.
    return timeout > std::chrono::milliseconds::zero() ? waitUntil(gone, timeout) : gone();
}

int XServer::runTool(const QString& program, const QStringList& arguments, QString* standardOutput,
                     std::chrono::milliseconds timeout) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // The timeout applies to starting and again to finishing, so a run can last up to twice the
    // limit.
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        return -1;
    }
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        // A tool that outlives the limit is killed and then reaped before returning -1.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (standardOutput) {
        *standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    // A crashed tool gives -1 even though it finished; standard error is never read.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool XServer::clickAt(const QPoint& rootPoint) const
{
    // Processing events first lets Qt send its pending requests; the sync then waits until the
    // server has carried them out.
    QCoreApplication::processEvents();
    syncApplicationWithX();
    // A synchronous move to where the pointer already is would wait for motion that never comes.
    QStringList arguments;
    // Without an application, the pointer is always moved; otherwise it moves only when Qt reports
    // it elsewhere, and the click lands where the pointer is.
    if (!qGuiApp || QCursor::pos() != rootPoint) {
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(rootPoint.x())
                  << QString::number(rootPoint.y());
    }
    arguments << QStringLiteral("click") << QStringLiteral("1");
    return runTool(QStringLiteral("xdotool"), arguments) == 0;
}

namespace {

xcb_connection_t* applicationConnection()
{
    // Null with no QGuiApplication or on a platform other than xcb (offscreen), which gives each
    // helper below its empty answer.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    // The first screen's root window.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

}  // namespace

void syncApplicationWithX()
{
    if (xcb_connection_t* c = applicationConnection()) {
        // GetInputFocus has a reply; once that reply comes back, the server has handled every
        // earlier request on this connection.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}

// Climbs QueryTree parents until the parent is the root; for a window W inside an evilwm frame F,
// F is the root's child, so F is returned.
quint32 topLevelWindowOf(const QWidget* widget)
{
    xcb_connection_t* c = applicationConnection();
    xcb_window_t current = c ? xcb_window_t(widget->window()->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    while (current != XCB_WINDOW_NONE) {
        const ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr),
                                                    &std::free);
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return current;
        }
        current = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

quint32 topLevelWindowAt(QPoint at)
{
    xcb_connection_t* c = applicationConnection();
    if (!c) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t root = rootOf(c);
    // Translating a root point to the root itself makes child the top-most mapped child of the
    // root containing the point, or none.
    const ReplyPtr<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, root, root, qint16(at.x()), qint16(at.y())),
                                        nullptr),
        &std::free);
    return reply ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
}

// Translates the window's origin (0,0) to root coordinates and adds the widget's offset inside its
// window: a window at root (40,30) and a widget at (10,5) in it map widget point (2,2) to (52,37).
std::optional<QPoint> rootPointOf(const QWidget* widget, QPoint point)
{
    xcb_connection_t* c = applicationConnection();
    if (!c) {
        return std::nullopt;
    }
    const QWidget* window = widget->window();
    const ReplyPtr<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), rootOf(c), 0, 0),
                                        nullptr),
        &std::free);
    if (!reply) {
        return std::nullopt;
    }
    return QPoint(reply->dst_x, reply->dst_y) + widget->mapTo(window, point);
}

std::optional<QPoint> settledPointOnScreen(const QWidget* widget, QPoint point, std::chrono::milliseconds timeout)
{
    // The first look always fails, as previous is still empty; two equal non-empty looks in a row
    // end the wait.
    std::optional<QPoint> previous;
    const bool settled = waitUntil(
        [&] {
            const std::optional<QPoint> now = rootPointOf(widget, point);
            const bool still = now && now == previous;
            previous = now;
            return still;
        },
        timeout);
    return settled ? previous : std::nullopt;
}

QPoint settledMiddleOnScreen(const QWidget* widget, std::chrono::milliseconds timeout)
{
    // A widget that does not settle gives QPoint(), which is (0,0).
    return settledPointOnScreen(widget, widget->rect().center(), timeout).value_or(QPoint());
}

namespace {
// tried makes a single start attempt per process: after a failure, later calls get nullptr and the
// saved error without starting again.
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

// Only read on the first sharedXServer() call; later changes have no effect.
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
    // Any argument starting with --gtest_list_tests marks a listing run, which starts no server.
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    }
    prepareProcessEnvironment();
    // Listing the tests at build time needs no server.
    if (!listing && sharedXServer()) {
        // DISPLAY and the platform must be set before QApplication is built below, as Qt picks its
        // platform when it is constructed.
        qputenv("DISPLAY", sharedXServer()->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        // With no server and environmentRequired() false, the tests run offscreen.
        if (!listing && environmentRequired()) {
            // Offscreen, these tests would skip or, worse, pass without the X server they test.
            std::fprintf(stderr, "ZP_REQUIRE_ENVIRONMENT=1: the X server for these tests did not start: %s\n",
                         qPrintable(sharedXServerError()));
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace testsupport
