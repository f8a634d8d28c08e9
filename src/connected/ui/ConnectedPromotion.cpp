// Moderator promotion with a stored token when a strictly moderated session begins.

#include "connected/ui/ConnectedViewController.h"

#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "lookup/URLService.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "session/AuthResponse.h"

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");

// Only strictly moderated sessions qualify, and only on hubs at 3.1 or later: version 3.0 gives
// false, 3.1 gives true, and any 4.x gives true through the second clause whatever its minor
// number.
bool promotionWanted(const AuthResponse& auth)
{
    if (auth.moderatedMode != ModeratedMode::STRICT) {
        return false;
    }
    return (auth.hubVersionMajor >= 3 && auth.hubVersionMinor >= 1) || auth.hubVersionMajor >= 4;
}

}  // namespace

void ConnectedViewController::viewDidAppear()
{
    Message::debug(0, kClass, QStringLiteral("viewDidAppear()"));
    const auto connection = ClientDataStream::currentInstance();
    if (!connection || !promotionWanted(*connection->getAuthResponse())) {
        return;
    }
    // Copied before the asynchronous password read: tearDown increments m_session, so a reply that
    // arrives after the session ended finds a different number and sends nothing.
    const quint64 session = m_session;
    platform::Keychain::readPassword(
        URLService::kModeratorTokenService, platform::AccountInfo::loginName(), this,
        [this, session](const platform::Keychain::ReadResult& result) {
            // A token that is missing, empty or unreadable sends no request; only an unavailable
            // store is worth a log line.
            if (result.status != platform::Keychain::Status::Found || result.password.isEmpty()) {
                if (result.status == platform::Keychain::Status::Unavailable) {
                    Message::debug(1, kClass, QStringLiteral("No password store for the moderator token: ") + result.error);
                }
                return;
            }
            // The session may have ended, or its mode changed, while the store answered.
            const auto now = ClientDataStream::currentInstance();
            if (session != m_session || !now || !promotionWanted(*now->getAuthResponse())) {
                return;
            }
            // The hub's verdict comes back through streamModeratorPromotionSuccessful.
            now->sendPromoteMeToModerator(result.password);
        });
}

void ConnectedViewController::streamModeratorPromotionSuccessful(bool success)
{
    Message::debug(0, kClass, QStringLiteral("streamModeratorPromotionSuccessful()"));
    // Success marks this client a token moderator only while the current session is still strictly
    // moderated; a failure clears the mark and reloads the participants list.
    if (success) {
        const auto connection = ClientDataStream::currentInstance();
        if (connection && connection->getAuthResponse()->moderatedMode == ModeratedMode::STRICT) {
            tokenModerator = true;
        }
        return;
    }
    tokenModerator = false;
    if (windowController && windowController->connectedUsersViewController) {
        windowController->connectedUsersViewController->reloadData();
    }
}
