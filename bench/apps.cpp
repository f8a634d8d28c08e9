// One application frame's refresh on a private Xvfb with evilwm and 100 windows of another
// process: CaptureApplication reading the window list, filtering, sorting and collapsing it and
// testing the shared window for full screen, beside the bare batched X queries for the same
// windows (the stacking list, then every window's geometry, position, attributes and seven
// properties, all requests before the first reply). Both are timed in every iteration; the counter
// "ratio" is the ratio of the medians. Target: ratio <= 1.5.
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/CaptureApplication.h"
#include "support/XServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindows = 100;

// Takes the values by copy, so sorting leaves the caller's vector alone. For an even count it
// returns the upper of the two middle values: {1, 2, 3, 4} gives index 2, that is 3. An empty
// vector gives 0, which makes the ratio below 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // Passes only_if_exists = 0, so the server creates the atom if it has none. A failed reply
    // yields XCB_NONE.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

// The other process: kWindows titled windows of ten programs (classes), mapped until it is stopped.
int runWindows()
{
    // Connects to the DISPLAY in the environment that main passes to this spawned process.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t netPid = atom(c, "_NET_WM_PID");
    // All windows carry this process's pid, not the benchmark's.
    const uint32_t pid = uint32_t(getpid());
    for (int i = 0; i < kWindows; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        // The background steps each colour channel by one per window: window 0 gets 0x336699,
        // window 1 gets 0x34679A.
        const uint32_t values[] = {0x336699u + uint32_t(i) * 0x010101u};
        // Ten columns 60 px apart and rows 40 px apart, so the 200x150 windows overlap. For i =
        // 23: x = 20 + 3*60 = 200, y = 20 + 2*40 = 100.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(20 + (i % 10) * 60),
                          int16_t(20 + (i / 10) * 40), 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        const std::string title = "Document " + std::to_string(i);
        const std::string cls = "Program" + std::to_string(i % 10);
        // Appending the char '\0' keeps the NUL bytes in the string. The value is instance and
        // class, each NUL-terminated, so "Program3" gives 18 bytes.
        const std::string wmClass = cls + '\0' + cls + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8, uint32_t(title.size()), title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, w);
    }
    // Sends every queued request at once. The loop then blocks on events, keeping the connection
    // and its windows alive until the process is stopped or the connection breaks (a null event).
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        std::free(event);
    }
    return 0;
}

// The same questions asked of the server with nothing done with the answers.
class BareQueries {
public:
    BareQueries()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // The order of these names fixes the m_atoms indices 0 to 7 that read() uses.
        for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CURRENT_DESKTOP", "_NET_WM_NAME", "UTF8_STRING",
                                 "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_DESKTOP"}) {
            m_atoms.push_back(atom(m_c, name));
        }
    }
    ~BareQueries() { xcb_disconnect(m_c); }

    std::size_t read()
    {
        // The stacking list of the root window. A long_length of 1 << 20 (in 32-bit units) covers
        // the whole list.
        auto* list = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_root, m_atoms[0], XCB_ATOM_WINDOW, 0, 1u << 20), nullptr);
        // The current desktop is fetched and its reply thrown away. It is asked only so the same
        // round trip is timed.
        std::free(xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, m_root, m_atoms[1], XCB_ATOM_CARDINAL, 0, 1),
                                         nullptr));
        if (!list) {
            return 0;
        }
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        // The value length is in bytes, and each window ID takes 4, so 400 bytes give 100 windows.
        const int count = xcb_get_property_value_length(list) / 4;
        struct Cookies {
            xcb_get_geometry_cookie_t g;
            xcb_translate_coordinates_cookie_t t;
            xcb_get_window_attributes_cookie_t a;
            xcb_get_property_cookie_t p[7];
        };
        std::vector<Cookies> cookies(static_cast<std::size_t>(count));
        // Every request for every window is issued before any reply is read, so the server answers
        // them as one pipeline rather than one round trip per window.
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = windows[i];
            Cookies& k = cookies[std::size_t(i)];
            k.g = xcb_get_geometry(m_c, w);
            k.t = xcb_translate_coordinates(m_c, w, m_root, 0, 0);
            k.a = xcb_get_window_attributes(m_c, w);
            k.p[0] = xcb_get_property(m_c, 0, w, m_atoms[2], m_atoms[3], 0, 4096);
            k.p[1] = xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
            k.p[2] = xcb_get_property(m_c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 4096);
            k.p[3] = xcb_get_property(m_c, 0, w, m_atoms[4], XCB_ATOM_CARDINAL, 0, 1);
            k.p[4] = xcb_get_property(m_c, 0, w, m_atoms[5], XCB_ATOM_ATOM, 0, 64);
            k.p[5] = xcb_get_property(m_c, 0, w, m_atoms[6], XCB_ATOM_ATOM, 0, 64);
            k.p[6] = xcb_get_property(m_c, 0, w, m_atoms[7], XCB_ATOM_CARDINAL, 0, 1);
        }
        // Replies are taken in request order. Errors are dropped because no error pointer is
        // passed.
        for (const Cookies& k : cookies) {
            std::free(xcb_get_geometry_reply(m_c, k.g, nullptr));
            std::free(xcb_translate_coordinates_reply(m_c, k.t, nullptr));
            std::free(xcb_get_window_attributes_reply(m_c, k.a, nullptr));
            for (const auto& p : k.p) {
                std::free(xcb_get_property_reply(m_c, p, nullptr));
            }
        }
        std::free(list);
        // The listed count is the readiness test used in main and before timing.
        return std::size_t(count);
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    std::vector<xcb_atom_t> m_atoms;
};

void BM_ApplicationRefresh(benchmark::State& state)
{
    CaptureApplication capture;
    capture.setSharingHooks({[] { return false; }, [] {}});
    BareQueries bare;
    // This untimed first refresh fills applicationWindows, so the check and the selection below
    // have windows to work with.
    capture.refreshApplicationWindows();
    // Both readers must see all kWindows windows; otherwise the manager has not listed them yet.
    if (bare.read() < std::size_t(kWindows) || capture.applicationWindows.size() < kWindows) {
        state.SkipWithError("the test windows are not listed");
        return;
    }
    // The first listed window is selected before timing, for the full-screen test that each
    // iteration runs on windowBeingShared.
    ApplicationSelection::getInstance()->setMyWindowIDsSelected({capture.applicationWindows.first()->number});
    std::vector<double> refresh;
    std::vector<double> floor;
    for (auto _ : state) {
        // Both paths are timed in the same iteration, so changes in server load weigh on both
        // alike.
        const auto t0 = Clock::now();
        capture.refreshWindowInfos();
        capture.refreshApplicationWindows();
        benchmark::DoNotOptimize(
            WindowQueries::isWindowFullscreen(*capture.windowBeingShared(), capture.onScreenWindowInfosCache,
                                              capture.attachedDisplays));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(bare.read());
        const auto t2 = Clock::now();
        // Durations are stored in microseconds, the unit of the counters.
        refresh.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    state.counters["refresh_us"] = median(refresh);
    state.counters["bare_queries_us"] = median(floor);
    // The ratio falls to 0 instead of dividing by a zero median. For example, 900 µs beside 600 µs
    // gives 1.5, the target bound.
    state.counters["ratio"] = median(floor) > 0 ? median(refresh) / median(floor) : 0.0;
}

}  // namespace

BENCHMARK(BM_ApplicationRefresh)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The benchmark re-runs its own binary with --windows to act as the window-owning process.
    if (argc > 1 && std::strcmp(argv[1], "--windows") == 0) {
        return runWindows();
    }
    QCoreApplication app(argc, argv);
    testsupport::XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", qPrintable(server.error()));
        return 1;
    }
    // Sets DISPLAY so that every xcb_connect(nullptr, nullptr) in this process reaches the private
    // server.
    qputenv("DISPLAY", server.display().toLocal8Bit());
    const pid_t windows = testsupport::spawnProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--windows")},
                                                    server.environmentList());
    // Until the manager lists them all.
    for (int tries = 0; tries < 200; ++tries) {
        // Each try opens and closes a fresh connection. The tries cap the wait at 200 × 50 ms = 10
        // s, after which the benchmark runs anyway and skips itself if the windows are still
        // missing.
        if (BareQueries().read() >= std::size_t(kWindows)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window process is stopped only after all benchmarks have run, so its windows stay listed
    // throughout.
    testsupport::stopProcess(windows);
    return 0;
}
