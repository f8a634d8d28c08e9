#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace platform {

// The client's locks with the login manager (systemd-logind) for its whole run:
// - an idle inhibitor ("idle", "Zorvo Plexa", "Full Throttle!", "block") that keeps the session
//   from idling while the client runs;
// - a sleep delay lock, so that on PrepareForSleep(true) the client can leave its meeting before
//   the machine sleeps. The owner releases it with releaseSleepDelay() once that is done; a new
//   one is taken when the machine wakes (PrepareForSleep(false)).
// A lock is held as long as its descriptor is open. Without a login manager (or a system bus) one
// log line is written and the client runs on without the locks.
// Main thread only; the bus connection is given, so tests use a private bus.
class LogindLocks : public QObject {
    Q_OBJECT
public:
    explicit LogindLocks(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindLocks() override;

    // Asks for both locks and listens for PrepareForSleep. Answers arrive asynchronously.
    void start();
    // Closes the sleep delay lock's descriptor: the machine may now sleep.
    void releaseSleepDelay();
    // Closes every descriptor (the end of the run).
    void releaseAll();

    bool hasIdleInhibitor() const { return m_idle.isValid(); }
    bool hasSleepDelay() const { return m_sleepDelay.isValid(); }
    bool unavailable() const { return m_unavailable; }

signals:
    // PrepareForSleep(true): the machine is about to sleep.
    void willSleep();
    // PrepareForSleep(false): the machine woke up.
    void didWake();
    // A requested lock arrived (tests wait for it).
    void locksChanged();

private slots:
    void prepareForSleep(bool start);

private:
    void requestLock(const QString& what, const QString& why, const QString& mode, QDBusUnixFileDescriptor* slot);
    void reportUnavailable(const QString& reason);

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_idle;
    QDBusUnixFileDescriptor m_sleepDelay;
    bool m_unavailable = false;
    bool m_reported = false;
    bool m_listening = false;
};

}  // namespace platform
