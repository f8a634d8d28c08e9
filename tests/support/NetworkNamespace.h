#pragma once

#include "support/TestEnvironment.h"

#include <QString>
#include <QStringList>

#include <functional>

// For a test that makes namespaces: skips when not root (even in strict mode); skips, or fails in
// strict mode, when they cannot be made for another reason.
#define ZP_REQUIRE_NETWORK_NAMESPACES()                                                          \
    do {                                                                                         \
        ZP_REQUIRE_ROOT("network namespaces");                                                   \
        if (const QString zpNamespaces_ = ::testsupport::NetworkNamespace::unavailableReason(); \
            !zpNamespaces_.isEmpty()) {                                                          \
            ZP_SKIP_OR_FAIL(zpNamespaces_);                                                      \
        }                                                                                        \
    } while (false)

namespace testsupport {

// A network namespace of the test's own ("ip netns"), removed at destruction: its own loopback
// (up), no other link and no route until the test adds them, and optionally its own resolv.conf
// (what programs started through execPrefix() see as /etc/resolv.conf). Needs root; create()
// fails with a reason to skip with otherwise.
//
//     NetworkNamespace client, hub;
//     ZP_REQUIRE_NETWORK_NAMESPACES();
//     ASSERT_TRUE(client.create("client") && hub.create("hub")) << client.error().toStdString();
//     NetworkNamespace::link(client, "10.77.0.1/24", hub, "10.77.0.2/24");   // a veth pair, both up
//     client.runInside([&] { socket.bind(...); });   // the socket belongs to the namespace
//     process.start("ip", client.execPrefix() + QStringList{"zorvoplexa", ...});
class NetworkNamespace {
public:
    NetworkNamespace() = default;
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Why namespaces cannot be made here (not root, no "ip"); empty when they can.
    static QString unavailableReason();

    // Creates "zp<pid>-<label>" with its loopback up.
    bool create(const QString& label);
    void remove();
    QString name() const { return m_name; }
    QString error() const { return m_error; }

    // Runs "ip -n <name> <arguments>"; false (with error()) when it fails.
    bool ip(const QStringList& arguments);
    // A veth pair between two namespaces, with an address (CIDR) on each end and a default route
    // through it on each side (so that 255.255.255.255 has a way out); returns once both ends
    // carry traffic. False (with the first namespace's error()) otherwise.
    static bool link(NetworkNamespace& a, const QString& addressA, NetworkNamespace& b, const QString& addressB);
    // The namespace's own /etc/resolv.conf for programs run through execPrefix().
    bool writeResolvConf(const QByteArray& text);
    // Any file that programs run through execPrefix() see under /etc: `relativePath` "ssl/certs/x.0"
    // shows as /etc/ssl/certs/x.0 (and the whole of /etc/ssl is then the namespace's own).
    bool writeEtcFile(const QString& relativePath, const QByteArray& text);
    // {"ip", "netns", "exec", name}: put it in front of a program and its arguments.
    QStringList execPrefix() const;

    // Runs `work` on the calling thread inside the namespace, then returns the thread to its own.
    // Sockets created meanwhile stay in this namespace for their whole life.
    bool runInside(const std::function<void()>& work);

private:
    QString m_name;
    QString m_error;
};

}  // namespace testsupport
