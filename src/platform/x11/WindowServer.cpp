/*
 * Answers questions about the windows of the X screen through the grabber's connection: the EWMH
 * client list in true stacking order, icons, the active window and its process, activation, and
 * pictures of single windows. The constructor interns the EWMH atoms and probes for Composite 0.2
 * and X-Resource 1.2; isValid needs the atoms, and each query starts from it. A second connection,
 * opened on the first windowsChanged, only collects change reports; reparenting of the
 * damage-watched window drops the damage watch. redirectWindows redirects the top-level windows
 * once; after that windowPicture reads a top-level's pixmap and takeWindowDamage reports what was
 * drawn in it.
 */
#include "platform/x11/WindowServer.h"

#include "logging/Message.h"
#include "platform/x11/DamageWatch.h"

#include <QFile>
#include <QFileInfo>

#include <xcb/composite.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

namespace platform::x11 {

namespace {

const QString kClass = QStringLiteral("WindowServer");
// The largest property value read, in 32-bit items (4 MiB): a bigger icon set is refused.
constexpr uint32_t kMaxPropertyItems = 1u << 20;
// The same limit for texts, in 32-bit items (titles are cut to kMaxWindowTextLength anyway).
constexpr uint32_t kMaxTextItems = 4096;

// Replies and errors from xcb are malloc'ed and belong to the caller; Reply frees them with
// std::free on every return path.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> take(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// A text longer than kMaxWindowTextLength characters keeps its first kMaxWindowTextLength of them.
QString cut(QString text)
{
    if (text.size() > kMaxWindowTextLength) {
        text.truncate(kMaxWindowTextLength);
    }
    return text;
}

// The bytes of a text property, up to the first NUL.
QByteArray textBytes(const xcb_get_property_reply_t* reply)
{
    // Only 8-bit properties are text; a missing reply or a 16- or 32-bit format yields an empty
    // array.
    if (!reply || reply->format != 8) {
        return {};
    }
    const int length = xcb_get_property_value_length(reply);
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    QByteArray bytes(value, length);
    // Cuts at the first NUL, so bytes "abc\0def" give "abc"; without a NUL all bytes are kept.
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

bool hasValue(const xcb_get_property_reply_t* reply, uint8_t format)
{
    // A missing property comes back with type None and no value; a format other than the expected
    // one is rejected too.
    return reply && reply->type != XCB_NONE && reply->format == format && xcb_get_property_value_length(reply) > 0;
}

std::optional<uint32_t> cardinal(const xcb_get_property_reply_t* reply)
{
    // Needs at least one whole 32-bit item; only the first item is returned.
    if (!hasValue(reply, 32) || xcb_get_property_value_length(reply) < 4) {
        return std::nullopt;
    }
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

std::vector<uint32_t> items32(const xcb_get_property_reply_t* reply)
{
    if (!hasValue(reply, 32)) {
        return {};
    }
    const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes, so dividing by 4 gives the item count: 12 bytes are 3 items.
    return std::vector<uint32_t>(value, value + xcb_get_property_value_length(reply) / 4);
}

}  // namespace

// Reads _NET_WM_ICON data, a run of entries each made of width, height and width×height ARGB
// pixels, and copies the entry whose larger side is closest to preferredSide; ties keep the
// earlier entry. For example, entries 16×16, 32×32 and 48×48 with preferredSide 40 give distances
// 24, 8 and 8, so 32×32 wins.
QImage iconFromNetWmIcon(const quint32* items, std::size_t count, int preferredSide)
{
    // First pass: every entry must be well formed and the entries must use the value exactly.
    std::size_t best = count;
    long bestDistance = std::numeric_limits<long>::max();
    std::size_t at = 0;
    while (at < count) {
        // A single trailing item cannot hold a width and a height, so the whole property is
        // refused rather than partly used.
        if (count - at < 2) {
            return {};
        }
        const quint32 w = items[at];
        const quint32 h = items[at + 1];
        if (w == 0 || h == 0 || w > kMaxIconSide || h > kMaxIconSide) {
            return {};
        }
        const std::size_t pixels = std::size_t(w) * h;
        // Compares against the items left after the header; count - at is at least 2 here, so the
        // subtraction cannot wrap.
        if (count - at - 2 < pixels) {
            return {};
        }
        const long distance = std::labs(long(std::max(w, h)) - preferredSide);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
        // Steps to the next entry's header; the loop ends exactly at count only when the entries
        // fill the value with nothing left over.
        at += 2 + pixels;
    }
    // best stays equal to count only when count is 0, that is, for an empty value.
    if (best >= count) {
        return {};
    }
    const int w = int(items[best]);
    const int h = int(items[best + 1]);
    QImage image(w, h, QImage::Format_ARGB32);
    const quint32* pixels = items + best + 2;
    for (int y = 0; y < h; ++y) {
        // Each pixel is a 32-bit 0xAARRGGBB value, the layout Format_ARGB32 keeps per pixel, so
        // rows are copied without conversion.
        std::memcpy(image.scanLine(y), pixels + std::size_t(y) * w, std::size_t(w) * 4);
    }
    return image;
}

QString executablePathOfProcess(qint64 pid)
{
    // Non-positive ids, including 0 for an unknown owner, are not looked up.
    if (pid < 1) {
        return {};
    }
    // The /proc exe link names the running binary; the result is empty when the link cannot be
    // resolved.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

QString nameOfProcess(qint64 pid)
{
    if (pid < 1) {
        return {};
    }
    // comm holds the kernel's short process name followed by a newline, which trimmed removes; at
    // most 256 bytes are read.
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return cut(QString::fromUtf8(file.read(256)).trimmed());
}

// Server state kept out of the header: the EWMH atoms, which extensions answered, the watch
// connection and the damage-watch target.
struct WindowServer::Private {
    xcb_ewmh_connection_t ewmh{};
    // True once the EWMH atoms are interned; the destructor wipes the ewmh state only in that
    // case.
    bool ewmhReady = false;
    bool composite = false;
    // Set once the Composite redirect request succeeds; it is never reset.
    bool redirected = false;
    bool res = false;
    // Atoms copied from ewmh and compared against the items of _NET_WM_STATE.
    xcb_atom_t fullscreen = 0;
    xcb_atom_t hidden = 0;
    xcb_atom_t skipTaskbar = 0;
    // Keeps the notice about missing Composite to one log line for the object's lifetime.
    bool loggedNoComposite = false;
    // Reports of changes to the window list and to the watched window, on a connection of their
    // own; a change is assumed until the first report is read.
    std::unique_ptr<Connection> watch;
    // The client window whose own structure and property events the watch connection has selected;
    // 0 for none.
    qint64 watchedWindow = 0;
    bool listChanged = true;
    // The drawing in one window's picture: the window, its top-level (whose pixmap is read) and
    // the damage of that top-level on the server's connection.
    qint64 damagedWindow = 0;
    // XCB_NONE when the top-level could not be found.
    xcb_window_t damagedTopLevel = 0;
    std::unique_ptr<DamageWatch> damage;

    ~Private()
    {
        if (ewmhReady) {
            xcb_ewmh_connection_wipe(&ewmh);
        }
    }
};

WindowServer::WindowServer() : d(std::make_unique<Private>())
{
    // Without a grabber connection nothing is probed, and isValid stays false.
    if (!m_grabber.isValid()) {
        return;
    }
    xcb_connection_t* c = connection().get();
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &d->ewmh);
    // A failed atom request leaves ewmhReady false, which makes every query return its empty
    // result.
    d->ewmhReady = cookies && xcb_ewmh_init_atoms_replies(&d->ewmh, cookies, nullptr);
    if (d->ewmhReady) {
        d->fullscreen = d->ewmh._NET_WM_STATE_FULLSCREEN;
        d->hidden = d->ewmh._NET_WM_STATE_HIDDEN;
        d->skipTaskbar = d->ewmh._NET_WM_STATE_SKIP_TASKBAR;
    }
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (composite && composite->present) {
        // Asks for 0.2, the version with NameWindowPixmap; the server's answer is accepted if it
        // is at least 0.2.
        auto version = take(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
        d->composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        // X-Resource 1.2 provides QueryClientIds, used to find the processes of windows without
        // _NET_WM_PID.
        auto version = take(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        d->res = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
}

// The damage watch goes before the connection it uses (the grabber's, a member of the server).
WindowServer::~WindowServer()
{
    d->damage.reset();
}

// Climbs from window through its parents until the parent is the root, which gives the root's
// child that contains it, usually the manager's frame. It takes at most 16 steps, and a deeper
// window yields the ancestor reached by then. It returns XCB_NONE when a query fails, for example
// because the window was destroyed.
xcb_window_t WindowServer::topLevelOf(qint64 window)
{
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().screen()->root;
    xcb_window_t topLevel = static_cast<xcb_window_t>(window);
    for (int depth = 0; depth < 16; ++depth) {
        auto tree = take(xcb_query_tree_reply(c, xcb_query_tree(c, topLevel), nullptr));
        if (!tree) {
            return XCB_NONE;
        }
        // A window that is itself a child of the root is its own top-level; parent None means the
        // window is the root.
        if (tree->parent == root || tree->parent == XCB_NONE) {
            break;
        }
        topLevel = tree->parent;
    }
    return topLevel;
}

// Tells whether anything affecting the window list or the watched window was reported since the
// last call. It returns true on the first call, when the watched window changes, and whenever
// changes cannot be followed (no server or no watch connection).
bool WindowServer::windowsChanged(qint64 watchedWindow)
{
    if (!isValid()) {
        return true;
    }
    // The watch connection is opened once, lazily; a connection that failed is kept, so every
    // later call reports a change.
    if (!d->watch) {
        d->watch = std::make_unique<Connection>();
        if (d->watch->isValid()) {
            // Windows made, destroyed, mapped, moved, restacked; the managers' lists and the active window.
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(d->watch->get(), d->watch->screen()->root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(d->watch->get());
        }
    }
    xcb_connection_t* w = d->watch->get();
    if (!d->watch->isValid()) {
        return true;
    }
    // Switching the watched window moves the event selection: the old window's mask is cleared and
    // the new one's set, each only when its id is positive.
    if (watchedWindow != d->watchedWindow) {
        // The client window's own size, state and name (its place shows on its frame, a child of the root).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (d->watchedWindow > 0) {
            const uint32_t none = 0;
            xcb_change_window_attributes(w, xcb_window_t(d->watchedWindow), XCB_CW_EVENT_MASK, &none);
        }
        if (watchedWindow > 0) {
            xcb_change_window_attributes(w, xcb_window_t(watchedWindow), XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(w);
        d->watchedWindow = watchedWindow;
        // A newly watched window counts as a change, since nothing about it has been reported yet.
        d->listChanged = true;
    }
    // Any report counts: the ones selected above are all about the list or the watched window.
    while (auto event = take(xcb_poll_for_event(w))) {
        d->listChanged = true;
        // Masking with 0x7F drops the SendEvent bit, so only the event code is compared.
        if ((event->response_type & 0x7F) == XCB_REPARENT_NOTIFY &&
            qint64(reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get())->window) == d->damagedWindow) {
            // Another frame holds the window's picture now.
            d->damage.reset();
            d->damagedWindow = 0;
        }
    }
    // Returns the flag and clears it, so each batch of reports is told once.
    return std::exchange(d->listChanged, false);
}

// Reports the areas drawn in window's top-level since the last call, in root coordinates. The
// first call for a window, or the first after the watch was dropped, starts a new DamageWatch on
// the top-level, discards what it holds and returns nullopt, meaning the caller needs the whole
// picture. nullopt also comes back when redirection is unavailable or the top-level cannot be
// found or placed. An empty vector means nothing was drawn.
std::optional<std::vector<QRect>> WindowServer::takeWindowDamage(qint64 window)
{
    // Damage is followed only on redirected windows, whose pixmaps windowPicture reads.
    if (!isValid() || window <= 0 || !redirectWindows()) {
        return std::nullopt;
    }
    if (window != d->damagedWindow || !d->damage) {
        d->damage.reset();
        d->damagedWindow = window;
        d->damagedTopLevel = topLevelOf(window);
        // damagedWindow stays set with no watch, so the next call for the same window starts again
        // from scratch.
        if (d->damagedTopLevel == XCB_NONE) {
            return std::nullopt;
        }
        d->damage = std::make_unique<DamageWatch>(connection(), d->damagedTopLevel);
        // The drawing so far is the caller's whole picture.
        d->damage->takeDamage();
        return std::nullopt;
    }
    std::optional<std::vector<QRect>> drawn = d->damage->takeDamage();
    if (!drawn || drawn->empty()) {
        return drawn;
    }
    // Drawable coordinates of the top-level: inside its border.
    xcb_connection_t* c = connection().get();
    // Translating by the top-level's root position turns damage into screen coordinates:
    // (10,10,5,5) on a top-level whose inside corner is at (200,100) becomes (210,110,5,5).
    auto origin = take(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, d->damagedTopLevel, connection().screen()->root, 0, 0), nullptr));
    if (!origin) {
        // If the top-level cannot be placed, the damage just taken is dropped, and nullopt asks
        // the caller for a whole picture.
        return std::nullopt;
    }
    for (QRect& area : *drawn) {
        area.translate(origin->dst_x, origin->dst_y);
    }
    return drawn;
}

bool WindowServer::isValid() const
{
    // Needs both a connection and the EWMH atoms; every public query checks it first.
    return d->ewmhReady && m_grabber.isValid();
}

// Reorders clients from bottom to top by the stacking order of the root's children, which
// query_tree lists bottom first. Each client's top-level is found by climbing up to four parent
// levels, one level per round for all clients together. In each round all requests are sent before
// any reply is read, so a round costs one round trip.
void WindowServer::orderByStacking(std::vector<uint32_t>& clients)
{
    // Some managers leave _NET_CLIENT_LIST_STACKING as it was when a window is raised by other
    // means; the server's own order of the top-level windows is the true one. Each client is
    // placed by its top-level window (the manager's frame), found by climbing its parents.
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().screen()->root;
    auto rootTree = take(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!rootTree) {
        return;
    }
    // Children listed as [desktop, frameA, frameB] give levels 0, 1 and 2.
    std::unordered_map<xcb_window_t, int> level;  // bottom 0, upward
    const xcb_window_t* children = xcb_query_tree_children(rootTree.get());
    for (int i = 0; i < xcb_query_tree_children_length(rootTree.get()); ++i) {
        level[children[i]] = i;
    }
    std::vector<xcb_window_t> topLevel(clients.begin(), clients.end());
    std::vector<bool> done(clients.size(), false);
    for (int depth = 0; depth < 4; ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies(clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // A client is done as soon as its current window is a child of the root; only the
            // others get a query this round.
            done[i] = done[i] || level.count(topLevel[i]) > 0;
            if (!done[i]) {
                cookies[i] = xcb_query_tree(c, topLevel[i]);
            }
        }
        bool climbing = false;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (done[i]) {
                continue;
            }
            auto tree = take(xcb_query_tree_reply(c, cookies[i], nullptr));
            // A failed query, or reaching the root, also ends the climb; that client keeps the
            // last window reached.
            if (!tree || tree->parent == XCB_NONE || tree->parent == root) {
                done[i] = true;
                continue;
            }
            topLevel[i] = tree->parent;
            climbing = true;
        }
        // Stops early when no client moved up in this round.
        if (!climbing) {
            break;
        }
    }
    std::vector<std::size_t> order(clients.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Bottom first, as the list is; clients without a known top-level keep their place below.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto la = level.find(topLevel[a]);
        const auto lb = level.find(topLevel[b]);
        // Unplaced clients get -1 and, since the sort is stable, stay in list order at the bottom:
        // levels [2, -1, 0] give order [1, 2, 0].
        const int va = la == level.end() ? -1 : la->second;
        const int vb = lb == level.end() ? -1 : lb->second;
        return va < vb;
    });
    std::vector<uint32_t> sorted;
    sorted.reserve(clients.size());
    for (std::size_t i : order) {
        sorted.push_back(clients[i]);
    }
    clients = std::move(sorted);
}

// Builds a WindowInfo for each EWMH client, top first, starting from _NET_CLIENT_LIST_STACKING
// reordered by the server's stacking. Requests for every window are all sent before any reply is
// read. With OnScreenOnly, windows that are unmapped, hidden or on another desktop are left out.
// Processes missing from _NET_WM_PID are asked of X-Resource, and owners missing from WM_CLASS are
// named from /proc.
std::vector<WindowInfo> WindowServer::windowList(ListOption option)
{
    std::vector<WindowInfo> list;
    if (!isValid()) {
        return list;
    }
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().screen()->root;
    xcb_ewmh_connection_t* e = &d->ewmh;

    // Reads up to kMaxPropertyItems windows; a longer list is cut, not refused.
    auto stacking = take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, e->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 0, kMaxPropertyItems), nullptr));
    auto current = take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, e->_NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    std::vector<uint32_t> windows = items32(stacking.get());
    const std::optional<uint32_t> currentDesktop = cardinal(current.get());
    orderByStacking(windows);

    struct Cookies {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t netName, wmName, wmClass, pid, state, type, desktop;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    // Top first.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const xcb_window_t w = *it;
        Cookies k;
        k.geometry = xcb_get_geometry(c, w);
        k.origin = xcb_translate_coordinates(c, w, root, 0, 0);
        k.attributes = xcb_get_window_attributes(c, w);
        // _NET_WM_NAME is preferred; WM_NAME is asked for with any type, since it may be STRING or
        // UTF8_STRING.
        k.netName = xcb_get_property(c, 0, w, e->_NET_WM_NAME, e->UTF8_STRING, 0, kMaxTextItems);
        k.wmName = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTextItems);
        k.wmClass = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kMaxTextItems);
        k.pid = xcb_get_property(c, 0, w, e->_NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1);
        // Up to 64 state atoms and 64 type atoms are read per window.
        k.state = xcb_get_property(c, 0, w, e->_NET_WM_STATE, XCB_ATOM_ATOM, 0, 64);
        k.type = xcb_get_property(c, 0, w, e->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, 64);
        k.desktop = xcb_get_property(c, 0, w, e->_NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 0, 1);
        cookies.push_back(k);
    }

    std::vector<std::size_t> withoutPid;
    std::size_t index = 0;
    // Replies are read in the same top-first order the requests were sent in, so index walks
    // cookies in step with the reversed iterator.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it, ++index) {
        const Cookies& k = cookies[index];
        auto geometry = take(xcb_get_geometry_reply(c, k.geometry, nullptr));
        auto origin = take(xcb_translate_coordinates_reply(c, k.origin, nullptr));
        auto attributes = take(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
        auto netName = take(xcb_get_property_reply(c, k.netName, nullptr));
        auto wmName = take(xcb_get_property_reply(c, k.wmName, nullptr));
        auto wmClass = take(xcb_get_property_reply(c, k.wmClass, nullptr));
        auto pid = take(xcb_get_property_reply(c, k.pid, nullptr));
        auto state = take(xcb_get_property_reply(c, k.state, nullptr));
        auto type = take(xcb_get_property_reply(c, k.type, nullptr));
        auto desktop = take(xcb_get_property_reply(c, k.desktop, nullptr));
        if (!geometry || !attributes) {
            continue;  // gone since the list was read
        }

        WindowInfo info;
        info.number = *it;
        if (hasValue(netName.get(), 8)) {
            info.name = cut(QString::fromUtf8(textBytes(netName.get())));
        } else if (wmName && wmName->type != XCB_NONE && wmName->format == 8) {
            const QByteArray bytes = textBytes(wmName.get());
            info.name = cut(wmName->type == e->UTF8_STRING ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
        }
        if (hasValue(wmClass.get(), 8)) {
            // "instance\0class\0"
            const int length = xcb_get_property_value_length(wmClass.get());
            const QByteArray value(static_cast<const char*>(xcb_get_property_value(wmClass.get())), length);
            const QList<QByteArray> parts = value.split('\0');
            // The second part, the class, names the owner: "xterm\0XTerm\0" splits into "xterm",
            // "XTerm" and "", giving XTerm.
            if (parts.size() >= 2) {
                info.ownerName = cut(QString::fromLatin1(parts.at(1)));
            }
        }
        if (const auto value = cardinal(pid.get())) {
            info.ownerPID = *value;
        }
        for (uint32_t atom : items32(state.get())) {
            info.fullscreen = info.fullscreen || atom == d->fullscreen;
            info.skipTaskbar = info.skipTaskbar || atom == d->skipTaskbar;
        }
        bool hidden = false;
        for (uint32_t atom : items32(state.get())) {
            hidden = hidden || atom == d->hidden;
        }
        const std::vector<uint32_t> types = items32(type.get());
        // The first type of the list that is known decides (the list is in order of preference).
        for (const xcb_atom_t t : types) {
            // Docks get layer 20, desktops -1, and menus, tooltips and notifications 25; normal,
            // dialog and utility end the search with the default layer.
            if (t == e->_NET_WM_WINDOW_TYPE_DOCK) {
                info.layer = 20;
                info.dock = true;
            } else if (t == e->_NET_WM_WINDOW_TYPE_DESKTOP) {
                info.layer = -1;
            } else if (t == e->_NET_WM_WINDOW_TYPE_NOTIFICATION || t == e->_NET_WM_WINDOW_TYPE_TOOLTIP ||
                       t == e->_NET_WM_WINDOW_TYPE_MENU || t == e->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU ||
                       t == e->_NET_WM_WINDOW_TYPE_POPUP_MENU) {
                info.layer = 25;
            } else if (t != e->_NET_WM_WINDOW_TYPE_NORMAL && t != e->_NET_WM_WINDOW_TYPE_DIALOG &&
                       t != e->_NET_WM_WINDOW_TYPE_UTILITY) {
                // Unknown types are skipped so that a later known type can decide.
                continue;
            }
            break;
        }
        const std::optional<uint32_t> onDesktop = cardinal(desktop.get());
        // A window without _NET_WM_DESKTOP, a manager without _NET_CURRENT_DESKTOP, or desktop
        // 0xFFFFFFFF (all desktops in EWMH) counts as on the current desktop.
        const bool onCurrentDesktop =
            !onDesktop || !currentDesktop || *onDesktop == 0xFFFFFFFFu || *onDesktop == *currentDesktop;
        // On screen needs all three conditions: viewable (mapped, with mapped ancestors), on the
        // current desktop, and not in the hidden state.
        info.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && onCurrentDesktop && !hidden;
        if (origin) {
            // Bounds are the client window's inside area at its root position, without frame or
            // border; without a translation reply they keep their default.
            info.bounds = WindowBounds{double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                                       double(geometry->height)};
        }
        if (option == ListOption::OnScreenOnly && !info.onScreen) {
            continue;
        }
        // Positions are taken in list, after the OnScreenOnly filter, for the X-Resource pass
        // below.
        if (info.ownerPID == 0) {
            withoutPid.push_back(list.size());
        }
        list.push_back(std::move(info));
    }

    // Windows without _NET_WM_PID: the server knows the process of a local client.
    if (d->res && !withoutPid.empty()) {
        // Every client-id query is sent before any reply is read.
        std::vector<xcb_res_query_client_ids_cookie_t> pidCookies;
        for (std::size_t i : withoutPid) {
            // Asks only for the local PID of the client owning this window; a client without one
            // keeps 0.
            xcb_res_client_id_spec_t spec{static_cast<uint32_t>(list[i].number), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            pidCookies.push_back(xcb_res_query_client_ids(c, 1, &spec));
        }
        for (std::size_t n = 0; n < withoutPid.size(); ++n) {
            auto reply = take(xcb_res_query_client_ids_reply(c, pidCookies[n], nullptr));
            if (!reply) {
                continue;
            }
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                // A PID is one 32-bit item; length counts bytes, so at least 4 are needed.
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
                    list[withoutPid[n]].ownerPID = *xcb_res_client_id_value_value(it.data);
                    break;
                }
            }
        }
    }
    // Owners still unnamed take the process's short name, which is empty when there is no PID.
    for (WindowInfo& info : list) {
        if (info.ownerName.isEmpty()) {
            info.ownerName = nameOfProcess(info.ownerPID);
        }
    }
    return list;
}

// Returns the icon entry chosen by iconFromNetWmIcon, or a null image when there is no icon or its
// data is malformed.
QImage WindowServer::icon(qint64 window)
{
    if (!isValid() || window <= 0) {
        return {};
    }
    xcb_connection_t* c = connection().get();
    auto reply = take(xcb_get_property_reply(c,
                                             xcb_get_property(c, 0, static_cast<xcb_window_t>(window), d->ewmh._NET_WM_ICON,
                                                              XCB_ATOM_CARDINAL, 0, kMaxPropertyItems),
                                             nullptr));
    // bytes_after > 0 means the value went past kMaxPropertyItems and was cut; a cut icon set is
    // refused rather than parsed in part.
    if (!hasValue(reply.get(), 32) || reply->bytes_after > 0) {
        return {};
    }
    const auto* items = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return iconFromNetWmIcon(items, std::size_t(xcb_get_property_value_length(reply.get())) / 4);
}

qint64 WindowServer::activeWindow()
{
    if (!isValid()) {
        return 0;
    }
    xcb_connection_t* c = connection().get();
    auto reply = take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection().screen()->root, d->ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // 0 when there is no active window or the property is missing.
    return cardinal(reply.get()).value_or(0);
}

qint64 WindowServer::activeWindowPID()
{
    const qint64 window = activeWindow();
    if (window == 0) {
        return 0;
    }
    xcb_connection_t* c = connection().get();
    auto reply = take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), d->ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // _NET_WM_PID comes first, then the X-Resource local PID; the result is 0 when neither gives
    // one.
    if (const auto pid = cardinal(reply.get())) {
        return *pid;
    }
    if (!d->res) {
        return 0;
    }
    xcb_res_client_id_spec_t spec{static_cast<uint32_t>(window), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto ids = take(xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!ids) {
        return 0;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
            return *xcb_res_client_id_value_value(it.data);
        }
    }
    return 0;
}

bool WindowServer::activate(qint64 window)
{
    return isValid() && activateWindow(connection(), window);
}

// Asks for window to be raised and focused. It sends a _NET_RESTACK_WINDOW request when the atom
// exists, then a direct ConfigureWindow raise, then _NET_ACTIVE_WINDOW; the messages go to the
// root with the substructure redirect and notify masks. It returns false for ids outside
// 1..0xFFFFFFFF, without the active-window atom, or when the flush fails.
bool activateWindow(Connection& connection, qint64 window)
{
    // X window ids are 32-bit, so larger values cannot name a window.
    if (!connection.isValid() || window <= 0 || window > 0xFFFFFFFFll) {
        return false;
    }
    const xcb_atom_t active = connection.atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t restack = connection.atom("_NET_RESTACK_WINDOW");
    if (active == XCB_NONE) {
        return false;
    }
    xcb_connection_t* c = connection.get();
    const auto send = [&](xcb_atom_t type, uint32_t second, uint32_t third) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(window);
        event.type = type;
        event.data.data32[0] = XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER;  // a pager: the user asked for it
        event.data.data32[1] = second;
        event.data.data32[2] = third;
        xcb_send_event(c, 0, connection.screen()->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    };
    // Some managers focus an activated window without raising it, and some take no restacking
    // request from a pager: the window is also raised the way a program raises its own window.
    if (restack != XCB_NONE) {
        // Restack data: no sibling and mode Above, so the window goes above all its siblings.
        send(restack, XCB_NONE, XCB_STACK_MODE_ABOVE);
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, static_cast<xcb_window_t>(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // Timestamp CurrentTime and no window of the requester's own currently active.
    send(active, XCB_CURRENT_TIME, XCB_NONE);
    return xcb_flush(c) > 0;
}

// Redirects every child of the root with automatic compositing, once: the server keeps drawing
// them on screen, and each top-level gets a pixmap that windowPicture can name. A failed request
// leaves redirected false and is tried again on each later call.
bool WindowServer::redirectWindows()
{
    if (!isValid() || !d->composite) {
        return false;
    }
    if (!d->redirected) {
        xcb_connection_t* c = connection().get();
        const auto cookie = xcb_composite_redirect_subwindows_checked(c, connection().screen()->root,
                                                                       XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        auto error = take(xcb_request_check(c, cookie));
        d->redirected = !error;
    }
    return d->redirected;
}

// Returns the part of area (root coordinates) that lies on window's top-level, read from its
// Composite pixmap, so windows above it do not show. Without Composite it falls back to grabbing
// area from the screen, covering windows included. The result is cut to the top-level and can be
// smaller than area. It is null when the window, its pixmap or its image cannot be read, or when
// the depth is neither 24 nor 32.
QImage WindowServer::windowPicture(qint64 window, const QRect& area)
{
    if (!isValid() || window <= 0 || area.isEmpty()) {
        return {};
    }
    if (!redirectWindows()) {
        if (!d->loggedNoComposite) {
            d->loggedNoComposite = true;
            Message::debug(2, kClass,
                           QStringLiteral("No Composite extension: window pictures are read from the screen, with "
                                          "whatever covers them"));
        }
        return m_grabber.grab(area);
    }
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().screen()->root;
    // The top-level window (the manager's frame) holds the picture of the client inside it.
    const xcb_window_t topLevel = window == d->damagedWindow && d->damagedTopLevel != XCB_NONE
                                      ? d->damagedTopLevel
                                      : topLevelOf(window);
    if (topLevel == XCB_NONE) {
        return {};
    }
    auto geometry = take(xcb_get_geometry_reply(c, xcb_get_geometry(c, topLevel), nullptr));
    auto origin = take(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, topLevel, root, 0, 0), nullptr));
    if (!geometry || !origin || (geometry->depth != 24 && geometry->depth != 32)) {
        return {};
    }
    // The pixmap starts at the outer corner of the border.
    const QRect pixmapArea(origin->dst_x - geometry->border_width, origin->dst_y - geometry->border_width,
                           geometry->width + 2 * geometry->border_width, geometry->height + 2 * geometry->border_width);
    // A top-level at root (100,50) with a 2-pixel border and a 400×300 inside has pixmap area
    // (98,48,404,304); area (0,0,200,200) cut to it and moved gives (0,0,102,152).
    const QRect wanted = area.intersected(pixmapArea).translated(-pixmapArea.topLeft());
    if (wanted.isEmpty()) {
        return {};
    }
    // The named pixmap holds the top-level's current contents and is freed right after the read.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    auto named = take(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, topLevel, pixmap)));
    if (named) {
        return {};
    }
    auto image = take(xcb_get_image_reply(c,
                                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, int16_t(wanted.x()),
                                                        int16_t(wanted.y()), uint16_t(wanted.width()),
                                                        uint16_t(wanted.height()), ~0u),
                                          nullptr));
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    if (!image) {
        return {};
    }
    const int length = xcb_get_image_data_length(image.get());
    const qsizetype stride = qsizetype(wanted.width()) * 4;
    // A reply shorter than 4 bytes per pixel gives a null image rather than a read past the data.
    if (length < stride * wanted.height()) {
        return {};
    }
    QImage picture(wanted.size(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(image.get());
    for (int y = 0; y < wanted.height(); ++y) {
        // Rows are copied as they are, with the reply's row stride taken to be width×4.
        std::memcpy(picture.scanLine(y), data + y * stride, std::size_t(stride));
    }
    return picture;
}

}  // namespace platform::x11
