#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// What zipping a folder gave: the zip's path (empty when there is none) and the entries that
// could not be stored, by their names relative to the folder.
struct ZippedFolder {
    QString zipPath;
    QStringList leftOut;
};

// Packs a folder into a zip file for sending: the folder's contents at the archive root under
// their relative names (UTF-8, flagged as such), subfolders as folder entries, symbolic links
// stored as links and never followed, other special files left out. Each zip goes into a new
// folder of its own inside the working folder, so two folders of one name never share a zip; the
// archive is written to that file as it is made, never held in memory. A cancel is seen at the
// next entry of the walk and at the next chunk read from a file, and leaves nothing behind.
// Runs on the caller's thread; no process is started.
class ZipFolderTask {
public:
    // Opens a file of the folder for reading; null when it cannot be opened.
    using Opener = std::function<std::unique_ptr<QIODevice>(const QString& path)>;
    // The raw names in a folder of the tree (no "." or ".."); nothing when it cannot be listed.
    using Lister = std::function<std::optional<QList<QByteArray>>(const QString& folder)>;

    // Zips into the private working folder.
    ZipFolderTask();
    // Zips into `workingFolder` (tests, tools).
    explicit ZipFolderTask(const QString& workingFolder);

    // Replaces how files are opened (tests inject read failures).
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Replaces how folders are listed (tests inject folders that cannot be listed).
    void setLister(Lister lister) { m_lister = std::move(lister); }
    // Told the number of entries walked so far after each entry of the folder's walk (tests).
    void setWalkObserver(std::function<void(qsizetype walked)> observer) { m_walkObserver = std::move(observer); }
    // A flag that, once set, stops the zipping (the zip then fails).
    void setCancelFlag(std::shared_ptr<const std::atomic<bool>> cancelled) { m_cancelled = std::move(cancelled); }

    // The path of the zip file ("<new folder>/<folder name>.zip"), or an empty text when the folder
    // could not be zipped; nothing is left behind then. A file that cannot be opened fails the zip
    // (it is named in leftOut); the files that can be opened are not read then.
    QString zipFolder(const QString& folderPath);
    // Entries the last zipFolder could not store: names that are not valid UTF-8 (shown with
    // replacement characters; a folder so named stands for its whole content), folders that
    // cannot be listed (the folder's own name when it is the zipped folder itself), files that
    // cannot be opened and files that went away while it ran.
    QStringList leftOut() const { return m_leftOut; }

private:
    bool cancelled() const { return m_cancelled && m_cancelled->load(); }

    QString m_workingFolder;
    Opener m_opener;
    Lister m_lister;
    std::function<void(qsizetype)> m_walkObserver;
    std::shared_ptr<const std::atomic<bool>> m_cancelled;
    QStringList m_leftOut;
};
