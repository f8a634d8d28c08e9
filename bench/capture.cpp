// The display capture of a 1920x1080 monitor on a private Xvfb: CaptureDisplay::captureImage
// (monitor lookup, MIT-SHM read into a reused segment, the redraw) beside a bare xcb_shm_get_image
// of the same area into one reused segment, both timed in every iteration after a warm-up. The
// counter "ratio" is the ratio of the medians. Target: ratio <= 2. BM_DisplayFrame: a whole frame
// tick (capture and change detection) on a still screen and with a small mark per frame, with and
// without the damage reports, beside the bare read.
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/ImageTile.h"
#include "support/XServer.h"

#include <benchmark/benchmark.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One connection and one attached segment, read into again and again.
class BareShm {
public:
    BareShm(int width, int height) : m_width(width), m_height(height)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_shmid = shmget(IPC_PRIVATE, std::size_t(width) * height * 4, IPC_CREAT | 0600);
        m_address = shmat(m_shmid, nullptr, 0);
        m_seg = xcb_generate_id(m_connection);
        std::free(xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, m_seg, m_shmid, 0)));
        shmctl(m_shmid, IPC_RMID, nullptr);
    }
    ~BareShm()
    {
        xcb_shm_detach(m_connection, m_seg);
        xcb_disconnect(m_connection);
        shmdt(m_address);
    }
    BareShm(const BareShm&) = delete;
    BareShm& operator=(const BareShm&) = delete;

    bool read()
    {
        auto* reply = xcb_shm_get_image_reply(
            m_connection,
            xcb_shm_get_image(m_connection, m_root, 0, 0, uint16_t(m_width), uint16_t(m_height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0),
            nullptr);
        std::free(reply);
        return reply != nullptr;
    }

private:
    int m_width;
    int m_height;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_shmid = -1;
    void* m_address = nullptr;
    xcb_shm_seg_t m_seg = 0;
};

void BM_CaptureDisplay(benchmark::State& state)
{
    CaptureDisplay capture;
    capture.ID = -1;  // the primary monitor
    capture.setBackingScaleFactor(1.0);
    BareShm bare(1920, 1080);
    if (capture.captureImage().size() != QSize(1920, 1080) || !bare.read()) {
        state.SkipWithError("no 1920x1080 picture from the X server");
        return;
    }
    std::vector<double> captured;
    std::vector<double> floor;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(capture.captureImage().constBits());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(bare.read());
        const auto t2 = Clock::now();
        captured.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    state.counters["capture_us"] = median(captured);
    state.counters["bare_shm_us"] = median(floor);
    state.counters["ratio"] = median(floor) > 0 ? median(captured) / median(floor) : 0.0;
}

// Draws an 8 x 8 mark on the root window in turn of two colours, over a connection of its own, and
// waits until the server has drawn it.
class RootMark {
public:
    RootMark()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_root, 0, nullptr);
    }
    ~RootMark() { xcb_disconnect(m_connection); }
    RootMark(const RootMark&) = delete;
    RootMark& operator=(const RootMark&) = delete;

    void draw()
    {
        const uint32_t colour = (m_odd = !m_odd) ? 0xFF0000u : 0x0000FFu;
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t mark{100, 100, 8, 8};
        xcb_poly_fill_rectangle(m_connection, m_root, m_gc, 1, &mark);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
    bool m_odd = false;
};

// One frame of the display provider (capture and change detection, no encoding) on a still screen
// and with one 8 x 8 mark drawn before each frame, reading only what the server reports drawn
// (damage 1) or the whole picture (damage 0), beside the bare MIT-SHM read of the whole screen.
void BM_DisplayFrame(benchmark::State& state)
{
    const bool usesDamage = state.range(0) != 0;
    const bool marked = state.range(1) != 0;
    CaptureDisplay capture;
    capture.ID = -1;
    capture.setBackingScaleFactor(1.0);
    capture.setUsesDamage(usesDamage);
    BareShm bare(1920, 1080);
    RootMark mark;
    if (capture.captureChangedTiles().size() != 1 || !bare.read()) {
        state.SkipWithError("no first frame from the X server");
        return;
    }
    std::vector<double> frames;
    std::vector<double> floor;
    qsizetype tiles = 0;
    for (auto _ : state) {
        if (marked) {
            state.PauseTiming();
            mark.draw();
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        tiles = capture.captureChangedTiles().size();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(bare.read());
        const auto t2 = Clock::now();
        frames.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    state.counters["frame_us"] = median(frames);
    state.counters["bare_shm_us"] = median(floor);
    state.counters["tiles"] = double(tiles);
    state.counters["ratio"] = median(floor) > 0 ? median(frames) / median(floor) : 0.0;
}

}  // namespace

BENCHMARK(BM_CaptureDisplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayFrame)->ArgNames({"damage", "marked"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    testsupport::XServer::Options options;
    options.windowManager = testsupport::XServer::WindowManager::None;
    options.screen = QStringLiteral("1920x1080x24");
    testsupport::XServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", qPrintable(server.error()));
        return 1;
    }
    qputenv("DISPLAY", server.display().toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
