#pragma once

#include <QString>

// The room configuration the hub sends after authentication. The connection holds one per
// connection; the configuration reply publishes a filled copy in its place, so a record handed
// out is never changed. Member-wise creation:
// RoomConfiguration{.roomName = ..., .displayCount = ...}.
class RoomConfiguration {
public:
    QString roomName;
    qint64 displayCount = 0;
    bool supportsFileTransfer = false;
    qint64 highPerformanceMousePort = 0;
    // Largest file that may be sent, in bytes; 0 or less: the hub sets no limit and the file check
    // takes ServerConfiguration::fileMaxSize instead.
    qint64 fileMaxSize = 0;
    // Always empty: the hub's blocked extensions go to ServerConfiguration::fileBlockedExtensions.
    QString fileBlockedExtensions;
};
