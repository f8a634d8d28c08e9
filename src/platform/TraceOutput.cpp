/*
 * Each line goes to standard output with a newline appended and is flushed at once under a single
 * process-wide lock, then handed to the observer, if one is set, while that lock is still held.
 */
#include "platform/TraceOutput.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
// Never destroyed: other threads may print while the process exits.
struct State {
    std::mutex mutex;
    TraceOutput::Observer observer;
};
State& state()
{
    static auto* s = new State;
    return *s;
}
}  // namespace

void TraceOutput::print(const QString& line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    State& st = state();
    std::lock_guard lock(st.mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    // The observer runs under the same non-recursive mutex, so printing or setting an observer
    // from inside it would deadlock.
    if (st.observer) {
        st.observer(line);
    }
}

void TraceOutput::setObserver(Observer observer)
{
    std::lock_guard lock(state().mutex);
    state().observer = std::move(observer);
}

}  // namespace platform
