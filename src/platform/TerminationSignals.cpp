/*
 * Turns termination signals into Qt signals through a Unix socket pair. The constructor creates
 * the pair, watches its read end with a QSocketNotifier, and installs one handler for the three
 * signals while keeping the earlier handlers. The handler writes each signal number as one byte,
 * and readSignals() emits received() for each byte inside the event loop. The destructor restores
 * the earlier handlers and closes both ends.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end is read by the handler, which may run on any thread at any moment.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;
struct sigaction g_previous[std::size(kSignals)];

extern "C" void onTerminationSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read, so the handler
    // restores it.
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pair already holds a request to stop; one more byte changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // A write end already in place means another instance is installed; this one stays without a
    // notifier, and installed() is false.
    if (g_writeEnd.load() >= 0) {
        return;
    }
    int pair[2];
    // The pair is non-blocking, so the handler never stalls on a full pair and readSignals() stops
    // once the pair is empty. Close-on-exec keeps both descriptors out of started processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        return;
    }
    g_readEnd = pair[1];
    // The write end is published after the read end is set and before the handlers are installed.
    g_writeEnd.store(pair[0]);
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by one of these signals are restarted instead of failing.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier) {
        return;
    }
    // The earlier handlers come back first. The write end is then set to -1 before it is closed,
    // so a handler that reads it afterwards finds -1 and writes nothing.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    const int writeEnd = g_writeEnd.exchange(-1);
    ::close(writeEnd);
    // The notifier is deleted before its descriptor is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_readEnd);
    g_readEnd = -1;
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    ssize_t count;
    // Reads up to 16 numbers at a time until the pair is empty; each byte is one signal received.
    while ((count = ::read(g_readEnd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            emit received(numbers[i]);
        }
    }
}

}  // namespace platform
