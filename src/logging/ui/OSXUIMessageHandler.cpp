#include "logging/ui/OSXUIMessageHandler.h"

#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include <deque>
#include <mutex>

namespace {

struct PendingAlert {
    QString message;
    std::optional<QString> details;
    std::function<void()> completion;
};

// Alerts waiting to be shown, process-wide so that alerts never stack whatever handler raised them.
std::mutex g_pendingMutex;
std::deque<PendingAlert> g_pending;
bool g_showing = false;  // main thread only
QPointer<QWidget> g_alertWindow;  // main thread only

QWidget* alertParent()
{
    if (g_alertWindow && g_alertWindow->isVisible()) {
        return g_alertWindow;
    }
    return QApplication::activeWindow();
}

std::optional<PendingAlert> takeNext()
{
    std::lock_guard lock(g_pendingMutex);
    if (g_pending.empty()) {
        return std::nullopt;
    }
    PendingAlert next = std::move(g_pending.front());
    g_pending.pop_front();
    return next;
}

void runAlert(const PendingAlert& alert)
{
    // Over the application's window, not wherever the screen's centre is.
    QMessageBox box(alertParent());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Zorvo Plexa"));
    // Texts come from the hub and the network too: show them as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    if (alert.details) {
        box.setInformativeText(*alert.details);
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informative->setTextFormat(Qt::PlainText);
        }
    }
    box.exec();
}

// Runs on the main thread from the event loop. An alert already open (its nested loop runs this
// again) leaves the rest to the call that opened it.
void showPending()
{
    if (g_showing) {
        return;
    }
    g_showing = true;
    while (auto next = takeNext()) {
        runAlert(*next);
        if (next->completion) {
            next->completion();
        }
    }
    g_showing = false;
}

}  // namespace

void OSXUIMessageHandler::setAlertWindow(QWidget* window)
{
    g_alertWindow = window;
}

void OSXUIMessageHandler::showMessage(const QString& message, const std::optional<QString>& details)
{
    showMessageThen(message, details, {});
}

void OSXUIMessageHandler::showMessageThen(const QString& message, const std::optional<QString>& details,
                                          std::function<void()> completion)
{
    {
        std::lock_guard lock(g_pendingMutex);
        g_pending.push_back({message, details, std::move(completion)});
    }
    platform::MainQueue::async(&showPending);
}
