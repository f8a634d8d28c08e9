#pragma once

#include "session/SessionPermissions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class File;

// What the file service needs of the hub connection: the file commands, the echo of a block, and
// the session's file limits and rights. The connection's own link is used in the client; tests
// give the service a recording one.
class FileHubLink {
public:
    virtual ~FileHubLink() = default;

    // Main thread.
    virtual void sendStartFile(const std::shared_ptr<File>& file, const QStringList& receivers) = 0;
    virtual void sendRequestFile(const QString& fileKey) = 0;
    virtual void sendAbortFile(const QString& fileKey) = 0;
    // Any thread: one file block (its content: 4-byte length and data) and the echo behind it.
    virtual void sendFileBlock(const QByteArray& content, const QString& fileKey, bool isEOF) = 0;
    virtual void sendFileTransferEcho(const QByteArray& echoId, const QByteArray& data) = 0;

    // The profile's blocked extensions, comma-separated.
    virtual QString blockedExtensions() const = 0;
    // The room's and the profile's largest file, in bytes.
    virtual qint64 roomFileMaxSize() const = 0;
    virtual qint64 serverFileMaxSize() const = 0;
    virtual bool supportsFileTransfer() const = 0;
    // The own user's id in the meeting.
    virtual QString ownUserId() const = 0;
    // Whether the own role grants the right; hubs before protocol 3 grant every right.
    virtual bool isGranted(SessionPermissions permission) const = 0;

    // The link through the current hub connection (none: nothing is sent, nothing is allowed
    // beyond the defaults of an empty session).
    static std::shared_ptr<FileHubLink> connection();
};
