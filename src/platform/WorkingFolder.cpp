#include "platform/WorkingFolder.h"

#include "logging/Message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
            }
            continue;
        }
        // A run still going holds its folder's lock.
        const int fd = openFolder(native);
        if (fd < 0) {
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeAt(path);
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

void WorkingFolder::removeAt(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        return;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        // Not the folder this process made: leave it alone.
        Message::debug(2, kClass, QStringLiteral("Not removing ") + folder + QStringLiteral(": not our folder"));
        return;
    }
    // removeRecursively deletes symlinks inside as links and does not descend through them.
    QDir(folder).removeRecursively();
}

}  // namespace platform
