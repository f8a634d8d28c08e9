#include "platform/TraceOutput.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
TraceOutput::Observer g_observer;
}  // namespace

void TraceOutput::print(const QString& line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::lock_guard lock(g_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    if (g_observer) {
        g_observer(line);
    }
}

void TraceOutput::setObserver(Observer observer)
{
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
}

}  // namespace platform
