#include "support/SecretService.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <memory>

namespace testsupport {

namespace {

struct State {
    bool tried = false;
    QString failure;
    QString address;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> keyring;
};

State& state()
{
    static State s;
    return s;
}

void stopAll()
{
    State& s = state();
    for (auto* process : {s.keyring.get(), s.bus.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
    s.keyring.reset();
    s.bus.reset();
}

// A session bus that only routes: no service activation, so nothing but our own daemon can
// answer for the Secret Service.
QByteArray busConfig(const QString& socketPath)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        + socketPath.toUtf8()
        + "</listen><auth>EXTERNAL</auth>"
          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

QString start()
{
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
        }
    }
    State& s = state();
    const QString root = scratchDir() + QStringLiteral("/secret-service");
    const QString home = root + QStringLiteral("/home");
    const QString runtime = root + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString configPath = root + QStringLiteral("/bus.conf");
    {
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly) || config.write(busConfig(root + QStringLiteral("/bus"))) < 0) {
            return QStringLiteral("cannot write %1").arg(configPath);
        }
    }

    s.bus = std::make_unique<QProcess>();
    s.bus->setProgram(QStringLiteral("dbus-daemon"));
    s.bus->setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    s.bus->start();
    if (!s.bus->waitForStarted(5000)) {
        return QStringLiteral("dbus-daemon did not start: ") + s.bus->errorString();
    }
    QByteArray printed;
    while (!printed.contains('\n') && s.bus->waitForReadyRead(5000)) {
        printed += s.bus->readAllStandardOutput();
    }
    const QString address = QString::fromUtf8(printed).trimmed();
    if (address.isEmpty()) {
        return QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(s.bus->readAllStandardError());
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    s.keyring = std::make_unique<QProcess>();
    s.keyring->setProcessEnvironment(environment);
    s.keyring->setProgram(QStringLiteral("gnome-keyring-daemon"));
    s.keyring->setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    s.keyring->start();
    if (!s.keyring->waitForStarted(5000)) {
        return QStringLiteral("gnome-keyring-daemon did not start: ") + s.keyring->errorString();
    }
    // The password of the "login" keyring that --unlock creates and unlocks.
    s.keyring->write("zp-test-keyring");
    s.keyring->waitForBytesWritten(5000);
    s.keyring->closeWriteChannel();

    const QString connectionName = QStringLiteral("zp-secret-service-probe");
    bool registered = false;
    {
        QDBusConnection probe = QDBusConnection::connectToBus(address, connectionName);
        for (int attempt = 0; attempt < 100 && probe.isConnected() && !registered; ++attempt) {
            registered = probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            if (!registered) {
                if (s.keyring->state() == QProcess::NotRunning) {
                    break;
                }
                QThread::msleep(50);
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!registered) {
        return QStringLiteral("gnome-keyring-daemon did not register the Secret Service: ")
            + QString::fromUtf8(s.keyring->readAllStandardError());
    }
    s.address = address;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    return QString();
}

}  // namespace

QString SecretService::ensureStarted()
{
    State& s = state();
    if (!s.tried) {
        s.tried = true;
        qAddPostRoutine(stopAll);
        s.failure = start();
        if (!s.failure.isEmpty()) {
            stopAll();
        }
    }
    return s.failure;
}

QString SecretService::busAddress()
{
    return state().address;
}

}  // namespace testsupport
