#pragma once

#include <QString>

namespace platform {

// The client's private scratch folder for zipped folders and other temporary files. It lives in
// the user's runtime folder, is made at launch and removed at exit. It is always a real folder
// owned by the user with mode 0700: a symlink or a file in its place is replaced, and a folder
// that belongs to someone else is refused.
class WorkingFolder {
public:
    // <runtime folder>/zpWorking; empty when the system offers no runtime folder.
    static QString path();
    // Makes the folder (or makes an existing one private). False, with a log line, on failure.
    static bool create();
    // Removes the folder and its contents; never follows a symlink.
    static void remove();

    // The same at an explicit place (tests, and callers with a folder of their own).
    static bool createAt(const QString& folder);
    static void removeAt(const QString& folder);
};

}  // namespace platform
