#pragma once

#include "platform/Stream.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class ClientDataStream;
class Command;

// The frame reader: delegate of both streams of one hub stream pair. It cuts the input stream's
// bytes into frames (8-byte header: command ID, payload length, both 32-bit little-endian) and hands
// each payload to the command of its ID; it turns the streams' open, space, error and end events
// into calls on the connection.
//
// Untrusted input: a payload longer than kMaxPayloadLength ends the connection when its header is
// read; payload memory grows with the bytes that arrive, never with the announced length.
// Main thread only.
class CDSDelegate : public platform::StreamDelegate, public std::enable_shared_from_this<CDSDelegate> {
public:
    static constexpr qint64 kHeaderLength = 8;
    static constexpr qint64 kMaxPayloadLength = 64LL * 1024 * 1024;

    // The command that handles a received frame of this ID; none for an unknown ID.
    using CommandLookup = std::function<std::shared_ptr<Command>(qint64 commandID)>;

    CDSDelegate();

    void registerCDS(const std::shared_ptr<ClientDataStream>& cds);
    void registerInputStream(const std::shared_ptr<platform::InputStream>& stream);
    void registerOutputStream(const std::shared_ptr<platform::OutputStream>& stream);

    void stream(platform::Stream* aStream, platform::StreamEvent eventCode) override;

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
    bool readHeaderBytes(const std::shared_ptr<ClientDataStream>& cds);
    bool readPayloadBytes();
    void dispatch(qint64 commandID, QByteArray payload);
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
    QByteArray m_bufferBucket;
    qint64 m_headerCommandID = 0;
    bool m_stopped = false;
    CommandLookup m_commandLookup;
};
