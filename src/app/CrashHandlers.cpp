/*
 * Reports a crash on the way out, writing with raw write() calls rather than through the logger.
 * One atomic descriptor is shared by the log writer's observer, setLogFileDescriptor and the
 * handlers. toEachTarget sends every line to standard output, and also to that descriptor when it
 * is not negative. install() has to run before the log file opens, so that the observer sees that
 * file.
 */
#include "app/CrashHandlers.h"

#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <unistd.h>

namespace CrashHandlers {

namespace {

// -1 means no log file. toEachTarget loads it once per call, so the check and the write in one
// call use the same value.
std::atomic<int> g_logFd{-1};
constexpr int kMaxFrames = 128;
constexpr char kPrefix[] = "[Critical] AppDelegate: ";

void writeText(int fd, const char* text, size_t length)
{
    // Loops because write may take only part of the bytes. An error or a zero-byte write drops the
    // rest without retrying, since a crashing process has nowhere to report it.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* text)
{
    writeText(fd, text, std::strlen(text));
}

bool shouldWrite()
{
    // Only levels up to 4 write the crash details. For example, level 5 with debugging on still
    // writes the entry line (when stack tracing is on), but no description or frames.
    return Message::getDEBUG_ENABLED() && Message::getLOGLEVEL() <= 4;
}

// The targets of the last lines: standard output and, when open, the log file.
template <typename Fn>
void toEachTarget(Fn fn)
{
    fn(STDOUT_FILENO);
    const int logFd = g_logFd.load();
    if (logFd >= 0) {
        fn(logFd);
    }
}

void writeStack()
{
    void* frames[kMaxFrames];
    // backtrace keeps at most kMaxFrames of the most recent calls, so a deeper stack, such as a
    // runaway recursion, loses its outermost frames.
    const int count = backtrace(frames, kMaxFrames);
    toEachTarget([&](int fd) {
        for (int i = 0; i < count; ++i) {
            writeText(fd, kPrefix, sizeof kPrefix - 1);
            // Writes one frame per call so the prefix can go before each symbol line.
            // backtrace_symbols_fd writes straight to the descriptor instead of returning an
            // allocated array.
            backtrace_symbols_fd(&frames[i], 1, fd);
        }
    });
}

void writeEntryLine(const char* method)
{
    if (Message::getSTACKTRACE() && Message::getDEBUG_ENABLED()) {
        toEachTarget([&](int fd) {
            writeText(fd, "[StackTrace] AppDelegate.");
            writeText(fd, method);
            writeText(fd, "()\n");
        });
    }
}

// Room to run the handler when the fault is the stack itself.
alignas(16) char g_alternateStack[64 * 1024];

void observeLogFile(int fd)
{
    g_logFd.store(fd);
}

}  // namespace

void setLogFileDescriptor(int fd)
{
    g_logFd.store(fd);
}

int logFileDescriptor()
{
    return g_logFd.load();
}

void handleSignal(int signal)
{
    writeEntryLine("handleSignal");
    if (shouldWrite()) {
        writeStack();
    }
    // _exit skips destructors and atexit handlers, and the status is the signal number, for
    // example 11 for SIGSEGV on Linux.
    _exit(signal);
}

void exceptionHandler()
{
    writeEntryLine("exceptionHandler");
    if (shouldWrite()) {
        const char* description = "unknown exception";
        std::string what;
        // Rethrowing is the only way to reach the what() text. An exception not derived from
        // std::exception keeps "unknown exception".
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                what = e.what();
                // Points into what, which lives until _exit ends the process.
                description = what.c_str();
            } catch (...) {
            }
        } else {
            description = "terminate called without an exception";
        }
        toEachTarget([&](int fd) {
            writeText(fd, kPrefix, sizeof kPrefix - 1);
            writeText(fd, description);
            writeText(fd, "\n");
        });
        writeStack();
    }
    _exit(255);
}

void install()
{
    // backtrace loads its unwinder on first use: do that now, not inside a handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    // sigaltstack applies only to the calling thread, so a handler that runs on another thread
    // uses that thread's own stack.
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESETHAND is needed, because the handler never returns: it ends the process itself.
    action.sa_flags = SA_ONSTACK;
    for (int signal : {SIGTRAP, SIGILL, SIGSEGV, SIGBUS}) {
        sigaction(signal, &action, nullptr);
    }
    std::set_terminate(exceptionHandler);
    // The launch installs the handlers before it opens the log file, so every file is seen.
    DebugFileWriterService::setFileDescriptorObserver(observeLogFile);
}

}  // namespace CrashHandlers
