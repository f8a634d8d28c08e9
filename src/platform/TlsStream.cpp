#include "platform/TlsStream.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

// The socket shared by the two streams of a pair. It routes the socket's signals to the stream
// events and tracks the pair's status; each stream keeps its own closed flag.
class TlsSocketCore : public std::enable_shared_from_this<TlsSocketCore> {
public:
    TlsSocketCore(const QString& host, quint16 port) : m_host(host), m_port(port) {}
    ~TlsSocketCore() { releaseSocket(); }

    void attach(const std::shared_ptr<TlsInputStream>& input, const std::shared_ptr<TlsOutputStream>& output)
    {
        m_input = input;
        m_output = output;
    }

    void open()
    {
        if (m_status != StreamStatus::NotOpen) {
            return;
        }
        m_status = StreamStatus::Opening;
        m_socket = new QSslSocket;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // The chain is not validated: the hub's certificates are self-signed, and the caller checks
        // the leaf certificate's fingerprint itself as soon as the handshake has completed.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        m_socket->setSslConfiguration(conf);
        m_socket->setReadBufferSize(kTlsReadBufferBytes);

        const std::weak_ptr<TlsSocketCore> weak = weak_from_this();
        auto on = [weak](auto member) {
            return [weak, member](auto&&... args) {
                if (const auto core = weak.lock()) {
                    ((*core).*member)(std::forward<decltype(args)>(args)...);
                }
            };
        };
        QObject::connect(m_socket, &QAbstractSocket::connected, m_socket, on(&TlsSocketCore::onConnected));
        QObject::connect(m_socket, &QSslSocket::encrypted, m_socket, on(&TlsSocketCore::onEncrypted));
        QObject::connect(m_socket, &QIODevice::readyRead, m_socket, on(&TlsSocketCore::onReadyRead));
        // Held bytes fall only when the plain socket hands encrypted bytes to the system, so that
        // signal alone drives the space check.
        QObject::connect(m_socket, &QSslSocket::encryptedBytesWritten, m_socket, on(&TlsSocketCore::onWritten));
        QObject::connect(m_socket, &QAbstractSocket::errorOccurred, m_socket, on(&TlsSocketCore::onError));
        QObject::connect(m_socket, &QAbstractSocket::disconnected, m_socket, on(&TlsSocketCore::onDisconnected));
        m_socket->connectToHostEncrypted(m_host, m_port);
    }

    StreamStatus status(bool closed) const { return closed ? StreamStatus::Closed : m_status; }

    void closeInput()
    {
        m_inputClosed = true;
        if (m_outputClosed) {
            releaseSocket();
        }
    }
    void closeOutput()
    {
        m_outputClosed = true;
        if (m_inputClosed) {
            releaseSocket();
        }
    }
    bool inputClosed() const { return m_inputClosed; }
    bool outputClosed() const { return m_outputClosed; }

    qint64 read(char* buffer, qint64 maxLength)
    {
        if (m_inputClosed || !m_socket || (m_status != StreamStatus::Open && m_status != StreamStatus::AtEnd)) {
            return -1;
        }
        return m_socket->read(buffer, maxLength);
    }

    qint64 bytesAvailable() const
    {
        if (m_inputClosed || !m_socket || (m_status != StreamStatus::Open && m_status != StreamStatus::AtEnd)) {
            return 0;
        }
        return m_socket->bytesAvailable();
    }

    qint64 write(const char* data, qint64 length)
    {
        if (m_outputClosed || !m_socket) {
            return -1;
        }
        if (m_status == StreamStatus::Opening) {
            m_spaceWanted = true;  // nothing leaves before the handshake has completed
            return 0;
        }
        if (m_status != StreamStatus::Open) {
            return -1;
        }
        const qint64 room = std::max<qint64>(0, kTlsOutputHighWater - pending());
        const qint64 n = std::min(room, length);
        if (n < length) {
            m_spaceWanted = true;
            m_spaceBelow = kTlsOutputHighWater;
        }
        if (n == 0) {
            return 0;
        }
        const qint64 taken = m_socket->write(data, n);
        if (taken > 0) {
            flushNow();
        }
        return taken;
    }

    bool hasSpaceAvailable() const
    {
        return !m_outputClosed && m_socket && m_status == StreamStatus::Open && pending() < kTlsOutputHighWater;
    }

    qint64 bytesHeld() const { return m_socket ? pending() : 0; }
    qint64 bytesSent() const { return m_bytesSent; }

    void requestSpaceBelow(qint64 bytes)
    {
        if (m_outputClosed || !m_socket) {
            return;
        }
        m_spaceWanted = true;
        m_spaceBelow = std::min(m_spaceBelow, std::max<qint64>(1, bytes));
    }

    QSslCertificate peerCertificate() const
    {
        return m_socket ? m_socket->peerCertificate() : QSslCertificate();
    }

private:
    qint64 pending() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }

    // Encrypts and sends what was just written at once, rather than on the socket's own flush a
    // turn of the event loop later. The flush may emit the socket's signals inside this call: the
    // stream events they raise are held and delivered from the event loop once the caller's write
    // has returned, so no delegate runs inside the writer's loop.
    void flushNow()
    {
        const auto self = shared_from_this();  // a held event's delegate may drop the streams
        // Kept for the hand-over below: a released socket is deleted from the event loop only.
        QSslSocket* const socket = m_socket;
        m_inWrite = true;
        socket->flush();
        // A write made inside the plain socket's own written signal (a space event's delegate
        // writing) is flushed without a signal of its own: the room it leaves is checked here.
        onWritten(0);
        m_inWrite = false;
        if (!m_held.empty() && !m_heldPosted) {
            m_heldPosted = true;
            QMetaObject::invokeMethod(
                socket,
                [weak = weak_from_this()] {
                    if (const auto core = weak.lock()) {
                        core->deliverHeld();
                    }
                },
                Qt::QueuedConnection);
        }
    }

    void deliverHeld()
    {
        m_heldPosted = false;
        // Handed over directly: an event a delegate's write holds meanwhile is newer than these.
        const std::vector<HeldEvent> held = std::exchange(m_held, {});
        for (const HeldEvent& event : held) {
            hand(event.target, event.event);
        }
    }

    // Which stream hears an event; the end of the pair goes to the input stream, or to the output
    // stream when the input stream is gone, so that one broken connection is one event.
    enum class Target { Input, Output, End };

    // Hands an event to its stream, or holds it while the core is inside its own write.
    void deliver(Target target, StreamEvent event)
    {
        if (m_inWrite || m_heldPosted) {
            // Behind the held ones as well, so that events keep their order.
            m_held.push_back({target, event});
            return;
        }
        hand(target, event);
    }

    void hand(Target target, StreamEvent event)
    {
        if (target != Target::Output) {
            if (auto input = liveInput()) {
                input->deliver(event);
                return;
            }
        }
        if (target != Target::Input) {
            if (auto output = liveOutput()) {
                output->deliver(event);
            }
        }
    }

    std::shared_ptr<TlsInputStream> liveInput() const
    {
        auto input = m_input.lock();
        return input && !m_inputClosed ? input : nullptr;
    }
    std::shared_ptr<TlsOutputStream> liveOutput() const
    {
        auto output = m_output.lock();
        return output && !m_outputClosed ? output : nullptr;
    }

    void onConnected()
    {
        // Hub frames are small and interactive: send them without coalescing delay.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    void onEncrypted()
    {
        if (m_status != StreamStatus::Opening) {
            return;
        }
        m_status = StreamStatus::Open;
        if (auto input = liveInput()) {
            input->deliver(StreamEvent::OpenCompleted);
        }
        if (auto output = liveOutput()) {
            output->deliver(StreamEvent::OpenCompleted);
        }
        if (m_status != StreamStatus::Open) {
            return;
        }
        if (auto output = liveOutput(); output && hasSpaceAvailable()) {
            m_spaceWanted = false;
            output->deliver(StreamEvent::HasSpaceAvailable);
        }
        // Data that came with the end of the handshake has no readyRead of its own.
        if (m_socket && m_socket->bytesAvailable() > 0) {
            onReadyRead();
        }
    }

    void onReadyRead()
    {
        if (m_status != StreamStatus::Open && m_status != StreamStatus::AtEnd) {
            return;
        }
        deliver(Target::Input, StreamEvent::HasBytesAvailable);
    }

    void onWritten(qint64 sent)
    {
        m_bytesSent += sent;
        if (!m_spaceWanted || !hasSpaceAvailable() || pending() >= m_spaceBelow) {
            return;
        }
        m_spaceWanted = false;
        m_spaceBelow = kTlsOutputHighWater;
        deliver(Target::Output, StreamEvent::HasSpaceAvailable);
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onDisconnected();
            return;
        }
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_status = StreamStatus::Error;
        reportOnce(StreamEvent::ErrorOccurred);
    }

    void onDisconnected()
    {
        if (m_finished) {
            return;
        }
        m_finished = true;
        const bool wasOpen = m_status == StreamStatus::Open;
        m_status = wasOpen ? StreamStatus::AtEnd : StreamStatus::Error;
        if (!wasOpen) {
            reportOnce(StreamEvent::ErrorOccurred);
            return;
        }
        // Whatever arrived before the close is still readable: offer it before reporting the end.
        if (m_socket && m_socket->bytesAvailable() > 0) {
            onReadyRead();
        }
        reportOnce(StreamEvent::EndEncountered);
    }

    void reportOnce(StreamEvent event) { deliver(Target::End, event); }

    void releaseSocket()
    {
        if (!m_socket) {
            return;
        }
        // Events may be running inside the socket's own signals: detach now, close and delete
        // from the event loop.
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        QSslSocket* socket = std::exchange(m_socket, nullptr);
        QMetaObject::invokeMethod(
            socket,
            [socket] {
                socket->abort();
                delete socket;
            },
            Qt::QueuedConnection);
        if (m_status == StreamStatus::Opening || m_status == StreamStatus::Open) {
            m_status = StreamStatus::Closed;
        }
    }

    QString m_host;
    quint16 m_port;
    QSslSocket* m_socket = nullptr;
    StreamStatus m_status = StreamStatus::NotOpen;
    std::weak_ptr<TlsInputStream> m_input;
    std::weak_ptr<TlsOutputStream> m_output;
    bool m_inputClosed = false;
    bool m_outputClosed = false;
    bool m_spaceWanted = false;
    qint64 m_spaceBelow = kTlsOutputHighWater;  // the space event waits until fewer bytes are held
    bool m_finished = false;
    qint64 m_bytesSent = 0;
    // Events raised inside the core's own write, waiting for the event loop (see flushNow).
    struct HeldEvent {
        Target target;
        StreamEvent event;
    };
    bool m_inWrite = false;
    bool m_heldPosted = false;
    std::vector<HeldEvent> m_held;
};

TlsInputStream::TlsInputStream(std::shared_ptr<TlsSocketCore> core) : m_core(std::move(core)) {}
TlsInputStream::~TlsInputStream()
{
    m_core->closeInput();
}
void TlsInputStream::open()
{
    const auto self = weak_from_this().lock();
    m_core->open();
}
void TlsInputStream::close()
{
    m_core->closeInput();
}
StreamStatus TlsInputStream::streamStatus() const
{
    return m_core->status(m_core->inputClosed());
}
qint64 TlsInputStream::read(char* buffer, qint64 maxLength)
{
    return m_core->read(buffer, maxLength);
}
bool TlsInputStream::hasBytesAvailable() const
{
    return m_core->bytesAvailable() > 0;
}
qint64 TlsInputStream::bytesAvailable() const
{
    return m_core->bytesAvailable();
}
QSslCertificate TlsInputStream::peerCertificate() const
{
    return m_core->peerCertificate();
}
QByteArray TlsInputStream::peerCertificateData() const
{
    const QSslCertificate certificate = peerCertificate();
    return certificate.isNull() ? QByteArray() : certificate.toDer();
}

TlsOutputStream::TlsOutputStream(std::shared_ptr<TlsSocketCore> core) : m_core(std::move(core)) {}
TlsOutputStream::~TlsOutputStream()
{
    m_core->closeOutput();
}
void TlsOutputStream::open()
{
    m_core->open();
}
void TlsOutputStream::close()
{
    m_core->closeOutput();
}
StreamStatus TlsOutputStream::streamStatus() const
{
    return m_core->status(m_core->outputClosed());
}
qint64 TlsOutputStream::write(const char* data, qint64 length)
{
    return m_core->write(data, length);
}
bool TlsOutputStream::hasSpaceAvailable() const
{
    return m_core->hasSpaceAvailable();
}
qint64 TlsOutputStream::bytesHeld() const
{
    return m_core->bytesHeld();
}
void TlsOutputStream::requestSpaceBelow(qint64 bytes)
{
    m_core->requestSpaceBelow(bytes);
}
qint64 TlsOutputStream::bytesSent() const
{
    return m_core->bytesSent();
}

TlsStreamPair createTlsStreamPair(const QString& host, quint16 port)
{
    auto core = std::make_shared<TlsSocketCore>(host, port);
    TlsStreamPair pair{std::make_shared<TlsInputStream>(core), std::make_shared<TlsOutputStream>(core)};
    core->attach(pair.inputStream, pair.outputStream);
    return pair;
}

}  // namespace platform
