#pragma once

#include "files/FileTransferConsumer.h"
#include "hub/connection/ClientDataStreamDelegate.h"

#include <QList>

#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

// The one object that moves files between this participant and the hub: the outgoing list of
// files to send, the available list of files offered to this participant, one block sender per
// file being sent, and the consumers that hear about it (the file-transfer sheet).
//
// Threads: the lists, the consumers and every public operation belong to the main thread. Block
// senders and zipping run on the service's own pool; destroy() stops them and waits for them.
class FileService : public ClientDataStreamDelegate, public std::enable_shared_from_this<FileService> {
public:
    // The single instance, created on first use and registered with the hub connection.
    static std::shared_ptr<FileService> getInstance();
    // The single instance if there is one; never creates one.
    static std::shared_ptr<FileService> currentInstance();
    // Drops the single instance after stopping every sender and waiting for it.
    static void destroy();

    // An instance registered nowhere (tests, tools).
    FileService();
    ~FileService() override;
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // Adds a consumer once; a consumer already registered is not added again.
    void registerConsumer(FileTransferConsumer* consumer);
    // Removes the consumer; nothing when it is not registered.
    void unregisterConsumer(const FileTransferConsumer* consumer);
    // The live consumers, in registration order.
    QList<FileTransferConsumer*> consumers() const;

    // Cancels every sender and zip and waits until each has ended.
    void stopAllTransfers();

private:
    struct ConsumerEntry {
        FileTransferConsumer* consumer;
        std::weak_ptr<FileTransferConsumer*> lifetime;
    };
    std::vector<ConsumerEntry> m_consumers;
    std::unique_ptr<QThreadPool> m_pool;
};
