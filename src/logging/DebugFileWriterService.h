#pragma once

#include "logging/DebugMessagingConsumer.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Writes every logger line of a run into a log file of its own while debugging is enabled.
// The file is named after its creation time ("dd_MMM_yyyy_HH_mm_ss_" + the configured file name)
// and starts with "false" until a clean exit overwrites that first line with "true".
// At each setup the log folder is pruned down to the 20 newest log files.
//
// getInstance, setupLogFile, destroy and the clean-exit marker belong on the main thread;
// debug() is called on whichever thread logs.
class DebugFileWriterService : public DebugMessagingConsumer {
public:
    using Clock = std::function<QDateTime()>;
    // Returns `count` decimal digits, each drawn uniformly from 0 to 9.
    using RandomDigits = std::function<QString(int count)>;

    static constexpr int kKeptLogFiles = 20;

    DebugFileWriterService();
    ~DebugFileWriterService() override;
    DebugFileWriterService(const DebugFileWriterService&) = delete;
    DebugFileWriterService& operator=(const DebugFileWriterService&) = delete;

    // The shared instance; the first call creates it and runs setupLogFile.
    static std::shared_ptr<DebugFileWriterService> getInstance();
    // The shared instance if there is one, without creating it.
    static std::shared_ptr<DebugFileWriterService> existingInstance();
    // Stops the service when debugging is switched off: removes it from the logger, closes its
    // file (which keeps "false" as its first line) and drops the shared instance.
    static void destroy();

    // Creates the run's log file for the shared instance, registers it with the logger and
    // prunes the log folder. Does nothing while the user default "EnableDebugging" is false.
    static void setupLogFile();
    // Keeps the 20 newest log files of the log folder and deletes the others.
    static void clearOldLogFiles();

    // The configured log file path; its folder receives the files and its last component is
    // the file-name suffix. Set by the application before the service starts.
    static QString logFilePath();
    static void setLogFilePath(const QString& path);
    // "DebugFileLocation" when that is set, otherwise the default path below.
    static QString logFilePathFromUserDefaults();
    // Documents folder + "/plexa/logs/logfile" + twelve random digits + ".txt".
    static QString defaultLogFilePath();
    // The user's Documents folder, or the home folder where there is none.
    static QString documentsFolder();
    // The folder that receives the log files and is pruned.
    static QString logFolder();

    // Injection points for tests; an empty function restores the real source.
    static void setClock(Clock clock);
    static void setRandomDigits(RandomDigits digits);

    // Hears the log file's descriptor when a file opens, and -1 just before it closes (the crash
    // handlers write their last lines to it without the logger). One observer; null removes it.
    using FileDescriptorObserver = void (*)(int fd);
    static void setFileDescriptorObserver(FileDescriptorObserver observer);

    // Appends the line and a newline to the file in one write; dropped when no file is open.
    void debug(const QString& line) override;

    // Overwrites the first line of the open file with "true" (a clean exit).
    void writeCleanExitMarker();
    bool hasFileHandle() const;
    void closeFileHandle();
    // Path of the file this service writes, empty when none is open.
    QString currentFilePath() const;

private:
    void runSetup(const std::shared_ptr<DebugFileWriterService>& self);
    // Creates the file with its "false" first line; returns false (errno set) on failure.
    bool createLogFile(const QString& path);

    mutable std::mutex m_fileMutex;
    int m_fd = -1;  // the open log file; -1 when there is none
    QString m_path;
    bool m_registered = false;  // guarded by the shared-instance lock
};
