#pragma once

#include "hub/commands/Command.h"
#include "hub/connection/ClientDataStreamDelegate.h"

#include <QStringList>

// Role changes: asking to become moderator with a moderator token, asking the hub to give a
// participant a role, and the hub's two outcomes (streamModeratorPromotionSuccessful and
// streamPromoteUserToRoleSuccessful, once per "Promoted" element). The actual roles arrive with
// the next list of connected users.

// kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST (PromoteMeToModeratorParameters).
class PromoteMeToModeratorRequestCommand : public Command {
public:
    PromoteMeToModeratorRequestCommand() : Command(CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

};

// kQNC_PROMOTE_USER_TO_ROLE_REQUEST (PromoteUserToRoleParameters).
class PromoteUserToRoleRequestCommand : public Command {
public:
    PromoteUserToRoleRequestCommand() : Command(CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// The two responses read alike; each raises its own event.
class PromotionResponseReader : public Command {
public:
    void handleIncoming(const QByteArray& payload) override;

protected:
    using Event = void (ClientDataStreamDelegate::*)(bool);
    PromotionResponseReader(CommandEnum command, QString rootName, QString logClass, Event event)
        : Command(command), m_rootName(std::move(rootName)), m_logClass(std::move(logClass)), m_event(event)
    {
    }

private:
    const QString m_rootName;
    const QString m_logClass;
    const Event m_event;
};

// kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE
class PromoteMeToModeratorResponseCommand : public PromotionResponseReader {
public:
    PromoteMeToModeratorResponseCommand();
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// kQNC_PROMOTE_USER_TO_ROLE_RESPONSE
class PromoteUserToRoleResponseCommand : public PromotionResponseReader {
public:
    PromoteUserToRoleResponseCommand();
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};
