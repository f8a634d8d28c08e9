#include "support/SecretService.h"

#include "support/PrivateBus.h"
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
    std::unique_ptr<PrivateBus> bus;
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
    if (s.keyring && s.keyring->state() != QProcess::NotRunning) {
        s.keyring->terminate();
        if (!s.keyring->waitForFinished(3000)) {
            s.keyring->kill();
            s.keyring->waitForFinished(3000);
        }
    }
    s.keyring.reset();
    s.bus.reset();
}

QString start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        return QStringLiteral("gnome-keyring-daemon is not installed");
    }
    State& s = state();
    s.bus = std::make_unique<PrivateBus>();
    if (!s.bus->start()) {
        return s.bus->error();
    }
    const QString address = s.bus->address();
    const QString root = scratchDir() + QStringLiteral("/secret-service");
    const QString home = root + QStringLiteral("/home");
    const QString runtime = root + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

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

    // Ready once the daemon owns the Secret Service's name.
    QDBusConnection probe = s.bus->connect(QStringLiteral("zp-secret-service-probe"));
    bool registered = false;
    for (int attempt = 0; attempt < 100 && probe.isConnected() && !registered; ++attempt) {
        registered = probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
        if (!registered) {
            if (s.keyring->state() == QProcess::NotRunning) {
                break;
            }
            QThread::msleep(50);
        }
    }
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
