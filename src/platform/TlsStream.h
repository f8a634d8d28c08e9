#pragma once

#include "platform/Stream.h"

#include <QSslCertificate>
#include <QString>

#include <memory>

namespace platform {

class TlsSocketCore;

// The two ends of one TLS connection as a pair of streams. Both live on the thread that created
// them (the main thread) and must be used there only.
//
// Trust: the certificate chain is not validated (the hub's certificates are self-signed); the caller
// checks the peer certificate itself when OpenCompleted arrives. TLS 1.2 is the lowest version.
//
// Events: OpenCompleted on the input stream, then on the output stream, once the TLS handshake has
// completed (the peer certificate is available from then on); HasSpaceAvailable on the output
// stream after the open and whenever room returns after a write that was not taken whole;
// HasBytesAvailable on the input stream as data arrives; EndEncountered (peer closed) or
// ErrorOccurred (anything else) once, on the input stream. A write sends its bytes before it
// returns; the events it raises meanwhile come from the event loop after it has returned, never
// inside it.
class TlsInputStream : public InputStream, public std::enable_shared_from_this<TlsInputStream> {
public:
    explicit TlsInputStream(std::shared_ptr<TlsSocketCore> core);
    ~TlsInputStream() override;

    void open() override;
    void close() override;
    StreamStatus streamStatus() const override;

    qint64 read(char* buffer, qint64 maxLength) override;
    bool hasBytesAvailable() const override;
    qint64 bytesAvailable() const override;

    // The peer's leaf certificate; null before the handshake has completed.
    QSslCertificate peerCertificate() const;
    QByteArray peerCertificateData() const override;

private:
    friend class TlsSocketCore;
    void deliver(StreamEvent event) { sendEvent(event); }
    std::shared_ptr<TlsSocketCore> m_core;
};

class TlsOutputStream : public OutputStream, public std::enable_shared_from_this<TlsOutputStream> {
public:
    explicit TlsOutputStream(std::shared_ptr<TlsSocketCore> core);
    ~TlsOutputStream() override;

    void open() override;
    void close() override;
    StreamStatus streamStatus() const override;

    qint64 write(const char* data, qint64 length) override;
    bool hasSpaceAvailable() const override;
    qint64 bytesHeld() const override;
    void requestSpaceBelow(qint64 bytes) override;
    qint64 bytesSent() const override;

private:
    friend class TlsSocketCore;
    void deliver(StreamEvent event) { sendEvent(event); }
    std::shared_ptr<TlsSocketCore> m_core;
};

struct TlsStreamPair {
    std::shared_ptr<TlsInputStream> inputStream;
    std::shared_ptr<TlsOutputStream> outputStream;
};

// A stream pair to host:port. Nothing happens on the network until one of the streams is opened.
TlsStreamPair createTlsStreamPair(const QString& host, quint16 port);

// How many written bytes an output stream holds before it reports no room.
constexpr qint64 kTlsOutputHighWater = 512 * 1024;
// Decrypted bytes the socket holds for the reader at most: a hub sending megabytes at once is read
// a slice per turn of the event loop (the rest waits in the system's buffers), never all in one.
constexpr qint64 kTlsReadBufferBytes = 1024 * 1024;

}  // namespace platform
