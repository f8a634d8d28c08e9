/*
 * Sets up each test process: a scratch folder removed at exit, XDG runtime and cache folders
 * inside it, Qt application names, and a logger and user-defaults file reset to a fresh state.
 * prepareProcessEnvironment() must run before the application object exists, and
 * prepareApplication() after it. The rest are helpers for skipping or failing on a missing
 * environment and for waiting on the event loop, plus two recorders that collect lines and
 * messages under a mutex.
 */
#include "support/TestEnvironment.h"

#include "logging/Message.h"
#include "platform/ApplicationIdentity.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

namespace {
QTemporaryDir& scratch()
{
    // Made on first use; QTemporaryDir replaces the Xs with random characters and removes the
    // folder when the static is destroyed at exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zptest-XXXXXX"));
    return dir;
}
// Numbers the defaults files so that each reset gets a new one: defaults-0.ini, then
// defaults-1.ini, and so on.
std::atomic<int> g_defaultsCounter{0};
}  // namespace

bool environmentRequired()
{
    // Only the exact value 1 turns strict mode on; "true" or "yes" leave it off.
    return qgetenv("ZP_REQUIRE_ENVIRONMENT") == "1";
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

std::string missingText(const QString& reason)
{
    return reason.toStdString();
}

std::string missingText(const std::string& reason)
{
    return reason;
}

std::string missingText(const char* reason)
{
    return reason;
}

QString scratchDir()
{
    return scratch().path();
}

void prepareProcessEnvironment()
{
    const QString runtime = scratchDir() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // Owner-only permissions, as an XDG runtime folder must have.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // The client's working folders go under the cache folder: the test run's own.
    qputenv("XDG_CACHE_HOME", (scratchDir() + QStringLiteral("/cache")).toUtf8());
}

void prepareApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("PlexaTest"));
    platform::ApplicationIdentity::configureVersion();
    resetLoggerAndDefaults();
}

void resetLoggerAndDefaults()
{
    Message::setDebugSettings(false, -1, false, false, false);
    Message::setSTREAMEVENTS_INCOMING(false);
    Message::setSTREAMEVENTS_OUTGOING(false);
    Message::setConsumers({});
    Message::setPrintHandler(nullptr);
    Message::setLogHandler(nullptr);
    Message::setUiHandler(nullptr);
    // Removing any file already at that name makes the new defaults start empty.
    const QString file = scratchDir() + QStringLiteral("/defaults-%1.ini").arg(g_defaultsCounter++);
    QFile::remove(file);
    platform::UserDefaults::standard().setStorageLocation(file);
}

void endWithTestProcess(QProcess& process)
{
    // Runs in the child before exec: the kernel sends SIGTERM when the thread that started the
    // child ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    // Keeps processing events until pred() holds or the timeout passes; the milliseconds are
    // narrowed to int.
    return QTest::qWaitFor(pred, static_cast<int>(timeout.count()));
}

void RecordingConsumer::debug(const QString& line)
{
    std::lock_guard lock(m_mutex);
    m_lines.append(line);
}

QStringList RecordingConsumer::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool RecordingConsumer::contains(const QString& needle) const
{
    std::lock_guard lock(m_mutex);
    for (const QString& line : m_lines) {
        // Case-sensitive substring match against each line.
        if (line.contains(needle)) {
            return true;
        }
    }
    return false;
}

void RecordingConsumer::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void RecordingHandler::showMessage(const QString& message, const std::optional<QString>& details)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({message, details});
}

std::vector<RecordingHandler::Entry> RecordingHandler::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

}  // namespace testsupport
