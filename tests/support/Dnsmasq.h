#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>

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
//         GTEST_SKIP() << dns.error().toStdString();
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

    // A loopback address of this test process's own (127.(53 + salt).x.y, x.y from the process
    // ID), so that test processes running side by side do not meet.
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

}  // namespace testsupport
