/*
 * Writes the two role-change requests and reads the hub's two promotion outcomes. Each request
 * writer turns its parameters into a small XML document laid out with kTwoBlanks and frames it.
 * The receiving side of each request only logs a line. Both responses share
 * PromotionResponseReader::handleIncoming, which their constructors configure with the root name
 * to look for, the debug log class, and the delegate event to fan out.
 */
#include "hub/commands/RoleChangeCommands.h"

#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "logging/SecretMasking.h"
#include "hub/connection/ClientDataStreamDelegate.h"
#include "logging/Message.h"

namespace {

// Root style shared by both request documents, so the two are laid out alike.
constexpr platform::XmlWriter::RootStyle kTwoBlanks{true, false};

}  // namespace

// ---- PROMOTE_ME_TO_MODERATOR_REQUEST ----

void PromoteMeToModeratorRequestCommand::handleIncoming(const QByteArray& /*payload*/)
{
    Message::streamEvent(true, logName(), QStringLiteral("We should not receive this unless something is wrong"));
}

std::optional<QByteArray> PromoteMeToModeratorRequestCommand::buildOutgoing(const Parameters& parameters)
{
    // Without PromoteMeToModeratorParameters nothing is sent.
    const auto* values = parametersAs<PromoteMeToModeratorParameters>(parameters);
    if (!values) {
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCPromoteMeToModeratorRequest"), kTwoBlanks);
    // The moderator token is the document's only element.
    xml.element(QStringLiteral("Token"), values->token);
    return xmlFrame(xml);
}

// ---- PROMOTE_USER_TO_ROLE_REQUEST ----

void PromoteUserToRoleRequestCommand::handleIncoming(const QByteArray& /*payload*/)
{
    Message::streamEvent(true, logName(), QStringLiteral("This should not be happening"));
}

std::optional<QByteArray> PromoteUserToRoleRequestCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* values = parametersAs<PromoteUserToRoleParameters>(parameters);
    if (!values) {
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCPromoteUserToRoleRequest"), kTwoBlanks);
    // Target user first, then role ID, in that element order.
    xml.element(QStringLiteral("TargetUserId"), values->guid);
    xml.element(QStringLiteral("TargetRoleId"), values->roleId);
    return xmlFrame(xml);
}

// ---- the two responses ----

void PromotionResponseReader::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = readIncomingText(payload);
    // A payload that is not text, or that lacks the expected root name anywhere, is dropped before
    // parsing.
    if (!text || !text->contains(m_rootName)) {
        return;
    }
    // Parsed without explicit limits.
    const platform::XmlParseResult parsed = platform::parseXml(payload);
    if (!parsed.ok()) {
        return;
    }
    const auto connection = CommandConnection::current();
    // Only the root's direct children are read. Each Promoted element raises the event once with
    // its boolean, so two such elements give two events.
    for (const platform::XmlElement& child : parsed.root->children) {
        if (child.name == QLatin1String("Promoted")) {
            const bool promoted = platform::xmlBool(child.value);
            // Without a current connection, each outcome is logged at level 2 and lost.
            if (connection) {
                connection->delegates().fanOut(m_event, promoted);
            } else {
                Message::debug(2, m_logClass, QStringLiteral("No hub connection; the outcome is dropped"));
            }
        } else if (child.name == QLatin1String("Status")) {
            Message::debug(0, m_logClass, QStringLiteral("Status: ") + child.text());
        } else {
            Message::debug(2, m_logClass, QStringLiteral("Unrecognized Child: ") + child.name);
        }
    }
}

// Configures the shared reader for the moderator outcome; the client never sends this response.
PromoteMeToModeratorResponseCommand::PromoteMeToModeratorResponseCommand()
    : PromotionResponseReader(CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE,
                              QStringLiteral("QNCPromoteMeToModeratorResponse"),
                              QStringLiteral("PromoteMeToModeratorResponse"),
                              &ClientDataStreamDelegate::streamModeratorPromotionSuccessful)
{
}

std::optional<QByteArray> PromoteMeToModeratorResponseCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    Message::streamEvent(false, logName(), QStringLiteral("This should not be sent"));
    return std::nullopt;
}

PromoteUserToRoleResponseCommand::PromoteUserToRoleResponseCommand()
    : PromotionResponseReader(CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_RESPONSE,
                              QStringLiteral("QNCPromoteUserToRoleResponse"),
                              QStringLiteral("PromoteUserToRoleResponse"),
                              &ClientDataStreamDelegate::streamPromoteUserToRoleSuccessful)
{
}

// Like the moderator response, this writer only logs and returns no frame.
std::optional<QByteArray> PromoteUserToRoleResponseCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    Message::streamEvent(false, logName(), QStringLiteral("This shouldn't happen"));
    return std::nullopt;
}

ZP_DEFINE_COMMAND_CREATOR(PromoteMeToModeratorRequestCommand)
ZP_DEFINE_COMMAND_CREATOR(PromoteMeToModeratorResponseCommand)
ZP_DEFINE_COMMAND_CREATOR(PromoteUserToRoleRequestCommand)
ZP_DEFINE_COMMAND_CREATOR(PromoteUserToRoleResponseCommand)
