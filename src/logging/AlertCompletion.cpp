/*
 * Shows an alert, then runs the completion. A completing handler calls it when the user dismisses
 * the alert; otherwise it runs at once on the main thread, or is queued to the main thread from
 * any other thread.
 */
#include "logging/AlertCompletion.h"

#include "logging/Message.h"
#include "platform/DispatchQueue.h"

void showUIAlertThen(const QString& message, const QString& details, std::function<void()> completion)
{
    const auto handler = Message::getUiHandler();
    if (auto* completing = dynamic_cast<CompletingMessageHandler*>(handler.get())) {
        completing->showMessageThen(message, details, std::move(completion));
        return;
    }
    Message::showUIAlert(message, details);
    if (!completion) {
        return;
    }
    if (platform::MainQueue::isCurrent()) {
        completion();
    } else {
        platform::MainQueue::async(std::move(completion));
    }
}
