/*
 * Implements the probe's handlers. Every handler first logs its name, then walks its argument,
 * feeding integers, text and bytes into a running digest and checking what a correctly built
 * record must satisfy. Records that several events share, such as files, configurations, plug-in
 * interfaces and users, go through one mix overload each, so the same checks hold whichever event
 * carries them. A failed check, or a read of freed or half-built memory, ends the run.
 */
#include "harnesses/EventProbe.h"

#include "harnesses/Harnesses.h"

#include "annotation/model/AnnotationStroke.h"
#include "files/File.h"
#include "files/FileBlock.h"
#include "plugins/PluginUI.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/DisplayList.h"
#include "session/RoomConfiguration.h"
#include "viewer/model/ImageResponse.h"

#include <bit>

namespace zpfuzz {

void EventProbe::note(const char* name, qint64 value, const QByteArray& bytes)
{
    // The name pointer is stored as given, so callers pass string literals that live for the whole
    // process.
    m_log.push_back(Event{name, value, bytes});
}

void EventProbe::mix(uint64_t value)
{
    // Xor then multiply: each value shifts the whole digest, and the same values in another order
    // give another result.
    m_digest = (m_digest ^ value) * 0x100000001B3ULL;
}

void EventProbe::mix(const QString& text)
{
    // The length goes in first, so "ab" then "c" mixes differently from "a" then "bc".
    mix(static_cast<uint64_t>(text.size()));
    for (const QChar c : text) {
        mix(c.unicode());
    }
}

void EventProbe::mix(const QByteArray& bytes)
{
    mix(static_cast<uint64_t>(bytes.size()));
    for (const char c : bytes) {
        mix(static_cast<uint8_t>(c));
    }
}

void EventProbe::mix(const std::shared_ptr<const DisplayList>& displays)
{
    ZPFUZZ_CHECK(displays != nullptr);
    const qint64 mask = displays->getMask();
    // The mask must fit in eight bits, and the list must agree with its count and stay within the
    // hub's display limit. Every listed display's bit must also be set in the mask; for example,
    // mask 5 admits displays whose raw values are 1 and 4 but not 2.
    ZPFUZZ_CHECK(mask >= 0 && mask <= 0xFF);
    ZPFUZZ_CHECK(displays->getCount() == displays->displayList().size());
    ZPFUZZ_CHECK(displays->getCount() <= kMaxHubDisplays);
    for (const Displays d : displays->displayList()) {
        ZPFUZZ_CHECK((mask & rawValue(d)) != 0);
    }
    mix(static_cast<uint64_t>(mask));
}

void EventProbe::mix(const std::shared_ptr<const ConnectedUser>& user)
{
    ZPFUZZ_CHECK(user != nullptr);
    mix(user->uniqueId());
    mix(user->accessToken());
    mix(user->username());
    mix(user->avatarData());
    mix(static_cast<uint64_t>(user->allowAnnotations()));
    // Mask and role are optional and are only walked when present; the mask goes through whichever
    // overload its type selects.
    if (const auto mask = user->monitorMask()) {
        mix(mask);
    }
    if (const auto role = user->role()) {
        mix(role->name());
        mix(static_cast<uint64_t>(role->Id()));
        mix(static_cast<uint64_t>(role->permissions().size()));
    }
}

void EventProbe::mix(const std::shared_ptr<const File>& file)
{
    ZPFUZZ_CHECK(file != nullptr);
    mix(file->name);
    mix(file->path);
    mix(file->length);
    mix(file->fileKey());
    // The count of target users goes in before the names themselves, as with text and bytes.
    mix(static_cast<uint64_t>(file->targetUsers.size()));
    for (const QString& user : file->targetUsers) {
        mix(user);
    }
    // A received name is a plain name: it never leads out of the Downloads folder.
    ZPFUZZ_CHECK(!file->name.contains(QLatin1Char('/')));
    ZPFUZZ_CHECK(file->name != QLatin1String(".") && file->name != QLatin1String(".."));
}

void EventProbe::streamLockStatusChangeEvent(bool locked)
{
    // The boolean is stored as 0 or 1 in the event's value, which checkLockStatus compares with
    // the payload's lock text.
    note("streamLockStatusChangeEvent", locked);
    mix(static_cast<uint64_t>(locked));
}

void EventProbe::streamHubResetEvent()
{
    note("streamHubResetEvent");
}

void EventProbe::streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& displays)
{
    note("streamRequestStopSharingEvent");
    mix(displays);
}

void EventProbe::streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke)
{
    note("streamDrawStrokeEvent");
    ZPFUZZ_CHECK(stroke != nullptr);
    mix(static_cast<uint64_t>(stroke->points.size()));
    for (const QPointF& p : stroke->points) {
        // Bit casts keep every bit of each coordinate, so 0.0 and -0.0, or differing NaNs, change
        // the digest.
        mix(std::bit_cast<uint64_t>(p.x()));
        mix(std::bit_cast<uint64_t>(p.y()));
    }
    mix(static_cast<uint64_t>(stroke->color.rgba()));
}

void EventProbe::streamNewImageEvent(const std::shared_ptr<const ImageResponse>& image)
{
    note("streamNewImageEvent");
    ZPFUZZ_CHECK(image != nullptr);
    mix(image->userID);
    mix(static_cast<uint64_t>(image->contentType));
    mix(image->imageData);
    // A raised image must carry data, its position must fit in 16 bits, its size must not be
    // negative and the sender's ID must already be lower case.
    ZPFUZZ_CHECK(!image->imageData.isEmpty());
    ZPFUZZ_CHECK(image->xCoordinate >= 0 && image->xCoordinate <= 0xFFFF);
    ZPFUZZ_CHECK(image->yCoordinate >= 0 && image->yCoordinate <= 0xFFFF);
    ZPFUZZ_CHECK(image->width >= 0 && image->height >= 0);
    ZPFUZZ_CHECK(image->userID == image->userID.toLower());
}

void EventProbe::streamEchoIndexEvent(const QByteArray& payload)
{
    note("streamEchoIndexEvent", 0, payload);
    // Only the flag value 1 is accepted as the first byte, which checkEcho expects after a hub
    // request's 0 is turned into 1.
    ZPFUZZ_CHECK(!payload.isEmpty() && payload[0] == 1);
    mix(payload);
}

void EventProbe::streamEchoFileTransfer(const QByteArray& payload)
{
    note("streamEchoFileTransfer", 0, payload);
    // The second byte tells echo kinds apart: 0xFF here, 0x80 for network statistics, anything
    // else for a viewer index.
    ZPFUZZ_CHECK(payload.size() >= 2 && static_cast<uint8_t>(payload[1]) == 0xFF);
    mix(payload);
}

void EventProbe::streamEchoNetStats(const QByteArray& payload)
{
    note("streamEchoNetStats", 0, payload);
    ZPFUZZ_CHECK(payload.size() >= 2 && static_cast<uint8_t>(payload[1]) == 0x80);
    mix(payload);
}

void EventProbe::streamEchoViewerIndex(const QByteArray& payload)
{
    note("streamEchoViewerIndex", 0, payload);
    ZPFUZZ_CHECK(!payload.isEmpty() && payload[0] != 0);
    mix(payload);
}

void EventProbe::streamSDPAnswer(const QString& sdp)
{
    note("streamSDPAnswer");
    ZPFUZZ_CHECK(sdp.endsWith(QLatin1Char('\n')));
    mix(sdp);
}

void EventProbe::streamWebRTCMute(bool muted)
{
    note("streamWebRTCMute", muted);
    mix(static_cast<uint64_t>(muted));
}

void EventProbe::privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config)
{
    note("privateNewConfigEvent");
    mix(config);
}

void EventProbe::mix(const std::shared_ptr<const RoomConfiguration>& config)
{
    ZPFUZZ_CHECK(config != nullptr);
    mix(config->roomName);
    mix(static_cast<uint64_t>(config->displayCount));
    mix(static_cast<uint64_t>(config->fileMaxSize));
    mix(static_cast<uint64_t>(config->highPerformanceMousePort));
    mix(config->fileBlockedExtensions);
}

void EventProbe::streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& config)
{
    note("streamNewConfigEvent");
    mix(config);
}

void EventProbe::streamAuthResponseEvent(const std::shared_ptr<const AuthResponse>& response)
{
    note("streamAuthResponseEvent");
    ZPFUZZ_CHECK(response != nullptr);
    // Every field of the reply is read through the overload that matches its type.
    mix(response->authState);
    mix(response->serverName);
    mix(response->reconnectID);
    mix(response->uniqueID);
    mix(response->userName);
    mix(response->hubLockStatus);
}

void EventProbe::privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui)
{
    note("privatePluginUIUpdatedEvent");
    mix(ui);
}

void EventProbe::mix(const std::shared_ptr<const PluginUI>& ui)
{
    ZPFUZZ_CHECK(ui != nullptr);
    mix(ui->pluginInfo.pluginId);
    mix(ui->pluginInfo.pluginName);
    mix(ui->pluginInfo.pluginDescription);
    mix(ui->pluginInfo.pluginCompany);
    mix(ui->pluginInfo.pluginCopyright);
    for (const PluginUIElementGroup& group : ui->pluginGroups) {
        // Each group read must have a name; its elements are walked without further checks.
        ZPFUZZ_CHECK(!group.groupName.isEmpty());
        mix(group.groupName);
        mix(group.groupImageData);
        mix(static_cast<uint64_t>(group.indicatorCount));
        mix(group.descriptionText);
        for (const PluginUIElement& element : group.pluginUIElements) {
            mix(element.elementId);
            mix(element.elementType);
            mix(element.name);
            mix(element.imageData);
            mix(element.descriptionText);
        }
    }
}

void EventProbe::streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui)
{
    note("streamPluginUIUpdatedEvent");
    mix(ui);
}

void EventProbe::privateConnectedUsersEvent(const ConnectedUserList& users)
{
    // The list length becomes the event's value; each entry is walked and must not be null.
    note("privateConnectedUsersEvent", users.size());
    for (const auto& user : users) {
        mix(user);
    }
}

void EventProbe::streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me)
{
    note("streamUsersUpdatedEvent", users.size());
    for (const auto& user : users) {
        mix(user);
    }
    // me may be null; when present it must be the very object at the front of the list, compared
    // by pointer, not by content.
    if (me) {
        mix(me);
        // The own record leads the list.
        ZPFUZZ_CHECK(!users.isEmpty() && users.front() == me);
    }
}

void EventProbe::streamRequestDropUserEvent()
{
    note("streamRequestDropUserEvent");
}

void EventProbe::streamDropMessageEvent(qint64 reason)
{
    note("streamDropMessageEvent", reason);
    // Only the four reasons 0 to 3 are valid, the same range checkDropMessage derives from the
    // text.
    ZPFUZZ_CHECK(reason >= 0 && reason <= 3);
}

void EventProbe::streamStartFileEvent(const std::shared_ptr<const File>& file)
{
    note("streamStartFileEvent");
    mix(file);
}

void EventProbe::streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block)
{
    note("streamFileBlockEvent");
    ZPFUZZ_CHECK(block != nullptr);
    mix(block->fileId);
    if (block->fileData) {
        mix(*block->fileData);
    }
    // An absent length mixes as -1 cast to all ones and an absent end flag as 0, so an absent
    // length and a zero length differ.
    mix(static_cast<uint64_t>(block->dataLength.value_or(-1)));
    mix(static_cast<uint64_t>(block->isEOF.value_or(false)));
}

void EventProbe::streamFileReadyEvent(const std::shared_ptr<const File>& file)
{
    note("streamFileReadyEvent");
    mix(file);
}

void EventProbe::streamRoleChanged(qint64 roleId)
{
    note("streamRoleChanged", roleId);
    mix(static_cast<uint64_t>(roleId));
}

void EventProbe::streamModeratorPromotionSuccessful(bool success)
{
    note("streamModeratorPromotionSuccessful", success);
    mix(static_cast<uint64_t>(success));
}

void EventProbe::streamPromoteUserToRoleSuccessful(bool success)
{
    note("streamPromoteUserToRoleSuccessful", success);
    mix(static_cast<uint64_t>(success));
}

void EventProbe::streamRequestDropMeetingEvent()
{
    note("streamRequestDropMeetingEvent");
}

void EventProbe::streamSessionLockedEvent()
{
    note("streamSessionLockedEvent");
}

void EventProbe::streamReconnectIDInvalidEvent()
{
    note("streamReconnectIDInvalidEvent");
}

void EventProbe::streamReconnectIDEvent(const QString& reconnectID)
{
    note("streamReconnectIDEvent");
    mix(reconnectID);
}

void EventProbe::streamMeetingLockedBeforeJoin()
{
    note("streamMeetingLockedBeforeJoin");
}

void EventProbe::streamScheduledMeetingLocked()
{
    note("streamScheduledMeetingLocked");
}

void EventProbe::streamDidEnd(const QString& reason)
{
    note("streamDidEnd");
    mix(reason);
}

void EventProbe::streamDidDisconnect(const QString& reason)
{
    note("streamDidDisconnect");
    mix(reason);
}

}  // namespace zpfuzz
