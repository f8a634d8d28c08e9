#pragma once

#include "hub/commands/Command.h"

// kQNC_ECHO_INDEX, both directions: one side sends tagged data with the flag byte 0, the other
// returns the same bytes with the flag byte 1. Payload: flag (1 byte), tag (16 bytes, its first
// byte the kind), data (8 bytes or more); own echoes are padded with zeros to 25 bytes.
//
// Kinds: 0xFF file-transfer block acknowledgement, 0x80 network statistics, anything else the
// presenter's frame index (8 bytes little-endian at payload byte 17).
class EchoIndexCommand : public Command {
public:
    static constexpr char kFileTransferKind = static_cast<char>(0xFF);
    static constexpr char kNetStatsKind = static_cast<char>(0x80);
    static constexpr char kViewerFrameIndexKind = 0x01;
    // Flag byte, tag, and 8 bytes of data.
    static constexpr qsizetype kMinimumPayloadLength = 25;

    EchoIndexCommand() : Command(CommandEnum::kQNC_ECHO_INDEX) {}

    // An echo asked for by the hub raises streamEchoIndexEvent with the reply's bytes (flag 1);
    // a returned echo raises the event of its kind with the payload as received.
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};
