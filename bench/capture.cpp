// The display capture of a 1920x1080 monitor on a private Xvfb: CaptureDisplay::captureImage
// (monitor lookup, MIT-SHM read into a reused segment, the redraw) beside a bare xcb_shm_get_image
// of the same area into one reused segment, both timed in every iteration after a warm-up. The
// counter "ratio" is the ratio of the medians. Target: ratio <= 2.
#include "sharing/model/CaptureDisplay.h"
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

}  // namespace

BENCHMARK(BM_CaptureDisplay)->Unit(benchmark::kMillisecond);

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
