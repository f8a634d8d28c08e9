/*
 * Turns the connection's delegate calls into the bridge's Qt signals. The bridge owns a Forwarder,
 * a ClientDataStreamDelegate that getInstance registers as a standing delegate of ClientDataStream
 * when it creates the instance. Each Forwarder override copies its arguments into a call posted
 * through a QueuedRelay, and that call emits the matching bridge signal when it runs. Ordinary
 * events capture the raising connection's withdrawal flag and are skipped if it is set by then.
 * The two end events are posted without that check. Echo events are posted only while isHeard
 * finds a connected slot. destroy and the destructor both detach the relay and unregister the
 * forwarder.
 */
#include "hub/connection/ConnectionEventBridge.h"

#include "hub/connection/ClientDataStream.h"
#include "hub/connection/DelegateRegistry.h"
#include "platform/QueuedRelay.h"
#include "platform/SharedInstance.h"

namespace {

// Holds the single bridge. get runs its factory only when none is held, current reads without
// creating, and exchange swaps the instance out.
platform::SharedInstance<ConnectionEventBridge> g_instance;

}  // namespace

// The delegate the connection lists: each event becomes a queued emission of the bridge's signal.
class ConnectionEventBridge::Forwarder : public ClientDataStreamDelegate {
public:
    // The relay targets the bridge that owns this forwarder. The bridge is passed as a raw
    // pointer, since the forwarder lives inside it.
    explicit Forwarder(ConnectionEventBridge* bridge) : m_relay(bridge) {}
    void detach() { m_relay.detach(); }

    void streamLockStatusChangeEvent(bool locked) override { post(&ConnectionEventBridge::streamLockStatusChangeEvent, locked); }
    void streamHubResetEvent() override { post(&ConnectionEventBridge::streamHubResetEvent); }
    void streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& displays) override
    {
        post(&ConnectionEventBridge::streamRequestStopSharingEvent, displays);
    }
    void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke) override
    {
        post(&ConnectionEventBridge::streamDrawStrokeEvent, stroke);
    }
    void streamNewImageEvent(const std::shared_ptr<const ImageResponse>& image) override
    {
        post(&ConnectionEventBridge::streamNewImageEvent, image);
    }
    // The four echo events go through postIfHeard rather than post.
    void streamEchoIndexEvent(const QByteArray& payload) override { postIfHeard(&ConnectionEventBridge::streamEchoIndexEvent, payload); }
    void streamEchoFileTransfer(const QByteArray& payload) override { postIfHeard(&ConnectionEventBridge::streamEchoFileTransfer, payload); }
    void streamEchoNetStats(const QByteArray& payload) override { postIfHeard(&ConnectionEventBridge::streamEchoNetStats, payload); }
    void streamEchoViewerIndex(const QByteArray& payload) override { postIfHeard(&ConnectionEventBridge::streamEchoViewerIndex, payload); }
    void streamSDPAnswer(const QString& sdp) override { post(&ConnectionEventBridge::streamSDPAnswer, sdp); }
    void streamWebRTCMute(bool muted) override { post(&ConnectionEventBridge::streamWebRTCMute, muted); }
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override
    {
        post(&ConnectionEventBridge::privateNewConfigEvent, config);
    }
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override
    {
        post(&ConnectionEventBridge::streamNewConfigEvent, config);
    }
    void streamAuthResponseEvent(const std::shared_ptr<const AuthResponse>& response) override
    {
        post(&ConnectionEventBridge::streamAuthResponseEvent, response);
    }
    void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override
    {
        post(&ConnectionEventBridge::privatePluginUIUpdatedEvent, ui);
    }
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override
    {
        post(&ConnectionEventBridge::streamPluginUIUpdatedEvent, ui);
    }
    void privateConnectedUsersEvent(const ConnectedUserList& users) override
    {
        post(&ConnectionEventBridge::privateConnectedUsersEvent, users);
    }
    void streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me) override
    {
        post(&ConnectionEventBridge::streamUsersUpdatedEvent, users, me);
    }
    void streamRequestDropUserEvent() override { post(&ConnectionEventBridge::streamRequestDropUserEvent); }
    void streamDropMessageEvent(qint64 reason) override { post(&ConnectionEventBridge::streamDropMessageEvent, reason); }
    void streamStartFileEvent(const std::shared_ptr<const File>& file) override
    {
        post(&ConnectionEventBridge::streamStartFileEvent, file);
    }
    void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block) override
    {
        post(&ConnectionEventBridge::streamFileBlockEvent, block);
    }
    void streamFileReadyEvent(const std::shared_ptr<const File>& file) override
    {
        post(&ConnectionEventBridge::streamFileReadyEvent, file);
    }
    void streamRoleChanged(qint64 roleId) override { post(&ConnectionEventBridge::streamRoleChanged, roleId); }
    void streamModeratorPromotionSuccessful(bool success) override
    {
        post(&ConnectionEventBridge::streamModeratorPromotionSuccessful, success);
    }
    void streamPromoteUserToRoleSuccessful(bool success) override
    {
        post(&ConnectionEventBridge::streamPromoteUserToRoleSuccessful, success);
    }
    void streamRequestDropMeetingEvent() override { post(&ConnectionEventBridge::streamRequestDropMeetingEvent); }
    void streamSessionLockedEvent() override { post(&ConnectionEventBridge::streamSessionLockedEvent); }
    void streamReconnectIDInvalidEvent() override { post(&ConnectionEventBridge::streamReconnectIDInvalidEvent); }
    void streamReconnectIDEvent(const QString& reconnectID) override
    {
        post(&ConnectionEventBridge::streamReconnectIDEvent, reconnectID);
    }
    void streamMeetingLockedBeforeJoin() override { post(&ConnectionEventBridge::streamMeetingLockedBeforeJoin); }
    void streamScheduledMeetingLocked() override { post(&ConnectionEventBridge::streamScheduledMeetingLocked); }
    // The ends of a connection reach the views even after the client has left it: they tear down.
    void streamDidEnd(const QString& reason) override { postEnd(&ConnectionEventBridge::streamDidEnd, reason); }
    void streamDidDisconnect(const QString& reason) override
    {
        postEnd(&ConnectionEventBridge::streamDidDisconnect, reason);
    }

private:
    using Withdrawal = std::shared_ptr<const std::atomic<bool>>;
    // A null flag counts as not withdrawn, so an event raised with no flag is always emitted.
    static bool withdrawn(const Withdrawal& withdrawal)
    {
        return withdrawal && withdrawal->load(std::memory_order_acquire);
    }

    // The arguments are copied (shared pointers and implicitly shared values) into the queued call.
    // An event of a connection the client has left by the time it is delivered is dropped: a
    // configuration or users list read in the same turn as a Cancel must not bring back the screens
    // of a meeting the person has just left.
    template <typename... Params, typename... Args>
    void post(void (ConnectionEventBridge::*signal)(Params...), const Args&... args)
    {
        // The flag is taken when the event is raised but read when the queued call runs. For
        // example, a users list raised just before the client cancels finds the flag set and is
        // not emitted.
        m_relay.post([signal, withdrawal = DelegateRegistry::raisingWithdrawal(), args...](ConnectionEventBridge& bridge) {
            if (!withdrawn(withdrawal)) {
                (bridge.*signal)(args...);
            }
        });
    }

    template <typename... Params, typename... Args>
    void postEnd(void (ConnectionEventBridge::*signal)(Params...), const Args&... args)
    {
        // No withdrawal flag is captured, so streamDidEnd and streamDidDisconnect are emitted even
        // after the client has left the connection.
        m_relay.post([signal, args...](ConnectionEventBridge& bridge) { (bridge.*signal)(args...); });
    }

    // Echo replies arrive with every presented frame and every tick of the network-quality
    // indicator; one that no view listens to is not queued at all.
    template <typename... Params, typename... Args>
    void postIfHeard(void (ConnectionEventBridge::*signal)(Params...), const Args&... args)
    {
        // The first lambda decides whether to queue at all, by asking whether any slot is
        // connected to this signal. The queued call still checks the withdrawal flag when it runs.
        m_relay.postIf([signal](const ConnectionEventBridge& bridge) { return bridge.isHeard(QMetaMethod::fromSignal(signal)); },
                       [signal, withdrawal = DelegateRegistry::raisingWithdrawal(), args...](ConnectionEventBridge& bridge) {
                           if (!withdrawn(withdrawal)) {
                               (bridge.*signal)(args...);
                           }
                       });
    }

    platform::QueuedRelay<ConnectionEventBridge> m_relay;
};

// Only the forwarder is built here. Registration waits until getInstance holds the bridge in a
// shared_ptr with its deleter.
ConnectionEventBridge::ConnectionEventBridge() : m_forwarder(std::make_shared<Forwarder>(this)) {}

bool ConnectionEventBridge::isHeard(const QMetaMethod& signal) const
{
    // Uses QObject::isSignalConnected on the signal's meta-method.
    return isSignalConnected(signal);
}

ConnectionEventBridge::~ConnectionEventBridge()
{
    // Detaching comes before unregistering, so a call still queued cannot reach this dying bridge
    // through the relay.
    m_forwarder->detach();
    ClientDataStream::unregisterStandingDelegate(m_forwarder.get());
}

std::shared_ptr<ConnectionEventBridge> ConnectionEventBridge::getInstance()
{
    // The factory runs only when no instance is held. Otherwise the existing bridge is returned
    // without registering again.
    return g_instance.get([] {
        // Deleted on its own thread, from the event loop: a slot may drop the instance while the
        // bridge is emitting.
        auto bridge = std::shared_ptr<ConnectionEventBridge>(new ConnectionEventBridge,
                                                             [](ConnectionEventBridge* b) { b->deleteLater(); });
        // The forwarder is listed only once the bridge is fully made and owned by the shared_ptr.
        ClientDataStream::registerStandingDelegate(bridge->m_forwarder);
        return bridge;
    });
}

std::shared_ptr<ConnectionEventBridge> ConnectionEventBridge::currentInstance()
{
    // Returns null after destroy or before the first getInstance.
    return g_instance.current();
}

void ConnectionEventBridge::destroy()
{
    // The bridge stops hearing the connection at once, even while others still hold it.
    if (const std::shared_ptr<ConnectionEventBridge> dropped = g_instance.exchange(nullptr)) {
        dropped->m_forwarder->detach();
        // When this function returns, the local reference is released. If it was the last one, the
        // deleter schedules deleteLater.
        ClientDataStream::unregisterStandingDelegate(dropped->m_forwarder.get());
    }
}
