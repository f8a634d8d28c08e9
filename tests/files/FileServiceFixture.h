#pragma once

#include "files/File.h"
#include "files/FileBlock.h"
#include "files/FileHubLink.h"
#include "files/FileService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace filetests {

// What the service sent, in order, from whichever thread.
struct Sent {
    enum Kind { StartFile, Block, Echo, Request, Abort } kind;
    QString key;  // file key (start, block, request, abort)
    QByteArray bytes;  // block content or echo data
    bool eof = false;
    QByteArray echoId;
    QStringList receivers;
    int echoesAnswered = 0;  // echoes the test had answered when this was sent
};

// A hub link that records every command and answers the session questions as told.
class RecordingLink : public FileHubLink {
public:
    void sendStartFile(const std::shared_ptr<File>& file, const QStringList& receivers) override;
    void sendRequestFile(const QString& fileKey) override { add({Sent::Request, fileKey, {}, false, {}, {}, 0}); }
    void sendAbortFile(const QString& fileKey) override { add({Sent::Abort, fileKey, {}, false, {}, {}, 0}); }
    void sendFileBlock(const QByteArray& content, const QString& fileKey, bool isEOF) override
    {
        add({Sent::Block, fileKey, content, isEOF, {}, {}, 0});
    }
    void sendFileTransferEcho(const QByteArray& echoId, const QByteArray& data) override
    {
        add({Sent::Echo, {}, data, false, echoId, {}, 0});
    }
    QString blockedExtensions() const override { return blocked; }
    qint64 roomFileMaxSize() const override { return roomMax; }
    qint64 serverFileMaxSize() const override { return serverMax; }
    bool supportsFileTransfer() const override { return supports; }
    QString ownUserId() const override { return ownId; }
    bool isGranted(SessionPermissions permission) const override
    {
        return permission == SessionPermissions::CAN_SEND_FILES ? maySend : mayReceive;
    }

    QList<Sent> sent() const;
    QList<Sent> sent(Sent::Kind kind) const;
    void clear();

    QString blocked;
    qint64 roomMax = 0;
    qint64 serverMax = 1LL << 40;
    bool maySend = true;
    bool mayReceive = true;
    bool supports = true;
    QString ownId = QStringLiteral("ME");
    std::atomic<int> echoesAnswered{0};

private:
    void add(Sent sent);
    mutable std::mutex m_mutex;
    QList<Sent> m_sent;
};

// The hub's reply to an echo: flag 1, the identifier, the data.
QByteArray echoReply(const QByteArray& echoId, const QByteArray& data);
// A file of `size` pseudo-random bytes at `path`; returns its content.
QByteArray writeFile(const QString& path, qint64 size, quint32 seed = 1);
// A fresh folder under the test run's scratch folder.
QString freshDir(const QString& name);

// Records every consumer callback as a line of text, progress rounded to two decimals.
class RecordingConsumer : public FileTransferConsumer {
public:
    void newFilesAvailableToDownload(const QList<std::shared_ptr<File>>& files) override;
    void fileUpdateProgressBar(bool sending, const QString& fileKey, double progress, bool eof) override;
    void fileDownloaded(const QString& fileKey) override;
    void fileUnhideProgressBar(const QString& fileKey) override;
    void fileTransferFailed(bool sending, const QString& fileKey, const QString& message) override;

    QStringList calls;
};

}  // namespace filetests

namespace filetests {

// Points HOME (and so the Downloads folder) at an empty folder of the test run's own.
QString useScratchHome();
// A received block of the file.
std::shared_ptr<FileBlock> block(const QString& key, const QByteArray& data, bool eof = false);

}  // namespace filetests
