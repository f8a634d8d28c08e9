/*
 * Implements the recording link, the recording consumer and the file helpers the file service
 * tests share. The link appends each command under a mutex and stamps it with the echoes answered
 * so far, so a test on the main thread can read what worker threads sent, in order. The consumer
 * turns each callback into a line of text for tests to compare. The helpers write seeded random
 * files, make uniquely named scratch folders, point HOME at one of them and build received blocks.
 */
#include "FileServiceFixture.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

namespace filetests {

void RecordingLink::sendStartFile(const std::shared_ptr<File>& file, const QStringList& receivers)
{
    // The recorded bytes are the UTF-8 name, then '|' and the length, e.g. "a.txt|17"; the 0 given
    // for echoesAnswered is replaced in add.
    Sent s{Sent::StartFile, file->fileKey(), file->name.toUtf8(), false, {}, receivers, 0};
    s.bytes += '|' + QByteArray::number(file->length);
    add(s);
}

void RecordingLink::add(Sent sent)
{
    std::lock_guard lock(m_mutex);
    // The stamp is taken under the same lock as the append, so a test can tell whether a command
    // went out before or after it answered a given echo.
    sent.echoesAnswered = echoesAnswered.load();
    m_sent.append(sent);
}

QList<Sent> RecordingLink::sent() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers iterate without the lock while other threads keep adding.
    return m_sent;
}

QList<Sent> RecordingLink::sent(Sent::Kind kind) const
{
    QList<Sent> found;
    // sent() copies the list once under the lock; the filtering runs on that copy.
    for (const Sent& s : sent()) {
        if (s.kind == kind) {
            found.append(s);
        }
    }
    return found;
}

void RecordingLink::clear()
{
    std::lock_guard lock(m_mutex);
    m_sent.clear();
    // The echo count is reset as well, so stamps on later commands count from zero.
    echoesAnswered = 0;
}

QByteArray echoReply(const QByteArray& echoId, const QByteArray& data)
{
    return QByteArray(1, '\x01') + echoId + data;
}

QByteArray writeFile(const QString& path, qint64 size, quint32 seed)
{
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : content) {
        // Only the low byte of each 32-bit draw is kept; the same seed always gives the same
        // content.
        c = static_cast<char>(generator.generate() & 0xFF);
    }
    QFile file(path);
    // If the file cannot be opened, the content is still returned, and a later comparison against
    // the file fails instead.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
    return content;
}

QString freshDir(const QString& name)
{
    // The first eight hex digits of a random UUID keep repeated names such as "home" apart within
    // one run.
    const QString dir = testsupport::scratchDir() + QLatin1Char('/') + name + QLatin1Char('-')
                        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(dir);
    return dir;
}

void RecordingConsumer::newFilesAvailableToDownload(const QList<std::shared_ptr<File>>& files)
{
    calls << QStringLiteral("offers %1").arg(files.size());
}

void RecordingConsumer::fileUpdateProgressBar(bool sending, const QString&, double progress, bool eof)
{
    // Progress is printed with two decimals, e.g. a receive at 42.666 gives "received 42.67" and
    // the last sent block gives "sent 100.00 eof".
    calls << QStringLiteral("%1 %2%3").arg(sending ? "sent" : "received").arg(progress, 0, 'f', 2).arg(eof ? " eof" : "");
}

void RecordingConsumer::fileDownloaded(const QString&)
{
    calls << QStringLiteral("downloaded");
}

void RecordingConsumer::fileUnhideProgressBar(const QString&)
{
    calls << QStringLiteral("unhide");
}

void RecordingConsumer::fileTransferFailed(bool sending, const QString&, const QString& message)
{
    calls << QStringLiteral("%1 failed: %2").arg(sending ? "send" : "receive", message);
}

QString useScratchHome()
{
    const QString home = freshDir("home");
    qputenv("HOME", home.toUtf8());
    // downloadsFolder is read only after HOME is changed, so the folder made here lies inside the
    // new home.
    QDir().mkpath(FileService::downloadsFolder());
    return home;
}

std::shared_ptr<FileBlock> block(const QString& key, const QByteArray& data, bool eof)
{
    auto b = std::make_shared<FileBlock>();
    b->fileId = key;
    b->isEOF = eof;
    // The length is taken from the data itself, so these blocks never declare a length other than
    // what they carry.
    b->dataLength = data.size();
    b->fileData = data;
    return b;
}

}  // namespace filetests
