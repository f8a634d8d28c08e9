#pragma once

#include "logging/DebugMessagingConsumer.h"
#include "logging/MessageHandler.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>

namespace testsupport {

// Before the application exists: a private XDG_RUNTIME_DIR and HOME-like folders.
void prepareProcessEnvironment();
// After: test mode for standard paths and a fresh user-defaults file.
void prepareApplication();

// A folder of the test run's own, removed at exit.
QString scratchDir();

// A helper program started through `process` ends with the test process, however that ends
// (SIGTERM when the test process dies). Call before start().
void endWithTestProcess(QProcess& process);

// Resets the logger to its start state and gives the user defaults a fresh empty file.
void resetLoggerAndDefaults();

// Processes events until pred() holds or the deadline passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A log consumer that keeps every line, from any thread.
class RecordingConsumer : public DebugMessagingConsumer {
public:
    void debug(const QString& line) override;
    QStringList lines() const;
    bool contains(const QString& needle) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A message handler that keeps every message and its details.
class RecordingHandler : public MessageHandlerProtocol {
public:
    struct Entry {
        QString message;
        std::optional<QString> details;
    };
    void showMessage(const QString& message, const std::optional<QString>& details) override;
    std::vector<Entry> entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace testsupport
