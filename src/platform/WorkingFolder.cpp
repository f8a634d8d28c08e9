#include "platform/WorkingFolder.h"

#include "logging/Message.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kClass = QStringLiteral("WorkingFolder");

std::mutex g_mutex;
QString g_path;  // this process's folder once made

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

bool WorkingFolder::create()
{
    std::lock_guard lock(g_mutex);
    if (!g_path.isEmpty()) {
        return true;
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        Message::debug(3, kClass, QStringLiteral("No runtime folder for the working folder"));
        return false;
    }
    // A new folder of this process's own: mkdtemp makes it with mode 0700 under a name nobody
    // else can have taken, so no earlier entry is ever reused.
    QByteArray pattern = QFile::encodeName(runtime + QStringLiteral("/zpWorking-XXXXXX"));
    if (mkdtemp(pattern.data()) == nullptr) {
        Message::debug(3, kClass, QStringLiteral("Cannot create a working folder in ") + runtime + QStringLiteral(": ") +
                                      errnoText());
        return false;
    }
    const QString folder = QFile::decodeName(pattern);
    if (!createAt(folder)) {
        removeAt(folder);
        return false;
    }
    g_path = folder;
    return true;
}

void WorkingFolder::remove()
{
    std::lock_guard lock(g_mutex);
    if (!g_path.isEmpty()) {
        removeAt(g_path);
        g_path.clear();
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
