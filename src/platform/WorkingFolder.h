#pragma once

#include <QString>

namespace platform {

// The client's private scratch folder for zipped folders and other temporary files, on disk (a
// zip may be larger than the memory a tmpfs holds): one per run, "run-XXXXXX" inside
// "$XDG_CACHE_HOME/Zorvo/Plexa/working" (~/.cache when the variable is not set), made at launch
// and removed at exit. Each run holds a lock on its folder for its whole life; a run's start
// removes the folders whose lock nobody holds (those left by a run that was killed) and leaves
// those of clients still running. Folders are real folders owned by the user with mode 0700.
// createAt() at an explicit place replaces a symlink or a file in its place and refuses a folder
// that belongs to someone else.
class WorkingFolder {
public:
    // This process's folder; empty before create() and after remove().
    static QString path();
    // Where the runs' folders go.
    static QString base();
    // Makes this process's folder (once), after removing the folders of runs that ended without
    // removing theirs. False, with a log line, on failure.
    static bool create();
    // Removes the folder and its contents; never follows a symlink.
    static void remove();

    // The same at an explicit place (tests, and callers with a folder of their own).
    static bool createAt(const QString& folder);
    // Removes the folder and what it holds, changing nothing outside it: links go as links, a file
    // system mounted inside is left alone, and no permission is changed. False, with a log line
    // naming what stayed, when anything did (or when the folder is not this user's).
    static bool removeAt(const QString& folder);
    // Removes the folders of `base` whose run has ended; the number removed.
    static int removeLeftovers(const QString& base);
    // Makes a new folder of a run in `base`, after removing the folders of runs that ended, and
    // locks it through `lock` (a descriptor the run keeps open while it lives); empty on failure.
    static QString createRunFolder(const QString& base, int* lock);
};

}  // namespace platform
