/*
 * Handles session control between client and hub: lock and unlock, lock status, hub reset, session
 * messages, dropping a user or the meeting, and the per-user annotation switch. Incoming commands
 * mostly log and raise one delegate event through command_events. LockStatusCommand and
 * DropMessageCommand also read the payload text to choose the event's value. Outgoing commands
 * write a header-only frame, a fixed or built XML document, or a GUID of kGuidByteLength bytes.
 * They return nothing when their parameters or IDs are missing.
 */
#include "hub/commands/SessionControlCommands.h"

#include "hub/commands/CommandRegistry.h"
#include "hub/commands/CommandEvents.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "session/AuthResponse.h"
#include "session/ProtocolEnumerations.h"

namespace {

// The header alone, after the outgoing line.
QByteArray emptyFrame(const Command& command)
{
    // The log line comes first with no detail, then a frame with the command's ID and an empty
    // payload.
    Message::streamEvent(false, commandLogName(command.command()), QString());
    return StreamHelperFunctions::frame(command.commandID(), QByteArray());
}

// The incoming line with the payload text ("nil" when it is not UTF-8); the text when it is.
std::optional<QString> logIncomingText(const Command& command, const QByteArray& payload)
{
    // Only forwards to readIncomingText; any logging is done there.
    return command.readIncomingText(payload);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void LockCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> LockCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    // Lock and unlock carry no payload: both send the header alone.
    return emptyFrame(*this);
}

void UnlockCommand::handleIncoming(const QByteArray& /*payload*/)
{
    // Unlock prints its name in addition to the usual incoming line.
    Message::print(QStringLiteral("kQNC_UNLOCK"));
    logIncomingOnly();
}

std::optional<QByteArray> UnlockCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return emptyFrame(*this);
}

// ---------------------------------------------------------------------------------------------

void LockStatusCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = logIncomingText(*this, payload);
    if (!text) {
        // Unreadable status: taken as unlocked.
        command_events::raise(&ClientDataStreamDelegate::streamLockStatusChangeEvent, false);
        return;
    }
    // Readable text without the root name raises nothing at all, unlike the unreadable case above.
    if (!text->contains(QStringLiteral("QNCLockStatusChange"))) {
        return;
    }
    // The status counts as locked unless the exact text ">Unlocked<" appears. An element whose
    // text is Unlocked gives false; any other value, including a different spelling, gives true.
    const bool locked = !text->contains(QStringLiteral(">Unlocked<"));
    command_events::raise(&ClientDataStreamDelegate::streamLockStatusChangeEvent, locked);
}

std::optional<QByteArray> LockStatusCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

// ---------------------------------------------------------------------------------------------

QString ResetHubCommand::resetHubXml()
{
    // MeetingId is sent as an explicit nil element.
    return QStringLiteral("<?xml version='1.0'?><QNCResetHub xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
                          "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
                          "<MeetingId xsi:nil='true' /></QNCResetHub>");
}

void ResetHubCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
    command_events::raise(&ClientDataStreamDelegate::streamHubResetEvent);
}

std::optional<QByteArray> ResetHubCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    const QString text = resetHubXml();
    // The full text is logged unmasked; it holds no values from the connection.
    Message::streamEvent(false, logName(), text);
    return frame(text.toUtf8());
}

// ---------------------------------------------------------------------------------------------

void MessageCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
    // A received message of this kind is raised as the session-locked event; its payload is not
    // read.
    command_events::raise(&ClientDataStreamDelegate::streamSessionLockedEvent);
}

std::optional<QByteArray> MessageCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

// ---------------------------------------------------------------------------------------------

void RequestDropUserCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
    command_events::raise(&ClientDataStreamDelegate::streamRequestDropUserEvent);
}

std::optional<QByteArray> RequestDropUserCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<RequestDropUserParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    // An unset user ID sends nothing; this case is distinct from an ID that fails the length check
    // below.
    if (!p->uuid) {
        Message::debug(3, className(), QStringLiteral("No user to drop; nothing is sent"));
        return std::nullopt;
    }
    // The user ID is logged before the GUID check, so a rejected ID still leaves its log line.
    Message::streamEvent(false, logName(), QStringLiteral("UserID: ") + *p->uuid);
    const QByteArray guid = StreamHelperFunctions::guidBytes(*p->uuid);
    // Only an ID that converts to exactly kGuidByteLength bytes is sent, and those bytes are the
    // whole payload.
    if (guid.size() != StreamHelperFunctions::kGuidByteLength) {
        Message::debug(3, className(), QStringLiteral("The user ID is not a GUID; nothing is sent"));
        return std::nullopt;
    }
    return frame(guid);
}

// ---------------------------------------------------------------------------------------------

void UserSetAnnotationCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> UserSetAnnotationCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<UserSetAnnotationParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    // Both true and false are sent; only an unset value is refused.
    if (!p->enabled) {
        Message::debug(3, className(), QStringLiteral("No annotation setting given; nothing is sent"));
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCSetUserAnnotations"));
    xml.element(QStringLiteral("Enabled"), *p->enabled);
    return xmlFrame(xml);
}

// ---------------------------------------------------------------------------------------------

qint64 DropMessageCommand::reasonForText(const QString& text)
{
    // Tested in this order; the first word found wins, wherever it stands in the text.
    static const std::pair<const char*, DropReasonEnum> kWords[] = {
        {"HubInLockedMeeting", DropReasonEnum::HubInLockedMeeting},
        {"FailHubReset", DropReasonEnum::FailHubReset},
        {"FailAddMeeting", DropReasonEnum::FailAddMeeting},
        {"HubResetTimeout", DropReasonEnum::HubResetTimeout},
    };
    // Example: a text containing both HubResetTimeout and FailHubReset yields FailHubReset,
    // because FailHubReset is tested first.
    for (const auto& [word, reason] : kWords) {
        if (text.contains(QLatin1String(word))) {
            return rawValue(reason);
        }
    }
    // A text with none of the four words is also reported as FailHubReset.
    return rawValue(DropReasonEnum::FailHubReset);
}

void DropMessageCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = logIncomingText(*this, payload);
    if (!text) {
        // An unreadable payload raises no event at all.
        return;
    }
    const qint64 reason = reasonForText(*text);
    // A locked meeting raises streamMeetingLockedBeforeJoin first, and the general drop event
    // still follows with the same reason.
    if (reason == rawValue(DropReasonEnum::HubInLockedMeeting)) {
        command_events::raise(&ClientDataStreamDelegate::streamMeetingLockedBeforeJoin);
    }
    command_events::raise(&ClientDataStreamDelegate::streamDropMessageEvent, reason);
}

std::optional<QByteArray> DropMessageCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

// ---------------------------------------------------------------------------------------------

void RequestDropMeetingCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
    command_events::raise(&ClientDataStreamDelegate::streamRequestDropMeetingEvent);
}

std::optional<QByteArray> RequestDropMeetingCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    const auto connection = CommandConnection::current();
    // The own unique ID comes from the hub's auth response. With no connection or no response yet,
    // it is the empty text and goes through the same length check.
    const std::shared_ptr<const AuthResponse> auth = connection ? connection->authResponse() : nullptr;
    const QString uniqueID = auth ? auth->uniqueID : QString();
    const QByteArray guid = StreamHelperFunctions::guidBytes(uniqueID);
    if (guid.size() != StreamHelperFunctions::kGuidByteLength) {
        Message::debug(3, className(), QStringLiteral("No own user ID from the hub yet; nothing is sent"));
        return std::nullopt;
    }
    // Unlike RequestDropUserCommand, this command writes its log line only once the GUID is valid.
    Message::streamEvent(false, logName(), uniqueID);
    return frame(guid);
}

ZP_DEFINE_COMMAND_CREATOR(LockCommand)
ZP_DEFINE_COMMAND_CREATOR(UnlockCommand)
ZP_DEFINE_COMMAND_CREATOR(LockStatusCommand)
ZP_DEFINE_COMMAND_CREATOR(ResetHubCommand)
ZP_DEFINE_COMMAND_CREATOR(MessageCommand)
ZP_DEFINE_COMMAND_CREATOR(RequestDropUserCommand)
ZP_DEFINE_COMMAND_CREATOR(UserSetAnnotationCommand)
ZP_DEFINE_COMMAND_CREATOR(DropMessageCommand)
ZP_DEFINE_COMMAND_CREATOR(RequestDropMeetingCommand)
