#pragma once

#include <QString>

#include <optional>

// Receiver of single user-visible or diagnostic messages.
class MessageHandlerProtocol {
public:
    virtual ~MessageHandlerProtocol() = default;
    virtual void showMessage(const QString& message, const std::optional<QString>& details) = 0;
};

// Writes the message and a newline to standard output; details are ignored.
class PrintMessageHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString& message, const std::optional<QString>& details) override;
};

// Writes the message as one entry to the system log (syslog); details are ignored.
class LogMessageHandler : public MessageHandlerProtocol {
public:
    void showMessage(const QString& message, const std::optional<QString>& details) override;
};
