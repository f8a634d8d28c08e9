#pragma once

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

#include <vector>

namespace testsupport {

// A real DNS resolver for tests: dnsmasq answering only from its own records, on port 53 of one
// address (a 127.x.y.z address of the host, or an address inside a network namespace when
// `programPrefix` runs it there, for example {"ip", "netns", "exec", name}). Port 53 needs root:
// start() fails with a reason to skip with otherwise. Every question is logged and readable.
//
//     Dnsmasq dns;
//     if (!dns.start(Dnsmasq::testAddress(), {"--local=/corp.test/",
//                    "--srv-host=_svc._tcp.corp.test,host.corp.test,443,10,60",
//                    "--host-record=host.corp.test,127.0.0.1"}))
//         ZP_SKIP_OR_FAIL(dns.error());
//     ... ask 127.x.y.z ...
//     EXPECT_EQ(dns.queries(), QStringList{"SRV _svc._tcp.corp.test"});
//
// Stopped by its PID at destruction.
class Dnsmasq {
public:
    Dnsmasq() = default;
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;

    // A loopback address of this test process's own (from the process ID and a salt of 0 to 2),
    // so that test processes running side by side do not meet.
    static QHostAddress testAddress(int salt = 0);

    // `records` are dnsmasq options: --local, --srv-host, --host-record, --address ...
    bool start(const QHostAddress& listenAddress, const QStringList& records, const QStringList& programPrefix = {});
    void stop();
    QString error() const { return m_error; }
    QHostAddress address() const { return m_address; }

    // The questions asked so far, in order: "TYPE name", for example "SRV _svc._tcp.corp.test".
    QStringList queries() const;
    // Forget the questions asked so far.
    void clearQueries();

private:
    QProcess m_process;
    QHostAddress m_address;
    QString m_logPath;
    QString m_error;
    qint64 m_logOffset = 0;
};

// A resolver that reads every question and answers none (port 53 of an address; needs root),
// until it is destroyed: then it refuses them all, and the questions asked again after a refusal,
// until the resolver threads of the test have given up, so that none is left waiting for an
// answer when the test process ends.
class SilentResolver {
public:
    SilentResolver() = default;
    ~SilentResolver();
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

    bool listen(const QHostAddress& address);
    // The question names, in order.
    QStringList names() const;

private:
    void readAll(std::vector<QNetworkDatagram>& into);

    QUdpSocket m_socket;
    std::vector<QNetworkDatagram> m_questions;
};

}  // namespace testsupport
