#pragma once

#include <QString>
#include <QStringList>

// The enterprise server's settings profile for the room. Every field defaults to false, 0 or empty.
// The profile lookup builds one and applies each key/value entry of the profile with
// applyProfileEntry(); the hub's configuration reply later publishes a copy of the connection's
// record with allowFileTransfer and fileBlockedExtensions overwritten.
class ServerConfiguration {
public:
    bool allowFileTransfer = false;
    bool allowLocalHostConnections = false;
    bool allowReceiveFile = false;
    bool allowRemoteView = false;
    bool allowSendFile = false;
    bool audioVideoStreamingSupport = false;
    qint64 displayPinSize = 0;
    QString emailServer;
    QString fileBlockedExtensions;  // comma-separated; blanks around an entry do not count
    qint64 fileMaxSize = 0;
    bool fullScreenRoomMode = false;
    QString fullScreenRoomModeBackgroundColor;
    QString fullScreenRoomModeBackgroundURL;
    QString fullScreenRoomModeInstructions;
    QString fullScreenRoomModePinColor;
    bool fullScreenRoomModeShowPin = false;
    QString fullScreenRoomModeTextColor;
    QString fullScreenRoomModeTextFont;
    bool hubLockKeyboard = false;
    bool hubShowClock = false;
    bool minimizeOnStartup = false;
    QString pluginCertificateHash_ZorvoCodeSigning;
    QString sendErrorEmailAddress;
    qint64 serviceListenPort = 0;
    qint64 tileCompression = 0;
    qint64 tileSize = 0;  // 0: the screen tiler uses 128
    bool verifyPluginCertificateHash = false;

    // Sets the field whose name, with its first letter in capitals, is `key` ("AllowFileTransfer",
    // "PluginCertificateHash_ZorvoCodeSigning", ...; exact match). Booleans: true for "true" in any
    // letter case or the integer 1. Integers: decimal, 0 when not a number. Texts as they stand.
    // "TileCompression" that is not a positive integer stores 80, "TileSize" 128.
    // Returns false (and changes nothing) for a key that names no field.
    bool applyProfileEntry(const QString& key, const QString& value);

    // The 27 profile keys, in field order.
    static const QStringList& profileKeys();
};
