#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace testsupport {

// A minimal HTTP/1.1 server on a loopback address, plain or over TLS (QSslServer), that answers
// each request with a scripted reply and records every request. Lives on the thread that made it
// and works from that thread's event loop (waitUntil turns it).
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray version;
        QList<QPair<QByteArray, QByteArray>> headers;  // in arrival order, names as sent
        QByteArray body;
        // The first header of that name, ignoring letter case; empty when absent.
        QByteArray header(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
    };

    struct Reply {
        enum class Mode {
            Normal,      // status line, headers, body, then close
            NoAnswer,    // read the request, never answer
            Drip,        // headers with the body's length, then one byte per dripInterval
            CloseAtOnce, // close the connection without answering
        };
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "text/xml; charset=utf-8"}};
        QByteArray body;
        Mode mode = Mode::Normal;
        int dripIntervalMs = 20;

        static Reply ok(const QByteArray& body, int status = 200);
    };
    using Responder = std::function<Reply(const Request&)>;

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listen on `address` (127.0.0.1 by default) at `port` (0: any free port).
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key, const QList<QSslCertificate>& chain = {},
                   quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    void close();

    quint16 port() const;
    // "127.0.0.1:port": the form a lookup server address takes.
    QString hostAndPort() const;

    // Every request gets `reply` unless a responder is set.
    void setReply(const Reply& reply);
    void setResponder(Responder responder);

    // Every request is recorded unless turned off: a long run (an hour of polling) then keeps
    // nothing per request, so what the process grows by is the client's own.
    void setRecordRequests(bool record) { m_recordRequests = record; }
    QList<Request> requests() const;
    // Connections accepted (for TLS: handshakes started).
    int connectionCount() const;
    // Bytes received as HTTP (after decryption), across all connections.
    qint64 bytesReceived() const;

private:
    struct Connection;
    void accept(QTcpSocket* socket);
    void onReadyRead(Connection* connection);
    void answer(Connection* connection, const Reply& reply);
    void drop(Connection* connection);

    std::unique_ptr<QTcpServer> m_server;
    Reply m_reply;
    Responder m_responder;
    QList<Request> m_requests;
    bool m_recordRequests = true;
    int m_connectionCount = 0;
    qint64 m_bytesReceived = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

}  // namespace testsupport
