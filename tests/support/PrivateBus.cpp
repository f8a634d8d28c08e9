/*
 * Starts a private dbus-daemon as a child QProcess, reads the bus address it prints on its first
 * output line, and hands out named connections to that address. start() must succeed before
 * connect() returns a working connection. stop() disconnects every name that connect() recorded,
 * then ends the daemon, and the destructor calls stop() so destruction also ends the daemon.
 */
#include "support/PrivateBus.h"

#include "support/TestEnvironment.h"

#include <QStandardPaths>

namespace testsupport {

namespace {
// For a loaded machine: a start that works ends as soon as the daemon prints its address.
constexpr int kStartLimitMs = 60000;
}  // namespace

PrivateBus::~PrivateBus()
{
    stop();
}

bool PrivateBus::start()
{
    // The missing program is checked first, so the error names it instead of reporting a failed
    // start.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as this QProcess's own child, so terminate() reaches it, and
    // --print-address=1 writes the address to standard output, where start() reads it.
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    endWithTestProcess(m_daemon);
    m_daemon.start();
    if (!m_daemon.waitForStarted(kStartLimitMs)) {
        m_error = QStringLiteral("could not start dbus-daemon");
        return false;
    }
    // Output can arrive in pieces, so the loop waits until a whole line is buffered; a wait that
    // passes the limit with nothing new fails.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(kStartLimitMs)) {
            m_error = QStringLiteral("dbus-daemon printed no address: ") + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            stop();
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // An address that is empty after trimming counts as a failed start.
    return !m_address.isEmpty();
}

QDBusConnection PrivateBus::connect(const QString& connectionName)
{
    // The name is kept so that stop() can disconnect it later.
    m_connections.append(connectionName);
    return QDBusConnection::connectToBus(m_address, connectionName);
}

void PrivateBus::stop()
{
    for (const QString& name : m_connections) {
        QDBusConnection::disconnectFromBus(name);
    }
    m_connections.clear();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();  // SIGTERM to its PID
        // SIGTERM gets three seconds; after that the daemon is killed and waited for again.
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

}  // namespace testsupport
