/*
 * Looks up the effective user's password-database entry with getpwuid_r and derives the login
 * name, display name and account picture from it. The host name comes from QSysInfo. Each public
 * call does its own lookup, so nothing is cached between calls. The picture is the bytes of the
 * first candidate path that readPictureFile accepts.
 */
#include "platform/AccountInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

struct PasswdEntry {
    QString name;
    QString gecos;
    QString home;
    bool found = false;
};

PasswdEntry currentPasswdEntry()
{
    PasswdEntry entry;
    // sysconf gives -1 when the system sets no limit, and then the first buffer is 16384 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
    constexpr std::size_t kMaxBuffer = 1024 * 1024;
    while (size <= kMaxBuffer) {
        std::vector<char> buffer(size);
        struct passwd pwd {};
        struct passwd* result = nullptr;
        const int rc = getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &result);
        // ERANGE doubles the buffer. From 16384 bytes that allows seven tries, up to 1 MiB, after
        // which found stays false.
        if (rc == ERANGE) {
            size *= 2;
            continue;
        }
        // rc 0 with a null result means no entry for the uid. That and any other error leave every
        // field empty.
        if (rc == 0 && result != nullptr) {
            entry.found = true;
            entry.name = QString::fromLocal8Bit(pwd.pw_name ? pwd.pw_name : "");
            entry.gecos = QString::fromLocal8Bit(pwd.pw_gecos ? pwd.pw_gecos : "");
            entry.home = QString::fromLocal8Bit(pwd.pw_dir ? pwd.pw_dir : "");
        }
        break;
    }
    return entry;
}

// A login is appended to a directory path, so any name that could point elsewhere gets no icon
// candidate.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

QString AccountInfo::loginName()
{
    return currentPasswdEntry().name;
}

QString AccountInfo::fullName()
{
    const PasswdEntry entry = currentPasswdEntry();
    // A comment field of "Full Name,Room 1,," gives "Full Name".
    const QString full = entry.gecos.section(QLatin1Char(','), 0, 0).trimmed();
    return full.isEmpty() ? entry.name : full;
}

QStringList AccountInfo::pictureCandidates(const QString& login, const QString& home)
{
    QStringList paths;
    if (isPlainName(login)) {
        paths.append(QStringLiteral("/var/lib/AccountsService/icons/") + login);
    }
    if (!home.isEmpty()) {
        paths.append(home + QStringLiteral("/.face"));
    }
    return paths;
}

QByteArray AccountInfo::readPictureFile(const QString& path)
{
    const QFileInfo info(path);
    // The size is checked before opening, so an oversized file is never read.
    if (!info.isFile() || info.size() <= 0 || info.size() > kMaxPictureBytes) {
        return QByteArray();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    // Read at most the limit, in case the file grew since it was looked at.
    QByteArray bytes = file.read(kMaxPictureBytes + 1);
    // Reading one byte past the limit lets a file of exactly 8 MiB pass and refuses a file that
    // grew beyond it.
    if (bytes.size() > kMaxPictureBytes) {
        return QByteArray();
    }
    return bytes;
}

QByteArray AccountInfo::accountPicture()
{
    const PasswdEntry entry = currentPasswdEntry();
    // An empty login and an empty home give no candidates, so the result is empty.
    for (const QString& path : pictureCandidates(entry.name, entry.home)) {
        const QByteArray bytes = readPictureFile(path);
        if (!bytes.isEmpty()) {
            return bytes;
        }
    }
    return QByteArray();
}

QString AccountInfo::localHostName()
{
    return QSysInfo::machineHostName();
}

}  // namespace platform
