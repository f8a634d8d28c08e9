#pragma once

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

class QWidget;

namespace testsupport {

// A private X server for tests that need a real X11 display: Xvfb on a display number it picks
// itself (-displayfd, never a fixed number) and a window manager on it, both children of the test
// process and stopped by their PIDs.
//
//     testsupport::XServer x;                       // evilwm, 1280x800x24
//     if (!x.start()) ZP_SKIP_OR_FAIL(x.error());
//     QProcess client; client.setProcessEnvironment(x.environment()); ...
//
// For tests that need "stays above" and other hints evilwm ignores, pick Openbox:
//     XServer::Options o; o.windowManager = XServer::WindowManager::Openbox;
// A monitor hook runs once the window manager is up, e.g. to split the screen into monitors:
//     o.monitorHook = [](XServer& x) { return x.runTool("xrandr", {"--setmonitor", ...}); };
//
// One server per test executable is usually enough: sharedXServer() starts one on first use and
// stops it at exit. An executable whose widgets must live on the X server (not offscreen) runs
// its tests through runTestsOnXServer() from its own main().
//
// Tests that start servers of their own run side by side with other test processes: the display
// number comes from Xvfb (-displayfd), the scratch folder is the test process's own. Start servers
// in the machine's network namespace: an X server's abstract socket belongs to its namespace, so
// servers in different namespaces can take the same display number and replace each other's
// socket file in /tmp/.X11-unix, the one way a client in another namespace reaches its server.
class XServer {
public:
    enum class WindowManager { None, Evilwm, Openbox };

    struct Options {
        WindowManager windowManager = WindowManager::Evilwm;
        QString screen = QStringLiteral("1280x800x24");
        // Runs after the window manager is ready; false fails start() with error() set by the hook.
        std::function<bool(XServer&)> monitorHook;
        // For each of Xvfb and the window manager: generous, as a loaded machine may need it; a
        // start that works ends as soon as the server is ready.
        std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
    };

    XServer();
    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb and the window manager. False (with error()) when either is missing or fails.
    bool start();
    // Stops the window manager, then Xvfb (SIGTERM, then SIGKILL after a grace period). Idempotent.
    void stop();

    bool isRunning() const { return m_xvfbPid > 0; }
    // ":N" once started.
    QString display() const { return m_display; }
    QString error() const { return m_error; }
    void setError(const QString& error) { m_error = error; }
    pid_t xvfbPid() const { return m_xvfbPid; }
    pid_t windowManagerPid() const { return m_wmPid; }

    // The current process environment with DISPLAY pointing at this server (for QProcess).
    QStringList environmentList() const;
    QProcessEnvironment environment() const;

    // Runs an X11 tool (xrandr, xdotool, xprop ...) against this server with an argument list and
    // waits for it. Returns its exit status, or -1 when it could not start or timed out (the limit
    // only ends a tool that hangs).
    int runTool(const QString& program, const QStringList& arguments, QString* standardOutput = nullptr,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The environment of a client program on this server with a home folder of its own: the xcb
    // platform, no system bus (no login manager in a test: the client logs that once and runs
    // on) and no session bus unless the caller gives one.
    QProcessEnvironment clientEnvironment(const QString& home, const QString& runtime) const;

    // The first visible top-level window whose whole title matches `title` (an xdotool regular
    // expression; plain titles match themselves): waits until one shows or `timeout` has passed
    // (0: one look, for a caller that polls), then returns it, or 0 when none showed.
    qulonglong findVisibleWindow(const QString& title,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits until no visible top-level window's title matches `title`; false when one still shows
    // after `timeout`.
    bool waitForNoVisibleWindow(const QString& title,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // True when a window manager holds the root window's substructure redirection and has set
    // its _NET_SUPPORTING_WM_CHECK window. Only reads the server, so it never competes with a
    // manager that is starting.
    bool windowManagerReady() const;

    // Clicks button 1 at a root-window point through xdotool, as a user would. It first makes one
    // round trip on this application's own X connection (when it has one), so the server has
    // carried out every window the test just showed or moved. False when the tool fails.
    bool clickAt(const QPoint& rootPoint) const;

private:
    bool startXvfb();
    bool startWindowManager();

    Options m_options;
    pid_t m_xvfbPid = -1;
    pid_t m_wmPid = -1;
    QString m_display;
    QString m_error;
    QString m_scratch;
};

// One server for the whole test executable, started on first call (evilwm), stopped at exit.
// Returns nullptr when it cannot start; error text through sharedXServerError().
XServer* sharedXServer();
QString sharedXServerError();
// The options of the shared server, when it is not started yet (another window manager, screen
// size or monitor hook than the defaults).
void setSharedXServerOptions(const XServer::Options& options);

// For a test executable whose own widgets need the X server: starts sharedXServer(), points
// DISPLAY and QT_QPA_PLATFORM=xcb at it, creates the QApplication and runs the tests. When no
// X server can start, the tests still run on the offscreen platform and XServer-needing tests
// skip themselves (check sharedXServer()); with ZP_REQUIRE_ENVIRONMENT=1 the executable fails
// at once with the reason instead. Call from main().
int runTestsOnXServer(int argc, char** argv);
int runTestsOnXServer(int argc, char** argv, const XServer::Options& options);

// The application's own windows as the X server shows them, read on Qt's own connection to it
// (so after what the application asked before). Off X each gives its empty answer.
// One round trip: the server has carried out everything the application asked before, the
// pictures of what it painted among them.
void syncApplicationWithX();
// The child of the root window that holds a widget's window: the window manager's frame, or the
// window itself when nothing frames it; 0 when the server does not say.
quint32 topLevelWindowOf(const QWidget* widget);
// The top-most child of the root window at a root point: whose pixels the screen shows there.
quint32 topLevelWindowAt(QPoint at);
// Where a point of a widget lies on the root window now, by the X server's place of its window
// (Qt's own idea of it can be a frame border off under evilwm).
std::optional<QPoint> rootPointOf(const QWidget* widget, QPoint point);
// The same once the window manager has placed the window and the widget has its place in it: the
// same in two looks in a row. Empty when that does not come in time.
std::optional<QPoint> settledPointOnScreen(const QWidget* widget, QPoint point,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The widget's middle so; a null point when it does not settle.
QPoint settledMiddleOnScreen(const QWidget* widget, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Spawns a program with an argument list (no shell) and an environment; -1 on failure.
pid_t spawnProcess(const QString& program, const QStringList& arguments, const QStringList& environment,
                   int stdoutFd = -1, int extraFd = -1, int extraFdTarget = -1);
// Sends SIGTERM, waits up to the grace period, then SIGKILL; reaps the child. Safe on -1.
void stopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(3));

}  // namespace testsupport
