/*
 * Test helpers for a live X server, all talking to it through xcb. XConnection reads pixels of the
 * root window, window places, the compositing-manager selection and activation requests, and each
 * window class below keeps one of its own for its window's lifetime. CompositingManager runs a
 * compositor as a child process and waits until it holds, and later drops, the selection. The
 * desktop, program and panel windows are created, mapped and then polled through rootPicture until
 * the screen shows them, so call their show() first and read fill(), presses() or the work area
 * only after it succeeds. The free functions compare pictures and find runs and boxes of matching
 * pixels in them.
 */
#include "support/XDesktop.h"

#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <QDir>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

// Owns an xcb reply. xcb allocates replies with malloc and leaves freeing them to the caller.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&free)>;

// A null pointer (a failed request) stays null, so callers can test the result with if (r).
template <typename T>
Reply<T> reply(T* r)
{
    return Reply<T>(r, &free);
}

// Creating the atom is allowed (only_if_exists is 0), so this gives XCB_ATOM_NONE only when the
// round trip itself fails.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name)
{
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// With WNOHANG, waitpid returns 0 while the child still runs. Once the child has exited it is
// reaped here, so every later call returns false as well.
bool alive(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

QString compositorName(Compositor compositor)
{
    switch (compositor) {
    case Compositor::None:
        return QStringLiteral("none");
    case Compositor::Xcompmgr:
        return QStringLiteral("xcompmgr");
    case Compositor::Picom:
        return QStringLiteral("picom");
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------

XConnection::XConnection(const QString& display)
{
    // xcb_connect reports failure through the connection's error state rather than a null pointer.
    // The screen number comes from the display string, for example ":1.0" gives 0.
    m_connection = xcb_connect(display.toLocal8Bit().constData(), &m_screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Step the roots iterator forward to the display's own screen.
    for (int i = 0; i < m_screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    m_root = it.data->root;
    m_screenSize = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
}

XConnection::~XConnection()
{
    // An errored connection must still be disconnected to free it.
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

bool XConnection::isValid() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

QImage XConnection::rootPicture(const QRect& area) const
{
    // A null area means the whole screen; any other area is clipped to it. For example, QRect(-10,
    // 0, 20, 20) on an 800x600 screen becomes (0, 0, 10, 20).
    const QRect want = area.isNull() ? QRect(QPoint(0, 0), m_screenSize) : area.intersected(QRect(QPoint(0, 0), m_screenSize));
    if (!isValid() || want.isEmpty()) {
        return QImage();
    }
    auto r = reply(xcb_get_image_reply(m_connection,
                                       xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(want.x()),
                                                     int16_t(want.y()), uint16_t(want.width()), uint16_t(want.height()), ~0u),
                                       nullptr));
    // Only depth 24 with at least 4 bytes for each pixel is read; every other answer gives a null
    // picture.
    if (!r || r->depth != 24 || xcb_get_image_data_length(r.get()) < want.width() * want.height() * 4) {
        return QImage();
    }
    // Depth 24 comes as 32 bits a pixel, BGRX: Qt's RGB32 on a little-endian machine.
    QImage picture(xcb_get_image_data(r.get()), want.width(), want.height(), want.width() * 4, QImage::Format_RGB32);
    // The QImage only wraps the reply's buffer, which r frees on return, so a deep copy is
    // returned.
    return picture.copy();
}

bool XConnection::compositingManagerRuns() const
{
    if (!isValid()) {
        return false;
    }
    // A compositing manager owns the selection named for its screen, for example _NET_WM_CM_S0 on
    // screen 0.
    const xcb_atom_t selection = atom(m_connection, "_NET_WM_CM_S" + QByteArray::number(m_screenNumber));
    auto r = reply(xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return r && r->owner != XCB_WINDOW_NONE;
}

// With framed set, climb parents until the window's parent is the root. That ancestor is the frame
// a window manager reparented the window into. An unreparented window is its own ancestor, so it
// measures itself.
QRect XConnection::windowGeometry(quint32 window, bool framed) const
{
    if (!isValid() || !window) {
        return QRect();
    }
    xcb_window_t shown = window;
    while (framed) {
        auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, shown), nullptr));
        if (!tree) {
            return QRect();
        }
        if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE) {
            break;
        }
        shown = tree->parent;
    }
    // get_geometry gives a size without the border; translate_coordinates gives the window's
    // origin in root coordinates, wherever it sits in the tree.
    auto geometry = reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, shown), nullptr));
    auto place = reply(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, shown, m_root, 0, 0), nullptr));
    if (!geometry || !place) {
        return QRect();
    }
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

// Blocks on one round trip. Its reply arrives only after the server has handled every earlier
// request, so those requests are done and their events are queued.
void XConnection::sync() const
{
    if (isValid()) {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
}

// A true result means only that the EWMH request was sent, not that the window closed. The
// substructure masks on the root deliver it to the window manager.
bool XConnection::askWindowManagerToClose(quint32 window) const
{
    if (!isValid()) {
        return false;
    }
    const xcb_atom_t close = atom(m_connection, "_NET_CLOSE_WINDOW");
    if (close == XCB_ATOM_NONE) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = close;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;  // from a pager: the manager acts as on its own close button
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    sync();
    return true;
}

// Selecting events on the root replaces this connection's own mask there, not other clients'
// masks. The sync makes the selection take effect before the caller goes on.
void XConnection::recordActivationRequests()
{
    if (!isValid()) {
        return;
    }
    static const char kName[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof(kName) - 1, kName), nullptr);
    if (atom) {
        m_activeWindowAtom = atom->atom;
        free(atom);
    }
    // The requests go to the root window for those who hear its structure's changes.
    const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    sync();
}

// Requests add up across calls. Every other event read on this connection is dropped here and
// cannot be read later.
QList<quint32> XConnection::applicationActivationRequests() const
{
    sync();  // brings in whatever the server had sent before
    constexpr quint32 kFromApplication = 1;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // Masking with 0x7f clears the bit the server sets on events sent with SendEvent, which is
        // how these client messages arrive.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // Source 1 marks a request from an application; those from pagers (2) are ignored.
            // Before recordActivationRequests has interned the atom, m_activeWindowAtom is 0 and
            // nothing is recorded.
            if (m_activeWindowAtom && message->type == m_activeWindowAtom && message->format == 32 &&
                message->data.data32[0] == kFromApplication) {
                m_activationRequests.append(message->window);
            }
        }
        free(event);
    }
    return m_activationRequests;
}

// ---------------------------------------------------------------------------------------------

CompositingManager::~CompositingManager()
{
    stop();
}

// Compositor::None succeeds at once without any process. Any other choice must own the selection
// within 60 seconds. A failed start leaves a reason in m_error and no child running.
bool CompositingManager::start(const XServer& x, Compositor compositor)
{
    m_error.clear();
    if (compositor == Compositor::None) {
        return true;
    }
    // An atomic counter gives each start in this process a scratch folder of its own, even across
    // threads.
    static std::atomic<int> counter{0};
    m_scratch = scratchDir() + QStringLiteral("/compositor-%1").arg(counter++);
    QDir().mkpath(m_scratch);
    QString program;
    QStringList arguments;
    if (compositor == Compositor::Xcompmgr) {
        program = QStringLiteral("xcompmgr");
        arguments = {QStringLiteral("-c")};
    } else {
        program = QStringLiteral("picom");
        // No user configuration: the same behaviour on every machine.
        arguments = {QStringLiteral("--backend"), QStringLiteral("xrender"), QStringLiteral("--config"),
                     QStringLiteral("/dev/null")};
    }
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_error = program + QStringLiteral(" is not installed");
        return false;
    }
    QStringList environment = x.environmentList();
    // HOME and XDG_CONFIG_HOME point into the empty scratch folder, so the compositor finds no
    // user configuration.
    environment << QStringLiteral("HOME=") + m_scratch << QStringLiteral("XDG_CONFIG_HOME=") + m_scratch;
    m_pid = spawnProcess(program, arguments, environment);
    if (m_pid <= 0) {
        m_error = QStringLiteral("could not start ") + program;
        return false;
    }
    m_display = x.display();
    const XConnection connection(m_display);
    // Ends early if the child exits. After the wait, alive() is checked again, because a child
    // that took the selection and then died must still count as a failure.
    const bool owns = waitUntil([&] { return !alive(m_pid) || connection.compositingManagerRuns(); },
                                std::chrono::seconds(60));
    if (!owns || !alive(m_pid)) {
        m_error = program + QStringLiteral(" did not take the compositing-manager selection");
        stop();
        return false;
    }
    return true;
}

// m_pid is reset before the wait, so a second call (the destructor after a failed start, say) does
// nothing. A timeout of the 30-second wait for the selection to be released is ignored.
void CompositingManager::stop()
{
    if (m_pid <= 0) {
        return;
    }
    stopProcess(m_pid);
    m_pid = -1;
    const XConnection connection(m_display);
    waitUntil([&] { return !connection.compositingManagerRuns(); }, std::chrono::seconds(30));
}

// ---------------------------------------------------------------------------------------------

DesktopWindow::DesktopWindow(const XServer& x) : m_connection(x.display()) {}

DesktopWindow::~DesktopWindow()
{
    // Syncing makes sure the window is gone before the next test reads the screen.
    if (m_window && m_connection.isValid()) {
        xcb_destroy_window(m_connection.get(), m_window);
        m_connection.sync();
    }
}

// Pale colours that change from block to block. For example, column 2 and row 1 give red
// 205+(14+3)%30 = 222, green 210+(10+11)%25 = 231 and blue 208+(6+7)%28 = 221. Red steps by 7 from
// one column to the next and by 3 from one row to the next, modulo 30, so neighbouring blocks
// never share a red value.
QColor DesktopWindow::colourAt(QPoint point)
{
    const int column = point.x() / kBlock;
    const int row = point.y() / kBlock;
    return QColor(205 + (column * 7 + row * 3) % 30, 210 + (column * 5 + row * 11) % 25, 208 + (column * 3 + row * 7) % 28);
}

bool DesktopWindow::show()
{
    xcb_connection_t* c = m_connection.get();
    if (!m_connection.isValid()) {
        m_error = QStringLiteral("no connection to the X server");
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QSize size = m_connection.screenSize();

    // The picture, as the window's background: the server draws it wherever the window shows.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, m_connection.root(), uint16_t(size.width()), uint16_t(size.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    for (int y = 0; y < size.height(); y += kBlock) {
        for (int x = 0; x < size.width(); x += kBlock) {
            // rgb() is 0xAARRGGBB. Dropping the alpha leaves the 0x00RRGGBB pixel value of a
            // 24-bit TrueColor visual, which matches what rootPicture reads back as RGB32.
            const uint32_t pixel = colourAt(QPoint(x, y)).rgb() & 0xFFFFFFu;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t block{int16_t(x), int16_t(y), uint16_t(kBlock), uint16_t(kBlock)};
            xcb_poly_fill_rectangle(c, pixmap, gc, 1, &block);
        }
    }
    xcb_free_gc(c, gc);

    m_window = xcb_generate_id(c);
    // xcb takes the values in the order of their mask bits: BACK_PIXMAP comes before EVENT_MASK.
    const uint32_t values[] = {pixmap, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), 0, 0, uint16_t(size.width()),
                      uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    // The server keeps the pixmap while it serves as the window's background, so the client's
    // handle can go now.
    xcb_free_pixmap(c, pixmap);
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, type, XCB_ATOM_ATOM, 32, 1, &desktop);
    const QByteArray title = "Desktop";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                        title.constData());
    xcb_map_window(c, m_window);
    xcb_flush(c);

    // Points near the top-left corner, just off the centre and near the bottom-right corner,
    // compared exactly, since nothing between the window and the screen is lossy.
    const QList<QPoint> probes{{5, 5}, {size.width() / 2 + 3, size.height() / 2 + 3}, {size.width() - 5, size.height() - 5}};
    const bool shown = waitUntil([&] {
        for (const QPoint& p : probes) {
            const QImage pixel = m_connection.rootPicture(QRect(p, QSize(1, 1)));
            if (pixel.isNull() || pixel.pixelColor(0, 0) != colourAt(p)) {
                return false;
            }
        }
        return true;
    });
    if (!shown) {
        m_error = QStringLiteral("the desktop window does not show");
    }
    return shown;
}

// Coordinates are window-relative, but the desktop window sits at 0,0, so they match screen
// coordinates. The fill is drawn on the window, not on its background pixmap, so if the server
// repaints an area from the background, the fill is lost there.
void DesktopWindow::fill(const QRect& area, const QColor& colour)
{
    xcb_connection_t* c = m_connection.get();
    if (!m_window || !m_connection.isValid()) {
        return;
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t pixel = colour.rgb() & 0xFFFFFFu;
    xcb_create_gc(c, gc, m_window, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rectangle{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height())};
    xcb_poly_fill_rectangle(c, m_window, gc, 1, &rectangle);
    xcb_free_gc(c, gc);
    m_connection.sync();
}

// Gives root coordinates of every button press on this window since show(), gathered across calls.
// Every other event on this connection is dropped.
QList<QPoint> DesktopWindow::presses()
{
    if (!m_connection.isValid()) {
        return m_presses;
    }
    m_connection.sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection.get())) {
        if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS) {
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
            if (press->event == m_window) {
                m_presses.append(QPoint(press->root_x, press->root_y));
            }
        }
        free(event);
    }
    return m_presses;
}

// ---------------------------------------------------------------------------------------------

ProgramWindow::ProgramWindow(const XServer& x) : m_connection(x.display()) {}

ProgramWindow::~ProgramWindow()
{
    if (m_window && m_connection.isValid()) {
        xcb_destroy_window(m_connection.get(), m_window);
        m_connection.sync();
    }
}

bool ProgramWindow::show(const QRect& area, const QColor& colour, const QString& title)
{
    xcb_connection_t* c = m_connection.get();
    if (!m_connection.isValid()) {
        m_error = QStringLiteral("no connection to the X server");
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_window = xcb_generate_id(c);
    const uint32_t values[] = {colour.rgb() & 0xFFFFFFu};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const QByteArray name = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(name.size()),
                        name.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        uint32_t(name.size()), name.constData());
    // WM_CLASS holds two NUL-terminated strings, instance then class. For example, "Viewer" gives
    // "viewer\0Viewer\0".
    const QByteArray windowClass = name.toLower() + '\0' + name + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(windowClass.size()), windowClass.constData());
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // WM_NORMAL_HINTS: the place and size the user asked for (USPosition, USSize), which window
    // managers keep.
    uint32_t hints[18] = {};
    // Flags USPosition (1) and USSize (2). Fields 1 to 4 are x, y, width and height; the rest of
    // the 18 stay zero.
    hints[0] = 1 | 2;
    hints[1] = uint32_t(area.x());
    hints[2] = uint32_t(area.y());
    hints[3] = uint32_t(area.width());
    hints[4] = uint32_t(area.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(c, m_window);
    xcb_flush(c);
    // Shown where the window manager placed it: its colour in its middle, at a place that reads
    // the same twice.
    QRect placed;
    // placed starts as a null rectangle, so the first non-empty reading can never succeed. Success
    // needs two polls in a row to report the same place, with the middle pixel within 2 levels of
    // the colour.
    const bool shown = waitUntil([&] {
        const QRect before = placed;
        const QRect at = placed = geometry();
        const QImage middle = at.isEmpty() ? QImage() : m_connection.rootPicture(QRect(at.center(), QSize(1, 1)));
        return at == before && !middle.isNull() && nearColour(middle.pixelColor(0, 0), colour, 2);
    });
    if (!shown) {
        m_error = QStringLiteral("the window \"%1\" does not show").arg(title);
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------

PanelWindow::PanelWindow(const XServer& x) : m_connection(x.display()) {}

PanelWindow::~PanelWindow()
{
    if (m_window && m_connection.isValid()) {
        xcb_destroy_window(m_connection.get(), m_window);
        m_connection.sync();
        // Waits until the work area no longer starts below a strip, or cannot be read (-1), so the
        // next test starts with the full screen.
        waitUntil([&] { return workAreaTop() <= 0; });
    }
}

// _NET_WORKAREA lists x, y, width and height for each desktop. This returns the y of the first
// one, or -1 if the property is missing or shorter than four values.
int PanelWindow::workAreaTop() const
{
    xcb_connection_t* c = m_connection.get();
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_connection.root(), atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 16) {
        return -1;
    }
    return int(static_cast<const uint32_t*>(xcb_get_property_value(r.get()))[1]);
}

bool PanelWindow::show(int height, const QColor& colour)
{
    xcb_connection_t* c = m_connection.get();
    if (!m_connection.isValid()) {
        m_error = QStringLiteral("no connection to the X server");
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = m_connection.screenSize().width();
    m_window = xcb_generate_id(c);
    const uint32_t values[] = {colour.rgb() & 0xFFFFFFu};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), 0, 0, uint16_t(width), uint16_t(height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each strip along its edge.
    const uint32_t strut[12] = {0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, uint32_t(width - 1), 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    const QByteArray title = "Panel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                        title.constData());
    // WM_NORMAL_HINTS: the place and size asked for (USPosition, USSize), which window managers keep.
    uint32_t hints[18] = {};
    // The position fields stay at 0, since the panel belongs at the top-left.
    hints[0] = 1 | 2;
    hints[3] = uint32_t(width);
    hints[4] = uint32_t(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(c, m_window);
    xcb_flush(c);
    const QPoint probe(width / 2, height / 2);
    // The colour alone is not enough: the window manager must also have moved the work area's top
    // to exactly the panel's height.
    const bool shown = waitUntil([&] {
        const QImage pixel = m_connection.rootPicture(QRect(probe, QSize(1, 1)));
        return !pixel.isNull() && nearColour(pixel.pixelColor(0, 0), colour, 2) && workAreaTop() == height;
    });
    if (!shown) {
        const QRect at = m_connection.windowGeometry(m_window);
        m_error = QStringLiteral("the panel does not show at its place or reserve its strip (at %1,%2 %3x%4, work area top %5)")
                      .arg(at.x())
                      .arg(at.y())
                      .arg(at.width())
                      .arg(at.height())
                      .arg(workAreaTop());
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------

double meanDifference(const QImage& a, const QImage& b, const QList<QRect>& excluded)
{
    // Pictures of different sizes, or a null one, score the largest possible difference, 255.
    if (a.size() != b.size() || a.isNull()) {
        return 255.0;
    }
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    qint64 pixels = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x) {
            bool skip = false;
            for (const QRect& r : excluded) {
                skip = skip || r.contains(x, y);
            }
            if (skip) {
                continue;
            }
            // The sum covers all three channels, so dividing by three times the pixel count gives
            // the mean channel difference. For example, one pixel differing by (10, 0, 5) gives
            // 15/3 = 5. If every pixel is excluded, the result is 0.
            sum += std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x])) +
                   std::abs(qBlue(p[x]) - qBlue(q[x]));
            ++pixels;
        }
    }
    return pixels ? sum / (3.0 * double(pixels)) : 0.0;
}

QColor meanColour(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            r += qRed(p[x]);
            g += qGreen(p[x]);
            b += qBlue(p[x]);
        }
    }
    // An empty picture divides by 1 and so gives black.
    const double n = std::max<double>(1.0, double(image.width()) * image.height());
    return QColor(qRound(r / n), qRound(g / n), qRound(b / n));
}

bool nearColour(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

namespace {

// Gathers the indexes where holds is true into runs, joining two runs when at most gap failing
// indexes lie between them. With gap 1, hits at 2, 3, 5 and 9 give {2,5} (5-3-1 = 1) and {9,9}
// (9-5-1 = 3). With gap 0, only touching indexes join.
QList<Run> stretches(int count, const std::function<bool(int)>& holds, int gap)
{
    QList<Run> found;
    for (int i = 0; i < count; ++i) {
        if (!holds(i)) {
            continue;
        }
        if (!found.isEmpty() && i - found.last().last - 1 <= gap) {
            found.last().last = i;
        } else {
            found.append(Run{i, i});
        }
    }
    return found;
}

}  // namespace

// A column counts as a hit if any of its pixels matches; rowStretches does the same for rows.
QList<Run> columnStretches(const QImage& picture, const std::function<bool(const QColor&)>& matches, int gap)
{
    return stretches(picture.width(), [&](int x) {
        for (int y = 0; y < picture.height(); ++y) {
            if (matches(picture.pixelColor(x, y))) {
                return true;
            }
        }
        return false;
    }, gap);
}

QList<Run> rowStretches(const QImage& picture, const std::function<bool(const QColor&)>& matches, int gap)
{
    return stretches(picture.height(), [&](int y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (matches(picture.pixelColor(x, y))) {
                return true;
            }
        }
        return false;
    }, gap);
}

// Grows the union of 1x1 rectangles, one for each matching pixel, into their bounding box. If no
// pixel matches, the result is a null QRect.
QRect boxOf(const QImage& picture, const std::function<bool(const QColor&)>& matches)
{
    QRect box;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (matches(picture.pixelColor(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

}  // namespace testsupport
