#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// Event arguments built by other parts of the client; a delegate that reads one includes its header.
class AuthResponse;
class ConnectedUser;
class DisplayList;
class File;
class FileBlock;
class ImageResponse;
class PluginUI;
class RoomConfiguration;
class StrokeModel;

using ConnectedUserList = QList<std::shared_ptr<const ConnectedUser>>;

// Everything the hub connection learns reaches the rest of the client through these events.
// Every method is optional: the defaults do nothing, so a delegate overrides only what it needs.
//
// private...Event methods carry new data to the session models (connection, display manager,
// user manager, plug-in manager); stream... methods are for the services and the interface.
// A raiser of both raises the private event to every delegate first (see DelegateRegistry).
//
// Events arrive on the thread of the raiser (the main thread, except streamDidDisconnect, which
// comes on the thread that disconnects). Record arguments are published snapshots, shared with
// every other delegate and never changed afterwards: keep them as long as needed, copy one to
// change it. The interface does not implement this class: it hears these events as Qt signals of
// ConnectionEventBridge, on the main thread, after the frame reader has returned.
class ClientDataStreamDelegate {
public:
    virtual ~ClientDataStreamDelegate() = default;

    // False for a delegate that has nothing to do with file blocks, the most frequent frame of a
    // transfer: the fan-out of a block then passes it by. Asked once, when the delegate is listed,
    // so the answer must stay the same for the object's life.
    virtual bool handlesFileBlocks() const { return true; }

    virtual void streamLockStatusChangeEvent(bool /*locked*/) {}
    virtual void streamHubResetEvent() {}
    virtual void streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& /*displays*/) {}
    virtual void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& /*stroke*/) {}
    virtual void streamNewImageEvent(const std::shared_ptr<const ImageResponse>& /*image*/) {}
    // 6-9: whole echo payloads.
    virtual void streamEchoIndexEvent(const QByteArray& /*payload*/) {}
    virtual void streamEchoFileTransfer(const QByteArray& /*payload*/) {}
    virtual void streamEchoNetStats(const QByteArray& /*payload*/) {}
    virtual void streamEchoViewerIndex(const QByteArray& /*payload*/) {}
    virtual void streamSDPAnswer(const QString& /*sdp*/) {}
    virtual void streamWebRTCMute(bool /*muted*/) {}
    virtual void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& /*config*/) {}
    virtual void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& /*config*/) {}
    virtual void streamAuthResponseEvent(const std::shared_ptr<const AuthResponse>& /*response*/) {}
    virtual void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& /*ui*/) {}
    virtual void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& /*ui*/) {}
    virtual void privateConnectedUsersEvent(const ConnectedUserList& /*users*/) {}
    // `me` is null when the list holds no record of the client's own.
    virtual void streamUsersUpdatedEvent(const ConnectedUserList& /*users*/, const std::shared_ptr<const ConnectedUser>& /*me*/) {}
    virtual void streamRequestDropUserEvent() {}
    // The raw value of a DropReasonEnum.
    virtual void streamDropMessageEvent(qint64 /*reason*/) {}
    virtual void streamStartFileEvent(const std::shared_ptr<const File>& /*file*/) {}
    virtual void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& /*block*/) {}
    virtual void streamFileReadyEvent(const std::shared_ptr<const File>& /*file*/) {}
    virtual void streamRoleChanged(qint64 /*roleId*/) {}
    virtual void streamModeratorPromotionSuccessful(bool /*success*/) {}
    virtual void streamPromoteUserToRoleSuccessful(bool /*success*/) {}
    virtual void streamRequestDropMeetingEvent() {}
    virtual void streamSessionLockedEvent() {}
    virtual void streamReconnectIDInvalidEvent() {}
    virtual void streamReconnectIDEvent(const QString& /*reconnectID*/) {}
    virtual void streamMeetingLockedBeforeJoin() {}
    virtual void streamScheduledMeetingLocked() {}
    virtual void streamDidEnd(const QString& /*reason*/) {}
    virtual void streamDidDisconnect(const QString& /*reason*/) {}
};
