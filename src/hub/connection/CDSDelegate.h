#pragma once

#include "platform/Stream.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ClientDataStream;
class Command;

// The frame reader: delegate of both streams of one hub stream pair. It cuts the input stream's
// bytes into frames (8-byte header: command ID, payload length, both 32-bit little-endian) and hands
// each payload to the command of its ID; it turns the streams' open, space, error and end events
// into calls on the connection.
//
// Payloads up to kLargestPooledPayload are read into buffers of the reader's own, one per size
// class (powers of two), and handed over without an allocation per frame. A command that keeps the
// bytes keeps a copy of the QByteArray (shared, not copied); the reader then sees the buffer shared
// and takes a new one for its next frame of that class, so the keeper owns what it kept.
//
// Untrusted input: a payload longer than kMaxPayloadLength ends the connection when its header is
// read. Memory for a larger payload than the pooled ones grows with the bytes that arrive (to at
// most four times them), never with the announced length alone; a pooled one takes at most its
// class's size.
// Main thread only.
class CDSDelegate : public platform::StreamDelegate, public std::enable_shared_from_this<CDSDelegate> {
public:
    static constexpr qint64 kHeaderLength = 8;
    static constexpr qint64 kMaxPayloadLength = 64LL * 1024 * 1024;
    static constexpr int kSmallestPooledClass = 8;   // 256 bytes
    static constexpr int kLargestPooledClass = 20;   // 1 MiB
    static constexpr qint64 kLargestPooledPayload = qint64(1) << kLargestPooledClass;

    // The command that handles a received frame of this ID; none for an unknown ID.
    using CommandLookup = std::function<std::shared_ptr<Command>(qint64 commandID)>;

    CDSDelegate();

    void registerCDS(const std::shared_ptr<ClientDataStream>& cds);
    void registerInputStream(const std::shared_ptr<platform::InputStream>& stream);
    void registerOutputStream(const std::shared_ptr<platform::OutputStream>& stream);

    void stream(platform::Stream* aStream, platform::StreamEvent eventCode) override;
    // Reads and hands over what the input stream holds now (before the connection is ended).
    void readAvailable();
    // readAvailable, then `then`; while reading is held both wait for the hold to end, so what
    // arrived before is handed over first.
    void readAvailableThen(std::function<void()> then);
    // Stops handing over frames until the returned function has been called (once, on the main
    // thread): a command that finishes its work elsewhere keeps its place among the frames. An end
    // or error of the stream meanwhile waits too, behind the frames that arrived before it. The
    // function answers whether this reader still reads its connection's stream (a result for the
    // frame then belongs before the frames behind it); after a new stream pair it does not.
    std::function<bool()> holdReading();
    bool readingHeld() const { return m_holds > 0; }

    // ClientDataStream::commandFor unless replaced (replaying recorded traffic into recording
    // commands); an empty function restores it.
    void setCommandLookup(CommandLookup lookup);

    std::shared_ptr<ClientDataStream> CDS() const { return m_cds.lock(); }
    std::shared_ptr<platform::InputStream> inputStream() const { return m_inputStream; }
    std::shared_ptr<platform::OutputStream> outputStream() const { return m_outputStream; }

    // Reading state.
    qint64 myDataLength() const { return m_myDataLength; }
    bool headerHasBeenRead() const { return m_headerHasBeenRead; }
    bool headerHasBeenPartiallyRead() const { return m_headerHasBeenPartiallyRead; }
    qint64 headerCommandID() const { return m_headerCommandID; }
    // True once the reader has refused the stream (a frame above the length limit).
    bool stopped() const { return m_stopped; }

private:
    void handleBytesAvailable(const std::shared_ptr<ClientDataStream>& cds);
    void firstContact(const std::shared_ptr<ClientDataStream>& cds);
    void readFrames(const std::shared_ptr<ClientDataStream>& cds);
    // Reads (the rest of) a header and acts on it. False when reading stops for now.
    bool readHeaderBytes(const std::shared_ptr<ClientDataStream>& cds);
    // Reads payload bytes and hands over a complete payload. False when reading stops for now.
    bool readPayloadBytes();
    // The buffer the next payload of `length` bytes is read into, sized to it.
    void startPayload(qint64 length);
    void dispatch(qint64 commandID, const QByteArray& payload);
    void endEncountered(const std::shared_ptr<ClientDataStream>& cds);
    static void tellStreamDidEnd(const std::shared_ptr<ClientDataStream>& cds, const QString& reason);

    std::shared_ptr<platform::InputStream> m_inputStream;
    std::shared_ptr<platform::OutputStream> m_outputStream;
    // Not owning: the connection owns its reader. A stream event keeps the connection alive
    // for as long as the reader works on it.
    std::weak_ptr<ClientDataStream> m_cds;
    qint64 m_myDataLength = 0;
    bool m_headerHasBeenRead = false;
    bool m_headerHasBeenPartiallyRead = false;
    char m_header[kHeaderLength] = {};
    qint64 m_headerBytes = 0;
    // The payload being read: a pooled buffer sized to the payload, or (above the pooled sizes) one
    // that grows with the bytes received.
    QByteArray m_bufferBucket;
    int m_payloadClass = -1;  // the pool slot being filled; -1: m_bufferBucket
    int m_dispatchDepth = 0;  // handlers of pooled payloads running (nested by event loops)
    qint64 m_payloadFilled = 0;
    std::array<QByteArray, kLargestPooledClass + 1> m_pool;
    qint64 m_headerCommandID = 0;
    bool m_stopped = false;
    int m_holds = 0;
    // An end or error of the input stream that came while reading was held, and what was to run
    // once the frames that arrived before had been read.
    platform::StreamEvent m_endWhileHeld = platform::StreamEvent::None;
    std::vector<std::function<void()>> m_afterHold;
    CommandLookup m_commandLookup;
    // The factory's command of the last frame's ID.
    qint64 m_lastCommandID = -1;
    Command* m_lastCommand = nullptr;
};
