#pragma once

#include "support/TestHub.h"

#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <functional>

namespace testsupport {

// A TLS test hub that misbehaves the ways a hostile or overloaded hub can: it stops reading what
// the client sends while it keeps asking for echoes, and it sends users lists of thousands of
// participants.
//
//     HostileHub hub;
//     ASSERT_TRUE(hub.listen());
//     ASSERT_TRUE(joinTestHub(hub));
//     hub.floodEchoRequests(200, 10ms);      // stops reading, asks 200 echoes every 10 ms
//     hub.send(HubFrame{HostileHub::kConnectedUsers, HostileHub::usersList(5000)});
class HostileHub : public TestHub {
public:
    static constexpr quint32 kEchoIndex = 0x02000010;
    static constexpr quint32 kConnectedUsers = 0x20000001;
    // The own user ID of a client that joined with joinTestHub.
    static const QString kOwnID;

    HostileHub();
    ~HostileHub();

    // Stops reading, then sends `perBurst` echo requests every `interval` until stopFlood().
    void floodEchoRequests(int perBurst, std::chrono::milliseconds interval);
    void stopFlood();
    qint64 echoRequestsSent() const { return m_echoRequests; }
    // One echo request as the hub asks for it (flag 0, a tag, eight data bytes).
    static QByteArray echoRequest(quint64 counter);

    // A users list of `count` participants: the own user first, the others named "Participant n"
    // with IDs "user-n". `avatar(n)` gives participant n's Base64 picture (none when empty);
    // `variant` goes into every name, so two variants differ in every row.
    static QByteArray usersList(int count, const std::function<QByteArray(int)>& avatar = {}, int variant = 0);
    // Base64 of a distinct square PNG of `side` pixels for participant n (flat colours: a few KB).
    static QByteArray distinctAvatar(int n, int side = 1024);

private:
    QTimer m_flood;
    qint64 m_echoRequests = 0;
};

}  // namespace testsupport
