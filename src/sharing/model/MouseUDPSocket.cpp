/*
 * Sets up and uses the UDP socket for mouse datagrams. setupUDP checks for a numeric host and a
 * usable port, makes a socket and connects it write-only. sendData writes only while that socket
 * is connected.
 */
#include "sharing/model/MouseUDPSocket.h"

#include "logging/Message.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>

namespace {

const QString kClass = QStringLiteral("MouseUDPSocket");

}  // namespace

MouseUDPSocket::MouseUDPSocket() = default;
MouseUDPSocket::~MouseUDPSocket() = default;

bool MouseUDPSocket::setupUDP(const QString& host, qint64 port)
{
    // The old socket goes first, so a failed setup leaves none and sendData drops everything until
    // the next successful setup.
    m_outSocket.reset();
    const QHostAddress address(host);
    if (address.isNull()) {
        Message::debug(2, kClass, QStringLiteral("No hub address for mouse datagrams: \"%1\"").arg(host));
        return false;
    }
    if (port < 1 || port > 65535) {
        Message::debug(2, kClass, QStringLiteral("Mouse port %1 is not a port; no mouse datagrams are sent").arg(port));
        return false;
    }
    m_outSocket.reset(new QUdpSocket);
    m_outSocket->connectToHost(address, static_cast<quint16>(port), QIODevice::WriteOnly);
    // The state is read right after the connect; anything other than connected counts as a refused
    // connect, which is logged and shown to the user.
    if (m_outSocket->state() != QAbstractSocket::ConnectedState) {
        const QString message = QCoreApplication::translate("MouseUDPSocket", "Mouse Client Connect Error %1",
                                                            "Alert for high speed mouse cursor connection error")
                                    .arg(static_cast<int>(m_outSocket->error()));
        Message::log(message);
        Message::showUIAlert(message, m_outSocket->errorString());
        return false;
    }
    return true;
}

void MouseUDPSocket::sendData(const QByteArray& data)
{
    // Without a socket, or with one that never connected, the datagram is dropped without a
    // report.
    if (m_outSocket && m_outSocket->state() == QAbstractSocket::ConnectedState) {
        m_outSocket->write(data);
    }
}
