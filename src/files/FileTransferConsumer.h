#pragma once

#include <QList>
#include <QString>

#include <memory>

class File;

// Receiver of the file service's news, for the file-transfer sheet. Every callback is optional
// and comes on the main thread. A consumer that is destroyed is skipped from then on: the service
// holds it through a lifetime token, never by ownership.
class FileTransferConsumer {
public:
    FileTransferConsumer() : m_lifetime(std::make_shared<FileTransferConsumer*>(this)) {}
    virtual ~FileTransferConsumer() = default;
    FileTransferConsumer(const FileTransferConsumer&) = delete;
    FileTransferConsumer& operator=(const FileTransferConsumer&) = delete;

    // Every file now offered to this participant.
    virtual void newFilesAvailableToDownload(const QList<std::shared_ptr<File>>& /*files*/) {}
    // Progress of a file being sent (sending true) or received, in percent.
    virtual void fileUpdateProgressBar(bool /*sending*/, const QString& /*fileKey*/, double /*progress*/, bool /*eof*/) {}
    // A received file has been saved.
    virtual void fileDownloaded(const QString& /*fileKey*/) {}
    // The sending of a file has started.
    virtual void fileUnhideProgressBar(const QString& /*fileKey*/) {}
    // A transfer ended without its file: the message is the user's text for the row.
    virtual void fileTransferFailed(bool /*sending*/, const QString& /*fileKey*/, const QString& /*message*/) {}

    std::weak_ptr<FileTransferConsumer*> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<FileTransferConsumer*> m_lifetime;
};
