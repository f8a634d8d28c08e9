#pragma once

// Steps the benchmarks of the real client take as a user and as the hub do.
#include "support/HostileHub.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <QtEndian>

#include <chrono>
#include <cstdio>

namespace realclient {

// Presses Present Display (the first blue button down the main window's middle).
inline bool pressPresentDisplay(testsupport::RunningClient& client)
{
    using namespace std::chrono_literals;
    return testsupport::waitUntil([&] { return !client.blueButtonsDownTheMiddle().isEmpty(); }, 30s) &&
           client.click(client.blueButtonsDownTheMiddle().first());
}

// Waits until the client has read everything the hub sent so far (its reader answers an echo
// request once it has handed over every frame before it).
inline bool readEverything(testsupport::RunningClient& client)
{
    using namespace std::chrono_literals;
    constexpr quint32 kEchoIndex = 0x02000010;
    static quint64 tag = 0;
    const quint64 mine = ++tag;
    bool answered = false;
    client.onFrame = [&](testsupport::TestHub&, const testsupport::HubFrame& frame) {
        answered = answered || (frame.commandID == kEchoIndex && frame.payload.size() >= 25 && frame.payload.at(0) == 1 &&
                                qFromLittleEndian<quint64>(frame.payload.constData() + 17) == mine);
    };
    client.hub().send(testsupport::HubFrame{kEchoIndex, testsupport::HostileHub::echoRequest(mine)});
    const bool read = testsupport::waitUntil([&] { return answered; }, 120s);
    client.onFrame = nullptr;
    return read;
}

// True while the client runs; otherwise says so, with what the client left, on standard error.
inline bool stillRunning(testsupport::RunningClient& client)
{
    if (client.process().state() == QProcess::Running) {
        return true;
    }
    std::fprintf(stderr, "the client ended\n%s\n", qPrintable(client.diagnostics()));
    return false;
}

}  // namespace realclient
