/*
 * Builds and reads the echo command in both directions. Outgoing, an answer is the hub's payload
 * with its flag byte set to 1, while an own echo is flag 0, GUID and data, zero-padded to
 * kMinimumPayloadLength. Incoming, a flag-0 payload is answered by handing a flag-1 copy to the
 * delegates. A returned echo is routed by its kind byte to one of three delegate events. No state
 * is kept; the delegates come from CommandConnection::current() at each call.
 */
#include "hub/commands/EchoIndexCommand.h"

#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"

#include <algorithm>

namespace {

// Shared by both directions for the stream-event log lines.
const QString kLogName = QStringLiteral("kECHO_INDEX/kVIEWER_FRAME_INDEX");

}  // namespace

std::optional<QByteArray> EchoIndexCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<EchoParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    Message::streamEventExtraDetail(false, kLogName, QString());

    // Here p->bytes is the whole payload received from the hub; only byte 0 changes, so 00 FF …
    // goes back as 01 FF ….
    if (p->response) {
        if (p->bytes.isEmpty()) {
            Message::debug(3, className(), QStringLiteral("No echo to return; nothing is sent"));
            return std::nullopt;
        }
        QByteArray reply = p->bytes;
        reply[0] = 1;
        return frame(reply);
    }

    // A wrong GUID length or short data is only logged; the payload is still built and sent.
    if (p->GUID.size() != StreamHelperFunctions::kGuidByteLength) {
        Message::debug(3, className(),
                       QStringLiteral("GUID not 16 bytes long. Is %1 bytes long instead.").arg(p->GUID.size()));
    }
    if (p->bytes.size() < 8) {
        Message::debug(3, className(),
                       QStringLiteral("Not enough bytes to send--requires 8 bytes. Received %1 bytes to send.")
                           .arg(p->bytes.size()));
    }
    QByteArray payload;
    // Reserving the padded size up front avoids a second allocation when the padding below
    // applies.
    payload.reserve(std::max(kMinimumPayloadLength, 1 + p->GUID.size() + p->bytes.size()));
    payload.append('\0');
    payload.append(p->GUID);
    payload.append(p->bytes);
    // A 16-byte GUID with 4 data bytes gives 21 bytes, padded with 4 zeros to 25; 16 plus 8 gives
    // exactly 25 and no padding.
    if (payload.size() <= kMinimumPayloadLength - 1) {
        Message::debug(2, className(),
                       QStringLiteral("Padding data to be long enough so we get a response. Total data length before "
                                      "padding %1")
                           .arg(payload.size()));
        payload.append(kMinimumPayloadLength - payload.size(), '\0');
    }
    return frame(payload);
}

void EchoIndexCommand::handleIncoming(const QByteArray& payload)
{
    Message::streamEventExtraDetail(true, kLogName, QString());
    if (payload.isEmpty()) {
        Message::debug(2, className(), QStringLiteral("Echo of 0 bytes has no flag byte; it is dropped"));
        return;
    }
    // Held to the end, so that a delegate dropping the connection leaves the walk intact.
    const std::shared_ptr<CommandConnection> connection = CommandConnection::current();
    // Null without a connection, in which case every event below is skipped and the echo is lost.
    const DelegateRegistry* delegates = connection ? &connection->delegates() : nullptr;

    // An echo the hub asks for is returned whatever its length, a single flag byte included.
    if (payload.at(0) == 0) {
        // Copied so the incoming buffer stays as received.
        QByteArray reply = payload;
        reply[0] = 1;
        if (delegates) {
            delegates->fanOut(&ClientDataStreamDelegate::streamEchoIndexEvent, reply);
        }
        return;
    }
    // A returned echo needs its kind byte.
    if (payload.size() < 2) {
        Message::debug(2, className(),
                       QStringLiteral("Echo of %1 bytes has no kind byte; it is dropped").arg(payload.size()));
        return;
    }

    // Byte 1 is the first byte of the 16-byte tag.
    const char kind = payload.at(1);
    if (kind == kFileTransferKind) {
        if (delegates) {
            delegates->fanOut(&ClientDataStreamDelegate::streamEchoFileTransfer, payload);
        }
    } else if (kind == kNetStatsKind) {
        if (delegates) {
            delegates->fanOut(&ClientDataStreamDelegate::streamEchoNetStats, payload);
        }
    } else {
        // The presenter reads the frame index from bytes 17 to 24.
        if (payload.size() < kMinimumPayloadLength) {
            Message::debug(2, className(),
                           QStringLiteral("Frame-index echo of %1 bytes is too short for its index; it is dropped")
                               .arg(payload.size()));
            return;
        }
        if (delegates) {
            delegates->fanOut(&ClientDataStreamDelegate::streamEchoViewerIndex, payload);
        }
    }
}

// Registers a creator so the registry can make this command for its ID.
ZP_DEFINE_COMMAND_CREATOR(EchoIndexCommand)
