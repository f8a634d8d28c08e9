#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace testsupport {

// A D-Bus daemon of the test's own (session configuration, its own socket), so that a test can
// play a system service (a fake login manager, a secret service) without touching the machine's
// buses. Stopped by its PID at destruction.
//
//     PrivateBus bus;
//     if (!bus.start()) ZP_SKIP_OR_FAIL(bus.error());
//     QDBusConnection service = bus.connect("fake-service");
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool start();
    void stop();
    QString address() const { return m_address; }
    QString error() const { return m_error; }
    // A new named connection to the bus (disconnected again by stop()).
    QDBusConnection connect(const QString& connectionName);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

}  // namespace testsupport
