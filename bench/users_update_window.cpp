// A hub's users lists through the whole client, offscreen: the TLS test hub sends them to the
// client's connection, which shows the connected screen with the file sheet open on a chosen file
// (a recipient row per participant) and the participants popover. Everything runs as the event
// loop runs it; the hub's side of the loopback connection runs on a thread of its own.
//
// Figures per list, each printed beside its goal:
// - "1000 with avatars": 1,000 participants, each with a distinct 1024 x 1024 PNG avatar of about
//   4.5 KB; the first list brings every picture new, each next one renames every participant.
// - "5000 plain": 5,000 participants without avatars, a changed list every 100 ms.
// longest turn: the longest turn of the main thread's event loop while the list is read and shown
// (a turn handles everything pending, so this bounds any single block), as the main thread's own
// CPU time (the goal, at most 100 ms: on a shared, loaded machine the wall clock also counts the
// time the thread waited for a core) and by the wall clock beside it.
// gui_cpu_ms: the main thread's CPU time per list, until the interface has settled.
//
// "file offers": offers of separate files arriving 200 at once (a colleague shares a folder's
// worth of photos), with the file sheet open on its received files, until 200 or 1,000 (the most
// the file service keeps) are listed; then a users update with every offer still listed. Figures:
// the longest turn (main-thread CPU, goal as above) while the last 200 arrive and are listed, and
// while the users update is taken.
//
// "60 MiB list": 1,000 participants, each with a distinct avatar of about 62 KB of Base64 text (a
// PNG of noise), about 60 MiB in one frame; the first list brings every picture new, each next one
// renames every participant. Beside the longest turn (goal as above), the process's peak resident
// memory (VmHWM) while the list is sent, read and shown, and the resident memory before it; the
// process holds the hub's side too (its copy of the frame and the encrypted bytes in its socket).
//
// "plain list read": lists of plain participants (no avatars) read by the users command as the
// client reads them on its worker: 1,001 (as many as are kept), 17,000 and as many as one frame
// holds (about 260,000 in 64 MiB). Figures: the peak resident memory the read adds to the process
// that already holds the payload (VmHWM against VmRSS before it), and the read's time. The goal:
// what the read adds follows the participants kept (1,001 of each list), not the list's length.
#include "BenchMain.h"
#include "HubThread.h"
#include "ResidentMemory.h"
#include "app/PrimaryViewController.h"
#include "app/PrimaryWindowController.h"
#include "files/FileService.h"
#include "files/ui/FileTransferViewController.h"
#include "hub/commands/Command.h"
#include "hub/commands/ConnectedUsersCommand.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "session/AuthResponse.h"
#include "session/RoomConfiguration.h"
#include "session/UserManager.h"
#include "support/HostileHub.h"
#include "support/HubSession.h"
#include "ui/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ctime>
#include <vector>

#include <malloc.h>

using testsupport::HostileHub;
using testsupport::HubFrame;

namespace {

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// The hub's list: participant n has the n-th picture (none without pictures); `renamed` carries
// a new name, so that each list differs from the one before.
QByteArray usersList(int count, const std::vector<QByteArray>& avatars, int renamed)
{
    return HostileHub::usersList(
        count, [&avatars](int n) { return avatars.empty() ? QByteArray() : avatars[std::size_t(n) % avatars.size()]; },
        renamed);
}

struct Session {
    // The longest turn so far, by the wall clock and by the main thread's own CPU time.
    struct Longest {
        double wall = 0;
        double cpu = 0;
        void add(const Longest& turn)
        {
            wall = std::max(wall, turn.wall);
            cpu = std::max(cpu, turn.cpu);
        }
    };

    Session()
    {
        ConnectionEventBridge::getInstance();
        if (!hubThread.listening() || !testsupport::joinTestHub(hubThread.hub())) {
            std::fprintf(stderr, "the test hub could not be joined\n");
            std::exit(1);
        }
        window = PrimaryWindowController::sharedPrimaryWindowController();
        window->getWindowInstance()->show();
        window->registerDelegatesToCDS();
        auto config = std::make_shared<RoomConfiguration>(*ClientDataStream::currentInstance()->getRoomConfig());
        config->displayCount = 2;
        config->supportsFileTransfer = true;
        const auto connection = ClientDataStream::currentInstance();
        connection->setRoomConfig(*config);
        connection->delegates().fanOut(&ClientDataStreamDelegate::privateNewConfigEvent, config);
        connection->delegates().fanOut(&ClientDataStreamDelegate::streamNewConfigEvent, config);
        receive(usersList(3, {}, 0), QStringLiteral("Participant 1"));
        // A chosen file: the sheet lists a recipient row per participant.
        const QString path = folder.path() + QStringLiteral("/slides.pdf");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        FileService::getInstance()->queueFilesByPaths({path});
        window->fileTransferViewController->openModal();
        window->primaryViewController->showConnectedUsersPopover();
        settle();
    }
    ~Session()
    {
        PrimaryWindowController::destroy();
        FileService::installInstance(nullptr);
        testsupport::leaveTestHub();
    }

    // The hub sends the list; the event loop runs until the user manager holds it (a participant
    // of that name is listed) and then until the interface has settled. Returns the longest turn
    // of the event loop in milliseconds; nothing when the list has not been taken within two minutes.
    std::optional<Longest> receive(const QByteArray& payload, const QString& listedName)
    {
        hubThread.run([this, &payload] { hubThread.hub().send(HubFrame{HostileHub::kConnectedUsers, payload}); });
        Longest longest;
        // Guests follow the own record in name order: "Participant 1 ..." comes first.
        const auto listed = [&listedName] {
            const auto users = UserManager::getInstance()->connectedUsers();
            return users.size() > 1 && users[1]->username() == listedName;
        };
        QElapsedTimer waited;
        waited.start();
        while (!listed()) {
            if (waited.elapsed() > 120000) {
                return std::nullopt;
            }
            longest.add(turn());
        }
        longest.add(settle());
        return longest;
    }

    // One turn of the event loop (everything pending, including deferred deletes); milliseconds.
    static Longest turn()
    {
        QElapsedTimer timer;
        const double cpuStart = threadMilliseconds();
        timer.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return {double(timer.nsecsElapsed()) / 1e6, threadMilliseconds() - cpuStart};
    }

    // Turns until nothing has been posted for 30 ms and no picture is being decoded.
    static Longest settle()
    {
        Longest longest;
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 30) {
            const Longest one = turn();
            longest.add(one);
            if (one.wall > 0.2 || ImageDecoder::decodesInFlight() > 0) {
                idle.restart();
            }
            QThread::usleep(200);
        }
        return longest;
    }

    benchhub::HubThread hubThread;
    QTemporaryDir folder;
    PrimaryWindowController* window = nullptr;
};

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::size_t(p * double(samples.size() - 1))];
}

void UsersUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool withAvatars = state.range(1) != 0;
    Session session;
    std::vector<QByteArray> avatars;
    if (withAvatars) {
        for (int n = 0; n < count; ++n) {
            avatars.push_back(HostileHub::distinctAvatar(n, 1024));
        }
    }
    std::vector<double> longestCpu;
    std::vector<double> longestWall;
    std::vector<double> cpu;
    int renamed = 0;
    for (auto _ : state) {
        ++renamed;
        const QByteArray payload = usersList(count, avatars, renamed);
        QElapsedTimer wall;
        const double cpuStart = threadMilliseconds();
        wall.start();
        const std::optional<Session::Longest> taken = session.receive(payload, QStringLiteral("Participant 1 v%1").arg(renamed));
        if (!taken) {
            state.SkipWithError("the list never reached the user manager");
            return;
        }
        const Session::Longest& longest = *taken;
        cpu.push_back(threadMilliseconds() - cpuStart);
        longestCpu.push_back(longest.cpu);
        longestWall.push_back(longest.wall);
        if (!withAvatars) {
            // A list every 100 ms: the rest of the interval is idle.
            QThread::msleep(std::max(0, 100 - int(wall.elapsed())));
        }
    }
    const double worst = *std::max_element(longestCpu.begin(), longestCpu.end());
    const double worstWall = *std::max_element(longestWall.begin(), longestWall.end());
    state.counters["longest_cpu_ms_first"] = longestCpu.front();
    state.counters["longest_cpu_ms_max"] = worst;
    state.counters["longest_cpu_ms_p50"] = percentile(longestCpu, 0.5);
    state.counters["longest_wall_ms_max"] = worstWall;
    state.counters["longest_wall_ms_p50"] = percentile(longestWall, 0.5);
    state.counters["gui_cpu_ms_p50"] = percentile(cpu, 0.5);
    state.counters["goal_ms"] = 100;
    state.counters["meets_goal"] = worst <= 100 ? 1 : 0;
    qsizetype pictureBytes = 0;
    for (const QByteArray& avatar : avatars) {
        pictureBytes += avatar.size() / 4 * 3;
    }
    const QString kind = withAvatars ? QStringLiteral("with 1024 px avatars of %1 KB")
                                           .arg(double(pictureBytes) / double(avatars.size()) / 1000, 0, 'f', 1)
                                     : QStringLiteral("plain");
    state.SetLabel(qPrintable(kind));
    std::printf("users update, %d %s: longest turn %.1f ms of main-thread CPU (first list %.1f, median %.1f), %.1f ms by "
                "the wall clock (median %.1f); main-thread CPU %.1f ms per list; goal: longest turn <= 100 ms -> %s\n",
                count, qPrintable(kind), worst, longestCpu.front(), percentile(longestCpu, 0.5), worstWall,
                percentile(longestWall, 0.5), percentile(cpu, 0.5), worst <= 100 ? "met" : "NOT met");
}
// A PNG of noise, `side` pixels square, of participant n: noise does not compress, so the picture
// is about 3 * side * side bytes and every participant's differs.
QByteArray noiseAvatar(int n, int side)
{
    QImage image(side, side, QImage::Format_RGB888);
    QRandomGenerator random(quint32(n) + 1);
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < side * 3; ++x) {
            line[x] = uchar(random.bounded(256));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

void LargeUsersList(benchmark::State& state)
{
    constexpr int kCount = 1000;
    Session session;
    std::vector<QByteArray> avatars;
    for (int n = 0; n < kCount; ++n) {
        avatars.push_back(noiseAvatar(n, 124));
    }
    std::vector<double> longestCpu;
    std::vector<double> longestWall;
    std::vector<double> peak;
    double residentBefore = 0;
    qsizetype listBytes = 0;
    int renamed = 0;
    for (auto _ : state) {
        ++renamed;
        const QByteArray payload = usersList(kCount, avatars, renamed);
        listBytes = payload.size();
        residentBefore = double(statusKiB("VmRSS")) / 1024.0;
        resetPeakMemory();
        const std::optional<Session::Longest> taken = session.receive(payload, QStringLiteral("Participant 1 v%1").arg(renamed));
        if (!taken) {
            std::printf("users update, %d with distinct avatars in a list of %.1f MiB: the list never reached the user "
                        "manager\n", kCount, double(listBytes) / 1024.0 / 1024.0);
            state.SkipWithError("the list never reached the user manager");
            return;
        }
        const Session::Longest& longest = *taken;
        peak.push_back(double(statusKiB("VmHWM")) / 1024.0);
        std::printf("  list %d: longest turn %.1f ms of main-thread CPU; resident %.0f MiB before, peak %.0f MiB, %.0f MiB "
                    "after\n",
                    renamed, longest.cpu, residentBefore, peak.back(), double(statusKiB("VmRSS")) / 1024.0);
        longestCpu.push_back(longest.cpu);
        longestWall.push_back(longest.wall);
    }
    const double worst = *std::max_element(longestCpu.begin(), longestCpu.end());
    const double worstWall = *std::max_element(longestWall.begin(), longestWall.end());
    const double mostMemory = *std::max_element(peak.begin(), peak.end());
    state.counters["list_MiB"] = double(listBytes) / 1024.0 / 1024.0;
    state.counters["longest_cpu_ms_first"] = longestCpu.front();
    state.counters["longest_cpu_ms_max"] = worst;
    state.counters["longest_wall_ms_max"] = worstWall;
    state.counters["goal_ms"] = 100;
    state.counters["meets_goal"] = worst <= 100 ? 1 : 0;
    state.counters["peak_resident_MiB"] = mostMemory;
    state.counters["resident_before_MiB"] = residentBefore;
    std::printf("users update, %d with distinct avatars in a list of %.1f MiB: longest turn %.1f ms of main-thread CPU "
                "(first list %.1f, median %.1f), %.1f ms by the wall clock; goal: longest turn <= 100 ms -> %s; peak "
                "resident memory %.0f MiB (first list %.0f), %.0f MiB before the list\n",
                kCount, double(listBytes) / 1024.0 / 1024.0, worst, longestCpu.front(), percentile(longestCpu, 0.5),
                worstWall, worst <= 100 ? "met" : "NOT met", mostMemory, peak.front(), residentBefore);
}
// One file-ready command per offer, to the own user.
QByteArray fileReady(int n)
{
    const QString own = FileService::getInstance()->link()->ownUserId();
    return "<QNCFileReady><fileStartInfo><targetUsers><guid>" + own.toLatin1() +
           "</guid></targetUsers><fileName>photo-" + QByteArray::number(n) +
           ".jpg</fileName><fileLength>2000000</fileLength><fileId>" +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + "</fileId></fileStartInfo></QNCFileReady>";
}

void FileOffers(benchmark::State& state)
{
    constexpr quint32 kFileReady = 0x30000002;
    constexpr int kBurst = 200;
    const int count = int(state.range(0));
    Session session;
    const auto service = FileService::getInstance();
    FileTransferViewController* sheet = session.window->fileTransferViewController;
    double lastBurst = 0;
    double lastBurstWall = 0;
    double update = 0;
    double updateWall = 0;
    int renamed = 0;
    for (auto _ : state) {
        service->resetFileLists();
        sheet->updateFileTransferConfiguration(nullptr);
        Session::settle();
        int offered = 0;
        while (offered < count) {
            std::vector<QByteArray> offers;
            for (int i = 0; i < kBurst; ++i) {
                offers.push_back(fileReady(offered + i));
            }
            offered += kBurst;
            session.hubThread.run([&session, &offers] {
                for (const QByteArray& offer : offers) {
                    session.hubThread.hub().send(HubFrame{kFileReady, offer});
                }
            });
            Session::Longest longest;
            QElapsedTimer waited;
            waited.start();
            while (service->getAvailableFilesMap().size() < offered) {
                if (waited.elapsed() > 600000) {
                    state.SkipWithError("the offers did not arrive");
                    return;
                }
                longest.add(Session::turn());
            }
            longest.add(Session::settle());
            lastBurst = longest.cpu;
            lastBurstWall = longest.wall;
        }
        if (int(sheet->rows().size()) != count + 1) {
            state.SkipWithError("the sheet does not list every offer");
            return;
        }
        ++renamed;
        const std::optional<Session::Longest> taken =
            session.receive(usersList(3, {}, renamed), QStringLiteral("Participant 1 v%1").arg(renamed));
        if (!taken) {
            state.SkipWithError("the users update never reached the user manager");
            return;
        }
        update = taken->cpu;
        updateWall = taken->wall;
    }
    const double worst = std::max(lastBurst, update);
    state.counters["longest_cpu_ms_last_200"] = lastBurst;
    state.counters["longest_wall_ms_last_200"] = lastBurstWall;
    state.counters["longest_cpu_ms_users_update"] = update;
    state.counters["longest_wall_ms_users_update"] = updateWall;
    state.counters["goal_ms"] = 100;
    state.counters["meets_goal"] = worst <= 100 ? 1 : 0;
    std::printf("file offers, %d listed, %d at once: longest turn %.1f ms of main-thread CPU (%.1f ms by the wall clock) "
                "while the last %d arrive; %.1f ms (%.1f ms) for a users update with all listed; goal: longest turn <= "
                "100 ms -> %s\n",
                count, kBurst, lastBurst, lastBurstWall, kBurst, update, updateWall, worst <= 100 ? "met" : "NOT met");
}
void PlainListRead(benchmark::State& state)
{
    int count = int(state.range(0));
    if (count == 0) {
        // As many as one frame holds, with room for the longer numbers of the later participants.
        const qsizetype perParticipant =
            (HostileHub::usersList(1001, {}, 1).size() - HostileHub::usersList(1, {}, 1).size()) / 1000 + 8;
        count = int(qsizetype(CDSDelegate::kMaxPayloadLength) / perParticipant);
    }
    const QByteArray payload = HostileHub::usersList(count, {}, 1);
    const auto command = std::dynamic_pointer_cast<ConnectedUsersCommand>(
        CommandFactory::create(CommandEnum::kQNC_CONNECTED_USERS));
    std::vector<double> added;
    std::vector<double> milliseconds;
    qsizetype kept = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = double(statusKiB("VmRSS")) / 1024.0;
        resetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        std::optional<ConnectedUsersCommand::Result> result = command->read(payload, HostileHub::kOwnID);
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        added.push_back(double(statusKiB("VmHWM")) / 1024.0 - before);
        kept = result ? result->users.size() : 0;
    }
    if (kept != std::min(count, 1001)) {
        state.SkipWithError("the list was not read");
        return;
    }
    const double most = *std::max_element(added.begin(), added.end());
    const double listMiB = double(payload.size()) / 1024.0 / 1024.0;
    state.counters["list_MiB"] = listMiB;
    state.counters["added_peak_MiB"] = most;
    state.counters["read_ms_p50"] = percentile(milliseconds, 0.5);
    std::printf("plain list read, %d participants in %.1f MiB: %lld kept; the read adds at most %.1f MiB to the resident "
                "memory (median time %.0f ms)\n",
                count, listMiB, static_cast<long long>(kept), most, percentile(milliseconds, 0.5));
}
BENCHMARK(PlainListRead)->ArgNames({"participants"})->Arg(1001)->Arg(17000)->Arg(0)->Iterations(3)->Unit(
    benchmark::kMillisecond);

BENCHMARK(FileOffers)->ArgNames({"offers"})->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(LargeUsersList)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK(UsersUpdate)
    ->ArgNames({"participants", "avatars"})
    ->Args({1000, 1})
    ->Args({5000, 0})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
