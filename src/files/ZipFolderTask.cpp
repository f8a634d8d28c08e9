/*
 * Packs a folder into a zip with libzip, inside a new folder made under the working folder.
 * zipFolder walks the tree and sorts the paths, then adds each one to the archive in that order. A
 * symbolic link goes in as a buffer holding its target text and a subfolder as a folder entry. A
 * file goes in as a FileSource that libzip reads only when zip_close writes the archive.
 * zipFolder, collectUndecodableNames and fileSourceCallback all append to the one m_leftOut list.
 * Each failure or cancel removes the whole new folder, and Archive discards any archive that was
 * not closed successfully.
 */
#include "files/ZipFolderTask.h"

#include "files/File.h"
#include "logging/Message.h"
#include "platform/WorkingFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zip.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <vector>

namespace {

const QString kClass = QStringLiteral("ZipFolderTask");

// One file of the folder, read only when libzip writes the archive.
struct FileSource {
    QString path;
    QString name;
    // Points at the task's m_leftOut, so the task must outlive zip_close, which is when libzip
    // calls back.
    QStringList* leftOut = nullptr;
    ZipFolderTask::Opener* opener = nullptr;
    // A shared copy of the task's cancel flag, checked on every read.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // Open only between ZIP_SOURCE_OPEN and ZIP_SOURCE_CLOSE.
    std::unique_ptr<QIODevice> device;
    // Filled on each failed command and handed to libzip through ZIP_SOURCE_ERROR.
    zip_error_t error{};
};

// libzip drives this with one command at a time, and `userdata` is the FileSource given to
// zip_source_function; returning -1 makes libzip fetch the reason through ZIP_SOURCE_ERROR.
zip_int64_t fileSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<FileSource*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // The file is opened again at write time and may have become unreadable since the check in
        // zipFolder; its name then lands in leftOut after leftOutBeforeClose, and zip_close fails.
        source->device = (*source->opener)(source->path);
        if (!source->device) {
            Message::debug(3, kClass, QStringLiteral("Cannot read %1").arg(source->path));
            *source->leftOut << source->name;
            zip_error_set(&source->error, ZIP_ER_OPEN, EACCES);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        // A cancel seen mid-file aborts zip_close with ZIP_ER_CANCELLED.
        if (source->cancelled && source->cancelled->load()) {
            zip_error_set(&source->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        // A result of 0 bytes tells libzip the file has ended.
        const qint64 got = source->device ? source->device->read(static_cast<char*>(data), static_cast<qint64>(length)) : -1;
        if (got < 0) {
            Message::debug(3, kClass, QStringLiteral("Cannot read %1").arg(source->path));
            zip_error_set(&source->error, ZIP_ER_READ, EIO);
            return -1;
        }
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        source->device.reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Only the modification time is marked valid in the stat.
        st->mtime = QFileInfo(source->path).lastModified().toSecsSinceEpoch();
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        // The state belongs to the source from here on, and libzip frees the source exactly once,
        // so this is where the state is deleted.
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The -1 ends the command list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Builds the Unix mode (type plus the nine permission bits) and shifts it into the upper 16 bits
// of the zip external attributes; e.g. S_IFREG with rw-r--r-- gives 0100644, stored as 0100644 <<
// 16.
zip_uint32_t unixAttributes(mode_t type, QFile::Permissions permissions)
{
    mode_t mode = type;
    const std::pair<QFile::Permission, mode_t> bits[] = {
        {QFile::ReadOwner, S_IRUSR}, {QFile::WriteOwner, S_IWUSR}, {QFile::ExeOwner, S_IXUSR},
        {QFile::ReadGroup, S_IRGRP}, {QFile::WriteGroup, S_IWGRP}, {QFile::ExeGroup, S_IXGRP},
        {QFile::ReadOther, S_IROTH}, {QFile::WriteOther, S_IWOTH}, {QFile::ExeOther, S_IXOTH},
    };
    for (const auto& [permission, bit] : bits) {
        if (permissions.testFlag(permission)) {
            mode |= bit;
        }
    }
    return static_cast<zip_uint32_t>(mode) << 16;
}

// The link's own target text, as stored in the link.
std::optional<QByteArray> readLink(const QString& path)
{
    // readlink does not add a terminating zero and cuts long targets silently, so a result filling
    // the whole buffer counts as a failure, and the array is truncated to the n bytes read.
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    if (n < 0 || n >= target.size()) {
        return std::nullopt;
    }
    target.truncate(n);
    return target;
}

// The raw names in `dir`, read with the system's own listing: the listing of Qt skips names that
// are not valid UTF-8, and gives no error for a folder it cannot open.
std::optional<QList<QByteArray>> listRawNames(const QString& dir)
{
    // Returning nothing rather than an empty list keeps a folder that cannot be opened apart from
    // an empty one.
    DIR* stream = ::opendir(QFile::encodeName(dir).constData());
    if (!stream) {
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray raw(entry->d_name);
        if (raw != "." && raw != "..") {
            names.append(raw);
        }
    }
    ::closedir(stream);
    return names;
}

// Names in the folder `dir` (relative to the zipped folder: `prefix`) that are not valid UTF-8;
// false when the folder cannot be listed.
bool collectUndecodableNames(const ZipFolderTask::Lister& lister, const QString& dir, const QString& prefix,
                             QStringList& out)
{
    const std::optional<QList<QByteArray>> names = lister(dir);
    if (!names) {
        return false;
    }
    for (const QByteArray& raw : *names) {
        // A new decoder for each name keeps an error from one name out of the next; the bad bytes
        // show as replacement characters in the recorded name.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder.decode(raw);
        if (decoder.hasError()) {
            out << prefix + name;
        }
    }
    return true;
}

// A relative entry name that stays inside the archive root.
bool isSafeEntryName(const QString& name)
{
    // Rejects e.g. "../x" or "a/./b", which relativeFilePath could produce for a path outside the
    // root.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

// Owns the zip_t: the destructor discards whatever was not closed successfully, because close
// clears the pointer only when zip_close succeeds.
class Archive {
public:
    explicit Archive(zip_t* archive) : m_archive(archive) {}
    ~Archive()
    {
        if (m_archive) {
            zip_discard(m_archive);
        }
    }
    zip_t* get() const { return m_archive; }
    bool close()
    {
        if (zip_close(m_archive) != 0) {
            Message::debug(3, kClass, QStringLiteral("Writing the zip failed: %1").arg(QString::fromUtf8(zip_strerror(m_archive))));
            return false;
        }
        m_archive = nullptr;
        return true;
    }

private:
    zip_t* m_archive;
};

}  // namespace

ZipFolderTask::ZipFolderTask() : ZipFolderTask(platform::WorkingFolder::path()) {}

// By default, folders are listed with the raw system listing and files are opened as read-only
// QFiles; tests swap both through the setters.
ZipFolderTask::ZipFolderTask(const QString& workingFolder) : m_workingFolder(workingFolder), m_lister(listRawNames)
{
    m_opener = [](const QString& path) -> std::unique_ptr<QIODevice> {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return file;
    };
}

QString ZipFolderTask::zipFolder(const QString& folderPath)
{
    Message::stackTrace(kClass, QStringLiteral("zipFolder"));
    m_leftOut.clear();
    const QString folderName = File::getFileName(folderPath);
    const QFileInfo folderInfo(folderPath);
    // Refuses an unset working folder, the root folder itself and anything that is not a folder.
    if (m_workingFolder.isEmpty() || folderName.isEmpty() || folderName == QLatin1String("/") || !folderInfo.isDir()) {
        Message::print(QStringLiteral("Problem Accessing: ") + folderPath);
        return {};
    }

    // mkdtemp replaces the XXXXXX in the buffer itself and creates a new folder, so two folders of
    // the same name never collide.
    QByteArray holderTemplate = QFile::encodeName(m_workingFolder + QStringLiteral("/zip-XXXXXX"));
    if (!::mkdtemp(holderTemplate.data())) {
        Message::print(QStringLiteral("Problem Accessing: ") + m_workingFolder);
        return {};
    }
    const QString holder = QFile::decodeName(holderTemplate);
    const QString zipPath = holder + QLatin1Char('/') + folderName + QStringLiteral(".zip");
    // Removing the new folder also removes any partial zip inside it.
    const auto giveUp = [&] {
        QDir(holder).removeRecursively();
        Message::print(QStringLiteral("Problem Accessing: ") + zipPath);
        return QString();
    };
    const auto stop = [&] {
        QDir(holder).removeRecursively();
        Message::debug(1, kClass, QStringLiteral("Zipping of %1 cancelled").arg(folderPath));
        return QString();
    };

    int errorCode = 0;
    // ZIP_EXCL makes the open fail rather than reuse an existing file.
    Archive archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_EXCL, &errorCode));
    if (!archive.get()) {
        return giveUp();
    }

    // Compression happens as zip_close writes the archive: libzip asks between its steps whether
    // to go on, and each chunk read from a file looks at the flag too.
    if (m_cancelled) {
        // libzip cancels when the callback returns 1; the state pointer is the atomic owned by
        // m_cancelled, which the task holds while the archive lives.
        zip_register_cancel_callback_with_state(
            archive.get(),
            [](zip_t*, void* flag) -> int { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
            nullptr, const_cast<std::atomic<bool>*>(m_cancelled.get()));
    }

    const QDir root(folderPath);
    std::vector<QString> entries;
    // Hidden and System include dotfiles and special files; without FollowSymlinks, links are
    // listed but never walked into.
    QDirIterator it(folderPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // A large tree takes long to walk: a cancel is seen at the next entry.
    while (it.hasNext()) {
        if (cancelled()) {
            return stop();
        }
        entries.push_back(it.next());
        if (m_walkObserver) {
            m_walkObserver(static_cast<qsizetype>(entries.size()));
        }
    }
    // Sorting puts each folder before its contents ("a" before "a/b") and gives a fixed entry
    // order.
    std::sort(entries.begin(), entries.end());
    // A folder that cannot be listed would arrive empty: it is named, the zipped folder by its own name.
    if (!collectUndecodableNames(m_lister, folderPath, QString(), m_leftOut)) {
        m_leftOut << folderName;
    }
    bool unreadable = false;

    for (const QString& path : entries) {
        if (cancelled()) {
            return stop();
        }
        // E.g. folder /home/u/docs and path /home/u/docs/sub/x.txt give "sub/x.txt".
        const QString name = root.relativeFilePath(path);
        if (!isSafeEntryName(name)) {
            Message::debug(2, kClass, QStringLiteral("Left out of the zip: %1").arg(path));
            continue;
        }
        const QByteArray utf8Name = name.toUtf8();
        const QFileInfo info(path);
        // exists() follows links, so the isSymLink test keeps a dangling link in the archive.
        if (!info.exists() && !info.isSymLink()) {
            m_leftOut << name;  // gone since the listing
            continue;
        }
        if (info.isDir() && !info.isSymLink() && !collectUndecodableNames(m_lister, path, name + QLatin1Char('/'), m_leftOut)) {
            m_leftOut << name;
        }
        zip_int64_t index = -1;
        if (info.isSymLink()) {
            const std::optional<QByteArray> target = readLink(path);
            if (!target) {
                return giveUp();
            }
            // libzip keeps its own copy of the target text (freep = 1 needs malloc'd memory).
            void* copy = std::malloc(std::max<qsizetype>(1, target->size()));
            if (!copy) {
                return giveUp();
            }
            std::memcpy(copy, target->constData(), target->size());
            // With freep = 1, libzip frees `copy` with the source, but only once the source
            // exists; the failure branch below frees it by hand.
            zip_source_t* source = zip_source_buffer(archive.get(), copy, target->size(), 1);
            if (!source) {
                std::free(copy);
                return giveUp();
            }
            index = zip_file_add(archive.get(), utf8Name.constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // A failed zip_file_add leaves the source with the caller.
                zip_source_free(source);
                return giveUp();
            }
            zip_set_file_compression(archive.get(), index, ZIP_CM_STORE, 0);
            // Links are stored uncompressed, with mode lrwxrwxrwx.
            zip_file_set_external_attributes(archive.get(), index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        } else if (info.isDir()) {
            index = zip_dir_add(archive.get(), utf8Name.constData(), ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                return giveUp();
            }
            zip_file_set_external_attributes(archive.get(), index, 0, ZIP_OPSYS_UNIX,
                                             unixAttributes(S_IFDIR, info.permissions()));
        } else if (info.isFile()) {
            // Every file that cannot be opened is named before anything is compressed; the zip
            // then fails.
            if (!m_opener(path)) {
                Message::debug(3, kClass, QStringLiteral("Cannot read %1").arg(path));
                m_leftOut << name;
                unreadable = true;
                continue;
            }
            // After one unreadable file no further sources are added, but the loop still checks
            // every file, so leftOut names all unreadable files.
            if (unreadable) {
                continue;
            }
            // zip_source_function takes ownership of the state; it is deleted only when that call
            // fails.
            auto* state = new FileSource{path, name, &m_leftOut, &m_opener, m_cancelled, nullptr, {}};
            zip_error_init(&state->error);
            zip_source_t* source = zip_source_function(archive.get(), fileSourceCallback, state);
            if (!source) {
                zip_error_fini(&state->error);
                delete state;
                return giveUp();
            }
            index = zip_file_add(archive.get(), utf8Name.constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                return giveUp();
            }
            zip_file_set_external_attributes(archive.get(), index, 0, ZIP_OPSYS_UNIX,
                                             unixAttributes(S_IFREG, info.permissions()));
        } else {
            // Sockets, pipes and devices: reading them could block or never end.
            Message::debug(2, kClass, QStringLiteral("Left out of the zip: %1").arg(path));
        }
    }

    // These are the names known before compression; any found during zip_close are logged later.
    for (const QString& name : m_leftOut) {
        Message::log(QStringLiteral("Cannot store in the zip of %1: %2").arg(folderName, name));
    }
    // Marks where the names added by fileSourceCallback during zip_close will start.
    const qsizetype leftOutBeforeClose = m_leftOut.size();
    if (cancelled()) {
        return stop();
    }
    if (unreadable) {
        return giveUp();
    }
    // Covers an empty folder as well as one whose every entry was left out.
    if (zip_get_num_entries(archive.get(), 0) == 0) {
        // libzip writes no file for an archive without entries: an empty folder still travels
        // as a valid zip, its end record alone.
        QFile empty(zipPath);
        // The 22-byte end-of-central-directory record: its four-byte signature, then zeros for the
        // entry counts, the directory size and offset, and the comment length.
        const QByteArray endRecord = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly) || empty.write(endRecord) != endRecord.size()) {
            return giveUp();
        }
        return zipPath;
    }
    if (cancelled()) {
        return stop();
    }
    // A successful close is also checked against the file on disk before the path is returned.
    if (!archive.close() || !QFileInfo::exists(zipPath)) {
        if (cancelled()) {
            return stop();
        }
        // Only the names added during zip_close are logged here.
        const QStringList unopened = m_leftOut.sliced(leftOutBeforeClose);
        for (const QString& name : unopened) {
            Message::log(QStringLiteral("Cannot store in the zip of %1: %2").arg(folderName, name));
        }
        return giveUp();
    }
    return zipPath;
}
