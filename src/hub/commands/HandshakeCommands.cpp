/*
 * Runs the join handshake. The auth request is built from the connection's inputs and stores the
 * username that a later reconnect request reuses. The auth or reconnect reply is read into a copy
 * of the AuthResponse, which is published before each event it raises. Unless the hub is locked,
 * the reply then sends a config request. The config response fills copies of the room and server
 * records, publishes them and raises the private and then the stream event. Every step that needs
 * CommandConnection::current() logs and drops the command without one.
 */
#include "hub/commands/HandshakeCommands.h"

#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "logging/SecretMasking.h"
#include "logging/Message.h"
#include "session/AuthResponse.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"

#include <array>

namespace {

// Matches only when "true" follows the tag directly, as in <Authenticated>true, with no whitespace
// in between.
const QString kAuthenticatedMarker = QStringLiteral("Authenticated>true");
const QString kWaitingForReset = QStringLiteral("AuthenticatedAndWaitingForResetHub");
const QString kConfigMarker = QStringLiteral("QNCRXConfiguration");
const QString kUnhandledElement = QStringLiteral("Unhandled element encountered during parsing (kQNC_AUTH_RESPONSE_Handler)");

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> decimalInteger(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // One optional sign; a lone "+" or "-" is refused just below.
    const qsizetype first = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
    if (first == text.size()) {
        return std::nullopt;
    }
    for (qsizetype i = first; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // Digit-only text can still overflow: "9223372036854775808" makes ok false and is refused.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

void logNoConnection(const QString& className)
{
    Message::debug(2, className, QStringLiteral("No hub connection; the command is dropped"));
}

}  // namespace

// ---- CONFIG_REQUEST ----

void ConfigRequestCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> ConfigRequestCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return xmlFrame(platform::XmlWriter(QStringLiteral("QNCConfigRequest")));
}

// ---- CONFIG_RESPONSE ----

void ConfigResponseCommand::handleIncoming(const QByteArray& payload)
{
    const std::optional<QString> text = readIncomingText(payload);
    if (!text) {
        return;
    }
    if (!text->contains(kConfigMarker)) {
        Message::debug(1, className(), QStringLiteral("ConfigResponseCommand: 'QNCRXConfiguration' not in XML"));
        return;
    }
    // Checked after the marker test, so a reply without the marker is logged as such even with no
    // connection.
    const auto connection = CommandConnection::current();
    if (!connection) {
        logNoConnection(className());
        return;
    }
    // Other threads may hold the published records: the reply fills copies.
    const std::shared_ptr<RoomConfiguration> published = connection->roomConfig();
    const std::shared_ptr<ServerConfiguration> publishedServer = connection->serverConfig();
    // Without a published server record, SupportsFileTransfer still reaches the room record, while
    // FileBlockedExtensions is dropped.
    RoomConfiguration room = published ? *published : RoomConfiguration();
    std::optional<ServerConfiguration> server;
    if (publishedServer) {
        server = *publishedServer;
    }

    // Uses the default limits of parseXml, not the tighter file-offer limits.
    const platform::XmlParseResult parsed = platform::parseXml(payload);
    if (!parsed.ok()) {
        // The join still ends: both events go out with the record as it was.
        Message::debug(2, className(), QStringLiteral("XML PARSE ERROR kQNC_CONFIG_RESPONSE"));
    } else {
        readChildren(*parsed.root, [&](const platform::XmlElement& child) {
            if (child.name == QLatin1String("RoomName")) {
                room.roomName = child.text();
            } else if (child.name == QLatin1String("DisplayCount")) {
                room.displayCount = platform::xmlInteger(child.value);
            } else if (child.name == QLatin1String("SupportsFileTransfer")) {
                const bool supported = platform::xmlBool(child.value);
                if (server) {
                    server->allowFileTransfer = supported;
                }
                room.supportsFileTransfer = supported;
            } else if (child.name == QLatin1String("HighPerformanceMousePort")) {
                room.highPerformanceMousePort = platform::xmlInteger(child.value);
            } else if (child.name == QLatin1String("FileMaxSize")) {
                room.fileMaxSize = platform::xmlInteger(child.value);
            } else if (child.name == QLatin1String("FileBlockedExtensions")) {
                if (server) {
                    server->fileBlockedExtensions = child.text();
                }
            } else {
                return false;
            }
            return true;
        });
    }

    if (server) {
        // Server then room; the events then carry connection->roomConfig(), the record just
        // published, not the local copy.
        connection->setServerConfig(*server);
    }
    connection->setRoomConfig(room);
    connection->delegates().fanOutPrivateThenStream(&ClientDataStreamDelegate::privateNewConfigEvent,
                                                    &ClientDataStreamDelegate::streamNewConfigEvent,
                                                    connection->roomConfig());
}

std::optional<QByteArray> ConfigResponseCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

// ---- AUTH_REQUEST ----

void AuthRequestCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> AuthRequestCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    const auto connection = CommandConnection::current();
    if (!connection) {
        logNoConnection(className());
        return std::nullopt;
    }
    // The username stored next is read back by ReconnectRequestCommand, so an auth request must
    // come first.
    const AuthRequestPayload request = AuthRequest::buildAuthRequestXML(connection->authRequestInputs());
    // A later reconnect request carries the same name.
    connection->setUsername(request.username);
    Message::streamEvent(false, logName(), QString());
    return frame(request.payload);
}

// ---- RECONNECT_REQUEST ----

void ReconnectRequestCommand::handleIncoming(const QByteArray& /*payload*/)
{
    logIncomingOnly();
}

std::optional<QByteArray> ReconnectRequestCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    const auto connection = CommandConnection::current();
    if (!connection) {
        logNoConnection(className());
        return std::nullopt;
    }
    platform::XmlWriter xml(QStringLiteral("QNCReconnectRequest"), platform::XmlWriter::RootStyle{true, false});
    // An empty username is written when no auth request has run on this connection.
    xml.element(QStringLiteral("username"), connection->username());
    xml.emptyElement(QStringLiteral("AvatarBytes"));
    xml.element(QStringLiteral("hostname"), QStringLiteral("iOS Client"));
    xml.element(QStringLiteral("Version"), connection->appVersion());
    // Stored from the ReconnectId element of an earlier auth reply.
    xml.element(QStringLiteral("ReconnectId"), connection->reconnectID());
    return xmlFrame(xml);
}

// ---- AUTH_RESPONSE and RECONNECT_RESPONSE ----

void AuthReplyReader::applyVersion(AuthResponse& response, const QString& version)
{
    // Only a dotted text is a version; each of the first four parts that is a number sets its
    // field, an empty or unreadable part leaves its field as it was.
    if (!version.contains(QLatin1Char('.'))) {
        // "3.2.x.7" sets major 3, minor 2 and build 7 and leaves bug alone; "5" changes nothing; a
        // fifth part is ignored.
        return;
    }
    const QStringList parts = version.split(QLatin1Char('.'));
    const std::array<qint64*, 4> fields{&response.hubVersionMajor, &response.hubVersionMinor,
                                        &response.hubVersionBug, &response.hubVersionBuild};
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(fields.size()); ++i) {
        if (const std::optional<qint64> value = decimalInteger(parts[i])) {
            *fields[static_cast<std::size_t>(i)] = *value;
        }
    }
}

void AuthReplyReader::handleIncoming(const QByteArray& payload)
{
    // The same reader serves both replies; this flag selects the reconnect-only events and checks
    // below.
    const bool reconnect = isReconnect();
    const std::optional<QString> text = readIncomingText(payload);
    if (!text) {
        return;
    }

    const auto connection = CommandConnection::current();
    if (!connection) {
        logNoConnection(className());
        return;
    }
    const DelegateRegistry& delegates = connection->delegates();

    // Without the marker, a reconnect reply reports its ID as invalid, while an auth reply simply
    // ends.
    if (!text->contains(kAuthenticatedMarker)) {
        if (reconnect) {
            delegates.fanOut(&ClientDataStreamDelegate::streamReconnectIDInvalidEvent);
        }
        return;
    }

    const platform::XmlParseResult parsed = platform::parseXml(payload);
    if (!parsed.ok()) {
        return;
    }

    // Other threads may hold the published record: the reply fills a copy, published before
    // anything else may look at it.
    const std::shared_ptr<AuthResponse> published = connection->authResponse();
    AuthResponse auth = published ? *published : AuthResponse();
    // Each call copies the fields read so far into the connection, so a delegate reading
    // authResponse during an event sees them.
    const auto publish = [&] { connection->setAuthResponse(auth); };
    bool locked = false;
    // Cleared once an auth reply (not a reconnect) says it is waiting for a hub reset; that case
    // has already raised its own event.
    bool notWaiting = true;
    for (const platform::XmlElement& child : parsed.root->children) {
        const QString& name = child.name;
        if (name == QLatin1String("Authenticated")) {
            auth.authenticated = platform::xmlBool(child.value);
        } else if (name == QLatin1String("AuthState")) {
            auth.authState = child.text();
            if (!reconnect && child.text().contains(kWaitingForReset)) {
                publish();
                delegates.fanOut(&ClientDataStreamDelegate::streamScheduledMeetingLocked);
                connection->invalidateTimeoutTimer();
                notWaiting = false;
            }
        } else if (name == QLatin1String("HubLockStatus")) {
            auth.hubLockStatus = child.text();
            // Only the exact text "Locked" counts; any other value leaves the config request to go
            // out.
            if (auth.hubLockStatus == QLatin1String("Locked")) {
                locked = true;
            }
        } else if (name == QLatin1String("ServerName")) {
            auth.serverName = child.text();
        } else if (name == QLatin1String("uniqueId")) {
            auth.uniqueID = child.text();
        } else if (name == QLatin1String("ReconnectId")) {
            auth.reconnectID = child.text();
            // Published first so the reconnect ID is in the record when the event reaches the
            // delegates.
            publish();
            connection->setReconnectID(auth.reconnectID);
            delegates.fanOut(&ClientDataStreamDelegate::streamReconnectIDEvent, auth.reconnectID);
        } else if (name == QLatin1String("UserName")) {
            auth.userName = child.text();
        } else if (name == QLatin1String("Version")) {
            applyVersion(auth, child.text());
        } else if (name == QLatin1String("StreamSupported")) {
            auth.streamSupported = platform::xmlInteger(child.value);
        } else if (name == QLatin1String("MeetingId")) {
            auth.meetingID = child.text();
        } else if (name == QLatin1String("ModeratedMode")) {
            const std::optional<ModeratedMode> mode = moderatedModeFromRaw(child.text());
            if (!mode) {
                Message::debug(1, QStringLiteral("AuthResponseCommand"),
                               QStringLiteral("Unknown Moderation Mode: ") + child.text());
            } else {
                if (*mode == ModeratedMode::STRICT) {
                    // Strict meetings start everyone as a guest; the next user list says otherwise.
                    publish();
                    // Published before the role change, so code it triggers sees the record read
                    // so far.
                    UserManager::getInstance()->setMyRole(Roles::guest);
                }
                auth.moderatedMode = *mode;
            }
        } else if (reconnect) {
            // Reconnect replies log without the element's name.
            Message::print(kUnhandledElement);
        } else {
            Message::print(kUnhandledElement + QLatin1Char(' ') + name);
        }
    }

    // Final publish covers every field read after the last event.
    publish();
    // Not locked sends the config request whatever the waiting state; locked on a reconnect, or
    // locked on an auth reply that was not waiting, raises the locked-before-join event; locked
    // and waiting raises nothing more.
    if (!locked) {
        connection->sendConfigRequest();
    } else if (reconnect || notWaiting) {
        delegates.fanOut(&ClientDataStreamDelegate::streamMeetingLockedBeforeJoin);
    }
}

std::optional<QByteArray> AuthReplyReader::buildOutgoing(const Parameters& /*parameters*/)
{
    // Replies only come from the hub, so nothing is built.
    return logOutgoingOnly();
}

// One creator for each of the six handshake commands, so the registry can make them by ID.
ZP_DEFINE_COMMAND_CREATOR(ConfigRequestCommand)
ZP_DEFINE_COMMAND_CREATOR(ConfigResponseCommand)
ZP_DEFINE_COMMAND_CREATOR(AuthRequestCommand)
ZP_DEFINE_COMMAND_CREATOR(AuthResponseCommand)
ZP_DEFINE_COMMAND_CREATOR(ReconnectRequestCommand)
ZP_DEFINE_COMMAND_CREATOR(ReconnectResponseCommand)
