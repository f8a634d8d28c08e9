#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <mutex>

namespace platform {

// Events a stream reports to its delegate; the values are the event codes the hub connection logs.
enum class StreamEvent : int {
    None = 0,
    OpenCompleted = 1,
    HasBytesAvailable = 2,
    HasSpaceAvailable = 4,
    ErrorOccurred = 8,
    EndEncountered = 16,
};

enum class StreamStatus : int {
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    Reading = 3,
    Writing = 4,
    AtEnd = 5,
    Closed = 6,
    Error = 7,
};

class Stream;

// Receiver of a stream's events. Events arrive on the thread the stream lives on (the main thread
// for the hub streams); the stream keeps its delegate alive for the length of each call.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void stream(Stream* aStream, StreamEvent eventCode) = 0;
};

class Stream {
public:
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual void open() = 0;
    // After close the stream reports no further events.
    virtual void close() = 0;
    virtual StreamStatus streamStatus() const = 0;

    // Held weakly: the delegate's owner decides how long it lives.
    void setDelegate(std::weak_ptr<StreamDelegate> delegate);
    std::shared_ptr<StreamDelegate> delegate() const;

protected:
    Stream() = default;
    // Hands the event to the delegate, if it still exists.
    void sendEvent(StreamEvent event);

private:
    mutable std::mutex m_delegateMutex;
    std::weak_ptr<StreamDelegate> m_delegate;
};

class InputStream : public Stream {
public:
    // Copies at most maxLength bytes into buffer; returns the count, 0 at the end or when nothing
    // is buffered, -1 on an error.
    virtual qint64 read(char* buffer, qint64 maxLength) = 0;
    virtual bool hasBytesAvailable() const = 0;
    // Bytes that a read can return right now without waiting.
    virtual qint64 bytesAvailable() const = 0;
    // DER bytes of the peer's leaf certificate on a secured stream once it is open; empty otherwise.
    virtual QByteArray peerCertificateData() const { return {}; }
};

class OutputStream : public Stream {
public:
    // Accepts up to length bytes; returns how many it took (possibly 0 when it has no room),
    // -1 on an error or when it is not open.
    virtual qint64 write(const char* data, qint64 length) = 0;
    virtual bool hasSpaceAvailable() const = 0;
    // Bytes the stream has taken and still holds, not yet handed on to the network.
    virtual qint64 bytesHeld() const { return 0; }
    // Asks for one HasSpaceAvailable event once the stream holds fewer than `bytes` bytes.
    virtual void requestSpaceBelow(qint64 /*bytes*/) {}
    // Bytes handed on to the network since the stream opened (on a secured stream, as encrypted
    // bytes): a count that stops growing while the peer reads nothing.
    virtual qint64 bytesSent() const { return 0; }
};

// An input stream over bytes held in memory, fed piece by piece. Each appendData() reports
// HasBytesAvailable; finish() reports the end once the bytes are read. Used where recorded hub
// traffic is replayed through the frame reader.
class DataInputStream : public InputStream, public std::enable_shared_from_this<DataInputStream> {
public:
    DataInputStream() = default;

    void open() override;
    void close() override;
    StreamStatus streamStatus() const override { return m_status; }

    qint64 read(char* buffer, qint64 maxLength) override;
    bool hasBytesAvailable() const override { return bytesAvailable() > 0; }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset; }

    // Appends bytes and, when the stream is open, reports HasBytesAvailable.
    void appendData(const QByteArray& bytes);
    // Appends without an event (to build up a replay before delivering it).
    void appendQuietly(const QByteArray& bytes);
    // Reports HasBytesAvailable when bytes are waiting.
    void deliver();
    // Reports EndEncountered.
    void finish();
    // Makes the next read calls fail with -1 (count of failing calls).
    void failNextReads(int count) { m_failingReads = count; }

private:
    StreamStatus m_status = StreamStatus::NotOpen;
    QByteArray m_data;
    qint64 m_offset = 0;
    int m_failingReads = 0;
};

}  // namespace platform
