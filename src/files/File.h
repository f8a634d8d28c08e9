#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

// An offered or received file, on either side of a transfer: what it is, where it lives, whom it
// is for, and the transfer's flags, received bytes and progress. Shared between the file service's
// lists, the transfer sheet and the command readers.
class File {
public:
    // A local file or folder to offer, looked up at `path` as given.
    explicit File(const QString& path);
    // A file another participant offers: kept under a plain name inside the Downloads folder.
    File(const QString& name, quint64 length, const QUuid& id, const QStringList& targetUsers);

    // The size of the file at the path, 0 when its attributes cannot be read.
    static quint64 getFileSize(const QString& path);
    // The permission value of a record: the platform offers no hidden-extension attribute, so
    // every file holds 0777 (511).
    static qint64 getPermissions(const QString& path);
    // The last component of the path; trailing separators are ignored.
    static QString getFileName(const QString& path);

    // A name received from the network turned into a plain file name: only the last "/"
    // component, control characters replaced by "_", and "Downloads" for an empty name, "." or "..".
    static QString cleanReceivedName(const QString& name);
    // Where received files are saved.
    static QString downloadsFolder();

    // The file key: the canonical upper-case text of `id`.
    QString fileKey() const;

    QString name;
    quint64 length = 0;
    QUuid id;
    QString path;
    qint64 permissions = 511;
    QStringList targetUsers;
    bool downloading = false;
    bool downloaded = false;
    bool sending = false;
    bool sent = false;
    bool dir = false;
    QByteArray fileData;
    bool extBlocked = false;
    double transferredProgress = 0.0;
};
