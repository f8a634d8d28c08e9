#pragma once

// The last words of a crashing process. install() sets handlers for SIGTRAP, SIGILL, SIGSEGV and
// SIGBUS (run on an alternate stack, so a stack overflow is reported too) and for an exception
// nobody caught. Each writes "[Critical] AppDelegate: " and one call-stack line per frame to
// standard output and to the log file, when logging is enabled at a level of at most 4, and ends
// the process: with the signal's number, or 255 for an exception.
//
// The signal handler only does what is safe in a signal handler (write, backtrace_symbols_fd,
// _exit): the logger, which takes locks, is not used there.
namespace CrashHandlers {

void install();
// The log file's descriptor, or -1. Kept in step with the log file by install().
void setLogFileDescriptor(int fd);
int logFileDescriptor();

// The handlers themselves (AppDelegate's SigHandler and ExceptionHandler).
void handleSignal(int signal);
void exceptionHandler();

}  // namespace CrashHandlers
