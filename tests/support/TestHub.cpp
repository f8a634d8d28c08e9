/*
 * Implements the test hubs: the length-prefixed frame format, a splitter that reassembles frames
 * from a byte stream, a TLS server that records and answers frames, and a plain TCP listener that
 * never answers. Each accepted TLS socket gets its own FrameSplitter; readyRead feeds the
 * splitter, and each complete frame is recorded, answered from the replyTo() script and then
 * passed to the frame handler. Outgoing sends go only to the most recent client.
 */
#include "support/TestHub.h"

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace testsupport {

QByteArray HubFrame::encoded() const
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(commandID, bytes.data());
    // A 5-byte payload gives header bytes 4 to 7 of 05 00 00 00, and 13 bytes in all.
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), bytes.data() + 4);
    return bytes + payload;
}

QByteArray encodeFrames(const QList<HubFrame>& frames)
{
    QByteArray bytes;
    for (const HubFrame& frame : frames) {
        bytes += frame.encoded();
    }
    return bytes;
}

QList<HubFrame> FrameSplitter::append(const QByteArray& bytes)
{
    m_buffer += bytes;
    QList<HubFrame> frames;
    qsizetype pos = 0;
    while (m_buffer.size() - pos >= 8) {
        const quint32 id = qFromLittleEndian<quint32>(m_buffer.constData() + pos);
        // For IDs 0 and 1 the length field is ignored: the frame takes only its 8 header bytes and
        // has an empty payload.
        const quint32 length = id <= 1 ? 0 : qFromLittleEndian<quint32>(m_buffer.constData() + pos + 4);
        // Stop at an incomplete payload; its header stays buffered and is read again on the next
        // append.
        if (m_buffer.size() - pos - 8 < static_cast<qsizetype>(length)) {
            break;
        }
        frames.append(HubFrame{id, m_buffer.mid(pos + 8, length)});
        pos += 8 + length;
    }
    // Consumed bytes are dropped once, after the loop: if 20 bytes hold a 13-byte frame and 7
    // bytes of the next, one frame returns and 7 bytes stay.
    m_buffer.remove(0, pos);
    return frames;
}

const TestCertificate& TestHub::sharedCertificate()
{
    // Generated once, on the first call, and shared by every hub in the process.
    static const TestCertificate certificate = TestCertificate::generate();
    return certificate;
}

TestHub::TestHub(const TestCertificate& certificate) : m_certificate(certificate), m_server(std::make_unique<QSslServer>())
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(m_certificate.certificate());
    conf.setPrivateKey(m_certificate.privateKey());
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    m_server->setSslConfiguration(conf);
    QObject::connect(m_server.get(), &QSslServer::startedEncryptionHandshake, m_server.get(),
                     [this](QSslSocket*) { ++m_handshakesStarted; });
    QObject::connect(m_server.get(), &QSslServer::errorOccurred, m_server.get(),
                     [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_connectionsFailed; });
    // QSslServer queues a socket only after its handshake completes, so this counts clients that
    // finished TLS.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                     [this] { onPendingConnection(); });
}

TestHub::~TestHub()
{
    m_server->close();
    // Sockets are children of the server and go with it.
}

bool TestHub::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

QString TestHub::address() const
{
    return m_server->serverAddress().toString();
}

quint16 TestHub::port() const
{
    return m_server->serverPort();
}

QString TestHub::certificateSha1() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(m_certificate.certificate().toDer(), QCryptographicHash::Sha1).toHex());
}

void TestHub::setGreeting(const QList<HubFrame>& frames)
{
    m_greeting = frames;
}

void TestHub::replyTo(quint32 commandID, const QList<HubFrame>& frames)
{
    m_replies.insert(commandID, frames);
}

void TestHub::setFrameHandler(FrameHandler handler)
{
    m_handler = std::move(handler);
}

void TestHub::onPendingConnection()
{
    while (QTcpSocket* pending = m_server->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        if (!socket) {
            pending->deleteLater();
            continue;
        }
        ++m_clientsConnected;
        // Each new client replaces m_client, so sends go to the latest connection while older ones
        // are still read and recorded.
        m_client = socket;
        m_splitters.insert(socket, std::make_shared<FrameSplitter>());
        QObject::connect(socket, &QIODevice::readyRead, m_server.get(), [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QAbstractSocket::disconnected, m_server.get(), [this, socket] {
            ++m_clientsDisconnected;
            m_splitters.remove(socket);
            // An older client ending does not clear the pointer to a newer one.
            if (m_client == socket) {
                m_client = nullptr;
            }
            socket->deleteLater();
        });
        if (!m_greeting.isEmpty()) {
            socket->write(encodeFrames(m_greeting));
        }
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // readyRead.
        if (socket->bytesAvailable() > 0) {
            onReadyRead(socket);
        }
    }
}

void TestHub::setReadingPaused(bool paused)
{
    m_readingPaused = paused;
    for (auto it = m_splitters.cbegin(); it != m_splitters.cend(); ++it) {
        QSslSocket* socket = it.key();
        // A small read buffer makes the socket stop taking bytes from the network while paused.
        socket->setReadBufferSize(paused ? 16 * 1024 : 0);
        if (!paused && socket->bytesAvailable() > 0) {
            // Queued, so the waiting bytes are read from the event loop rather than inside this
            // call.
            QMetaObject::invokeMethod(m_server.get(), [this, socket] { onReadyRead(socket); }, Qt::QueuedConnection);
        }
    }
}

void TestHub::onReadyRead(QSslSocket* socket)
{
    const auto splitter = m_splitters.value(socket);
    // No splitter means the socket has already ended; while paused, the bytes stay in the socket
    // for later.
    if (!splitter || m_readingPaused) {
        return;
    }
    const QByteArray bytes = socket->readAll();
    m_receivedBytes += bytes.size();
    for (const HubFrame& frame : splitter->append(bytes)) {
        m_received.append(frame);
        const auto reply = m_replies.constFind(frame.commandID);
        // The scripted reply goes out before the frame handler runs, and only while the socket is
        // still connected.
        if (reply != m_replies.constEnd() && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(encodeFrames(*reply));
        }
        if (m_handler) {
            m_handler(*this, frame);
        }
    }
}

void TestHub::send(const HubFrame& frame)
{
    sendRaw(frame.encoded());
}

void TestHub::send(const QList<HubFrame>& frames)
{
    sendRaw(encodeFrames(frames));
}

void TestHub::sendRaw(const QByteArray& bytes)
{
    // With no client, the bytes are dropped without notice.
    if (m_client) {
        m_client->write(bytes);
    }
}

void TestHub::closeClient()
{
    if (m_client) {
        // Unlike abort(), this sends what is still queued before closing.
        m_client->disconnectFromHost();
    }
}

void TestHub::abortClient()
{
    if (m_client) {
        m_client->abort();
    }
}

bool TestHub::hasClient() const
{
    return m_client != nullptr;
}

QList<quint32> TestHub::receivedCommandIDs() const
{
    QList<quint32> ids;
    for (const HubFrame& frame : m_received) {
        ids.append(frame.commandID);
    }
    return ids;
}

void TestHub::clearReceived()
{
    m_received.clear();
    m_receivedBytes = 0;
}

bool TestHub::waitForFrames(int count, std::chrono::milliseconds timeout)
{
    // Counts every frame since the last clearReceived(), not only new ones.
    return waitUntil([&] { return m_received.size() >= count; }, timeout);
}

SilentHub::SilentHub() : m_server(std::make_unique<QTcpServer>())
{
    // Plain TCP with no TLS, so a client's handshake goes unanswered; accepted sockets are
    // children of the server and go with it.
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_accepted;
            m_sockets.append(socket);  // kept open, never written to
        }
    });
}

SilentHub::~SilentHub()
{
    m_server->close();
}

bool SilentHub::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 SilentHub::port() const
{
    return m_server->serverPort();
}

}  // namespace testsupport
