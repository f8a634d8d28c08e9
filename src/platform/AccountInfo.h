#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Who is logged in and what the machine is called, read straight from the system (no helper
// programs are run).
class AccountInfo {
public:
    // The login name of the effective user, from the password database; empty when unknown.
    static QString loginName();
    // The account's full name: the first comma-separated field of the password database's
    // comment (GECOS) field; the login name when that is empty.
    static QString fullName();
    // The account's picture file: the AccountsService icon of the login, else ~/.face; the file's
    // bytes, empty when there is none (or it is larger than kMaxPictureBytes).
    static QByteArray accountPicture();
    // The machine's host name.
    static QString localHostName();

    static constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;

    // The picture candidates for a login and home folder, in the order they are tried.
    static QStringList pictureCandidates(const QString& login, const QString& home);
    // A regular file's bytes up to the limit; empty when missing, not a file, empty or too large.
    static QByteArray readPictureFile(const QString& path);
};

}  // namespace platform
