// The viewer window taking one answer of the 135 q80 tiles of a 1920x1080 frame, as the hub
// connection hands them over, until the window has repainted (offscreen platform). The counter
// "repaints_per_answer" is how often the picture was painted per answer: the window composes
// every tile at once and repaints the changed area once per pass of the event loop.
#include "BenchMain.h"
#include "ViewerTiles.h"
#include "session/ConnectedUser.h"
#include "session/DisplayList.h"
#include "session/UserManager.h"
#include "viewer/model/ImageResponse.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "viewer/ui/ViewerImageView.h"
#include "viewer/ui/ViewerServices.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>

#include <memory>
#include <vector>

namespace {

using namespace tileframe;
using viewertiles::encode;

const QString kPresenter = QStringLiteral("5a5a5a5a-0000-0000-0000-000000000005");

void BM_WindowAnswer(benchmark::State& state)
{
    ViewerServices::shared().sendImageRequest = [](const QString&, bool) {};
    auto presenter = std::make_shared<ConnectedUser>(kPresenter, QString(), QStringLiteral("P"), QByteArray(), false);
    auto mask = std::make_shared<DisplayList>();
    mask->initializeListFromMaskInt(1);
    presenter->setMonitorMask(mask);
    UserManager::getInstance()->privateConnectedUsersEvent({presenter});

    ViewPresentationWindow window;
    window.monitorMask->addDisplay(Displays::DISPLAY0);
    window.selectedUser = presenter;
    // The first picture shows the window; its image request finds no presenter in the display
    // manager (not fed here) and clears the picture, so the picture comes a second time.
    const auto whole =
        std::make_shared<const ImageResponse>(kPresenter, 0, encode(makeFrame()), 0, 0, kWidth, kHeight, QImage());
    for (int i = 0; i < 2; ++i) {
        window.streamNewImageEvent(whole);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    window.imageRefreshTimer.stop();

    std::vector<std::shared_ptr<const ImageResponse>> answer;
    for (const viewertiles::EncodedTile& tile : viewertiles::encodedTiles()) {
        answer.push_back(std::make_shared<const ImageResponse>(kPresenter, 1, tile.jpeg, tile.position.x(),
                                                               tile.position.y(), kWidth, kHeight, QImage()));
    }
    const qint64 paintsBefore = window.screenshotImageViewInUse->paintCount();
    for (auto _ : state) {
        for (const auto& piece : answer) {
            window.streamNewImageEvent(piece);
        }
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        window.imageRefreshTimer.stop();
    }
    const qint64 paints = window.screenshotImageViewInUse->paintCount() - paintsBefore;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
    state.counters["repaints_per_answer"] = static_cast<double>(paints) / static_cast<double>(state.iterations());
    window.closeWindow();
    QApplication::processEvents();
}

}  // namespace

BENCHMARK(BM_WindowAnswer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
