#pragma once

#include "files/FileHubLink.h"
#include "files/FileTransferConsumer.h"
#include "files/ZipFolderTask.h"
#include "hub/connection/ClientDataStreamDelegate.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class File;
class ReceivedFileWriter;

// The free bytes of the volume that holds the Downloads folder; nothing when they cannot be read.
std::optional<qint64> freeDiskSpace();

// The one object that moves files between this participant and the hub: the outgoing list of
// files to send, the available list of files offered to this participant, one block sender per
// file being sent, and the consumers that hear about it (the file-transfer sheet).
//
// Sending: Send zips each queued folder on a worker thread, then sends one start-file command per
// file and starts a block sender for it. A sender sends blocks of 64000 bytes, each followed by an
// echo, and never has more than five blocks unanswered; an empty end block closes the file.
// Receiving: a requested offer is written into the Downloads folder as its blocks arrive and gets
// its name at the end block, once its length has been checked.
//
// Threads: the lists, the consumers and every public operation belong to the main thread; so do
// the hub's events. Senders and zipping run on worker threads and share only their own send
// state (atomics) with the main thread. destroy() and a disconnect cancel them without waiting:
// each worker sees the cancel at its next entry, chunk or block, ends and removes what it made.
class FileService : public ClientDataStreamDelegate, public std::enable_shared_from_this<FileService> {
public:
    using FileMap = QMap<QString, std::shared_ptr<File>>;
    // Zips a folder: the zip's path (or an empty text) and what it could not store. Runs on a
    // worker thread.
    using Zipper = std::function<ZippedFolder(const QString& folder, std::shared_ptr<const std::atomic<bool>> cancelled)>;

    static constexpr quint64 fileBlockMaxSize = 64000;
    // Data blocks of one file that may be on their way without an echo.
    static constexpr qint64 kEchoWindow = 5;
    // Offers kept per session; more are dropped.
    static constexpr qsizetype kMaxOfferedFiles = 1000;

    // The single instance, created on first use and registered with the hub connection.
    static std::shared_ptr<FileService> getInstance();
    // The single instance if there is one; never creates one.
    static std::shared_ptr<FileService> currentInstance();
    // Drops the single instance after cancelling every transfer; never waits for its workers.
    static void destroy();
    // Waits up to `limit` for the workers of every service, gone ones included, to end (at exit,
    // before the working folder goes); false when some still run.
    static bool waitForWorkers(std::chrono::milliseconds limit);
    // Puts a service in place of the single instance without registering it (tests).
    static void installInstance(std::shared_ptr<FileService> service);

    // An instance registered nowhere, talking to the hub through `link` (the connection's link
    // when none is given). Make it with std::make_shared: its workers report back through a weak
    // reference.
    explicit FileService(std::shared_ptr<FileHubLink> link = nullptr);
    ~FileService() override;
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // The hub link this service talks through.
    const std::shared_ptr<FileHubLink>& link() const { return m_link; }

    // Consumers: each kept once, called in registration order, skipped once destroyed.
    void registerConsumer(FileTransferConsumer* consumer);
    void unregisterConsumer(const FileTransferConsumer* consumer);
    QList<FileTransferConsumer*> consumers() const;

    // --- Sending ---
    QList<std::shared_ptr<File>> getOutgoingFilesList() const { return m_outgoing.values(); }
    const FileMap& getOutgoingFilesMap() const { return m_outgoing; }
    // One record per path, marked when its extension is blocked. False for an empty list or when
    // the own role may not send files.
    bool queueFilesByPaths(const QStringList& paths);
    void queueFilesForSend(const QList<std::shared_ptr<File>>& files);
    // Queues the files given, then starts every queued file that is not marked and not yet
    // started, for these receivers. False when the own role may not send files.
    bool sendFiles(const QStringList& receivers, const std::optional<QList<std::shared_ptr<File>>>& files = std::nullopt);
    // Takes the file out of the outgoing list; a send under way stops before its next block and
    // the hub is told to abort the file.
    void removeOutgoingFileByKey(const QString& fileKey);
    // Tells the hub to stop the file.
    void abortFile(const QString& fileKey);
    // Empties both lists, stopping every send and download (the hub is told of each).
    void resetFileLists();
    // Counts one returned echo of a send.
    void streamEchoFileTransfer(const QByteArray& payload) override;
    // Whether a file is being zipped or sent.
    bool isSending(const QString& fileKey) const;

    // --- Receiving ---
    QList<std::shared_ptr<File>> getAvailableFilesList() const { return m_available.values(); }
    const FileMap& getAvailableFilesMap() const { return m_available; }
    void streamFileReadyEvent(const std::shared_ptr<const File>& file) override;
    // Asks the hub for an offered file. False when nothing was asked: no such offer, the file is
    // already asked for or saved, or the own role may not receive files.
    bool downloadFile(const QString& fileKey);
    void streamStartFileEvent(const std::shared_ptr<const File>& file) override;
    void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block) override;
    // Stops a download (abort to the hub, partial file deleted, later blocks dropped) and forgets
    // the offer. A saved file stays on disk.
    void stopTransfer(const QString& fileKey);
    // Forgets the offer; a download under way is stopped as by stopTransfer.
    void removeAvailableFileByKey(const QString& fileKey);
    // Whether the name's extension is on the profile's blocked list.
    bool checkIfBlocked(const QString& name) const;
    // Whether the file fits the room's (else the profile's) largest file.
    bool checkIfAllowedSize(const File& file) const;
    // Where received files go.
    static QString downloadsFolder();

    // The connection ended: every transfer stops.
    void streamDidEnd(const QString& reason) override;
    void streamDidDisconnect(const QString& reason) override;

    // Cancels every send, zip and download; the workers end on their own.
    void cancelAllTransfers();
    // Cancels as above and waits until each of this service's workers has ended (tests, tools).
    void stopAllTransfers();

    // Tests and tools: how folders are zipped (ZipFolderTask in the working folder by default).
    void setZipper(Zipper zipper) { m_zipper = std::move(zipper); }

    // --- Utilities for the sheet (no state, no log line) ---
    // At most `max` user-perceived characters: longer text keeps max - 3 and gets "...".
    static QString shrinkLabelText(const QString& text, qint64 max);
    // The text after the last "."; nothing when there is no ".".
    static std::optional<QString> getFileExtension(const QString& text);
    // The icon of the file's type from the icon theme, else the "FileIcon" image.
    static QIcon getFileIcon(const File& file);
    // The end of a chain of symbolic links; the path itself for an ordinary file; nothing when
    // nothing exists there or the chain does not end.
    static std::optional<QString> resolveFinderAlias(const QString& path);
    // Whether the path (links followed) is a folder, or a regular file whose size tells its
    // content. Not a pipe, device or socket, nor a system pseudo file that has content but no size.
    static bool isSendableFile(const QString& path);
    // Length within the room's limit when it is above 0, else within the profile's.
    static bool checkIfAllowedSize(quint64 length, qint64 roomMax, qint64 serverMax);
    // The blocked-extension rule over a comma-separated list.
    static bool isBlockedByList(const QString& name, const QString& list);

private:
    struct SendState;
    struct Download;
    struct Workers;
    struct ConsumerEntry {
        FileTransferConsumer* consumer;
        std::weak_ptr<FileTransferConsumer*> lifetime;
    };

    // Runs `work` on a worker thread, counted among this service's workers.
    void startWorker(std::function<void()> work);
    void forEachConsumer(const std::function<void(FileTransferConsumer&)>& call) const;
    void startFile(const std::shared_ptr<File>& file, const QStringList& receivers);
    void zipThenStart(const std::shared_ptr<File>& file, const QStringList& receivers);
    void sendFileBlocks(const std::shared_ptr<File>& file);
    void runSender(const std::shared_ptr<SendState>& state);
    // A report of what was sent (`sent` bytes, the end when `eof`), made when the sender handed it on.
    void reportSendProgress(const std::shared_ptr<SendState>& state, quint64 sent, bool eof);
    void failSend(const std::shared_ptr<SendState>& state, const QString& message);
    void cancelSend(const QString& fileKey, bool tellHub);
    void endDownload(const QString& fileKey, const QString& message, bool tellHub);
    void saveFile(const QString& fileKey);
    void endEveryTransfer(bool tellHub);

    std::shared_ptr<FileHubLink> m_link;
    std::vector<ConsumerEntry> m_consumers;
    FileMap m_outgoing;
    FileMap m_available;
    // Running sends and zips by file key, and by echo key for the echo replies.
    QMap<QString, std::shared_ptr<SendState>> m_sends;
    QMap<QByteArray, std::shared_ptr<SendState>> m_echoCounts;
    // Downloads asked for, and those whose blocks are being written.
    QSet<QString> m_requested;
    std::map<QString, std::unique_ptr<Download>> m_downloads;
    Zipper m_zipper;
    std::shared_ptr<Workers> m_workers;
};
