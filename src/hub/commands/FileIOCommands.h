#pragma once

#include "hub/commands/Command.h"

#include <QStringList>
#include <QUuid>

// The five file-transfer commands: offering a file, its blocks, the hub's notice that a file is
// ready, asking for a file and stopping a transfer. Stateless; the block writer runs on the file
// sender's background queue, everything else on the caller's or the main thread.

// Both ways: an offer (to the hub) or the start of a requested file (from the hub).
class FileIOStartFileCommand : public Command {
public:
    FileIOStartFileCommand() : Command(CommandEnum::kQNC_FILEIO_STARTFILE) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Both ways: file GUID (hub order), end flag, block content.
class FileIOFileBlockCommand : public Command {
public:
    FileIOFileBlockCommand() : Command(CommandEnum::kQNC_FILEIO_FILEBLOCK) {}
    // The block's data shares the payload's bytes, without a copy. The delegates get one block
    // object, which the next payload fills again unless a delegate kept it (FileBlockReuse).
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Hub to client: a file offered to this client is ready.
class FileIOFileReadyCommand : public Command {
public:
    FileIOFileReadyCommand() : Command(CommandEnum::kQNC_FILEIO_FILEREADY) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Client to hub: send me this file. The identifier goes as given.
class FileIORequestFileCommand : public Command {
public:
    FileIORequestFileCommand() : Command(CommandEnum::kQNC_FILEIO_REQUESTFILE) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// Client to hub: stop this transfer. The identifier goes with the pairs of its first three groups
// reversed (the text form of the hub's GUID byte order).
class FileIOAbortCommand : public Command {
public:
    FileIOAbortCommand() : Command(CommandEnum::kQNC_FILEIO_ABORT) {}
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;
};

// What a file offer from the hub says, before it becomes a File.
struct FileOffer {
    QStringList targetUsers;
    QString name;
    quint64 length = 0;
    QUuid id;
};
