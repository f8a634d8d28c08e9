#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <memory>

// How the interface hears the hub connection: every ClientDataStreamDelegate event, re-emitted as
// the Qt signal of the same name with the same arguments. It draws nothing.
//
// One instance for the whole program. It is a standing delegate of the connection (registered on
// every connection instance, after the five default delegates), so the session models (user,
// display and plug-in managers) have taken each change before the interface hears of it.
//
// The four echo signals are queued only while something is connected to them: an echo raised
// while nothing listens is not heard by a view that connects later.
//
// Signals are emitted on the main thread, queued: after the frame reader (or whatever raised the
// event) has returned, so no view runs inside the reader or re-enters it, and in the order the
// events were raised. Once the client disconnects a connection, that connection's events not yet
// emitted are dropped, except streamDidEnd and streamDidDisconnect. Record arguments are the
// published snapshots: shared, never changed; keep them, copy one to change it. Views connect with
// themselves as context, so the connection goes when the view goes:
//
//     const auto bridge = ConnectionEventBridge::getInstance();
//     connect(bridge.get(), &ConnectionEventBridge::streamUsersUpdatedEvent, this,
//             [this](const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me) {
//                 showParticipants(users, me);
//             });
//     connect(bridge.get(), &ConnectionEventBridge::streamDidEnd, this, &ConnectedViewController::connectionEnded);
//
// Threads: getInstance first on the main thread (the application does it at start-up); then from
// any thread. Signals arrive on the main thread only.
class ConnectionEventBridge : public QObject {
    Q_OBJECT
public:
    // The single instance, created on first use.
    static std::shared_ptr<ConnectionEventBridge> getInstance();
    // The instance if there is one; never creates it.
    static std::shared_ptr<ConnectionEventBridge> currentInstance();
    // Stops listening and drops the instance (it is deleted on the main thread); events already
    // raised are not emitted.
    static void destroy();

    ~ConnectionEventBridge() override;

signals:
    void streamLockStatusChangeEvent(bool locked);
    void streamHubResetEvent();
    void streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& displays);
    void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke);
    void streamNewImageEvent(const std::shared_ptr<const ImageResponse>& image);
    void streamEchoIndexEvent(const QByteArray& payload);
    void streamEchoFileTransfer(const QByteArray& payload);
    void streamEchoNetStats(const QByteArray& payload);
    void streamEchoViewerIndex(const QByteArray& payload);
    void streamSDPAnswer(const QString& sdp);
    void streamWebRTCMute(bool muted);
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config);
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config);
    void streamAuthResponseEvent(const std::shared_ptr<const AuthResponse>& response);
    void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui);
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui);
    void privateConnectedUsersEvent(const ConnectedUserList& users);
    // `me` is null when the list holds no record of the client's own.
    void streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me);
    void streamRequestDropUserEvent();
    // The raw value of a DropReasonEnum.
    void streamDropMessageEvent(qint64 reason);
    void streamStartFileEvent(const std::shared_ptr<const File>& file);
    void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block);
    void streamFileReadyEvent(const std::shared_ptr<const File>& file);
    void streamRoleChanged(qint64 roleId);
    void streamModeratorPromotionSuccessful(bool success);
    void streamPromoteUserToRoleSuccessful(bool success);
    void streamRequestDropMeetingEvent();
    void streamSessionLockedEvent();
    void streamReconnectIDInvalidEvent();
    void streamReconnectIDEvent(const QString& reconnectID);
    void streamMeetingLockedBeforeJoin();
    void streamScheduledMeetingLocked();
    void streamDidEnd(const QString& reason);
    void streamDidDisconnect(const QString& reason);

private:
    class Forwarder;
    ConnectionEventBridge();
    // Whether anything is connected to the signal (callable from any thread).
    bool isHeard(const QMetaMethod& signal) const;

    std::shared_ptr<Forwarder> m_forwarder;  // the connection's delegate
};
