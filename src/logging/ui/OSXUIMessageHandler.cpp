#include "logging/ui/OSXUIMessageHandler.h"

#include "ui/AccessiblePress.h"
#include "ui/Sheets.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>

#include <algorithm>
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

// An alert no wider than the window it opens over, so that it stands centred over that window:
// Qt makes the box of a long text 500 pixels wide, and beside a narrower window at the screen's
// edge it would stand half outside it. Its texts wrap to the narrower width. (The box sizes
// itself again at each layout request, so the width is taken back after each.)
class Alert : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override
    {
        const bool result = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && fitWindow() && isVisible()) {
            place();
        }
        return result;
    }

    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);  // sizes the box and centres it over its window
        if (!event->spontaneous() && fitWindow()) {
            place();
        }
    }

private:
    // Centred over its window, its frame inside the screen (the centring rounds, and the frames
    // of the two windows differ).
    void place()
    {
        adjustPosition(parentWidget());  // the height Qt gives it over its window
        const QWidget* window = parentWidget()->window();
        const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
        const QPoint centred(window->geometry().x() + (window->width() - width()) / 2 - frameOffset.x(),
                             frameGeometry().y());
        move(Sheets::keptOnScreen(QRect(centred, frameGeometry().size()), window));
    }

    // True when the box had to be made narrower.
    bool fitWindow()
    {
        const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
        if (!window || !layout() || width() <= window->width()) {
            return false;
        }
        const int narrower = window->width();
        for (QLabel* label : findChildren<QLabel*>()) {
            if (!label->wordWrap()) {
                label->setWordWrap(true);  // a short text stays on one line only while the box is wide
            }
        }
        setFixedSize(narrower, std::max(minimumHeight(), layout()->totalHeightForWidth(narrower)));
        return true;
    }
};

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
    Alert box(alertParent());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Zorvo Plexa"));
    // Texts come from the hub and the network too: show them as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    // Closed by a screen reader's press before the reader goes on, so that the next key reaches
    // the window beneath, not the closing alert.
    AccessiblePress::pressAtOnce(box.addButton(QMessageBox::Ok));
    if (alert.details) {
        box.setInformativeText(*alert.details);
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informative->setTextFormat(Qt::PlainText);
        }
    }
    box.exec();
}

// The main thread's receiver of the alerts' dispatch.
QObject* alertDispatcher()
{
    static QObject* dispatcher = [] {
        auto* made = new QObject;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return dispatcher;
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
    if (!QCoreApplication::instance()) {
        return;  // no event loop to show it: the process is starting up or shutting down
    }
    {
        std::lock_guard lock(g_pendingMutex);
        g_pending.push_back({message, details, std::move(completion)});
    }
    // Posted to a receiver of the alerts' own, not to the main queue: a teardown hands the main
    // queue's waiting work over at once (the frames of the sharing queue), and an alert run there
    // would open over a window the teardown has not finished.
    QMetaObject::invokeMethod(alertDispatcher(), &showPending, Qt::QueuedConnection);
}
