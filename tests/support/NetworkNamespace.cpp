/*
 * Creates Linux network namespaces for tests by running the ip program, then links them with veth
 * pairs and writes per-namespace /etc files. It can also run code on the calling thread inside a
 * namespace. Commands run synchronously through runProgram, and each failure leaves its text in
 * m_error of the namespace that ran the command. A namespace is removed only after create() has
 * set its name.
 */
#include "support/NetworkNamespace.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Numbers the veth pairs so that each link made by this process gets distinct interface names.
std::atomic<int> g_linkCounter{0};

QString ipProgram()
{
    // Falls back to the sbin directories when ip is not on the search path.
    QString found = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return found;
}

// Runs the program to its end; the error output when it fails, its output when it works.
bool runProgram(const QString& program, const QStringList& arguments, QString* error, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // Failure covers running past 10 seconds, crashing and a nonzero exit. The error text is the
    // command line followed by its standard error.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error) {
            *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        }
        return false;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    return true;
}

// Whether the kernel says the link carries traffic: its operational state is up, which it
// reaches a moment after both ends of a pair are set up.
bool linkUp(const QString& space, const QString& device)
{
    QString shown;
    // With -o the link is printed on a single line, so the state appears as " state UP " within
    // it.
    return runProgram(ipProgram(), {QStringLiteral("-n"), space, QStringLiteral("-o"), QStringLiteral("link"),
                                    QStringLiteral("show"), QStringLiteral("dev"), device},
                      nullptr, &shown) &&
        shown.contains(QStringLiteral(" state UP "));
}

}  // namespace

NetworkNamespace::~NetworkNamespace()
{
    remove();
}

QString NetworkNamespace::unavailableReason()
{
    if (::geteuid() != 0) {
        return QStringLiteral("network namespaces need root");
    }
    if (ipProgram().isEmpty()) {
        return QStringLiteral("the ip program is missing (package iproute2)");
    }
    return QString();
}

bool NetworkNamespace::create(const QString& label)
{
    m_error = unavailableReason();
    if (!m_error.isEmpty()) {
        return false;
    }
    // The process id keeps namespaces of parallel test processes apart. The name is stored only
    // after "netns add" succeeds, so remove() never deletes one it did not make.
    const QString name = QStringLiteral("zp%1-%2").arg(::getpid()).arg(label);
    if (!runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("add"), name}, &m_error)) {
        return false;
    }
    m_name = name;
    return ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
}

void NetworkNamespace::remove()
{
    if (m_name.isEmpty()) {
        return;
    }
    // Failure is ignored. The /etc/netns directory filled by writeEtcFile goes as well, and
    // clearing the name makes later calls and the destructor do nothing.
    runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("delete"), m_name}, nullptr);
    QDir(QStringLiteral("/etc/netns/") + m_name).removeRecursively();
    m_name.clear();
}

bool NetworkNamespace::ip(const QStringList& arguments)
{
    return runProgram(ipProgram(), QStringList{QStringLiteral("-n"), m_name} + arguments, &m_error);
}

bool NetworkNamespace::link(NetworkNamespace& a, const QString& addressA, NetworkNamespace& b, const QString& addressB)
{
    // Interface names are made in the first namespace and then one end moves.
    const int n = g_linkCounter++;
    const QString endA = QStringLiteral("zpa%1").arg(n);
    const QString endB = QStringLiteral("zpb%1").arg(n);
    // The chain stops at the first failing step. The error of that step is stored in the namespace
    // whose ip() ran it.
    if (!(a.ip({"link", "add", endA, "type", "veth", "peer", "name", endB}) && a.ip({"link", "set", endB, "netns", b.name()})
          && a.ip({"addr", "add", addressA, "brd", "+", "dev", endA}) && b.ip({"addr", "add", addressB, "brd", "+", "dev", endB})
          && a.ip({"link", "set", endA, "up"}) && b.ip({"link", "set", endB, "up"})
          && a.ip({"route", "add", "default", "dev", endA}) && b.ip({"route", "add", "default", "dev", endB}))) {
        return false;
    }
    // Until both ends are up, what goes out on the link is dropped.
    if (!waitUntil([&] { return linkUp(a.name(), endA) && linkUp(b.name(), endB); })) {
        a.m_error = QStringLiteral("the link %1 - %2 does not come up").arg(endA, endB);
        return false;
    }
    return true;
}

bool NetworkNamespace::writeResolvConf(const QByteArray& text)
{
    return writeEtcFile(QStringLiteral("resolv.conf"), text);
}

bool NetworkNamespace::writeEtcFile(const QString& relativePath, const QByteArray& text)
{
    // Absolute paths and ".." components are refused, so the file stays under /etc/netns/<name>.
    // For example, "ssl/../../x" is rejected.
    if (m_name.isEmpty() || relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        m_error = QStringLiteral("no file of the namespace: ") + relativePath;
        return false;
    }
    QFile file(QStringLiteral("/etc/netns/") + m_name + QLatin1Char('/') + relativePath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A short write counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        m_error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    return true;
}

QStringList NetworkNamespace::execPrefix() const
{
    return {ipProgram(), QStringLiteral("netns"), QStringLiteral("exec"), m_name};
}

bool NetworkNamespace::runInside(const std::function<void()>& work)
{
    // The calling thread's own handle is opened, not the process's, because setns moves only the
    // calling thread.
    const QString own = QStringLiteral("/proc/self/task/%1/ns/net").arg(::syscall(SYS_gettid));
    const int home = ::open(QFile::encodeName(own).constData(), O_RDONLY | O_CLOEXEC);
    // This is the handle that "ip netns add" creates under /run/netns.
    const int target = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_name).constData(), O_RDONLY | O_CLOEXEC);
    bool ok = home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (ok) {
        work();
        ok = ::setns(home, CLONE_NEWNET) == 0;
        if (!ok) {
            // The thread could not go on outside its own namespace, so the process stops.
            qFatal("could not return the thread to its own network namespace");
        }
    } else {
        m_error = QStringLiteral("cannot enter the namespace ") + m_name;
    }
    if (home >= 0) {
        ::close(home);
    }
    if (target >= 0) {
        ::close(target);
    }
    return ok;
}

}  // namespace testsupport
