#include "files/ReceivedFileWriter.h"

#include "logging/Message.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

const QString kClass = QStringLiteral("FileService");
// How many "name (n).ext" are tried before the save gives up.
constexpr int kMaxNameAttempts = 10000;

long defaultWrite(int fd, const char* data, unsigned long size)
{
    return static_cast<long>(::write(fd, data, size));
}

int defaultRenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // A file system without that flag: a hard link fails on a taken name just the same.
    if (::link(from.constData(), to.constData()) != 0) {
        return -1;
    }
    ::unlink(from.constData());
    return 0;
}

// The text before the extension and the extension with its dot ("" when there is none; a
// leading dot, as in ".bashrc", starts no extension).
std::pair<QString, QString> splitExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return {name, QString()};
    }
    return {name.left(dot), name.mid(dot)};
}

// The longest start of `text` that fits in maxBytes UTF-8 bytes and ends where a user-perceived
// character ends, which must also be where a code point ends (never inside a surrogate pair).
QString cutToBytes(const QString& text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes) {
        return text;
    }
    // No start that fits is longer than maxBytes UTF-16 units, and whether a position is a
    // boundary depends on what comes before it and the character at it: the finder needs no more
    // of a long name.
    const QString head = text.left(maxBytes + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype best = 0;
    qsizetype bytes = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0 && end < head.size(); end = finder.toNextBoundary()) {
        if (head[end - 1].isHighSurrogate() && head[end].isLowSurrogate()) {
            continue;  // a boundary inside a code point is no place to cut
        }
        bytes += QStringView(head).mid(best, end - best).toUtf8().size();
        if (bytes > maxBytes) {
            break;
        }
        best = end;
    }
    if (best == 0) {
        // Not even the first character fits (a letter with hundreds of combining marks): cut
        // between code points instead, never inside a surrogate pair.
        qsizetype used = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const qsizetype width = QStringView(text).mid(i, pair ? 2 : 1).toUtf8().size();
            if (used + width > maxBytes) {
                break;
            }
            used += width;
            best = i + (pair ? 2 : 1);
            i += pair ? 1 : 0;
        }
    }
    return text.left(best);
}

// A name with no half of a surrogate pair left alone: a name that a sender cut in the middle of a
// pair would otherwise be saved with a replacement character. A half that ends a part after other
// characters (a cut) goes; one elsewhere becomes "_", so no part becomes empty.
QString withoutLoneSurrogates(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out += c;
            out += name[++i];
        } else if (c.isSurrogate()) {
            const bool atPartEnd = i + 1 == name.size() || name[i + 1] == u'.';
            const bool afterOthers = i > 0 && name[i - 1] != u'.';
            if (!(atPartEnd && afterOthers)) {
                out += QLatin1Char('_');
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

ReceivedFileWriter::DiskOps& ReceivedFileWriter::diskOps()
{
    static DiskOps ops{defaultWrite, defaultRenameNoReplace};
    return ops;
}

void ReceivedFileWriter::resetDiskOps()
{
    diskOps() = DiskOps{defaultWrite, defaultRenameNoReplace};
}

QString ReceivedFileWriter::insufficientStorageText()
{
    return QCoreApplication::translate("FileTransfer", "Error: Insufficient storage available.");
}

ReceivedFileWriter::~ReceivedFileWriter()
{
    discard();
}

bool ReceivedFileWriter::open(const QString& folder, QString* error)
{
    discard();
    m_folder = folder;
    m_written = 0;
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.zp-download-XXXXXX"));
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int code = errno;
        Message::debug(3, kClass, QStringLiteral("Cannot create a file in %1: %2").arg(folder, QString::fromLocal8Bit(strerror(code))));
        *error = code == ENOSPC ? insufficientStorageText()
                                : QCoreApplication::translate("FileTransfer", "The file could not be saved.");
        return false;
    }
    m_tempPath = QFile::decodeName(pattern);
    return true;
}

bool ReceivedFileWriter::write(const QByteArray& bytes, QString* error)
{
    if (m_fd < 0) {
        *error = QCoreApplication::translate("FileTransfer", "The file could not be saved.");
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const long n = diskOps().write(m_fd, data, static_cast<unsigned long>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            Message::debug(3, kClass, QStringLiteral("Writing %1 failed: %2").arg(m_tempPath, QString::fromLocal8Bit(strerror(code))));
            *error = (code == ENOSPC || code == EDQUOT) ? insufficientStorageText()
                                                        : QCoreApplication::translate("FileTransfer", "The file could not be saved.");
            return false;
        }
        data += n;
        left -= n;
        m_written += static_cast<quint64>(n);
    }
    return true;
}

std::optional<QString> ReceivedFileWriter::finish(const QString& name, QString* error)
{
    const auto fail = [&](const QString& text) -> std::optional<QString> {
        *error = text;
        discard();
        return std::nullopt;
    };
    if (m_fd < 0) {
        return fail(QCoreApplication::translate("FileTransfer", "The file could not be saved."));
    }
    // Readable by others like any downloaded file; never executable.
    ::fchmod(m_fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (::fsync(m_fd) != 0 && errno == ENOSPC) {
        return fail(insufficientStorageText());
    }
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return fail(insufficientStorageText());
    }
    m_fd = -1;
    for (int n = 0; n < kMaxNameAttempts; ++n) {
        const QString target = m_folder + QLatin1Char('/') + fittedName(name, n);
        if (diskOps().renameNoReplace(QFile::encodeName(m_tempPath), QFile::encodeName(target)) == 0) {
            m_tempPath.clear();
            return target;
        }
        if (errno != EEXIST) {
            Message::debug(3, kClass, QStringLiteral("Cannot save %1: %2").arg(target, QString::fromLocal8Bit(strerror(errno))));
            break;
        }
    }
    return fail(QCoreApplication::translate("FileTransfer", "The file could not be saved."));
}

void ReceivedFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_tempPath).constData());
        m_tempPath.clear();
    }
}

QString ReceivedFileWriter::fittedName(const QString& name, int n, int maxBytes)
{
    auto [stem, extension] = splitExtension(withoutLoneSurrogates(name));
    const QString suffix = n > 0 ? QStringLiteral(" (%1)").arg(n) : QString();
    qsizetype room = maxBytes - suffix.toUtf8().size();
    if (extension.toUtf8().size() > room / 2) {
        // An extension that would leave too little of the name is treated as part of it.
        stem += extension;
        extension.clear();
    }
    room -= extension.toUtf8().size();
    return cutToBytes(stem, room) + suffix + extension;
}
