#include "platform/WorkingFolder.h"

#include "logging/Message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kClass = QStringLiteral("WorkingFolder");

std::mutex g_mutex;
QString g_path;  // this process's folder once made
int g_lock = -1;  // the descriptor holding this run's lock on it

const QString kRunPrefix = QStringLiteral("run-");

// A descriptor of the folder itself, never of what a symlink there points at.
int openFolder(const QByteArray& native)
{
    return open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Holds the lock of `base` (the right to sweep it and to add a run's folder) while it lives.
class BaseLock {
public:
    explicit BaseLock(const QString& base) : m_fd(openFolder(QFile::encodeName(base)))
    {
        if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~BaseLock()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What a removal had to leave: how many entries, and the first of them with the reason.
struct Leftovers {
    int count = 0;
    QString first;
    void add(const QString& path, const QString& reason)
    {
        if (count++ == 0) {
            first = path + QStringLiteral(": ") + reason;
        }
    }
};

// After a failed call on an entry: the entry is gone (another thread or process removed it
// meanwhile), which is what removing it was for.
bool alreadyGone()
{
    return errno == ENOENT;
}

// The mount a folder's descriptor lies on (its device where the kernel does not tell the mount).
std::optional<quint64> mountOf(int fd)
{
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0) {
        return std::nullopt;
    }
    return (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : quint64(makedev(st.stx_dev_major, st.stx_dev_minor));
}

// Removes what the open folder `fd` holds: links and files as entries, never what they point at;
// folders emptied first, but never one that another file system is mounted on; nothing's
// permissions are changed. Whatever stays is added to `left`; what another remover took first
// counts as removed.
void removeContents(int fd, quint64 mount, const QString& path, Leftovers& left)
{
    // The names first, so that the listing is not changed while it is read.
    std::vector<QByteArray> names;
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        left.add(path, errnoText());
        if (listing >= 0) {
            close(listing);
        }
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);

    for (const QByteArray& name : names) {
        const QString entryPath = path + QLatin1Char('/') + QFile::decodeName(name);
        const int folder = openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            if (alreadyGone()) {
                continue;
            }
            // Not a folder (a link, a file, a pipe ...): the entry itself goes.
            if ((errno != ENOTDIR && errno != ELOOP) || (unlinkat(fd, name.constData(), 0) != 0 && !alreadyGone())) {
                left.add(entryPath, errnoText());
            }
            continue;
        }
        const std::optional<quint64> folderMount = mountOf(folder);
        if (folderMount != mount) {
            left.add(entryPath, QStringLiteral("another file system is mounted there"));
            close(folder);
            continue;
        }
        removeContents(folder, mount, entryPath, left);
        close(folder);
        if (unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0 && !alreadyGone()) {
            left.add(entryPath, errnoText());
        }
    }
}

}  // namespace

QString WorkingFolder::path()
{
    std::lock_guard lock(g_mutex);
    return g_path;
}

QString WorkingFolder::base()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    return cache + QStringLiteral("/Zorvo/Plexa/working");
}

bool WorkingFolder::create()
{
    std::lock_guard lock(g_mutex);
    if (!g_path.isEmpty()) {
        return true;
    }
    const QString folder = base();
    // The folders above that this makes are the user's alone; the base itself is checked.
    QStringList missing;
    for (QString above = QFileInfo(folder).absolutePath(); !QFileInfo::exists(above) && above != QDir::rootPath();
         above = QFileInfo(above).absolutePath()) {
        missing.prepend(above);
    }
    for (const QString& above : std::as_const(missing)) {
        if (mkdir(QFile::encodeName(above).constData(), 0700) != 0 && errno != EEXIST) {
            Message::debug(3, kClass, QStringLiteral("Cannot create ") + above + QStringLiteral(": ") + errnoText());
            return false;
        }
    }
    if (!createAt(folder)) {
        Message::debug(3, kClass, QStringLiteral("Cannot make the working folders' place ") + folder);
        return false;
    }
    int runLock = -1;
    const QString run = createRunFolder(folder, &runLock);
    if (run.isEmpty()) {
        return false;
    }
    g_path = run;
    g_lock = runLock;
    return true;
}

QString WorkingFolder::createRunFolder(const QString& base, int* lock)
{
    *lock = -1;
    const BaseLock baseLock(base);
    if (!baseLock.held()) {
        Message::debug(3, kClass, QStringLiteral("Cannot lock ") + base + QStringLiteral(": ") + errnoText());
        return {};
    }
    const int removed = removeLeftovers(base);
    if (removed > 0) {
        Message::debug(1, kClass, QStringLiteral("Removed %1 working folders of runs that ended").arg(removed));
    }
    // A new folder of this run's own: mkdtemp makes it with mode 0700 under a name nobody else
    // can have taken, so no earlier entry is ever reused.
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + kRunPrefix + QStringLiteral("XXXXXX"));
    if (mkdtemp(pattern.data()) == nullptr) {
        Message::debug(3, kClass, QStringLiteral("Cannot create a working folder in ") + base + QStringLiteral(": ") +
                                      errnoText());
        return {};
    }
    const QString folder = QFile::decodeName(pattern);
    const int fd = openFolder(pattern);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || !createAt(folder)) {
        Message::debug(3, kClass, QStringLiteral("Cannot make the working folder ") + folder);
        if (fd >= 0) {
            close(fd);
        }
        removeAt(folder);
        return {};
    }
    *lock = fd;
    return folder;
}

int WorkingFolder::removeLeftovers(const QString& base)
{
    int removed = 0;
    const QDir dir(base);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(kRunPrefix)) {
            continue;
        }
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (lstat(native.constData(), &st) != 0) {
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Not a run's folder (a symlink or a file): the entry goes, never what it points at.
            if (unlink(native.constData()) == 0) {
                ++removed;
            } else {
                Message::debug(2, kClass,
                               QStringLiteral("Cannot remove ") + path + QStringLiteral(": ") + errnoText());
            }
            continue;
        }
        // A run still going holds its folder's lock.
        const int fd = openFolder(native);
        if (fd < 0) {
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && removeAt(path)) {
            ++removed;
        }
        close(fd);
    }
    return removed;
}

void WorkingFolder::remove()
{
    std::lock_guard lock(g_mutex);
    if (!g_path.isEmpty()) {
        removeAt(g_path);
        g_path.clear();
    }
    if (g_lock >= 0) {
        close(g_lock);
        g_lock = -1;
    }
}

bool WorkingFolder::createAt(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    const uid_t me = geteuid();

    struct stat st {};
    if (lstat(native.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
            // Something else sits where the folder belongs: drop the entry itself, never its target.
            Message::debug(2, kClass, QStringLiteral("Replacing an entry that is not a folder: ") + folder);
            if (unlink(native.constData()) != 0) {
                Message::debug(3, kClass, QStringLiteral("Cannot remove ") + folder + QStringLiteral(": ") + errnoText());
                return false;
            }
        } else if (st.st_uid != me) {
            Message::debug(3, kClass, QStringLiteral("Working folder belongs to another user: ") + folder);
            return false;
        }
    } else if (errno != ENOENT) {
        Message::debug(3, kClass, QStringLiteral("Cannot inspect ") + folder + QStringLiteral(": ") + errnoText());
        return false;
    }

    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        Message::debug(3, kClass, QStringLiteral("Cannot create ") + folder + QStringLiteral(": ") + errnoText());
        return false;
    }

    // Check what is there now through a descriptor that refuses symlinks, so nothing can be
    // swapped in between the check and the permission change.
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Message::debug(3, kClass, QStringLiteral("Working folder is not a plain folder: ") + folder);
        return false;
    }
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me;
    if (ok && (st.st_mode & 07777) != 0700) {
        ok = fchmod(fd, 0700) == 0;
    }
    close(fd);
    if (!ok) {
        Message::debug(3, kClass, QStringLiteral("Working folder cannot be made private: ") + folder);
    }
    return ok;
}

bool WorkingFolder::removeAt(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        // Not the folder this process made: leave it alone.
        Message::debug(2, kClass, QStringLiteral("Not removing ") + folder + QStringLiteral(": not our folder"));
        return false;
    }
    Leftovers left;
    const int fd = openFolder(native);
    struct stat opened {};
    if (fd < 0 && alreadyGone()) {
        return true;
    }
    if (fd < 0 || fstat(fd, &opened) != 0) {
        left.add(folder, errnoText());
    } else if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        left.add(folder, QStringLiteral("replaced while being removed"));
    } else if (const std::optional<quint64> mount = mountOf(fd)) {
        removeContents(fd, *mount, folder, left);
    } else {
        left.add(folder, errnoText());
    }
    if (fd >= 0) {
        close(fd);
    }
    if (left.count == 0 && rmdir(native.constData()) != 0 && !alreadyGone()) {
        left.add(folder, errnoText());
    }
    if (left.count > 0) {
        Message::debug(2, kClass, QStringLiteral("Cannot remove %1: %2 entries left, the first %3")
                                      .arg(folder)
                                      .arg(left.count)
                                      .arg(left.first));
        return false;
    }
    return true;
}

}  // namespace platform
