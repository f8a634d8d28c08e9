#pragma once

#include "logging/AlertCompletion.h"
#include "logging/MessageHandler.h"

class QWidget;

// Shows user-visible messages as modal alerts: the message as the alert's text, the details as
// its informative text, with one dismiss button.
//
// showMessage may be called on any thread and returns at once. The alert is shown on the main
// thread once the event in progress there has returned, so it never re-enters a handler that is
// still running. Alerts come one after another in the order their messages arrived; each blocks
// the interface until it is dismissed, and the next one waits for it.
class OSXUIMessageHandler : public MessageHandlerProtocol, public CompletingMessageHandler {
public:
    // The window alerts open over (centred on it) while it is shown; without one, or while it is
    // hidden, the active window. Main thread only.
    static void setAlertWindow(QWidget* window);

    void showMessage(const QString& message, const std::optional<QString>& details) override;
    // `completion` runs once this alert has been dismissed.
    void showMessageThen(const QString& message, const std::optional<QString>& details,
                         std::function<void()> completion) override;
};
