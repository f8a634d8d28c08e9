#include "platform/x11/ApplicationWindows.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform::x11 {

namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* raw)
{
    return {raw, &std::free};
}

}  // namespace

xcb_connection_t* applicationConnection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int applicationScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.lastIndexOf('.');
    return dot > colon && colon >= 0 ? display.mid(dot + 1).toInt() : 0;
}

xcb_screen_t* applicationScreen()
{
    xcb_connection_t* c = applicationConnection();
    if (!c) {
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int skip = applicationScreenNumber(); it.rem > 0 && skip > 0; --skip) {
        xcb_screen_next(&it);
    }
    return it.rem > 0 ? it.data : nullptr;
}

quint32 topLevelOf(quint32 window)
{
    xcb_connection_t* c = applicationConnection();
    xcb_window_t current = window;
    // A frame nests the window a few levels deep at most; the bound only guards against a loop.
    for (int depth = 0; c && current != XCB_NONE && depth < 16; ++depth) {
        auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree) {
            return 0;
        }
        if (tree->parent == tree->root || tree->parent == XCB_NONE) {
            return current;
        }
        current = tree->parent;
    }
    return 0;
}

void stackBelow(const std::vector<quint32>& windows, const std::vector<quint32>& above)
{
    xcb_connection_t* c = applicationConnection();
    xcb_screen_t* screen = applicationScreen();
    if (!c || !screen || windows.empty()) {
        return;
    }
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
    if (!tree) {
        return;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> order(children, children + xcb_query_tree_children_length(tree.get()));
    const auto place = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };

    // The anchor: the lowest mapped top-level of the windows to stay above.
    std::ptrdiff_t anchor = std::ptrdiff_t(order.size());
    for (quint32 window : above) {
        const quint32 topLevel = topLevelOf(window);
        auto attributes = topLevel ? owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, topLevel), nullptr))
                                   : owned<xcb_get_window_attributes_reply_t>(nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            anchor = std::min(anchor, place(topLevel));
        }
    }
    // In place: the windows stand in their order right below the anchor (or at the top).
    bool inPlace = anchor >= std::ptrdiff_t(windows.size());
    for (std::size_t i = 0; inPlace && i < windows.size(); ++i) {
        inPlace = place(windows[i]) == anchor - std::ptrdiff_t(windows.size()) + std::ptrdiff_t(i);
    }
    if (inPlace) {
        return;
    }
    // From the top down: each right below the one placed before it.
    for (std::size_t i = windows.size(); i-- > 0;) {
        const bool first = i + 1 == windows.size();
        if (first && anchor == std::ptrdiff_t(order.size())) {
            const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c, windows[i], XCB_CONFIG_WINDOW_STACK_MODE, values);
        } else {
            // Checked, and its error dropped: the anchor may be gone by now, and the next change
            // of the windows places them again.
            const uint32_t values[] = {first ? order[std::size_t(anchor)] : windows[i + 1], XCB_STACK_MODE_BELOW};
            std::free(xcb_request_check(
                c, xcb_configure_window_checked(c, windows[i], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values)));
        }
    }
    xcb_flush(c);
}

}  // namespace platform::x11
