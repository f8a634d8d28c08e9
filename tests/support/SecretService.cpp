/*
 * Starts, at most once per process, a private session bus and a gnome-keyring-daemon that serves
 * only the Secret Service on it, with home and runtime folders under the scratch folder. All the
 * pieces live in one function-local State, which start() fills, stopAll() empties and
 * ensureStarted() guards. The start counts as done only once the daemon owns
 * "org.freedesktop.secrets" on the bus; only then is the process's session bus address pointed at
 * the private bus.
 */
#include "support/SecretService.h"

#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <memory>

namespace testsupport {

namespace {

// For a loaded machine: a start that works ends as soon as the service is there.
constexpr int kStartLimitMs = 60000;

// tried allows a single attempt per process; failure keeps that attempt's reason for every later
// call; address is set only after a full success.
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

// Runs on a failed start and at application teardown. The daemon gets three seconds to end on a
// terminate signal before it is killed, and it goes before the bus it is registered on.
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

// Returns an empty string on success, else a reason; whatever it started before failing is left
// for the caller to stop.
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
    // The XDG base directory rules ask for a runtime folder that only its owner may use.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    s.keyring = std::make_unique<QProcess>();
    s.keyring->setProcessEnvironment(environment);
    s.keyring->setProgram(QStringLiteral("gnome-keyring-daemon"));
    s.keyring->setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    endWithTestProcess(*s.keyring);
    s.keyring->start();
    if (!s.keyring->waitForStarted(kStartLimitMs)) {
        return QStringLiteral("gnome-keyring-daemon did not start: ") + s.keyring->errorString();
    }
    // The password of the "login" keyring that --unlock creates and unlocks.
    s.keyring->write("zp-test-keyring");
    s.keyring->waitForBytesWritten(kStartLimitMs);
    // Closing standard input marks the end of the password the daemon reads.
    s.keyring->closeWriteChannel();

    // Ready once the daemon owns the Secret Service's name (a question to the bus, which takes
    // nothing from the daemon).
    QDBusConnection probe = s.bus->connect(QStringLiteral("zp-secret-service-probe"));
    bool registered = false;
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for up to kStartLimitMs, leaving early when the probe loses the bus or the
    // daemon has exited.
    while (waited.elapsed() < kStartLimitMs && probe.isConnected() && !registered) {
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
    // This is set only here, after registration, so a failed start leaves the process environment
    // untouched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    return QString();
}

}  // namespace

QString SecretService::ensureStarted()
{
    State& s = state();
    if (!s.tried) {
        s.tried = true;
        // Registered before the attempt, so teardown stops the daemon and bus even after a
        // success.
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
