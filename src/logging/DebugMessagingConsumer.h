#pragma once

#include <QString>

// Receiver of finished log lines (no trailing newline; each consumer adds its own line end).
// Called on the thread that logged.
class DebugMessagingConsumer {
public:
    virtual ~DebugMessagingConsumer() = default;
    virtual void debug(const QString& line) = 0;
};
