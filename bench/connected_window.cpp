// The connected screen's costs, offscreen:
// - a users update of a room with 8 displays and 50 participants, with 10 plug-ins of 3 groups
//   each carrying a 64 KB PNG, beside the same update with no plug-ins (the floor); p99 of the
//   update is reported, the plug-in pictures are decoded once and then come from the cache;
// - one repaint of the header while a banner is up (saturation 2.5, blur 10) at pixel ratio 1
//   and 2, beside the plain repaint.
// Qt's X11 native interface declares a Display of its own that clashes with the session's Display;
// nothing here uses that interface.
#define QGUIAPPLICATION_PLATFORM_H
#include "BenchMain.h"
#include "app/PrimaryWindowController.h"
#include "connected/ui/BannerEffect.h"
#include "connected/ui/ButtonManager.h"
#include "connected/ui/ConnectedViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginUI.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "session/UserManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace {

// Noise does not compress: 128 x 128 RGBA comes to about 64 KB of PNG. Base64 as the hub sends it.
QByteArray noisePng(quint32 seed)
{
    QImage image(128, 128, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = random.generate() | 0xFF000000u;
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

std::shared_ptr<const ConnectedUser> participant(int i)
{
    auto user = std::make_shared<ConnectedUser>(i == 0 ? QStringLiteral("me") : QStringLiteral("user-%1").arg(i),
                                                QString(), QStringLiteral("Participant %1").arg(i), QByteArray(),
                                                false);
    auto displays = std::make_shared<DisplayList>();
    // The first sixteen present, two to each of the eight displays.
    displays->initializeListFromMaskInt(i > 0 && i <= 16 ? (1 << ((i - 1) % 8)) : 0);
    user->setMonitorMask(displays);
    user->role()->parseRole(QStringLiteral("Present TakeOver SendFiles ReceiveFiles"));
    return user;
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    return samples[at];
}

void UsersUpdate(benchmark::State& state)
{
    const int plugins = static_cast<int>(state.range(0));
    PrimaryWindowController* window = PrimaryWindowController::sharedPrimaryWindowController();
    ConnectedViewController* screen = window->connectedViewController;
    AuthResponse auth;
    auth.uniqueID = QStringLiteral("me");
    auth.hubVersionMajor = 3;
    auth.hubVersionMinor = 1;
    ClientDataStream::getInstance()->setAuthResponse(auth);
    PluginManager::destroy();
    for (int p = 0; p < plugins; ++p) {
        QList<PluginUIElementGroup> groups;
        for (int g = 0; g < 3; ++g) {
            groups.append(PluginUIElementGroup(QStringLiteral("Group %1").arg(g), {}, noisePng(quint32(p * 3 + g)), g,
                                               QString()));
        }
        const QString id = QStringLiteral("plugin-%1").arg(p);
        PluginManager::getInstance()->privatePluginUIUpdatedEvent(
            std::make_shared<PluginUI>(PluginInfo(id, id, QString(), QString(), QString()), groups));
    }
    auto config = std::make_shared<RoomConfiguration>();
    config->displayCount = 8;
    DisplayManager::getInstance()->privateNewConfigEvent(config);
    screen->streamNewConfigEvent(config);

    ConnectedUserList users;
    for (int i = 0; i < 50; ++i) {
        users.append(participant(i));
    }
    DisplayManager::getInstance()->privateConnectedUsersEvent(users);
    UserManager::getInstance()->privateConnectedUsersEvent(users);
    // The first update decodes the pictures; the measured ones find them in the cache.
    screen->streamUsersUpdatedEvent(users);
    QCoreApplication::processEvents();

    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        screen->streamUsersUpdatedEvent(users);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        // The rebuild's old tiles go at the next turn of the event loop, as in the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    // The floor runs first; the run with plug-ins is set beside it (target: ratio <= 2).
    static double floorP50 = 0;
    if (plugins == 0) {
        floorP50 = percentile(ms, 0.50);
    } else if (floorP50 > 0) {
        state.counters["ratio"] = percentile(ms, 0.50) / floorP50;
    }
    state.SetLabel(plugins ? "30 plug-in tiles, cached pictures" : "no plug-ins (floor)");

    ButtonManager::destroy();
    PrimaryWindowController::destroy();
    PluginManager::destroy();
    DisplayManager::destroy();
    UserManager::destroy();
    ClientDataStream::destroy();
}
BENCHMARK(UsersUpdate)->ArgName("plugins")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

// The network-quality indicator's periodic update (echo sent, icon chosen and shown), as the
// timer runs it every half second. Target: p50 <= 50 us.
void NetStatsIconUpdate(benchmark::State& state)
{
    PrimaryWindowController* window = PrimaryWindowController::sharedPrimaryWindowController();
    ConnectedViewController* screen = window->connectedViewController;
    AuthResponse auth;
    auth.uniqueID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    ClientDataStream::getInstance()->setAuthResponse(auth);
    screen->setNetworkStatusIndicator();
    std::vector<double> us;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        screen->setNetworkStatusIndicator();
        us.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
    }
    const double p50 = percentile(us, 0.50);
    state.counters["p50_us"] = p50;
    state.counters["ratio_to_50us"] = p50 / 50.0;
    PrimaryWindowController::destroy();
    ClientDataStream::destroy();
}
BENCHMARK(NetStatsIconUpdate)->Unit(benchmark::kMicrosecond);

void HeaderRepaint(benchmark::State& state)
{
    const bool banner = state.range(0) != 0;
    const qreal ratio = static_cast<qreal>(state.range(1));
    ConnectedViewController screen;
    screen.connectedToDataText->setText(QStringLiteral("Board Room Hub"));
    QWidget* header = screen.headerView;
    auto* effect = qobject_cast<BannerEffect*>(header->graphicsEffect());
    effect->setEnabled(banner);
    effect->setSaturation(banner ? 2.5 : 1);
    effect->setBlurRadius(banner ? 10 : 0);

    QImage frame(header->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        header->render(&painter);
        painter.end();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.SetLabel(banner ? "under the banner effect" : "plain");
}
BENCHMARK(HeaderRepaint)
    ->ArgNames({"banner", "ratio"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
