/*
 * Runs a PulseAudio daemon as a forked child with its own runtime folder, home and Unix socket,
 * and reads or changes its state by running pactl against that socket. shared() starts one server
 * per process on its first call, exports PULSE_SERVER and registers an exit handler that stops it.
 * start() forks and execs the daemon, then polls until the socket exists and `pactl info`
 * succeeds. The readers parse pactl's text output, and reset() unloads extra modules and restores
 * the sink settings.
 */
#include "support/PulseAudioServer.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <sys/wait.h>
#include <vector>

namespace testsupport {

namespace {

// The server that shared() started, or null; the exit handler reads it.
PulseAudioServer* g_shared = nullptr;

constexpr std::chrono::seconds kStartLimit{60};
constexpr int kPactlLimitMs = 30000;

// Registered with atexit, so it runs at normal process exit and stops the shared server if one was
// started.
void stopSharedAtExit()
{
    if (g_shared) {
        g_shared->stop();
    }
}

// Returns the first "N%" in pactl's text as a fraction: "front-left: ... / 30% / ..." gives 0.3.
// Text without a percentage gives -1.0.
double firstPercent(const QString& text)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    const auto match = percent.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() / 100.0 : -1.0;
}

}  // namespace

PulseAudioServer* PulseAudioServer::shared()
{
    // Only the first call tries to start a server; after a failure, later calls return null
    // without trying again.
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto* server = new PulseAudioServer;
        QString error;
        if (server->start(&error)) {
            g_shared = server;
            // Exported into this process's environment, so libpulse clients in the test connect to
            // this server.
            qputenv("PULSE_SERVER", server->serverString().toUtf8());
            std::atexit(&stopSharedAtExit);
        } else {
            std::fprintf(stderr, "PulseAudio test server unavailable: %s\n", qPrintable(error));
            delete server;
        }
    }
    return g_shared;
}

PulseAudioServer::PulseAudioServer() = default;

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

QString PulseAudioServer::serverString() const
{
    return QStringLiteral("unix:") + m_dir + QStringLiteral("/native");
}

QProcessEnvironment PulseAudioServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverString());
    return env;
}

bool PulseAudioServer::start(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        if (error) {
            *error = QStringLiteral("pulseaudio is not installed");
        }
        return false;
    }
    // Each start gets a new folder (pulse-0, pulse-1, ...), so a later server never finds an
    // earlier server's socket.
    static int counter = 0;
    m_dir = scratchDir() + QStringLiteral("/pulse-%1").arg(counter++);
    QDir().mkpath(m_dir + QStringLiteral("/home"));

    // Anonymous authentication on the named socket lets pactl and clients connect without a
    // cookie.
    const QByteArray socketArg = ("--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native").toUtf8();
    // argv and envp are built before fork, so the child does nothing between fork and execve
    // except prctl.
    std::vector<QByteArray> args = {program.toUtf8(),
                                    "--daemonize=no",
                                    "--exit-idle-time=-1",
                                    "-n",
                                    "--use-pid-file=no",
                                    "--disable-shm=yes",
                                    "--log-target=stderr",
                                    "--log-level=error",
                                    socketArg,
                                    "--load=module-null-sink sink_name=test_out"};
    // These pointers point into args, which must stay alive until execve.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // The server's own runtime folder and home, so it touches nothing of the test's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir);
    env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
    // A PULSE_SERVER that shared() exported for an earlier server is not passed on to the daemon.
    env.remove(QStringLiteral("PULSE_SERVER"));
    std::vector<QByteArray> envStrings;
    for (const QString& entry : env.toStringList()) {
        envStrings.push_back(entry.toUtf8());
    }
    std::vector<char*> envp;
    for (auto& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // fork is used instead of QProcess, so the child can set PR_SET_PDEATHSIG before it execs.
    m_pid = fork();
    if (m_pid == 0) {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execve(argv[0], argv.data(), envp.data());
        // This line is reached only when execve fails; the parent's waitpid then sees the child
        // exit and reports "exited at start".
        _exit(127);
    }
    if (m_pid < 0) {
        m_pid = -1;
        if (error) {
            *error = QStringLiteral("cannot start pulseaudio");
        }
        return false;
    }
    // Ready once it answers; the limit is for a loaded machine, a working start ends sooner.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG checks without blocking. A reaped child means the daemon died, and m_pid is
        // cleared so stop() does not signal that PID.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            if (error) {
                *error = QStringLiteral("pulseaudio exited at start");
            }
            return false;
        }
        // The socket file can exist before the daemon answers, so `pactl info` confirms that it
        // serves requests.
        if (QFileInfo::exists(m_dir + QStringLiteral("/native")) && pactl({QStringLiteral("info")})) {
            return true;
        }
        QThread::msleep(20);
    }
    // On timeout the daemon may still be running, so it is stopped before start() returns false.
    stop();
    if (error) {
        *error = QStringLiteral("pulseaudio did not answer within %1 s").arg(kStartLimit.count());
    }
    return false;
}

void PulseAudioServer::stop()
{
    // With no running child this returns at once, so calling stop() again is harmless.
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    // Blocks until the daemon exits, and reaps it.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool PulseAudioServer::pactl(const QStringList& arguments, QString* output) const
{
    QProcess process;
    // PULSE_SERVER is set here, so pactl reaches this server whatever the process's own variable
    // says.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverString());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pactl"), arguments);
    // A timeout, a crash or a non-zero exit all count as failure, and output is then left
    // untouched.
    if (!process.waitForFinished(kPactlLimitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        return false;
    }
    if (output) {
        *output = QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

void PulseAudioServer::reset() const
{
    QString list;
    // Each line has three tab-separated fields: index, name and argument.
    // "7\tmodule-null-sink\tsink_name=test_out" is kept, but a null sink with any other argument
    // is unloaded.
    if (pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &list)) {
        for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Everything but the protocol and test_out goes.
            if (fields.size() >= 3 && fields[1] != QLatin1String("module-native-protocol-unix")
                && fields[2] != QLatin1String("sink_name=test_out")) {
                pactl({QStringLiteral("unload-module"), fields[0]});
            }
        }
    }
    // These results are not checked; a step that fails leaves its setting as it was.
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("test_out")});
    pactl({QStringLiteral("set-sink-mute"), QStringLiteral("test_out"), QStringLiteral("0")});
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("test_out"), QStringLiteral("100%")});
}

QString PulseAudioServer::defaultSink() const
{
    QString out;
    pactl({QStringLiteral("get-default-sink")}, &out);
    // Empty when pactl fails, because out then stays empty.
    return out.trimmed();
}

QStringList PulseAudioServer::modules(const QString& name) const
{
    QString list;
    pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &list);
    QStringList found;
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the second tab-separated field, the module name, is compared.
        if (line.section(QLatin1Char('\t'), 1, 1) == name) {
            found.append(line);
        }
    }
    return found;
}

bool PulseAudioServer::sinkMute(const QString& sink) const
{
    QString out;
    pactl({QStringLiteral("get-sink-mute"), sink}, &out);
    // A failed call leaves out empty, which reads as not muted.
    return out.contains(QLatin1String("yes"));
}

bool PulseAudioServer::sourceMute(const QString& source) const
{
    QString out;
    pactl({QStringLiteral("get-source-mute"), source}, &out);
    return out.contains(QLatin1String("yes"));
}

double PulseAudioServer::sinkVolume(const QString& sink) const
{
    QString out;
    pactl({QStringLiteral("get-sink-volume"), sink}, &out);
    // Gives -1.0 when pactl fails or prints no percentage.
    return firstPercent(out);
}

double PulseAudioServer::sourceVolume(const QString& source) const
{
    QString out;
    pactl({QStringLiteral("get-source-volume"), source}, &out);
    return firstPercent(out);
}

}  // namespace testsupport
