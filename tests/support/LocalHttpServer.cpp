/*
 * Serves HTTP/1.1 requests over plain TCP or TLS for tests. Each accepted socket gets a Connection
 * record whose buffer grows until a full header block and its Content-Length body have arrived.
 * The request is then parsed, optionally recorded, and answered once with the responder's reply,
 * or with the fixed reply when no responder is set. Records stay in m_connections until their
 * socket disconnects and are freed when the next connection is accepted, so the raw pointers
 * captured in the socket and timer handlers stay valid.
 */
#include "support/LocalHttpServer.h"

#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

namespace {
// A buffer that passes this size with no blank line ending the headers is dropped.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// A Content-Length above this (4 MiB) drops the connection rather than waiting for the body.
constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Statuses not listed still get a phrase, so 403 goes out as "HTTP/1.1 403 Status".
    default: return "Status";
    }
}
}  // namespace

// Each connection answers one request. answered blocks any later parsing, drip and dripRest carry
// a Drip reply, and closed marks the record for removal at the next accept. socket is a QPointer,
// so it reads as null once the socket object is deleted.
struct LocalHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answered = false;
    std::unique_ptr<QTimer> drip;
    QByteArray dripRest;
    bool closed = false;
};

// Linear search that returns the first match, so a repeated header yields only its first value.
QByteArray LocalHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

// Counts repeats, e.g. two "Content-Length" lines in any letter case give 2.
int LocalHttpServer::Request::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& header : headers) {
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

// Keeps the default Content-Type header and Normal mode, so only the body and status change.
LocalHttpServer::Reply LocalHttpServer::Reply::ok(const QByteArray& body, int status)
{
    Reply reply;
    reply.body = body;
    reply.status = status;
    return reply;
}

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {}

LocalHttpServer::~LocalHttpServer()
{
    close();
}

bool LocalHttpServer::listen(quint16 port, const QHostAddress& address)
{
    // Replaces any earlier server. Each signal drains every queued socket, since one signal can
    // stand for several connections.
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            accept(socket);
        }
    });
    return m_server->listen(address, port);
}

bool LocalHttpServer::listenTls(const QSslCertificate& certificate, const QSslKey& key, const QList<QSslCertificate>& chain,
                                quint16 port, const QHostAddress& address)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    if (!chain.isEmpty()) {
        // The leaf certificate goes first, followed by the given intermediates.
        tls.setLocalCertificateChain(QList<QSslCertificate>{certificate} + chain);
    }
    // Clients are never asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    server->setSslConfiguration(tls);
    // The connection counts from the start of the handshake, so a client that gives up right after
    // it is still seen; its bytes are read from then on.
    connect(server.get(), &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* socket) { accept(socket); });
    QSslServer* raw = server.get();
    // Sockets were already taken at the handshake signal, so the queue is only emptied here and
    // the returned pointers are not used.
    connect(raw, &QTcpServer::pendingConnectionAvailable, this, [raw] {
        while (raw->nextPendingConnection() != nullptr) {
        }
    });
    m_server = std::move(server);
    return m_server->listen(address, port);
}

void LocalHttpServer::close()
{
    // Handlers are cut before abort(), so the disconnected slot cannot touch records that are
    // about to be freed.
    for (auto& connection : m_connections) {
        if (connection->socket) {
            QObject::disconnect(connection->socket, nullptr, this, nullptr);
            connection->socket->abort();
        }
        connection->drip.reset();
    }
    m_connections.clear();
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

quint16 LocalHttpServer::port() const
{
    // Zero when no server is listening.
    return m_server ? m_server->serverPort() : 0;
}

QString LocalHttpServer::hostAndPort() const
{
    return m_server->serverAddress().toString() + QLatin1Char(':') + QString::number(port());
}

void LocalHttpServer::setReply(const Reply& reply)
{
    m_reply = reply;
}

void LocalHttpServer::setResponder(Responder responder)
{
    m_responder = std::move(responder);
}

QList<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    return m_requests;
}

int LocalHttpServer::connectionCount() const
{
    return m_connectionCount;
}

qint64 LocalHttpServer::bytesReceived() const
{
    return m_bytesReceived;
}

void LocalHttpServer::accept(QTcpSocket* socket)
{
    // Counted before the record exists, so connections dropped later are counted too.
    ++m_connectionCount;
    // Records of closed connections go: their sockets no longer reach this server.
    std::erase_if(m_connections, [](const std::unique_ptr<Connection>& c) { return c->closed; });
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    Connection* raw = connection.get();
    m_connections.push_back(std::move(connection));
    connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
    connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
        // A long run of requests must not keep every connection: the record is let go at the
        // next connection, once nothing of the socket can call back into it.
        raw->drip.reset();
        raw->buffer = QByteArray();
        raw->dripRest = QByteArray();
        if (raw->socket) {
            QObject::disconnect(raw->socket, nullptr, this, nullptr);
            raw->socket->deleteLater();
        }
        raw->socket = nullptr;
        raw->closed = true;
    });
    // Bytes can arrive before readyRead is connected. Reading them now keeps a request that is
    // already buffered from waiting for more data.
    if (socket->bytesAvailable() > 0) {
        onReadyRead(raw);
    }
}

void LocalHttpServer::onReadyRead(Connection* connection)
{
    if (!connection->socket) {
        return;
    }
    // Reads even after the answer, so bytesReceived counts every byte the peer sends.
    const QByteArray chunk = connection->socket->readAll();
    m_bytesReceived += chunk.size();
    if (connection->answered) {
        return;
    }
    connection->buffer += chunk;
    const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (connection->buffer.size() > kMaxHeaderBytes) {
            drop(connection);
        }
        return;
    }
    Request request;
    // Splitting on '\n' and trimming each line also strips the '\r' of CRLF.
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    // The start line needs exactly three space-separated parts, as in "GET /x HTTP/1.1". A path
    // containing a space is dropped.
    if (start.size() != 3) {
        drop(connection);
        return;
    }
    request.method = start[0];
    request.path = start[1];
    request.version = start[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with an empty name, are skipped.
        if (colon > 0) {
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    bool ok = true;
    const QByteArray lengthText = request.header("Content-Length");
    // Only the first Content-Length header counts. An absent one means no body, and text that is
    // not a number fails ok.
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        drop(connection);
        return;
    }
    // Waits for the whole body. With headerEnd 100 and length 10, the buffer must hold at least
    // 114 bytes. Bytes beyond that are ignored.
    if (connection->buffer.size() - (headerEnd + 4) < length) {
        return;
    }
    request.body = connection->buffer.mid(headerEnd + 4, length);
    connection->answered = true;
    if (m_recordRequests) {
        m_requests.append(request);
    }
    answer(connection, m_responder ? m_responder(request) : m_reply);
}

void LocalHttpServer::answer(Connection* connection, const Reply& reply)
{
    QTcpSocket* socket = connection->socket;
    if (!socket) {
        return;
    }
    switch (reply.mode) {
    // The connection stays open and silent until the peer leaves or close() runs.
    case Reply::Mode::NoAnswer:
        return;
    case Reply::Mode::CloseAtOnce:
        socket->disconnectFromHost();
        return;
    case Reply::Mode::Normal:
    case Reply::Mode::Drip:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    // Content-Length is always taken from the real body, even in Drip mode, so the client expects
    // the full size.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (reply.mode == Reply::Mode::Normal) {
        socket->write(head + reply.body);
        // disconnectFromHost() closes only after pending writes are flushed.
        socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    connection->dripRest = reply.body;
    connection->drip = std::make_unique<QTimer>();
    // The timer belongs to the connection and dies with it, which keeps the captured pointer
    // valid. A 50-byte body at 20 ms takes about one second. The socket is not closed after the
    // last byte.
    connect(connection->drip.get(), &QTimer::timeout, this, [connection] {
        if (!connection->socket || connection->dripRest.isEmpty()) {
            if (connection->drip) {
                connection->drip->stop();
            }
            return;
        }
        connection->socket->write(connection->dripRest.left(1));
        connection->dripRest.remove(0, 1);
    });
    connection->drip->start(reply.dripIntervalMs);
}

void LocalHttpServer::drop(Connection* connection)
{
    // Setting answered makes any later data on this connection be counted but not parsed. abort()
    // discards unsent bytes and closes at once.
    connection->answered = true;
    if (connection->socket) {
        connection->socket->abort();
    }
}

}  // namespace testsupport
