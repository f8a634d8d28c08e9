#pragma once

#include "hub/commands/Command.h"

// Commands that act on the meeting as a whole: lock and unlock, reset, dropping a participant or
// the whole meeting, the annotation switch, and the hub's lock-status, session-locked and drop
// notices. Stateless.

// Client to hub: the header alone.
class LockCommand : public Command {
public:
    LockCommand() : Command(CommandEnum::kQNC_LOCK) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Client to hub: the header alone. A received one prints its name.
class UnlockCommand : public Command {
public:
    UnlockCommand() : Command(CommandEnum::kQNC_UNLOCK) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Hub to client: whether the meeting is locked, read by substring tests (never parsed as XML).
class LockStatusCommand : public Command {
public:
    LockStatusCommand() : Command(CommandEnum::kQNC_LOCK_STATUS) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Both ways: one fixed XML text out; a received one is a notice whatever it holds.
class ResetHubCommand : public Command {
public:
    ResetHubCommand() : Command(CommandEnum::kQNC_RESET_HUB) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // The reset request's payload text, the same on every call.
    static QString resetHubXml();
};

// Hub to client: the session is locked; the payload is not read.
class MessageCommand : public Command {
public:
    MessageCommand() : Command(CommandEnum::kQNC_MESSAGE) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Client to hub: the 16-byte GUID of the participant to drop. Received: this client was dropped.
class RequestDropUserCommand : public Command {
public:
    RequestDropUserCommand() : Command(CommandEnum::kQNC_REQUEST_DROP_USER) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Client to hub: whether others may annotate what this client presents.
class UserSetAnnotationCommand : public Command {
public:
    UserSetAnnotationCommand() : Command(CommandEnum::kQNC_USER_SET_ANNOTATION) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Hub to client: why the hub drops this client, read by substring tests.
class DropMessageCommand : public Command {
public:
    DropMessageCommand() : Command(CommandEnum::kQNC_DROP_MESSAGE) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // The DropReasonEnum raw value a drop text stands for (1 when it names no known reason).
    static qint64 reasonForText(const QString& text);
};

// Client to hub: end the meeting for everyone, with the client's own GUID. Received: another
// participant ended it.
class RequestDropMeetingCommand : public Command {
public:
    RequestDropMeetingCommand() : Command(CommandEnum::kQNC_REQUEST_DROP_MEETING) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};
