// The main() of most benchmarks: the file's benchmarks run with an application object alive.
#pragma once

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <type_traits>

template <class App>
int runBenchmarks(int argc, char** argv)
{
    // The benchmarks' windows are never shown: they need no display.
    if constexpr (std::is_base_of_v<QGuiApplication, App>) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
