#pragma once

#include "hub/commands/CommandEnum.h"
#include "hub/connection/ClientDataStreamDelegate.h"
#include "hub/connection/DelegateRegistry.h"
#include "hub/connection/ConnectionOutput.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CDSDelegate;
class Command;
class CommandConnection;
class HUBConnectionData;
class Parameters;
class QTimer;
class ServerConfiguration;

namespace platform {
class InputStream;
class OutputStream;
}  // namespace platform

// The client's one TLS connection to the hub: opening it to the hub's first address, the check of
// the hub certificate's SHA-1 fingerprint, the authentication or reconnect request, the connect
// timer that falls back to the next address, sending frames, and the tear-down paths.
//
// One instance at a time (getInstance), dropped by disconnect and cleanup so that each connection
// starts from fresh state. The instance is the first of its own delegates, held without owning
// itself; the display manager, user manager, plug-in manager and echo statistics follow.
//
// Threads: the streams, the connect timer, the frame reader, connect, cleanup and every fan-out
// run on the main thread. Sends may come from any thread: every write happens on the main thread
// (see "Sending" below for the order frames leave in). Code on other threads uses
// currentInstance(), which never creates a connection. The shared values (user name, reconnect
// ID, hub record) and the instance's records may be read from any thread; records are replaced,
// never changed in place.
class ClientDataStream : public ClientDataStreamDelegate, public std::enable_shared_from_this<ClientDataStream> {
public:
    // The lanes of the output; see sendFrame.
    using SendPath = ConnectionOutput::Lane;
    // Runs once on the main thread, after the writer returned: true when the socket has taken the
    // frame's last byte, false when the frame was dropped unsent (connection ended or replaced).
    using FrameWritten = std::function<void(bool written)>;

    // The single instance, created on first use with its five default delegates.
    static std::shared_ptr<ClientDataStream> getInstance();
    // The single instance if there is one; never creates one.
    static std::shared_ptr<ClientDataStream> currentInstance();
    static void destroy();
    // Points the commands (CommandConnection::current) at the single instance. The first
    // getInstance does it; call it again after something else took its place.
    static void installCommandConnection();

    ClientDataStream(const QString& host, qint64 port);
    ~ClientDataStream() override;
    ClientDataStream(const ClientDataStream&) = delete;
    ClientDataStream& operator=(const ClientDataStream&) = delete;

    // The PIN screen's entry: forgets the reconnect ID and the shared hub record, then connects.
    void connectUsingPin(const std::shared_ptr<const HUBConnectionData>& hubData, const std::optional<QString>& uname);
    // Forgets the reconnect ID and replaces the shared hub record with a default one.
    static void invalidateReconnect();
    // Opens a stream pair to the record's first address (main thread). The record becomes the
    // shared hub record itself (no copy); it must not be changed afterwards.
    void connect(const std::shared_ptr<const HUBConnectionData>& hubData, const std::optional<QString>& uname);
    // The certificate check, run once the TLS handshake of a new stream pair has completed.
    void authenticateServer();
    // The connect timer's action: the next address, or the end of the connection.
    void timeout();
    // The orderly end requested by the client. From another thread, closing the streams and
    // telling the delegates happen on the main thread; the single instances are dropped at once.
    void disconnect();
    // The end after a failure or an end of session.
    void cleanup();
    // Stops the connect timer (the handshake has reached a state that needs no fall-back).
    void invalidateTimeoutTimer();
    bool isTimeoutTimerActive() const;

    // The command of an ID, for senders and frame readers: the command factory unless replaced
    // (tests put recording or scripted commands in its place). An empty function restores it.
    using CommandLookup = std::function<std::shared_ptr<Command>(qint64 commandID)>;
    static void setCommandLookup(CommandLookup lookup);
    static std::shared_ptr<Command> commandFor(qint64 commandID);
    // Whether the lookup is replaced (otherwise commandFor is the command factory's).
    static bool commandLookupReplaced();

    // Interval of the connect timer for connections opened from now on (15 s unless changed).
    static void setConnectTimeoutInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds connectTimeoutInterval();

    // Limits of what waits to go to the hub (see "Sending"): the connection ends once the bytes
    // waiting (the lanes and what the socket holds) pass the cap, or once bytes have waited for
    // the stall time with none of them handed on to the network. Applies to every connection.
    static constexpr qint64 kDefaultOutputCapBytes = 64LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultOutputStallTime{30000};
    static void setOutputLimits(std::chrono::milliseconds stallTime, qint64 capBytes);
    static std::chrono::milliseconds outputStallTime();
    static qint64 outputCapBytes();

    // Records of this connection, safe from any thread. A record handed out is never changed
    // afterwards (other threads may be reading it): the reply readers publish a changed copy.
    std::shared_ptr<AuthResponse> getAuthResponse() const;
    std::shared_ptr<RoomConfiguration> getRoomConfig() const;
    std::shared_ptr<ServerConfiguration> getServerConfig() const;
    void setAuthResponse(const AuthResponse& record);
    void setRoomConfig(const RoomConfiguration& record);
    void setServerConfig(const std::shared_ptr<ServerConfiguration>& config);

    QString getHubIPAddress() const;
    qint64 getHubPort() const;
    QString getAppVersion() const;
    // Lower-case hexadecimal SHA-1 of the hub's leaf certificate, once checked.
    QString getSslCertificateSHA1() const;
    bool getOpenedSuccess() const { return m_openedSuccess; }
    void setOpenedSuccess(bool value);
    bool getServerValidationInProcess() const { return m_serverValidationInProcess; }
    void setServerValidationInProcess(bool value);
    // Whether the hub of the current stream pair has shown the expected certificate; nothing of
    // the hub's is read while it is false. Every new pair starts unvalidated.
    bool getServerValidated() const { return m_serverValidated; }
    void setServerValidated(bool value) { m_serverValidated = value; }
    bool getOutputSpaceIgnored() const { return m_outputHasSpaceAvailableIgnored; }
    void setOutputSpaceIgnored(bool value);
    qint64 getOutputDataLength() const { return m_outputDataLength; }
    // Bytes waiting for the hub: the lanes and what the socket still holds (main thread).
    qint64 waitingByteCount() const;
    // Echoes that took the place of a waiting one instead of joining the output (main thread).
    qint64 coalescedEchoCount() const { return m_output.coalescedCount(); }

    // SDP offers of the media path: the next viewer start sends sdpOffer and keeps it as the
    // take-over offer.
    void setSDPOffer(const std::optional<QString>& offer);
    std::optional<QString> getSDPOffer() const;
    void setTakeOverSDPOffer(const std::optional<QString>& offer);
    std::optional<QString> getTakeOverSDPOffer() const;
    bool isHUBWebRTCEnabled() const;
    bool shouldUseWebRTC() const;

    // Shared values of the whole program; safe from any thread.
    static void setUsername(const QString& name);
    static QString getUsername();
    static void setReconnectID(const QString& reconnectID);
    static QString getReconnectID();
    // The shared hub record (HUBConnectionData::sharedHUBConnectionData): the one the lookups
    // fill and the connection connects from.
    static void setHubData(const std::shared_ptr<const HUBConnectionData>& hubData);
    static std::shared_ptr<const HUBConnectionData> getHubData();

    // Delegates of every connection: listed on the current instance at once and on each new
    // instance right after its five default delegates, until unregistered. The event bridge is
    // one; a service that must hear every connection registers here rather than on one instance.
    static void registerStandingDelegate(const std::shared_ptr<ClientDataStreamDelegate>& delegate);
    static void unregisterStandingDelegate(const ClientDataStreamDelegate* delegate);

    // Delegates of this connection (registration order, no duplicates).
    void registerDelegate(const std::shared_ptr<ClientDataStreamDelegate>& delegate);
    void registerDelegate(const std::shared_ptr<ClientDataStreamDelegate>& delegate, const QString& name);
    void unregisterDelegate(const ClientDataStreamDelegate* delegate);
    bool checkForDelegate(const ClientDataStreamDelegate* delegate) const;
    DelegateRegistry::DelegateList consumers() const { return m_consumers.consumers(); }
    void setConsumers(const DelegateRegistry::DelegateList& delegates) { m_consumers.setConsumers(delegates); }
    const DelegateRegistry& delegates() const { return m_consumers; }

    // Sending. A frame is a whole header plus payload. Callable from any thread; the frame is
    // handed to the socket on the main thread, in this order:
    //   - never between the bytes of a frame the socket has started to take;
    //   - Direct frames first, in the order they were sent (from one thread), ahead of queued and
    //     bulk frames that have not started. Dropped when the connection has no open stream.
    //   - Queued frames next, in the order they reach the main thread; they wait for a stream pair
    //     when there is none yet.
    //   - Bulk frames (file blocks) last, each handed over only when no other frame waits and the
    //     socket holds less than one block, so a control frame never waits behind more than one
    //     started block. They wait like queued frames.
    // A presentation's commands all take the queued lane; its stop drops its pictures and echoes
    // that wait unstarted (see the viewer senders below).
    // What waits is bounded: answers to the hub's echoes and the own round-trip echoes coalesce
    // (one of each waits at most), pictures and file blocks keep their own flow control, and the
    // output limits above end a connection whose hub stops reading (the delegates hear
    // streamDidEnd, after what the hub sent before has been read).
    // Frames meant for a stream pair that has been replaced (fall-back to the hub's next address)
    // or closed are dropped, never sent on another pair. `written`, when given, hears how the
    // frame ended.
    //
    //     cds->sendFrame(ClientDataStream::SendPath::Direct, frame, [view = QPointer(this)](bool ok) {
    //         if (view) view->frameLeft(ok);
    //     });
    void sendFrame(SendPath path, const QByteArray& frame, FrameWritten written = {});
    // The two paths under their usual names: sendFrame(Direct, frame), sendFrame(Queued, frame).
    void sendCommandToOutputStream(const QByteArray& frame);
    void queueCommandToOutputStream(const QByteArray& frame);
    // Writes as much of the waiting frames as the output stream takes (main thread).
    void sendOutputStreamDataChunk();
    // The steps every sender follows: the command of the ID, its frame, the path.
    // False when there is no command or the writer gives no frame (`written` is then not called).
    bool sendCommand(CommandEnum command, const Parameters& parameters, SendPath path,
                           FrameWritten written = {});

    // Echo senders (queued): the answer to an echo the hub asked for (the payload with its flag
    // byte already set), an own network-statistics echo (the tag's first byte becomes 0x80) and
    // the presenter's frame-index echo.
    void sendEcho(const QByteArray& payload);
    void sendNetStatsEcho(const QByteArray& guid, const QByteArray& data);
    // Queued: the presenter's frame-index echo (the tag's first byte becomes 1, the kind), behind
    // the picture it counts; a presentation's end drops it with the picture while both wait.
    // `written` hears how it ended (false: dropped unsent, so no reply will come).
    void sendViewerIndexEcho(const QByteArray& guid, const QByteArray& data, FrameWritten written = {});

    // The connection's own reactions to its events.
    bool handlesFileBlocks() const override { return false; }
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override;
    void streamMeetingLockedBeforeJoin() override;
    void streamDropMessageEvent(qint64 reason) override;
    void streamRequestDropMeetingEvent() override;
    void streamReconnectIDInvalidEvent() override;
    void streamDidEnd(const QString& reason) override;
    // Answers every echo the hub asks for.
    void streamEchoIndexEvent(const QByteArray& payload) override;

    // The current stream pair and its frame reader (main thread).
    std::shared_ptr<platform::InputStream> inputStream() const { return m_inputStream; }
    std::shared_ptr<platform::OutputStream> outputStream() const { return m_outputStream; }
    std::shared_ptr<CDSDelegate> streamDelegate() const { return m_delegate; }

    // Authentication, reconnect, configuration and role-change senders.
    void sendAuthRequest();
    void sendReconnectRequest();
    void sendConfigRequest();
    void sendPromoteMeToModerator(const QString& token);
    void sendPromoteUserToRole(qint64 roleId, const QString& userGuid);

    // File-transfer, plug-in and session control senders (queued, except the drop-meeting request).
    void sendStartFile(const std::shared_ptr<File>& file, const QStringList& receivers);
    void sendRequestFile(const QString& fileID);
    void sendAbortFile(const QString& fileID);
    // Bulk, behind the block it acknowledges: the echo that follows a file's data block (16-byte
    // tag, its first byte set to 0xFF here). Callable from any thread.
    void sendFileTransferEcho(const QByteArray& echoId, const QByteArray& data);
    void sendPluginButtonPress(const QString& pluginId, const QString& elementId);
    void sendLockRequest();
    void sendUnlockRequest();
    void sendResetHub();
    void sendAllowAnnotation(bool enabled);
    void sendDisconnectUser(const QString& userID);
    // Direct. Built on the main thread, where the authentication reply it reads is written.
    // `written` hears when the request has been handed to the socket (or dropped).
    void sendDropMeetingRequest(FrameWritten written = {});
    // Bulk: one file block (the data length as 32-bit little-endian, then the data), from the file
    // sender's thread.
    bool sendFileBlock(const QString& fileID, const QByteArray& bytes, bool isEOF, FrameWritten written = {});

    // Viewer and annotation senders (ClientDataStreamViewerSenders.cpp). The tile and stroke
    // records are named with `class` here, which declares them without a header.
    //
    // A presentation's commands (start, pictures, frame-index echoes, stop) all go in the queued
    // lane, so the hub reads them in the order they were sent: each start behind everything of
    // an earlier presentation and behind the stop that ended it. The stop drops the pictures and
    // echoes that still wait unstarted, so it waits for the one picture under way at most.
    //
    // Queued: announces the presented displays and picture size; carries the pending SDP offer,
    // which moves to the take-over offer (a later start carries none until setSDPOffer).
    void sendViewerStart(const std::shared_ptr<DisplayList>& monitorMask, qint64 width, qint64 height,
                         const std::shared_ptr<DisplayList>& exclusiveMask);
    // Queued: the end of presenting, behind the picture under way; the presentation's pictures
    // and echoes still waiting are dropped.
    void sendViewerStop();
    // Queued: one frame's changed tiles, encoded as JPEG on the caller's thread.
    void sendViewerData(const QList<std::shared_ptr<class ImageTile>>& tiles);
    // Queued: asks for a presenter's whole picture (fullImage) or its changes.
    void sendRequestViewerImageForUserWithID(const QString& userID, bool fullImage);
    // Queued: one finished annotation stroke.
    void sendAnnotationStroke(const std::shared_ptr<class AnnotationStroke>& stroke);

private:
    void closeStreams();
    void dropStreams();
    void disconnectOnMainThread();
    bool sendCommandOfKind(CommandEnum command, const Parameters& parameters, SendPath path, ConnectionOutput::Kind kind,
                           FrameWritten written = {});
    void deliverFrame(SendPath path, const QByteArray& frame, FrameWritten written, ConnectionOutput::Kind kind);
    void placeFrame(SendPath path, const QByteArray& frame, FrameWritten written, quint64 generation,
                    ConnectionOutput::Kind kind = ConnectionOutput::Kind::Plain);
    // Output limits: the watch runs while bytes wait; giving up ends the connection.
    void watchOutput();
    void lookAtOutputProgress();
    void giveUpOutput(const QString& why, const QString& reason);
    // The frame of a command: none when there is no command of that ID or its writer gives none.
    static std::optional<QByteArray> buildFrame(CommandEnum command, const Parameters& parameters);
    // The frame of a network-statistics echo (main thread).
    std::optional<QByteArray> netStatsEchoFrame(const QByteArray& guid, const QByteArray& data);
    void updateOutputLength();
    static void tellWritten(ConnectionOutput::Notices& notices, bool written);
    void startTimeoutTimer();

    DelegateRegistry m_consumers;
    // The connection as the commands reach it, handed out sharing this object's ownership.
    std::unique_ptr<CommandConnection> m_forCommands;

    mutable std::mutex m_mutex;  // guards the fields below that other threads may read
    QString m_host;
    qint64 m_port = 0;
    QString m_appVersion;
    QString m_sslCertificateSHA1;
    std::shared_ptr<AuthResponse> m_authResponse;
    std::shared_ptr<RoomConfiguration> m_roomConfig;
    std::shared_ptr<ServerConfiguration> m_serverConfig;
    std::optional<QString> m_sdpOffer;
    std::optional<QString> m_takeOverOffer;

    std::atomic<bool> m_openedSuccess{false};
    std::atomic<bool> m_serverValidationInProcess{false};
    std::atomic<bool> m_serverValidated{false};
    std::atomic<bool> m_outputHasSpaceAvailableIgnored{false};
    std::atomic<qint64> m_outputDataLength{0};
    // Counts the stream pairs let go; a frame sent while an earlier pair was current is dropped.
    std::atomic<quint64> m_pairGeneration{0};

    // Main thread only.
    std::shared_ptr<platform::InputStream> m_inputStream;
    std::shared_ptr<platform::OutputStream> m_outputStream;
    std::shared_ptr<CDSDelegate> m_delegate;
    ConnectionOutput m_output;  // the current pair's waiting frames
    struct NetStatsEcho {
        QByteArray guid;
        QByteArray data;
        QByteArray frame;
    };
    NetStatsEcho m_netStatsEcho;  // the last network-statistics echo built
    std::unique_ptr<QTimer, void (*)(QTimer*)> m_timeoutTimer;
    std::unique_ptr<QTimer, void (*)(QTimer*)> m_outputWatch;
    qint64 m_sentAtLastLook = 0;
    int m_looksWithoutProgress = 0;
    bool m_outputGivenUp = false;  // the current pair's output has been given up
};
