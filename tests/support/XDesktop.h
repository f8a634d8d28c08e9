#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

#include <sys/types.h>

struct xcb_connection_t;

namespace testsupport {

class XServer;

// What a person's desktop adds to a bare X server, for tests that look at the screen as a person
// does: a compositing manager, a desktop (a full-screen window of another program that records
// the clicks it gets), and pictures of the root window.

enum class Compositor {
    None,
    Xcompmgr,  // xcompmgr -c: client-side shadows
    Picom,     // picom --backend xrender, without a configuration file
};
// "none", "xcompmgr", "picom": for test names and messages.
QString compositorName(Compositor compositor);

// A connection of the test's own to a test X server (not the Qt application's).
class XConnection {
public:
    explicit XConnection(const QString& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool isValid() const;
    xcb_connection_t* get() const { return m_connection; }
    quint32 root() const { return m_root; }
    QSize screenSize() const { return m_screenSize; }

    // The root window's picture as the server shows it (what the compositing manager painted, when
    // one runs), RGB32; null when it cannot be read.
    QImage rootPicture(const QRect& area = QRect()) const;
    // Whether a compositing manager holds the _NET_WM_CM_S<screen> selection.
    bool compositingManagerRuns() const;
    // A window's outer frame on the root window (its decorations included when `framed`), or an
    // empty rectangle when it is gone.
    QRect windowGeometry(quint32 window, bool framed = false) const;
    // Runs pending work on the server: everything asked for before has been carried out.
    void sync() const;
    // Asks the window manager to close a window, as its close button or a pager does
    // (_NET_CLOSE_WINDOW to the root window; the manager then sends the window WM_DELETE_WINDOW).
    bool askWindowManagerToClose(quint32 window) const;

    // From now on, hears the requests to activate a window that programs send the window manager
    // (_NET_ACTIVE_WINDOW messages to the root window).
    void recordActivationRequests();
    // The windows those requests named, in order, when an application sent them (tools such as
    // xdotool speak as a pager); everything sent before the call is in.
    QList<quint32> applicationActivationRequests() const;

private:
    xcb_connection_t* m_connection = nullptr;
    quint32 m_activeWindowAtom = 0;
    mutable QList<quint32> m_activationRequests;
    quint32 m_root = 0;
    int m_screenNumber = 0;
    QSize m_screenSize;
};

// A compositing manager started as a child of the test and stopped by its PID. start() returns once
// the manager owns _NET_WM_CM_S<screen>; stop() once it has let go of it.
class CompositingManager {
public:
    CompositingManager() = default;
    ~CompositingManager();
    CompositingManager(const CompositingManager&) = delete;
    CompositingManager& operator=(const CompositingManager&) = delete;

    // Compositor::None starts nothing and succeeds. False (with error()) when the program is
    // missing, exits, or does not take the selection in time.
    bool start(const XServer& x, Compositor compositor);
    void stop();
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QString m_display;
    QString m_scratch;
    QString m_error;
};

// A full-screen window of another program beneath every window (_NET_WM_WINDOW_TYPE_DESKTOP): a
// light picture in blocks of `kBlock` pixels, each a slightly different light colour, drawn by the X
// server itself (the window's background), so it needs no event loop. The button presses it receives
// are read from its own connection.
class DesktopWindow {
public:
    static constexpr int kBlock = 100;

    explicit DesktopWindow(const XServer& x);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Maps the window and waits until the server shows its picture; false (with error()) otherwise.
    bool show();
    QString error() const { return m_error; }
    // Draws a flat rectangle on the window, as its program would (the server's picture of the
    // window changes; its background stays).
    void fill(const QRect& area, const QColor& colour);
    // The colour of the block at a root point.
    static QColor colourAt(QPoint point);
    // Every button press received so far (root coordinates), oldest first.
    QList<QPoint> presses();

private:
    XConnection m_connection;
    quint32 m_window = 0;
    QList<QPoint> m_presses;
    QString m_error;
};

// An ordinary window of another program (the test's own process, as _NET_WM_PID says): a title, a
// class and one flat colour, drawn by the X server itself (the window's background), so it needs
// no event loop. The window manager places and frames it as it places any program's window.
class ProgramWindow {
public:
    explicit ProgramWindow(const XServer& x);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // Maps the window, asking for `area` (root pixels), and waits until the server shows it where
    // the window manager placed it; false (with error()) otherwise.
    bool show(const QRect& area, const QColor& colour, const QString& title);
    QString error() const { return m_error; }
    // Where its content lies on the root window now.
    QRect geometry() const { return m_connection.windowGeometry(m_window); }

private:
    XConnection m_connection;
    quint32 m_window = 0;
    QString m_error;
};

// A panel of another program along the top of the screen (_NET_WM_WINDOW_TYPE_DOCK): one flat
// colour, `height` pixels high and the screen's width, reserving its strip (_NET_WM_STRUT_PARTIAL),
// so the window manager takes the strip off the work area (_NET_WORKAREA) as a desktop's top bar
// does. Destroyed, it gives the strip back.
class PanelWindow {
public:
    explicit PanelWindow(const XServer& x);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // Maps the panel and waits until the server shows it and the work area leaves its strip out;
    // false (with error()) otherwise.
    bool show(int height, const QColor& colour);
    QString error() const { return m_error; }

private:
    // The top of the work area the window manager publishes (-1 when it publishes none).
    int workAreaTop() const;

    XConnection m_connection;
    quint32 m_window = 0;
    QString m_error;
};

// How far two pictures of the same size are apart: the mean of the absolute differences of all
// channels, over the pixels outside `excluded` (0 when the two are the same).
double meanDifference(const QImage& a, const QImage& b, const QList<QRect>& excluded = {});
// The mean colour of a picture, as (red, green, blue).
QColor meanColour(const QImage& picture);
// Whether every channel of the two colours is at most `tolerance` apart.
bool nearColour(const QColor& a, const QColor& b, int tolerance);

// A stretch of a picture's columns or rows, [first, last].
struct Run {
    int first = 0;
    int last = 0;
    int length() const { return last - first + 1; }
    int middle() const { return (first + last) / 2; }
};
// The stretches of the picture's columns (left to right) or rows (top to bottom) holding a pixel
// whose colour `matches`; gaps of at most `gap` between them (the letters of a word) are bridged.
QList<Run> columnStretches(const QImage& picture, const std::function<bool(const QColor&)>& matches, int gap = 0);
QList<Run> rowStretches(const QImage& picture, const std::function<bool(const QColor&)>& matches, int gap = 0);
// The bounding box of the picture's pixels whose colours `matches`; empty when there are none.
QRect boxOf(const QImage& picture, const std::function<bool(const QColor&)>& matches);

}  // namespace testsupport
