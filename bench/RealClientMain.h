#pragma once

// Shared by the benchmarks that run the real client under an X server of their own, against the
// tests' hub on the benchmark's main thread.
#include "support/TestEnvironment.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>

namespace realclient {

// Lets the event loop run (the hub reads and sends, the timers fire) for `time`.
inline void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main() of such a benchmark: standard output a line at a time, the tests' environment and an
// application object, then `measure`, which says why on standard error when it returns false.
inline int run(int argc, char** argv, const std::function<bool()>& measure)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::prepareProcessEnvironment();
    QGuiApplication app(argc, argv);
    testsupport::prepareApplication();
    return measure() ? 0 : 1;
}

}  // namespace realclient
