/*
 * Checks the default values and parsing of the session's plain records. AuthResponse starts
 * unauthenticated, with empty texts, -1 version numbers and unmanaged moderation.
 * RoomConfiguration starts at zero and empty, and can be built with designated initialisers.
 * ServerConfiguration names 27 profile keys, and applyProfileEntry accepts each of them; the table
 * test fixes how each kind of value is read: booleans, integers with their fallbacks, and texts
 * kept verbatim. Keys are matched exactly, and an unknown key is refused without changing the
 * record.
 */
#include "session/AuthResponse.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionRecordsTest, Defaults)
{
    const AuthResponse auth;
    EXPECT_FALSE(auth.authenticated);
    for (const QString* text : {&auth.authState, &auth.serverName, &auth.reconnectID, &auth.uniqueID, &auth.userName,
                                &auth.hubLockStatus, &auth.meetingID}) {
        EXPECT_TRUE(text->isEmpty());
    }
    for (const qint64 v : {auth.hubVersionMajor, auth.hubVersionMinor, auth.hubVersionBug, auth.hubVersionBuild,
                           auth.streamSupported}) {
        EXPECT_EQ(v, -1);
    }
    EXPECT_EQ(auth.moderatedMode, ModeratedMode::UNMANAGED);

    const RoomConfiguration room;
    EXPECT_TRUE(room.roomName.isEmpty());
    EXPECT_EQ(room.displayCount, 0);
    EXPECT_FALSE(room.supportsFileTransfer);
    EXPECT_EQ(room.highPerformanceMousePort, 0);
    EXPECT_EQ(room.fileMaxSize, 0);
    EXPECT_TRUE(room.fileBlockedExtensions.isEmpty());

    // Designated initialisers must follow declaration order, so this line also fixes the order of
    // these fields.
    const RoomConfiguration named{.roomName = "Board", .displayCount = 2, .supportsFileTransfer = true,
                                  .highPerformanceMousePort = 5000, .fileMaxSize = 10, .fileBlockedExtensions = "exe"};
    EXPECT_EQ(named.displayCount, 2);
    EXPECT_EQ(named.fileBlockedExtensions, "exe");
}

TEST(SessionRecordsTest, ServerConfigurationDefaultsAndEveryKeyNamesAField)
{
    const ServerConfiguration defaults;
    const QStringList keys = ServerConfiguration::profileKeys();
    ASSERT_EQ(keys.size(), 27);
    EXPECT_EQ(keys.first(), "AllowFileTransfer");
    EXPECT_EQ(keys.last(), "VerifyPluginCertificateHash");
    EXPECT_TRUE(keys.contains("PluginCertificateHash_ZorvoCodeSigning"));
    EXPECT_TRUE(keys.contains("FullScreenRoomModeBackgroundURL"));

    // Every key is recognised, and every default is false, 0 or empty (no entry sets "1" back to default).
    for (const QString& key : keys) {
        ServerConfiguration config;
        // Each key gets a new record, so this only tests that a key is recognised, not the value
        // it sets.
        EXPECT_TRUE(config.applyProfileEntry(key, "1")) << key.toStdString();
    }
    EXPECT_FALSE(defaults.allowFileTransfer || defaults.allowLocalHostConnections || defaults.allowReceiveFile
                 || defaults.allowRemoteView || defaults.allowSendFile || defaults.audioVideoStreamingSupport
                 || defaults.fullScreenRoomMode || defaults.fullScreenRoomModeShowPin || defaults.hubLockKeyboard
                 || defaults.hubShowClock || defaults.minimizeOnStartup || defaults.verifyPluginCertificateHash);
    EXPECT_EQ(defaults.displayPinSize + defaults.fileMaxSize + defaults.serviceListenPort + defaults.tileCompression
                  + defaults.tileSize,
              0);
    // A concatenation is empty only if every part is empty, so this checks each text default at
    // once.
    EXPECT_TRUE((defaults.emailServer + defaults.fileBlockedExtensions + defaults.fullScreenRoomModeBackgroundColor
                 + defaults.fullScreenRoomModeBackgroundURL + defaults.fullScreenRoomModeInstructions
                 + defaults.fullScreenRoomModePinColor + defaults.fullScreenRoomModeTextColor
                 + defaults.fullScreenRoomModeTextFont + defaults.pluginCertificateHash_ZorvoCodeSigning
                 + defaults.sendErrorEmailAddress)
                    .isEmpty());
}

TEST(SessionRecordsTest, ProfileEntries)
{
    struct Case {
        QString key;
        QString value;
        std::function<QString(const ServerConfiguration&)> read;
        QString expected;
    };
    // b, i and t wrap a pointer to a field in a reader that renders it as text, so every case
    // compares against one column of strings.
    const auto b = [](bool ServerConfiguration::*f) {
        return [f](const ServerConfiguration& c) { return QString((c.*f) ? "true" : "false"); };
    };
    const auto i = [](qint64 ServerConfiguration::*f) {
        return [f](const ServerConfiguration& c) { return QString::number(c.*f); };
    };
    const auto t = [](QString ServerConfiguration::*f) { return [f](const ServerConfiguration& c) { return c.*f; }; };
    using S = ServerConfiguration;
    // Booleans: "true" in any case and text reading as the number 1 give true; "yes", "2" and
    // empty text give false. Integers: text that is not a whole number, such as "10MB" or a value
    // beyond 64 bits, reads as 0, while negatives are kept. TileCompression falls back to 80 for
    // 0, negatives and non-numbers, and TileSize falls back to 128 for empty text or 0. Texts keep
    // their spaces and angle brackets.
    const std::vector<Case> cases = {
        {"AllowFileTransfer", "true", b(&S::allowFileTransfer), "true"},
        {"AllowFileTransfer", "TRUE", b(&S::allowFileTransfer), "true"},
        {"AllowSendFile", "1", b(&S::allowSendFile), "true"},
        {"AllowSendFile", "01", b(&S::allowSendFile), "true"},
        {"HubShowClock", "yes", b(&S::hubShowClock), "false"},
        {"HubShowClock", "2", b(&S::hubShowClock), "false"},
        {"HubShowClock", "", b(&S::hubShowClock), "false"},
        {"FileMaxSize", "1048576", i(&S::fileMaxSize), "1048576"},
        {"FileMaxSize", "-5", i(&S::fileMaxSize), "-5"},
        {"FileMaxSize", "10MB", i(&S::fileMaxSize), "0"},
        {"ServiceListenPort", "99999999999999999999", i(&S::serviceListenPort), "0"},
        {"TileCompression", "60", i(&S::tileCompression), "60"},
        {"TileCompression", "0", i(&S::tileCompression), "80"},
        {"TileCompression", "-3", i(&S::tileCompression), "80"},
        {"TileCompression", "high", i(&S::tileCompression), "80"},
        {"TileSize", "256", i(&S::tileSize), "256"},
        {"TileSize", "", i(&S::tileSize), "128"},
        {"TileSize", "0", i(&S::tileSize), "128"},
        {"EmailServer", "  mail.example <x> ", t(&S::emailServer), "  mail.example <x> "},
        {"PluginCertificateHash_ZorvoCodeSigning", "AB12", t(&S::pluginCertificateHash_ZorvoCodeSigning), "AB12"},
    };
    for (const Case& c : cases) {
        ServerConfiguration config;
        EXPECT_TRUE(config.applyProfileEntry(c.key, c.value));
        EXPECT_EQ(c.read(config), c.expected) << c.key.toStdString() << "=" << c.value.toStdString();
    }

    ServerConfiguration config;
    // Keys are matched with their exact spelling, and a refused entry leaves the field at its
    // default.
    EXPECT_FALSE(config.applyProfileEntry("allowFileTransfer", "true"));  // field name, not the key
    EXPECT_FALSE(config.applyProfileEntry("Unknown", "true"));
    EXPECT_FALSE(config.allowFileTransfer);
}

}  // namespace
