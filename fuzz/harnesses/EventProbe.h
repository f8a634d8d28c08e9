/*
 * Declares the delegate that receives every event a hub connection raises during a harness run.
 * Each override records one Event through note, reads the event's arguments field by field through
 * the mix overloads, and asserts with ZPFUZZ_CHECK the rules each argument must keep.
 * checkExpectedEvents later compares events() with what the payload implies. The argument records
 * themselves are not held, only names, integers and byte arrays.
 */
#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace zpfuzz {

// A connection delegate that reads every field of every event argument, so that a reader handing
// out a record it has freed, or one half built, shows up under the sanitizers. Keeps nothing.
class EventProbe : public ClientDataStreamDelegate {
public:
    // One arrived event: its method name and, where it has one, its integer or boolean argument
    // or its bytes.
    struct Event {
        // Points at the string literal passed to note; Expectations compares it by content, not by
        // address.
        const char* name;
        // Booleans arrive as 0 or 1 and user lists as their count; the value is 0 when the event
        // has no such argument.
        qint64 value = 0;
        QByteArray bytes;
    };

    // Events in arrival order; the list grows for the probe's whole life, one entry per delegate
    // call.
    const std::vector<Event>& events() const { return m_log; }

    void streamLockStatusChangeEvent(bool locked) override;
    void streamHubResetEvent() override;
    void streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& displays) override;
    void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke) override;
    void streamNewImageEvent(const std::shared_ptr<const ImageResponse>& image) override;
    void streamEchoIndexEvent(const QByteArray& payload) override;
    void streamEchoFileTransfer(const QByteArray& payload) override;
    void streamEchoNetStats(const QByteArray& payload) override;
    void streamEchoViewerIndex(const QByteArray& payload) override;
    void streamSDPAnswer(const QString& sdp) override;
    void streamWebRTCMute(bool muted) override;
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override;
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config) override;
    void streamAuthResponseEvent(const std::shared_ptr<const AuthResponse>& response) override;
    void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override;
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override;
    void privateConnectedUsersEvent(const ConnectedUserList& users) override;
    void streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me) override;
    void streamRequestDropUserEvent() override;
    void streamDropMessageEvent(qint64 reason) override;
    void streamStartFileEvent(const std::shared_ptr<const File>& file) override;
    void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block) override;
    void streamFileReadyEvent(const std::shared_ptr<const File>& file) override;
    void streamRoleChanged(qint64 roleId) override;
    void streamModeratorPromotionSuccessful(bool success) override;
    void streamPromoteUserToRoleSuccessful(bool success) override;
    void streamRequestDropMeetingEvent() override;
    void streamSessionLockedEvent() override;
    void streamReconnectIDInvalidEvent() override;
    void streamReconnectIDEvent(const QString& reconnectID) override;
    void streamMeetingLockedBeforeJoin() override;
    void streamScheduledMeetingLocked() override;
    void streamDidEnd(const QString& reason) override;
    void streamDidDisconnect(const QString& reason) override;

private:
    // Each overload folds its argument into m_digest; the shared-pointer overloads also check the
    // record's invariants and abort on a null pointer.
    void mix(uint64_t value);
    void mix(const QString& text);
    void mix(const QByteArray& bytes);
    void mix(const std::shared_ptr<const DisplayList>& displays);
    void mix(const std::shared_ptr<const ConnectedUser>& user);
    void mix(const std::shared_ptr<const File>& file);
    void mix(const std::shared_ptr<const RoomConfiguration>& config);
    void mix(const std::shared_ptr<const PluginUI>& ui);

    void note(const char* name, qint64 value = 0, const QByteArray& bytes = QByteArray());

    std::vector<Event> m_log;
    // Starts at 0 and changes with every mixed value, so each field of each record must actually
    // be read.
    uint64_t m_digest = 0;
};

}  // namespace zpfuzz
