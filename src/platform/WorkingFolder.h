#pragma once

#include <QString>

namespace platform {

// The client's private scratch folder for zipped folders and other temporary files: one per
// process, "zpWorking-XXXXXX" in the user's runtime folder, made at launch and removed at exit.
// It is always a real folder owned by the user with mode 0700. createAt() at an explicit place
// replaces a symlink or a file in its place and refuses a folder that belongs to someone else.
class WorkingFolder {
public:
    // This process's folder; empty before create() and after remove().
    static QString path();
    // Makes this process's folder (once). False, with a log line, on failure.
    static bool create();
    // Removes the folder and its contents; never follows a symlink.
    static void remove();

    // The same at an explicit place (tests, and callers with a folder of their own).
    static bool createAt(const QString& folder);
    static void removeAt(const QString& folder);
};

}  // namespace platform
