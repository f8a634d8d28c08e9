/*
 * Runs two kinds of DNS server for tests. Dnsmasq starts dnsmasq as a child that answers only from
 * the given records, then waits for its start line in a query log. It parses that log for the
 * questions asked, and clearQueries() moves a byte offset so later reads see only newer lines.
 * SilentResolver binds UDP port 53 and stores every question through readyRead without answering.
 * On destruction it answers each with REFUSED until 200 ms pass with no new question.
 */
#include "support/Dnsmasq.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>

namespace testsupport {

Dnsmasq::~Dnsmasq()
{
    stop();
}

QHostAddress Dnsmasq::testAddress(int salt)
{
    // All 22 bits a process ID can have, under 2 bits of salt (1 to 3, so never 127.0.x.y where
    // 127.0.0.1 and a system resolver's 127.0.0.53 live).
    const quint32 pid = quint32(::getpid()) & 0x3FFFFFu;
    return QHostAddress((127u << 24) | ((quint32(salt % 3) + 1u) << 22) | pid);
}

bool Dnsmasq::start(const QHostAddress& listenAddress, const QStringList& records, const QStringList& programPrefix)
{
    // Looks in PATH first, then in the sbin folders, which are often missing from a normal user's
    // PATH.
    if (QStandardPaths::findExecutable(QStringLiteral("dnsmasq")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
               .isEmpty()) {
        m_error = QStringLiteral("dnsmasq is not installed (package dnsmasq-base)");
        return false;
    }
    if (::geteuid() != 0) {
        m_error = QStringLiteral("a resolver on port 53 needs root");
        return false;
    }
    m_address = listenAddress;
    const QString folder = scratchDir() + QStringLiteral("/dnsmasq");
    QDir().mkpath(folder);
    QTemporaryFile log(folder + QStringLiteral("/queries-XXXXXX.log"));
    // The log must outlive this QTemporaryFile object, because dnsmasq writes to it by name and
    // queries() reads it later.
    log.setAutoRemove(false);
    if (!log.open()) {
        m_error = QStringLiteral("cannot create the query log");
        return false;
    }
    m_logPath = log.fileName();
    m_logOffset = 0;
    // No configuration file, no resolv.conf upstreams and no hosts file, so answers come only from
    // `records`.
    QStringList arguments = {
        QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
        QStringLiteral("--no-hosts"), QStringLiteral("--bind-interfaces"), QStringLiteral("--user=root"),
        QStringLiteral("--listen-address=") + listenAddress.toString(), QStringLiteral("--port=53"),
        QStringLiteral("--local-ttl=60"), QStringLiteral("--log-queries"), QStringLiteral("--log-facility=") + m_logPath,
        QStringLiteral("--pid-file="),
    };
    arguments += records;
    QStringList command = programPrefix;
    command << QStringLiteral("dnsmasq");
    command += arguments;
    // With a prefix such as {"ip", "netns", "exec", name}, the first prefix word becomes the
    // program and dnsmasq an argument; without a prefix the program is dnsmasq itself.
    m_process.setProgram(command.takeFirst());
    m_process.setArguments(command);
    endWithTestProcess(m_process);
    m_process.start();
    if (!m_process.waitForStarted(30000)) {
        m_error = QStringLiteral("dnsmasq did not start: ") + m_process.errorString();
        return false;
    }
    // Ready once it has written its start line; a bind failure ends the process instead.
    const bool ready = waitUntil(
        [&] {
            QFile file(m_logPath);
            // An exited process also ends the wait at once; the check after the wait tells the two
            // cases apart.
            return m_process.state() != QProcess::Running
                || (file.open(QIODevice::ReadOnly) && file.readAll().contains("cleared cache"));
        },
        std::chrono::seconds(30));
    if (!ready || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("dnsmasq did not come up on %1: %2")
                      .arg(listenAddress.toString(),
                           QString::fromLocal8Bit(m_process.readAllStandardError() + m_process.readAllStandardOutput()));
        // Covers a process that still runs but never logged its start line.
        stop();
        return false;
    }
    return true;
}

void Dnsmasq::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QStringList Dnsmasq::queries() const
{
    static const QRegularExpression query(QStringLiteral("query\\[(\\w+)\\] (\\S+) from"));
    QFile file(m_logPath);
    // The seek skips what clearQueries() marked as seen; with no log yet the list is empty.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_logOffset)) {
        return {};
    }
    QStringList out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const auto match = query.match(QString::fromUtf8(line));
        if (match.hasMatch()) {
            // A line with "query[SRV] _svc._tcp.corp.test from ..." becomes "SRV
            // _svc._tcp.corp.test".
            out << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        }
    }
    return out;
}

void Dnsmasq::clearQueries()
{
    QFile file(m_logPath);
    m_logOffset = file.exists() ? file.size() : 0;
}

bool SilentResolver::listen(const QHostAddress& address)
{
    // Each arriving question is stored but never answered while the resolver lives.
    QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { readAll(m_questions); });
    return m_socket.bind(address, 53);
}

SilentResolver::~SilentResolver()
{
    // Keeps the handler from moving datagrams into m_questions while the destructor drains the
    // socket itself.
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
    std::vector<QNetworkDatagram> pending = m_questions;
    readAll(pending);
    do {
        for (const QNetworkDatagram& question : pending) {
            QByteArray refused = question.data();
            // Datagrams shorter than a flags field are dropped unanswered.
            if (refused.size() >= 4) {
                refused[2] = char(refused[2] | 0x80);           // a response
                refused[3] = char((refused[3] & 0xF0) | 0x05);  // REFUSED
                m_socket.writeDatagram(refused, question.senderAddress(), quint16(question.senderPort()));
            }
        }
        pending.clear();
        readAll(pending);
    } while (!pending.empty() || m_socket.waitForReadyRead(200));
}

void SilentResolver::readAll(std::vector<QNetworkDatagram>& into)
{
    while (m_socket.hasPendingDatagrams()) {
        into.push_back(m_socket.receiveDatagram());
    }
}

QStringList SilentResolver::names() const
{
    QStringList out;
    for (const QNetworkDatagram& question : m_questions) {
        const QByteArray data = question.data();
        QStringList labels;
        for (qsizetype i = 12; i < data.size() && data[i] != 0; i += 1 + quint8(data[i])) {
            labels << QString::fromLatin1(data.mid(i + 1, quint8(data[i])));
        }
        out << labels.join(QLatin1Char('.'));
    }
    return out;
}

}  // namespace testsupport
