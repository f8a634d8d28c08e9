#pragma once

#include "support/TestCertificate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;
class QTcpServer;
class QTcpSocket;

namespace testsupport {

// One hub frame: 32-bit little-endian command ID and payload length, then the payload.
struct HubFrame {
    quint32 commandID = 0;
    QByteArray payload;

    // Header and payload as they travel.
    QByteArray encoded() const;
    bool operator==(const HubFrame& other) const = default;
};

// Frames to bytes, back to back.
QByteArray encodeFrames(const QList<HubFrame>& frames);

// Cuts a byte stream into frames the way the hub reads them; IDs 0 and 1 carry no payload.
class FrameSplitter {
public:
    // Appends bytes and returns the frames they complete.
    QList<HubFrame> append(const QByteArray& bytes);
    qsizetype bufferedBytes() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

// A TLS hub on loopback for tests. It presents the test certificate, reads the client's frames,
// records every frame it receives and answers by script:
//
//     testsupport::TestHub hub;
//     ASSERT_TRUE(hub.listen());                          // 127.0.0.1, a free port
//     hub.replyTo(0x04000002, {{0x04000003, authReplyXml}});  // on every AUTH_REQUEST
//     record->setServerServicePort(hub.port());
//     record->setServerCertificateHash(hub.certificateSha1());
//     ...
//     ASSERT_TRUE(hub.waitForFrames(1));
//     EXPECT_EQ(hub.receivedCommandIDs(), QList<quint32>{0x04000002});
//
// Everything runs on the thread that made the hub (the test's main thread): wait with
// waitUntil()/waitForFrames(), which keep the event loop turning.
class TestHub {
public:
    using FrameHandler = std::function<void(TestHub& hub, const HubFrame& frame)>;

    // A certificate made once per test process (key generation is slow).
    static const TestCertificate& sharedCertificate();

    explicit TestHub(const TestCertificate& certificate = sharedCertificate());
    ~TestHub();
    TestHub(const TestHub&) = delete;
    TestHub& operator=(const TestHub&) = delete;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    QString address() const;
    quint16 port() const;
    // Lower-case hexadecimal SHA-1 of the certificate the hub presents.
    QString certificateSha1() const;

    // Script. Frames sent to a client as soon as its TLS handshake completes.
    void setGreeting(const QList<HubFrame>& frames);
    // Each time a frame with this ID arrives, these frames go back (replacing an earlier script
    // for the ID).
    void replyTo(quint32 commandID, const QList<HubFrame>& frames);
    // Called for every received frame, after the scripted replies.
    void setFrameHandler(FrameHandler handler);

    // To the most recent client.
    void send(const HubFrame& frame);
    void send(const QList<HubFrame>& frames);
    void sendRaw(const QByteArray& bytes);
    // Closes the most recent client's connection the orderly way (the client sees the end).
    void closeClient();
    // Drops the most recent client's connection at once.
    void abortClient();
    // A hub that stops reading: what the client writes piles up in the sockets until reading
    // resumes (a slow hub). Resuming reads what waits.
    void setReadingPaused(bool paused);

    // Observations.
    QList<HubFrame> receivedFrames() const { return m_received; }
    QList<quint32> receivedCommandIDs() const;
    qint64 receivedByteCount() const { return m_receivedBytes; }
    // TLS handshakes started; clients that completed the handshake; of those, the ones that
    // ended; connections that ended before the hub saw their handshake complete.
    int handshakesStarted() const { return m_handshakesStarted; }
    int clientsConnected() const { return m_clientsConnected; }
    int clientsDisconnected() const { return m_clientsDisconnected; }
    int connectionsFailed() const { return m_connectionsFailed; }
    // Every connection that has ended, whichever way.
    int connectionsEnded() const { return m_clientsDisconnected + m_connectionsFailed; }
    bool hasClient() const;
    void clearReceived();

    bool waitForFrames(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void onPendingConnection();
    void onReadyRead(QSslSocket* socket);

    TestCertificate m_certificate;
    std::unique_ptr<QSslServer> m_server;
    QSslSocket* m_client = nullptr;  // the most recent client; owned by the server
    QMap<QSslSocket*, std::shared_ptr<FrameSplitter>> m_splitters;
    QList<HubFrame> m_greeting;
    QMap<quint32, QList<HubFrame>> m_replies;
    FrameHandler m_handler;
    bool m_readingPaused = false;
    QList<HubFrame> m_received;
    qint64 m_receivedBytes = 0;
    int m_handshakesStarted = 0;
    int m_clientsConnected = 0;
    int m_clientsDisconnected = 0;
    int m_connectionsFailed = 0;
};

// A listener that accepts connections and never says a word: a hub that never answers the TLS
// handshake (the connect timer's case).
class SilentHub {
public:
    SilentHub();
    ~SilentHub();
    SilentHub(const SilentHub&) = delete;
    SilentHub& operator=(const SilentHub&) = delete;

    bool listen(const QHostAddress& address, quint16 port = 0);
    quint16 port() const;
    int connectionsAccepted() const { return m_accepted; }

private:
    std::unique_ptr<QTcpServer> m_server;
    QList<QTcpSocket*> m_sockets;
    int m_accepted = 0;
};

}  // namespace testsupport
