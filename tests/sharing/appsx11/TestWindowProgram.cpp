// A window of another program for the tests: this executable started with "--test-window" opens
// one X window with a title, a class, a size, two colours (left and right half), optionally an
// icon, the dock type or the full-screen state, and keeps painting it until it is stopped.
//
//   --test-window <title> <class> <x> <y> <width> <height> <#rrggbb left> <#rrggbb right> <flags>
// flags: any of "icon", "dock", "fullscreen", "override" joined by commas, or "-".
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

uint32_t colour(const char* text)
{
    return uint32_t(std::strtoul(text[0] == '#' ? text + 1 : text, nullptr, 16));
}

}  // namespace

int runTestWindow(int argc, char** argv)
{
    if (argc < 11) {
        return 2;
    }
    const std::string title = argv[2];
    const std::string cls = argv[3];
    const int x = std::atoi(argv[4]);
    const int y = std::atoi(argv[5]);
    const int width = std::atoi(argv[6]);
    const int height = std::atoi(argv[7]);
    const uint32_t left = colour(argv[8]);
    const uint32_t right = colour(argv[9]);
    const std::string flags = argv[10];
    const bool withIcon = flags.find("icon") != std::string::npos;
    const bool dock = flags.find("dock") != std::string::npos;
    const bool fullscreen = flags.find("fullscreen") != std::string::npos;
    const bool overrideRedirect = flags.find("override") != std::string::npos;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {left, uint32_t(overrideRedirect ? 1 : 0), XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);

    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                        title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), utf8, 8, uint32_t(title.size()),
                        title.data());
    const std::string wmClass = cls + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.data());
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Where it asked to be, even under a manager that places windows itself.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition | USSize | PPosition | PSize
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = uint32_t(width);
    hints[4] = uint32_t(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (withIcon) {
        // 16 and 64 pixels; the 64 one is the right colour.
        std::vector<uint32_t> icon;
        for (int side : {16, 64}) {
            icon.push_back(uint32_t(side));
            icon.push_back(uint32_t(side));
            icon.insert(icon.end(), std::size_t(side) * side, side == 64 ? (0xff000000u | right) : 0xff000000u);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                            uint32_t(icon.size()), icon.data());
    }
    if (dock) {
        const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    }
    if (fullscreen) {
        const xcb_atom_t state = atom(c, "_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_map_window(c, window);
    if (fullscreen) {
        // Asked of the manager too, as programs do once mapped.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(c, "_NET_WM_STATE");
        event.data.data32[0] = 1;  // add
        event.data.data32[1] = atom(c, "_NET_WM_STATE_FULLSCREEN");
        event.data.data32[3] = 1;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t gcValues[] = {right};
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, gcValues);
    xcb_flush(c);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_EXPOSE) {
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
            if (geometry) {
                const xcb_rectangle_t half{int16_t(geometry->width / 2), 0, uint16_t(geometry->width - geometry->width / 2),
                                           geometry->height};
                xcb_poly_fill_rectangle(c, window, gc, 1, &half);
                std::free(geometry);
            }
            xcb_flush(c);
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
