#pragma once

#include "logging/MessageHandler.h"

#include <QString>

#include <functional>
#include <optional>

// A message handler that can tell when the user has dismissed its message.
class CompletingMessageHandler {
public:
    virtual ~CompletingMessageHandler() = default;
    // Shows the message; `completion` runs on the main thread once it has been dismissed.
    virtual void showMessageThen(const QString& message, const std::optional<QString>& details,
                                 std::function<void()> completion) = 0;
};

// Message::showUIAlert, then `completion` on the main thread once the user has dismissed the
// alert: at once when the installed handler does not wait for the user (none installed, or one
// that only records).
void showUIAlertThen(const QString& message, const QString& details, std::function<void()> completion);
