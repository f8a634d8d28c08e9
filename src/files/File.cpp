/*
 * Builds file records either from a local path, where name, size and the folder flag are read from
 * disk and a fresh random id is made, or from a peer's offer, whose name is cleaned and placed
 * under the Downloads folder. The static helpers do the path work for both constructors and are
 * also called on their own elsewhere, and the key that identifies a record is the upper-case text
 * of its id.
 */
#include "files/File.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The name used when a received name leaves nothing usable.
const QString kFallbackName = QStringLiteral("Downloads");

// Covers the C0 range, DEL and any other character whose Unicode category is control, such as the
// C1 range.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

}  // namespace

// Each call makes a new random id, so the same path queued twice gives two records with different
// keys.
File::File(const QString& path)
    : name(getFileName(path)), length(getFileSize(path)), id(QUuid::createUuid()), path(path),
      permissions(getPermissions(path))
{
    const QFileInfo info(path);
    // A missing path gives dir false, and getFileSize gives a length of 0.
    dir = info.exists() && info.isDir();
}

// The path is only where the file will go: it is built from the cleaned name, so no part of the
// offered name can leave the Downloads folder.
File::File(const QString& offeredName, quint64 offeredLength, const QUuid& offeredId, const QStringList& users)
    : name(cleanReceivedName(offeredName)), length(offeredLength), id(offeredId), permissions(511),
      targetUsers(users)
{
    // Nothing is looked up at the path: the offered file is not here yet.
    path = downloadsFolder() + QLatin1Char('/') + name;
}

quint64 File::getFileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return 0;
    }
    // Clamps a negative size from QFileInfo to 0 before the unsigned cast.
    return static_cast<quint64>(qMax<qint64>(0, info.size()));
}

qint64 File::getPermissions(const QString&)
{
    return 511;
}

// Example: "/a/b//" is chopped to "/a/b" and gives "b"; "///" stops at "/" and returns it; "x" has
// no separator, lastIndexOf gives -1, and mid(0) returns "x".
QString File::getFileName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    if (trimmed == QLatin1String("/")) {
        return trimmed;
    }
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString File::cleanReceivedName(const QString& received)
{
    // Example: "../../etc/x" gives "x". "/" comes back from getFileName as "/", still holds a
    // separator, is cleared, and ends as the fallback name.
    QString cleaned = getFileName(received);
    if (cleaned.contains(QLatin1Char('/'))) {
        cleaned.clear();
    }
    for (QChar& c : cleaned) {
        if (isControl(c)) {
            c = QLatin1Char('_');
        }
    }
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String("..")) {
        return kFallbackName;
    }
    return cleaned;
}

// Used when Qt reports no download location for the platform.
QString File::downloadsFolder()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!location.isEmpty()) {
        return location;
    }
    return QDir::homePath() + QStringLiteral("/Downloads");
}

QString File::fileKey() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
