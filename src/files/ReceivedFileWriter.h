#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Writes one received file into a folder as its blocks arrive: a temporary file there (created
// exclusively, owner-only while incomplete), then a rename that never replaces anything, to the
// name or the first free "name (n).ext". Anything unfinished is deleted.
class ReceivedFileWriter {
public:
    // The disk calls, replaceable so tests can fill the disk or fail the rename.
    struct DiskOps {
        // Like write(2): bytes written, or -1 with errno set.
        std::function<long(int fd, const char* data, unsigned long size)> write;
        // Like renameat2(RENAME_NOREPLACE): 0, or -1 with errno set (EEXIST when the name is taken).
        std::function<int(const QByteArray& from, const QByteArray& to)> renameNoReplace;
    };
    static DiskOps& diskOps();
    static void resetDiskOps();

    // The longest file name the folder takes, in UTF-8 bytes.
    static constexpr int kMaxNameBytes = 255;

    // The user's text for a full disk.
    static QString insufficientStorageText();

    ReceivedFileWriter() = default;
    ~ReceivedFileWriter();
    ReceivedFileWriter(const ReceivedFileWriter&) = delete;
    ReceivedFileWriter& operator=(const ReceivedFileWriter&) = delete;

    // Creates the temporary file in the folder. False with `error` set on failure.
    bool open(const QString& folder, QString* error);
    // Appends the bytes. False with `error` set on failure (the temporary file stays until discard).
    bool write(const QByteArray& bytes, QString* error);
    quint64 written() const { return m_written; }
    // Gives the finished file its name inside the folder; the path of the saved file, or nothing
    // with `error` set (the temporary file is then deleted).
    std::optional<QString> finish(const QString& name, QString* error);
    // Deletes the temporary file, if any.
    void discard();
    bool isOpen() const { return m_fd >= 0; }
    QString temporaryPath() const { return m_tempPath; }

    // `name` cut to at most maxBytes UTF-8 bytes without splitting a character, keeping its
    // extension; with n > 0 the " (n)" goes before the extension.
    static QString fittedName(const QString& name, int n = 0, int maxBytes = kMaxNameBytes);

private:
    QString m_folder;
    QString m_tempPath;
    int m_fd = -1;
    quint64 m_written = 0;
};
