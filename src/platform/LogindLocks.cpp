/*
 * Keeps two inhibitor locks from the login manager, each held as an open descriptor in a member.
 * start() subscribes once to PrepareForSleep and asks for both locks asynchronously. Each reply
 * either fills the member it was asked for or leads to the single unavailability log line. Going
 * to sleep only signals the owner, who later calls releaseSleepDelay(); waking asks for a new
 * delay lock before emitting didWake.
 */
#include "platform/LogindLocks.h"

#include "logging/Message.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kWho = QStringLiteral("Zorvo Plexa");
}  // namespace

LogindLocks::LogindLocks(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {}

LogindLocks::~LogindLocks()
{
    releaseAll();
}

void LogindLocks::start()
{
    if (!m_bus.isConnected()) {
        // Said once the event loop runs, when the logger has its switches.
        QTimer::singleShot(0, this, [this] { reportUnavailable(QStringLiteral("no system bus")); });
        // Set at once so that unavailable() is true before the deferred report runs; m_reported
        // stays false, so that report still writes its line.
        m_unavailable = true;
        return;
    }
    // A second start() would otherwise connect the signal again and handle each sleep twice.
    if (!m_listening) {
        m_listening = m_bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                                    SLOT(prepareForSleep(bool)));
    }
    requestLock(QStringLiteral("idle"), QStringLiteral("Full Throttle!"), QStringLiteral("block"), &m_idle);
    requestLock(QStringLiteral("sleep"), QStringLiteral("Leaving the meeting before sleep"), QStringLiteral("delay"),
                &m_sleepDelay);
}

void LogindLocks::requestLock(const QString& what, const QString& why, const QString& mode,
                              QDBusUnixFileDescriptor* slot)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode in this order and answers with the lock's descriptor.
    call << what << kWho << why << mode;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, slot] {
        // Deferred, because the watcher is still emitting finished.
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            reportUnavailable(reply.error().message());
            return;
        }
        *slot = reply.value();
        emit locksChanged();
    });
}

void LogindLocks::reportUnavailable(const QString& reason)
{
    // Both lock requests can fail, but only the first failure is logged.
    if (!m_reported) {
        m_reported = true;
        m_unavailable = true;
        Message::debug(2, QStringLiteral("LogindLocks"),
                       QStringLiteral("No sleep or idle locks from the login manager: ") + reason);
    }
}

void LogindLocks::prepareForSleep(bool start)
{
    if (start) {
        emit willSleep();
    } else {
        // The previous delay lock was released before sleep, so the next sleep needs a new one.
        requestLock(QStringLiteral("sleep"), QStringLiteral("Leaving the meeting before sleep"),
                    QStringLiteral("delay"), &m_sleepDelay);
        emit didWake();
    }
}

void LogindLocks::releaseSleepDelay()
{
    m_sleepDelay = QDBusUnixFileDescriptor();
    emit locksChanged();
}

void LogindLocks::releaseAll()
{
    m_idle = QDBusUnixFileDescriptor();
    m_sleepDelay = QDBusUnixFileDescriptor();
}

}  // namespace platform
