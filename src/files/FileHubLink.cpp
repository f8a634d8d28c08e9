/*
 * Implements the hub link by forwarding each call to whatever ClientDataStream instance is current
 * at the moment of the call. When no connection exists, sends do nothing and queries give an empty
 * string, 0 or false. The exception is isGranted, which then allows everything, as it does for
 * hubs older than protocol 3. Only one link object exists, and every caller of connection() shares
 * it.
 */
#include "files/FileHubLink.h"

#include "hub/connection/ClientDataStream.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"

namespace {

// Hubs from this protocol major version on send the roles' rights.
constexpr qint64 kFirstHubWithRights = 3;

// Holds no state of its own: each method looks up the connection again, so nothing is kept from
// one connection to the next.
class ConnectionLink : public FileHubLink {
public:
    void sendStartFile(const std::shared_ptr<File>& file, const QStringList& receivers) override
    {
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->sendStartFile(file, receivers);
        }
    }
    void sendRequestFile(const QString& fileKey) override
    {
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->sendRequestFile(fileKey);
        }
    }
    void sendAbortFile(const QString& fileKey) override
    {
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->sendAbortFile(fileKey);
        }
    }
    // The connection takes the key before the content, so the arguments are reordered here.
    void sendFileBlock(const QByteArray& content, const QString& fileKey, bool isEOF) override
    {
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->sendFileBlock(fileKey, content, isEOF);
        }
    }
    void sendFileTransferEcho(const QByteArray& echoId, const QByteArray& data) override
    {
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->sendFileTransferEcho(echoId, data);
        }
    }
    // Both limits and the blocked list come from the server configuration, except the room limit,
    // which comes from the room configuration.
    QString blockedExtensions() const override
    {
        const auto cds = ClientDataStream::currentInstance();
        return cds ? cds->getServerConfig()->fileBlockedExtensions : QString();
    }
    qint64 roomFileMaxSize() const override
    {
        const auto cds = ClientDataStream::currentInstance();
        return cds ? cds->getRoomConfig()->fileMaxSize : 0;
    }
    qint64 serverFileMaxSize() const override
    {
        const auto cds = ClientDataStream::currentInstance();
        return cds ? cds->getServerConfig()->fileMaxSize : 0;
    }
    // Without a connection this is false, while isGranted below would be true.
    bool supportsFileTransfer() const override
    {
        const auto cds = ClientDataStream::currentInstance();
        return cds && cds->getRoomConfig()->supportsFileTransfer;
    }
    QString ownUserId() const override
    {
        const auto cds = ClientDataStream::currentInstance();
        return cds ? cds->getAuthResponse()->uniqueID : QString();
    }
    bool isGranted(SessionPermissions permission) const override
    {
        const auto cds = ClientDataStream::currentInstance();
        // With no connection, or a hub whose major version is below 3, every right counts as
        // granted.
        if (!cds || cds->getAuthResponse()->hubVersionMajor < kFirstHubWithRights) {
            return true;
        }
        // On a hub that sends rights, a missing own user or a user without a role is refused every
        // right.
        const auto me = UserManager::getInstance()->myUser();
        const auto role = me ? me->role() : nullptr;
        return role && role->isGranted(permission);
    }
};

}  // namespace

std::shared_ptr<FileHubLink> FileHubLink::connection()
{
    // Built on first use; initialising a function-local static is thread-safe in C++, so
    // concurrent first calls still share one object.
    static const auto link = std::make_shared<ConnectionLink>();
    return link;
}
