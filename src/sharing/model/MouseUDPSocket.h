#pragma once

#include "sharing/model/MainThreadObject.h"

#include <QByteArray>
#include <QString>

#include <QUdpSocket>

// The socket of the mouse datagrams: a UDP socket connected to the hub's mouse port. Main thread.
class MouseUDPSocket {
public:
    MouseUDPSocket();
    ~MouseUDPSocket();
    MouseUDPSocket(const MouseUDPSocket&) = delete;
    MouseUDPSocket& operator=(const MouseUDPSocket&) = delete;

    // Makes a new outSocket and fixes its destination: the hub's address (a numeric address;
    // names are not looked up) and a port of 1 to 65535. False, with a log line, when either is
    // unusable; a connect the system refuses is also shown to the user.
    bool setupUDP(const QString& host, qint64 port);
    // Sends one datagram on outSocket; errors are not reported.
    void sendData(const QByteArray& data);
    QUdpSocket* outSocket() const { return m_outSocket.get(); }

private:
    MainThreadObject<QUdpSocket> m_outSocket;
};
