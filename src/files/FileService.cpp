/*
 * Runs file transfers for the session in both directions, with its maps owned by the main thread.
 * A send starts in sendFiles. A folder is first zipped on a worker (zipThenStart); then startFile
 * announces the file and sendFileBlocks reads it on a worker. That worker sends one block at a
 * time, holding it until the echoes that streamEchoFileTransfer counts keep it within kEchoWindow.
 * Worker results go back to the main queue through a weak pointer, so a service that is gone gets
 * nothing. A receive goes offer (streamFileReadyEvent), request (downloadFile), start
 * (streamStartFileEvent), blocks written through ReceivedFileWriter, then saveFile on the end
 * block, or endDownload on any failure. Cancellation sets the shared atomic flag that each worker
 * checks.
 */
#include "files/FileService.h"
#include "platform/SharedInstance.h"

#include "files/File.h"
#include "files/FileBlock.h"
#include "files/ReceivedFileWriter.h"
#include "files/ZipFolderTask.h"
#include "hub/connection/ClientDataStream.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "platform/NamedImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QUuid>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace {

const QString kClass = QStringLiteral("FileService");
// Symbolic links followed before a chain counts as endless.
constexpr int kMaxLinkHops = 40;
// Senders each hold a thread while they wait for echoes.
constexpr int kMaxWorkers = 64;

// Holds the process-wide service that getInstance, currentInstance, destroy and installInstance
// read and replace.
platform::SharedInstance<FileService> g_instance;

// The workers of every file service: a service that goes leaves its cancelled workers to finish
// here on their own, so nothing waits for them. Never destroyed: a worker may still be ending
// when the process exits.
QThreadPool& workerPool()
{
    // Beyond 64 running workers, new ones wait in the pool's queue, while each sender blocked on
    // echoes keeps its thread.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(kMaxWorkers);
        return made;
    }();
    return *pool;
}

void trace(const char* function)
{
    Message::stackTrace(kClass, QString::fromLatin1(function));
}

QString tr(const char* text)
{
    return QCoreApplication::translate("FileTransfer", text);
}

// Example: 5 gives the bytes 05 00 00 00.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray littleEndian64(quint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The echo key of a send: bytes 1 to 15 of its echo identifier (byte 0 marks file transfer).
constexpr qsizetype kEchoKeyOffset = 1;
// Together with the flag byte and the marker byte, an echo payload needs at least 2 + 15 = 17
// bytes.
constexpr qsizetype kEchoKeyLength = 15;

// Opens the path to send it without waiting on it; a descriptor only for a regular file whose size
// tells its content, else -1. A pipe holds its reader until a writer comes, a device may never
// end, and a pseudo file of the system (/proc) tells no size: it would go out empty.
int openToSend(const QString& path)
{
    // O_NONBLOCK keeps the open of a FIFO from blocking until a writer appears; it is cleared
    // again at the end for ordinary blocking reads.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    bool sendable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A regular file that reports size 0 must really be empty: reading one byte must return 0, so
    // a pseudo file that reports 0 but has content is refused.
    if (sendable && st.st_size == 0) {
        char probe = 0;
        sendable = ::pread(fd, &probe, 1, 0) == 0;
    }
    if (!sendable) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// Example: a missing "/home/u/Downloads" is measured on the volume of "/home/u". The walk stops at
// the root or an empty path, and nothing is returned when that volume is invalid or not ready.
std::optional<qint64> freeDiskSpace()
{
    QString folder = FileService::downloadsFolder();
    // A Downloads folder not made yet: the volume that will hold it.
    while (!QFileInfo::exists(folder) && folder != QDir::rootPath() && !folder.isEmpty()) {
        folder = QFileInfo(folder).absolutePath();
    }
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady()) {
        return std::nullopt;
    }
    return storage.bytesAvailable();
}

// What a send shares between the main thread and its sender. The main thread owns the record;
// the sender reads only the values copied here when the send starts.
struct FileService::SendState {
    std::shared_ptr<File> file;
    // The file key the send is known by in m_sends and in the block and abort commands.
    QString key;
    QString path;
    quint64 length = 0;
    // A fresh 16-byte GUID per start of sending, with byte 0 forced to 0xFF; echoes of it carry
    // the block count back.
    QByteArray echoId;
    // Bytes 1 to 15 of echoId: the key of m_echoCounts that leads an echo to this send.
    QByteArray echoKey;
    QString zipFolder;  // the zip's own folder, removed when the send ends
    bool startSent = false;  // main thread

    std::mutex mutex;  // orders a block's queueing against cancellation
    std::condition_variable wake;
    // The number of echoes returned so far, raised under mutex so that the worker's wait cannot
    // miss an increment.
    std::atomic<qint64> echoCount{0};
    std::atomic<quint64> bytesSent{0};
    std::atomic<bool> ended{false};
    // Held by pointer, so the zipper can keep the flag without keeping the whole state.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    // Storing under the mutex means a worker between checking its wait condition and sleeping
    // either sees the flag or gets the notify.
    void cancel()
    {
        {
            std::lock_guard lock(mutex);
            cancelled->store(true);
        }
        wake.notify_all();
    }
};

// A requested file being written as its blocks arrive.
struct FileService::Download {
    ReceivedFileWriter writer;
};

// How many of one service's workers are running.
struct FileService::Workers {
    // Counts only this service's workers, so that stopAllTransfers can wait for them even though
    // the pool is shared.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// Without a link, the connection's shared link is used. The default zipper gives the zip's path
// and the names the zip left out; the worker passes it the send's cancel flag.
FileService::FileService(std::shared_ptr<FileHubLink> link)
    : m_link(link ? std::move(link) : FileHubLink::connection()), m_workers(std::make_shared<Workers>())
{
    m_zipper = [](const QString& folder, std::shared_ptr<const std::atomic<bool>> cancelled) {
        ZipFolderTask task;
        task.setCancelFlag(std::move(cancelled));
        const QString zipPath = task.zipFolder(folder);
        return ZippedFolder{zipPath, task.leftOut()};
    };
}

// Only signals cancellation: running workers are not waited for and finish on their own.
FileService::~FileService()
{
    cancelAllTransfers();
}

// The count rises before the task is queued, so a waiter cannot see 0 while a worker is still
// pending. The task keeps m_workers alive by value, so the count outlives the service.
void FileService::startWorker(std::function<void()> work)
{
    {
        std::lock_guard lock(m_workers->mutex);
        ++m_workers->running;
    }
    workerPool().start([workers = m_workers, work = std::move(work)] {
        work();
        {
            std::lock_guard lock(workers->mutex);
            --workers->running;
        }
        workers->ended.notify_all();
    });
}

// Waits on the whole shared pool, including workers of other services, for at most limit
// milliseconds; false when they did not all end in time.
bool FileService::waitForWorkers(std::chrono::milliseconds limit)
{
    return workerPool().waitForDone(static_cast<int>(limit.count()));
}

std::shared_ptr<FileService> FileService::getInstance()
{
    bool created = false;
    // The factory runs only when the holder is empty, so only the call that created the service
    // registers it below.
    auto service = g_instance.get([&created] {
        Message::debug(0, kClass, QStringLiteral("Instantiating FileService"));
        created = true;
        return std::make_shared<FileService>();
    });
    // Outside the holder's lock: the connection's registry has a lock of its own.
    if (created) {
        ClientDataStream::getInstance()->registerDelegate(service, QStringLiteral("FileService"));
    }
    return service;
}

std::shared_ptr<FileService> FileService::currentInstance()
{
    return g_instance.current();
}

// The instance is taken out of the holder first, so the next getInstance creates and registers a
// new one.
void FileService::destroy()
{
    trace("destroy");
    const std::shared_ptr<FileService> dropped = g_instance.exchange(nullptr);
    if (dropped) {
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->unregisterDelegate(dropped.get());
        }
        // Never waits: a zip or a block read under way ends on its own and cleans up after itself.
        dropped->cancelAllTransfers();
    }
}

// Unlike getInstance, the installed service is not registered with the connection here.
void FileService::installInstance(std::shared_ptr<FileService> service)
{
    const std::shared_ptr<FileService> dropped = g_instance.exchange(std::move(service));
    if (dropped) {
        dropped->cancelAllTransfers();
    }
}

// ---------------------------------------------------------------------------------------------
// Consumers

void FileService::registerConsumer(FileTransferConsumer* consumer)
{
    trace("registerConsumer");
    if (!consumer) {
        return;
    }
    // The check also compares the lifetime, so a pointer whose earlier consumer has expired (a
    // reused address) is added again as a new entry.
    for (const ConsumerEntry& entry : m_consumers) {
        if (entry.consumer == consumer && !entry.lifetime.expired()) {
            return;
        }
    }
    // The weak lifetime token lets later walks skip a consumer that was destroyed without
    // unregistering.
    m_consumers.push_back({consumer, consumer->lifetime()});
}

void FileService::unregisterConsumer(const FileTransferConsumer* consumer)
{
    trace("unregisterConsumer");
    // Also prunes every entry whose consumer has expired.
    std::erase_if(m_consumers, [consumer](const ConsumerEntry& entry) {
        return entry.consumer == consumer || entry.lifetime.expired();
    });
}

QList<FileTransferConsumer*> FileService::consumers() const
{
    QList<FileTransferConsumer*> live;
    for (const ConsumerEntry& entry : m_consumers) {
        if (!entry.lifetime.expired()) {
            live.append(entry.consumer);
        }
    }
    return live;
}

void FileService::forEachConsumer(const std::function<void(FileTransferConsumer&)>& call) const
{
    // A callback may register or remove consumers: walk a copy, and skip any that went away.
    const std::vector<ConsumerEntry> entries = m_consumers;
    // Expiry is checked again per entry, because an earlier callback may have destroyed a later
    // consumer.
    for (const ConsumerEntry& entry : entries) {
        if (!entry.lifetime.expired()) {
            call(*entry.consumer);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sending

bool FileService::queueFilesByPaths(const QStringList& paths)
{
    trace("queueFilesByPaths");
    if (paths.isEmpty()) {
        return false;
    }
    // Nothing is queued when the role lacks the right, and false is returned.
    if (!m_link->isGranted(SessionPermissions::CAN_SEND_FILES)) {
        Message::debug(2, kClass, QStringLiteral("Files not queued: the role may not send files"));
        return false;
    }
    for (const QString& path : paths) {
        auto file = std::make_shared<File>(path);
        // A blocked type is still queued, marked, so it can be listed but sendFiles skips it.
        if (checkIfBlocked(file->name)) {
            file->extBlocked = true;
        }
        const QString key = file->fileKey();
        // An existing entry under the same key is kept, unlike in queueFilesForSend, where insert
        // replaces it.
        if (!m_outgoing.contains(key)) {
            m_outgoing.insert(key, file);
        }
    }
    return true;
}

void FileService::queueFilesForSend(const QList<std::shared_ptr<File>>& files)
{
    trace("queueFilesForSend");
    for (const auto& file : files) {
        if (file) {
            m_outgoing.insert(file->fileKey(), file);
        }
    }
}

// Returns true whenever the right is granted, even if no file was started.
bool FileService::sendFiles(const QStringList& receivers, const std::optional<QList<std::shared_ptr<File>>>& files)
{
    trace("sendFiles");
    if (!m_link->isGranted(SessionPermissions::CAN_SEND_FILES)) {
        Message::debug(2, kClass, QStringLiteral("Nothing sent: the role may not send files"));
        return false;
    }
    if (files) {
        queueFilesForSend(*files);
    }
    trace("processOutgoingQueue");
    // values() is a copy, so the starts below cannot disturb the walk.
    for (const auto& file : m_outgoing.values()) {
        // A file is started once; a marked file is never sent.
        if (file->sending || file->extBlocked) {
            continue;
        }
        // Set before starting and not cleared when the send ends, so a file is started at most
        // once unless a failure clears it.
        file->sending = true;
        const QString key = file->fileKey();
        forEachConsumer([&](FileTransferConsumer& c) { c.fileUnhideProgressBar(key); });
        if (file->dir) {
            zipThenStart(file, receivers);
        } else {
            startFile(file, receivers);
        }
    }
    return true;
}

// The state is put into m_sends before zipping, so isSending and cancelSend already see the
// folder. startSent stays false, so cancelling now sends no abort to the hub.
void FileService::zipThenStart(const std::shared_ptr<File>& file, const QStringList& receivers)
{
    auto state = std::make_shared<SendState>();
    state->file = file;
    state->key = file->fileKey();
    m_sends.insert(state->key, state);
    const QString folder = file->path;
    startWorker([weak = weak_from_this(), zipper = m_zipper, state, folder, receivers] {
        const ZippedFolder zipped = zipper(folder, state->cancelled);
        platform::MainQueue::async([weak, state, zipPath = zipped.zipPath, leftOut = zipped.leftOut, receivers] {
            const auto self = weak.lock();
            // The result is used only if the service is alive, the send was not cancelled and
            // m_sends still maps the key to this very state, not to a later one.
            const bool current = self && !state->cancelled->load() && self->m_sends.value(state->key) == state;
            if (!current) {
                // Any stale zip is removed together with its own folder.
                if (!zipPath.isEmpty()) {
                    QDir(QFileInfo(zipPath).absolutePath()).removeRecursively();
                }
                return;
            }
            const std::shared_ptr<File>& file = state->file;
            if (zipPath.isEmpty() || !leftOut.isEmpty()) {
                // The entry stays queued, marked, so Send never tries it again. A folder that
                // would arrive incomplete is not sent either: its row names what is missing.
                self->m_sends.remove(state->key);
                if (!zipPath.isEmpty()) {
                    QDir(QFileInfo(zipPath).absolutePath()).removeRecursively();
                }
                file->sending = false;
                file->extBlocked = true;
                QString message = tr("The folder could not be zipped");
                if (!leftOut.isEmpty()) {
                    constexpr qsizetype kNamesShown = 3;
                    // Example: five names left out show the first three, then " and 2 more".
                    message = tr("Not sent, cannot store: %1").arg(leftOut.mid(0, kNamesShown).join(QStringLiteral(", ")));
                    if (leftOut.size() > kNamesShown) {
                        message += tr(" and %1 more").arg(leftOut.size() - kNamesShown);
                    }
                }
                self->forEachConsumer([&](FileTransferConsumer& c) { c.fileTransferFailed(true, state->key, message); });
                return;
            }
            // Recorded on the state, which sendFileBlocks finds again by key, so the worker
            // removes the zip folder when the send ends.
            state->zipFolder = QFileInfo(zipPath).absolutePath();
            file->path = zipPath;
            file->name = File::getFileName(zipPath);
            file->dir = false;
            // The name and size are now the zip's, so the checks below judge what will really go
            // out.
            file->length = File::getFileSize(zipPath);
            // The zip is checked as any file queued under its name and size.
            const bool blocked = self->checkIfBlocked(file->name);
            if (blocked || !self->checkIfAllowedSize(*file)) {
                self->m_sends.remove(state->key);
                QDir(state->zipFolder).removeRecursively();
                file->sending = false;
                file->extBlocked = true;
                const QString message = blocked ? tr("Blocked file type") : tr("Maximum size exceeded");
                self->forEachConsumer([&](FileTransferConsumer& c) { c.fileTransferFailed(true, state->key, message); });
                return;
            }
            self->startFile(file, receivers);
        });
    });
}

void FileService::startFile(const std::shared_ptr<File>& file, const QStringList& receivers)
{
    // The start command goes out before the worker reading the blocks is launched.
    m_link->sendStartFile(file, receivers);
    sendFileBlocks(file);
}

void FileService::sendFileBlocks(const std::shared_ptr<File>& file)
{
    trace("sendFileBlocks");
    const QString key = file->fileKey();
    // A folder send reuses the state made while zipping, keeping its zipFolder and cancel flag.
    std::shared_ptr<SendState> state = m_sends.value(key);
    if (!state) {
        state = std::make_shared<SendState>();
        state->file = file;
        state->key = key;
        m_sends.insert(key, state);
    }
    state->path = file->path;
    state->length = file->length;
    // A fresh echo identifier on each start, so stale echoes of an earlier send never count for
    // this one.
    state->echoId = StreamHelperFunctions::guidBytes(QUuid::createUuid().toString(QUuid::WithoutBraces));
    state->echoId[0] = char(0xFF);
    state->echoKey = state->echoId.mid(kEchoKeyOffset, kEchoKeyLength);
    state->startSent = true;
    // After this, an echo with this key raises this state's echoCount.
    m_echoCounts.insert(state->echoKey, state);
    // The worker holds the link and the state by value, so it can run on after the service is
    // gone; its reports reach only a living service.
    startWorker([weak = weak_from_this(), link = m_link, state] {
        const auto post = [weak, state](auto step) {
            platform::MainQueue::async([weak, state, step] {
                if (const auto self = weak.lock()) {
                    step(*self, state);
                }
            });
        };
        // Each report carries what was sent when it was made: read later on the main thread, the
        // shared counters may already tell of the next block, or of the end, twice.
        const auto report = [post](quint64 sent, bool eof) {
            post([sent, eof](FileService& self, const std::shared_ptr<SendState>& s) { self.reportSendProgress(s, sent, eof); });
        };
        const auto fail = [post](const QString& message) {
            post([message](FileService& self, const std::shared_ptr<SendState>& s) { self.failSend(s, message); });
        };

        // The zip is not sent again whatever ends the send (the end block, a stop, a failure).
        const auto removeZip = qScopeGuard([&] {
            if (!state->zipFolder.isEmpty()) {
                QDir(state->zipFolder).removeRecursively();
            }
        });
        // Checked again on what is opened: the path may have been replaced since it was queued.
        QFile input;
        const int fd = openToSend(state->path);
        // Once QFile has taken the descriptor with AutoCloseHandle it closes it; if QFile refused
        // it, the descriptor is closed here.
        if (fd < 0 || !input.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0) {
                ::close(fd);
            }
            Message::debug(3, kClass, QStringLiteral("Cannot open %1 to send it").arg(state->path));
            fail(tr("The file could not be read."));
            return;
        }
        // Rounds up. Example: length 10 with a maximum of 4 gives 3 blocks of 4, 4 and 2 bytes,
        // and pass i = 3 sends the end block. Length 0 gives 0 blocks, so only the end block goes.
        const quint64 blocks = (state->length + fileBlockMaxSize - 1) / fileBlockMaxSize;
        quint64 remaining = state->length;
        for (quint64 i = 0; i <= blocks; ++i) {
            // The block is read before its turn comes: when the echo that opens the window
            // arrives, the block goes at once.
            QByteArray content;
            quint64 size = 0;
            if (i < blocks) {
                size = std::min(remaining, fileBlockMaxSize);
                content = littleEndian32(static_cast<quint32>(size));
                content.resize(4 + static_cast<qsizetype>(size));
                qint64 got = 0;
                // read may return fewer bytes than asked, so it is repeated until the block is
                // full, at end of file or on error.
                while (got < static_cast<qint64>(size)) {
                    const qint64 n = input.read(content.data() + 4 + got, static_cast<qint64>(size) - got);
                    if (n <= 0) {
                        break;
                    }
                    got += n;
                }
                // A file that shrank since it was measured fails the send rather than sending a
                // short block.
                if (got != static_cast<qint64>(size)) {
                    Message::debug(3, kClass, QStringLiteral("%1 ended before its %2 bytes").arg(state->path).arg(state->length));
                    fail(tr("The file could not be read."));
                    break;
                }
            }
            std::unique_lock lock(state->mutex);
            // With window W, blocks 0 to W-1 go without waiting, since i - W is negative. Block W
            // waits for the first echo, block W+1 for the second, and so on.
            state->wake.wait(lock, [&] {
                return state->cancelled->load() || state->echoCount.load() > static_cast<qint64>(i) - kEchoWindow;
            });
            if (state->cancelled->load()) {
                break;
            }
            if (i < blocks) {
                // Sent under the lock, so a cancel cannot slip between the check above and the
                // send. The echo carries the count of blocks sent, i + 1, as 8 bytes.
                link->sendFileBlock(content, state->key, false);
                link->sendFileTransferEcho(state->echoId, littleEndian64(i + 1));
                lock.unlock();
                remaining -= size;
                state->bytesSent += size;
            } else {
                state->ended = true;
                // The end block has a zero length and no data.
                link->sendFileBlock(littleEndian32(0), state->key, true);
                lock.unlock();
            }
            // The bytes counted now are passed by value (see the note above).
            report(state->bytesSent.load(), i == blocks);
        }
        input.close();
    });
}

void FileService::reportSendProgress(const std::shared_ptr<SendState>& state, quint64 sent, bool eof)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("reportSendProgress"));
    if (state->cancelled->load()) {
        return;
    }
    // Example: 2 of 8 bytes gives 25; an empty file counts as 100.
    const double progress = state->length == 0 ? 100.0 : double(sent) * 100.0 / double(state->length);
    // Entries are removed only if the map still holds this state, so a newer send of the same key
    // is not touched.
    if (eof && m_sends.value(state->key) == state) {
        m_sends.remove(state->key);
        m_echoCounts.remove(state->echoKey);
    }
    forEachConsumer([&](FileTransferConsumer& c) { c.fileUpdateProgressBar(true, state->key, progress, eof); });
}

void FileService::failSend(const std::shared_ptr<SendState>& state, const QString& message)
{
    // Reports from a cancelled or replaced send are dropped, so one failure is not reported twice.
    if (state->cancelled->load() || m_sends.value(state->key) != state) {
        return;
    }
    cancelSend(state->key, true);
    forEachConsumer([&](FileTransferConsumer& c) { c.fileTransferFailed(true, state->key, message); });
}

void FileService::cancelSend(const QString& fileKey, bool tellHub)
{
    // take removes the entry, so a second call for the same key does nothing.
    const std::shared_ptr<SendState> state = m_sends.take(fileKey);
    if (!state) {
        return;
    }
    state->cancel();
    m_echoCounts.remove(state->echoKey);
    // A send still zipping was never announced, so the hub is told nothing about it.
    if (tellHub && state->startSent) {
        m_link->sendAbortFile(fileKey);
    }
}

void FileService::removeOutgoingFileByKey(const QString& fileKey)
{
    m_outgoing.remove(fileKey);
    cancelSend(fileKey, true);
}

void FileService::abortFile(const QString& fileKey)
{
    trace("abortFile");
    // Only tells the hub; no local send or download state changes.
    m_link->sendAbortFile(fileKey);
}

void FileService::resetFileLists()
{
    trace("resetFileLists");
    // The hub is told of every running send and requested download before the lists are cleared.
    endEveryTransfer(true);
    m_outgoing.clear();
    m_available.clear();
}

bool FileService::isSending(const QString& fileKey) const
{
    return m_sends.contains(fileKey);
}

void FileService::streamEchoFileTransfer(const QByteArray& payload)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("streamEchoFileTransfer"));
    // Flag byte, then the echo identifier: its marker byte and the 15 bytes of the key.
    if (payload.size() < 2 + kEchoKeyLength) {
        return;
    }
    // The key is read from payload offset 2, after the flag byte and the marker byte. An echo of a
    // send that already ended finds nothing and is ignored.
    const std::shared_ptr<SendState> state = m_echoCounts.value(payload.mid(1 + kEchoKeyOffset, kEchoKeyLength));
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        ++state->echoCount;
    }
    state->wake.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Receiving

void FileService::streamFileReadyEvent(const std::shared_ptr<const File>& offer)
{
    trace("streamFileReadyEvent");
    if (!offer) {
        return;
    }
    // The event's record is shared with every delegate: the service keeps a copy of its own.
    const auto file = std::make_shared<File>(*offer);
    const QString key = file->fileKey();
    // A new key is dropped once kMaxOfferedFiles offers are kept; a repeated offer of a known key
    // always passes.
    if (!m_available.contains(key) && m_available.size() >= kMaxOfferedFiles) {
        Message::debug(2, kClass, QStringLiteral("Offer of %1 dropped: %2 offers are kept at most").arg(key).arg(kMaxOfferedFiles));
        return;
    }
    // A repeated offer starts over.
    if (m_downloads.count(key) != 0) {
        m_downloads.erase(key);
    }
    // A repeated offer clears the earlier request, so the file must be asked for again.
    m_requested.remove(key);
    file->downloading = false;
    file->downloaded = false;
    m_available.insert(key, file);
    const QList<std::shared_ptr<File>> all = m_available.values();
    // Consumers get the whole list of offers each time, not only the new one.
    forEachConsumer([&](FileTransferConsumer& c) { c.newFilesAvailableToDownload(all); });
}

bool FileService::downloadFile(const QString& fileKey)
{
    trace("downloadFile");
    const std::shared_ptr<File> file = m_available.value(fileKey);
    // Refuses unknown, finished, running or already requested files, so each offer is requested at
    // most once at a time.
    if (!file || file->downloaded || file->downloading || m_requested.contains(fileKey)) {
        return false;
    }
    if (!m_link->isGranted(SessionPermissions::CAN_RECEIVE_FILES)) {
        Message::debug(2, kClass, QStringLiteral("Download not asked for: the role may not receive files"));
        return false;
    }
    m_requested.insert(fileKey);
    m_link->sendRequestFile(fileKey);
    return true;
}

void FileService::streamStartFileEvent(const std::shared_ptr<const File>& file)
{
    trace("streamStartFileEvent");
    if (!file) {
        return;
    }
    const QString key = file->fileKey();
    const std::shared_ptr<File> record = m_available.value(key);
    // Only a start for a file this client asked for, not yet saved and not already started, opens
    // a writer.
    if (!record || !m_requested.contains(key) || record->downloaded || m_downloads.count(key) != 0) {
        Message::debug(2, kClass, QStringLiteral("Start of %1 ignored: not asked for").arg(key));
        return;
    }
    const QString folder = downloadsFolder();
    QDir().mkpath(folder);
    auto download = std::make_unique<Download>();
    QString error;
    if (!download->writer.open(folder, &error)) {
        // A writer that cannot open ends the request and tells the hub to abort.
        endDownload(key, error, true);
        return;
    }
    m_downloads[key] = std::move(download);
    record->downloading = true;
    record->transferredProgress = 0.0;
}

void FileService::streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("streamFileBlockEvent"));
    if (!block) {
        return;
    }
    const QString key = block->fileId;
    const std::shared_ptr<File> record = m_available.value(key);
    const auto found = m_downloads.find(key);
    // Blocks of files not being downloaded are dropped without a message.
    if (!record || found == m_downloads.end() || !record->downloading || record->downloaded) {
        return;
    }
    ReceivedFileWriter& writer = found->second->writer;
    if (block->isEOF.value_or(false)) {
        // No abort goes out for this mismatch, since the sender has already ended the file.
        if (writer.written() != record->length) {
            Message::debug(3, kClass, QStringLiteral("%1 ended after %2 of its %3 bytes").arg(key).arg(writer.written()).arg(record->length));
            endDownload(key, tr("The file arrived incomplete."), false);
            return;
        }
        saveFile(key);
        return;
    }
    const QByteArray data = block->fileData.value_or(QByteArray());
    // Checked before writing, so nothing beyond the offered length reaches the disk; the hub is
    // told to abort.
    if (writer.written() + static_cast<quint64>(data.size()) > record->length) {
        Message::debug(3, kClass, QStringLiteral("%1 sent more than its %2 bytes").arg(key).arg(record->length));
        endDownload(key, tr("The file arrived larger than offered."), true);
        return;
    }
    QString error;
    if (!writer.write(data, &error)) {
        endDownload(key, error, true);
        return;
    }
    const quint64 written = writer.written();
    // Example: 3 of 4 bytes gives 75; clamped to 100.
    const double progress = record->length == 0 ? 100.0 : std::min(100.0, double(written) * 100.0 / double(record->length));
    record->transferredProgress = progress;
    // A data block with no bytes changes nothing to report.
    if (data.isEmpty()) {
        return;
    }
    const bool complete = written == record->length;
    forEachConsumer([&](FileTransferConsumer& c) { c.fileUpdateProgressBar(false, key, progress, complete); });
}

void FileService::saveFile(const QString& fileKey)
{
    trace("saveFile");
    const std::shared_ptr<File> record = m_available.value(fileKey);
    const auto found = m_downloads.find(fileKey);
    if (!record || found == m_downloads.end()) {
        return;
    }
    QString error;
    // finish gets the offered name and returns the path it saved under, which becomes the record's
    // path.
    const std::optional<QString> saved = found->second->writer.finish(record->name, &error);
    if (!saved) {
        endDownload(fileKey, error, false);
        return;
    }
    m_downloads.erase(found);
    m_requested.remove(fileKey);
    record->path = *saved;
    record->downloading = false;
    record->downloaded = true;
    record->transferredProgress = 100.0;
    Message::debug(1, kClass, QStringLiteral("Saved %1").arg(*saved));
    forEachConsumer([&](FileTransferConsumer& c) { c.fileDownloaded(fileKey); });
}

// An empty message ends the download without telling consumers. The hub is told only when asked to
// and the file was actually requested.
void FileService::endDownload(const QString& fileKey, const QString& message, bool tellHub)
{
    const auto found = m_downloads.find(fileKey);
    if (found != m_downloads.end()) {
        found->second->writer.discard();
        m_downloads.erase(found);
    }
    const bool wasRequested = m_requested.remove(fileKey);
    if (const std::shared_ptr<File> record = m_available.value(fileKey)) {
        record->downloading = false;
        record->transferredProgress = 0.0;
    }
    if (tellHub && wasRequested) {
        m_link->sendAbortFile(fileKey);
    }
    if (!message.isEmpty()) {
        forEachConsumer([&](FileTransferConsumer& c) { c.fileTransferFailed(false, fileKey, message); });
    }
}

void FileService::stopTransfer(const QString& fileKey)
{
    trace("stopTransfer");
    // The abort goes out for any offer: the hub may have started the file meanwhile.
    endDownload(fileKey, QString(), false);
    m_link->sendAbortFile(fileKey);
    m_available.remove(fileKey);
}

void FileService::removeAvailableFileByKey(const QString& fileKey)
{
    // Unlike stopTransfer, the abort goes out only when the file was requested.
    endDownload(fileKey, QString(), true);
    m_available.remove(fileKey);
}

bool FileService::checkIfBlocked(const QString& name) const
{
    return isBlockedByList(name, m_link->blockedExtensions());
}

bool FileService::isSendableFile(const QString& path)
{
    // Any folder passes here, since it is zipped and checked again later; a file must pass the
    // same open checks the sender uses.
    if (QFileInfo(path).isDir()) {
        return true;
    }
    const int fd = openToSend(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool FileService::checkIfAllowedSize(const File& file) const
{
    return checkIfAllowedSize(file.length, m_link->roomFileMaxSize(), m_link->serverFileMaxSize());
}

QString FileService::downloadsFolder()
{
    return File::downloadsFolder();
}

// ---------------------------------------------------------------------------------------------
// Ending

void FileService::streamDidEnd(const QString&)
{
    endEveryTransfer(false);
}

void FileService::streamDidDisconnect(const QString&)
{
    // The disconnect may come from another thread; the maps are only touched on the main queue.
    if (platform::MainQueue::isCurrent()) {
        endEveryTransfer(false);
        return;
    }
    platform::MainQueue::async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->endEveryTransfer(false);
        }
    });
}

void FileService::endEveryTransfer(bool tellHub)
{
    // keys() is a copy, so cancelSend may take entries during the walk.
    for (const QString& key : m_sends.keys()) {
        cancelSend(key, tellHub);
    }
    std::vector<QString> downloads;
    // The keys are collected first, since endDownload erases from m_downloads.
    for (const auto& [key, download] : m_downloads) {
        downloads.push_back(key);
    }
    for (const QString& key : downloads) {
        endDownload(key, QString(), tellHub);
    }
    m_requested.clear();
}

// Leaves m_sends in place and tells neither the hub nor consumers; downloads are dropped without
// going through endDownload.
void FileService::cancelAllTransfers()
{
    // Cancelling touches only the sends' own shared state; the workers see it at their next entry
    // of a zip, chunk of a file or block, and end.
    for (const auto& state : m_sends) {
        state->cancel();
    }
    m_downloads.clear();
}

// Blocks the calling thread with no time limit until every worker of this service has ended.
void FileService::stopAllTransfers()
{
    cancelAllTransfers();
    std::unique_lock lock(m_workers->mutex);
    m_workers->ended.wait(lock, [this] { return m_workers->running == 0; });
}

// ---------------------------------------------------------------------------------------------
// Utilities

QString FileService::shrinkLabelText(const QString& text, qint64 max)
{
    // Counts graphemes, not code units, so a combined character or emoji is never split.
    // toNextBoundary gives -1 at the end, which ends the loop.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> ends;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        ends.push_back(end);
    }
    if (static_cast<qint64>(ends.size()) <= max) {
        return text;
    }
    if (max < 3) {
        // Example: 10 graphemes with max 2 gives the first 2 graphemes and no dots; max 0 or less
        // gives an empty string.
        return max <= 0 ? QString() : text.left(ends[static_cast<std::size_t>(max) - 1]);
    }
    const qint64 keep = max - 3;
    // Example: 10 graphemes with max 6 keeps 3 graphemes plus "...", 6 in all; with max 3 only
    // "..." remains.
    return (keep == 0 ? QString() : text.left(ends[static_cast<std::size_t>(keep) - 1])) + QStringLiteral("...");
}

std::optional<QString> FileService::getFileExtension(const QString& text)
{
    // Example: "a.tar.gz" gives "gz", ".bashrc" gives "bashrc", "a." gives an empty string rather
    // than nothing.
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return std::nullopt;
    }
    return text.mid(dot + 1);
}

QIcon FileService::getFileIcon(const File& file)
{
    static const QMimeDatabase database;
    QMimeType type;
    // A name with a dot is matched by extension only. Without one, the type is found from the file
    // at the path, which may be read.
    if (file.name.contains(QLatin1Char('.'))) {
        type = database.mimeTypeForFile(file.name, QMimeDatabase::MatchExtension);
    } else if (!file.path.isEmpty()) {
        type = database.mimeTypeForFile(file.path);
    }
    if (type.isValid()) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull()) {
            icon = QIcon::fromTheme(type.genericIconName());
        }
        if (!icon.isNull()) {
            return icon;
        }
    }
    // Used when no type is found, or when the theme has neither the type's icon nor its generic
    // one.
    return platform::NamedImages::icon(QStringLiteral("FileIcon"));
}

std::optional<QString> FileService::resolveFinderAlias(const QString& path)
{
    QFileInfo info(path);
    // Follows up to 40 links. symLinkTarget gives an absolute path, so each hop starts from the
    // right place; a longer chain gives nothing.
    for (int hop = 0; info.isSymLink(); ++hop) {
        if (hop == kMaxLinkHops) {
            return std::nullopt;
        }
        info = QFileInfo(info.symLinkTarget());
    }
    if (!info.exists()) {
        return std::nullopt;
    }
    return QDir::cleanPath(info.absoluteFilePath());
}

// A positive room limit wins, otherwise the server limit applies. Example: room 0 and server 100
// allow 100 bytes but not 101. A server limit of 0 allows only empty files, and a negative one
// allows none.
bool FileService::checkIfAllowedSize(quint64 length, qint64 roomMax, qint64 serverMax)
{
    const qint64 limit = roomMax > 0 ? roomMax : serverMax;
    return limit >= 0 && length <= static_cast<quint64>(limit);
}

bool FileService::isBlockedByList(const QString& name, const QString& list)
{
    // Only the name is lowercased; list entries are trimmed but compared in their own case.
    // Example: "A.EXE" against "exe, bat" matches "exe".
    const std::optional<QString> extension = getFileExtension(name.toLower());
    if (!extension) {
        return false;
    }
    const QStringList entries = list.split(QLatin1Char(','));
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QString& entry) { return entry.trimmed() == *extension; });
}
