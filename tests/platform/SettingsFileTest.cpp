/*
 * Checks that the settings format from settingsfile::format() reads and writes the same files as
 * QSettings's own INI format, and reads hand-edited files as the user meant them. The first test
 * writes the same values through both formats, reads each file with the other format, and compares
 * keys, values and raw bytes. The last test works through the shared UserDefaults instance, whose
 * storage it points at a temporary file and then restores. Serialized @-values must read as absent
 * and be written back unchanged.
 */
#include "platform/SettingsFile.h"
#include "platform/UserDefaults.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::settingsfile::format;

// All 256 byte values in order from 0 to 255, so every byte the writer may need to escape appears
// once.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += char(b);
    }
    return bytes;
}

// Values of every shape the client stores, and text that needs each kind of escape.
const QList<QPair<QString, QVariant>> kValues = {
    {"EnableDebugging", true},
    {"DebugLevel", -1},
    {"DisplayName", "Ann <B>"},
    {"Spaces", "  leading and trailing "},
    {"Separators", "a, b; c = d"},
    {"Escapes", QString("quote \" back\\slash line\nbreak\ttab") + QChar(1) + "1 nul" + QChar(0) + "7"},
    {"AtSign", "@ByteArray(not bytes)"},
    {"Unicode", QString::fromUtf8("é ☃ 😀")},
    {"Empty", ""},
    {"ProfilePicture", everyByte()},
    {"NulThenDigit", QByteArray("\x00" "1\xff" "a", 4)},
    {"List", QStringList{"x", "y, z"}},
    {"Group/Key", 5},
    {"General/Inner", "in a group named General"},
    {"odd key%/with space", "v"},
};

QString fileIn(const QTemporaryDir& dir, const QString& name)
{
    return dir.filePath(name);
}

TEST(SettingsFile, ReadsWhatQtsIniWriterWritesAndQtReadsWhatItWrites)
{
    QTemporaryDir dir;
    const QString byQt = fileIn(dir, "qt.conf");
    const QString byUs = fileIn(dir, "ours.conf");
    {
        QSettings qt(byQt, QSettings::IniFormat);
        QSettings ours(byUs, format());
        for (const auto& [key, value] : kValues) {
            qt.setValue(key, value);
            ours.setValue(key, value);
        }
    }
    QSettings qtReadsQt(byQt, QSettings::IniFormat);
    QSettings usReadQt(byQt, format());
    QSettings qtReadsUs(byUs, QSettings::IniFormat);
    // Keys as Qt reads its own file are the reference rather than kValues, so keys such as the one
    // under a group named General are judged as Qt sees them.
    ASSERT_EQ(usReadQt.allKeys(), qtReadsQt.allKeys());
    ASSERT_EQ(qtReadsUs.allKeys(), qtReadsQt.allKeys());
    for (const auto& [key, value] : kValues) {
        const QVariant expected = qtReadsQt.value(key);
        EXPECT_EQ(usReadQt.value(key), expected) << key.toStdString();
        EXPECT_EQ(qtReadsUs.value(key), expected) << key.toStdString();
    }
    // The bytes are checked directly as well: all 256 values must come back whole.
    EXPECT_EQ(usReadQt.value("ProfilePicture").toByteArray(), everyByte());

    // Same text too, so a file moves between the two without a change.
    QFile qtFile(byQt);
    QFile ourFile(byUs);
    ASSERT_TRUE(qtFile.open(QIODevice::ReadOnly) && ourFile.open(QIODevice::ReadOnly));
    // The two writers must produce byte-identical files.
    EXPECT_EQ(ourFile.readAll(), qtFile.readAll());
}

TEST(SettingsFile, AHandWrittenFileReadsAsTheUserMeantIt)
{
    QTemporaryDir dir;
    const QString path = fileIn(dir, "hand.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file begins with a UTF-8 byte order mark and uses CRLF. It holds a key before any
    // section, both comment styles, a trailing comment, a quoted value containing ';', a line
    // without '=' and a line with an empty key.
    file.write("\xEF\xBB\xBF" "Top=before any section\r\n"
               "; a comment\r\n"
               "# another\r\n"
               "[general]\r\n"
               "EnterpriseServer = lookup.example.com   ; the company's\r\n"
               "DisplayName=\"Ann; B\"\r\n"
               "no equals sign here\r\n"
               "=no key\r\n"
               "[Group]\r\n"
               "Key=1\r\n");
    file.close();
    QSettings settings(path, format());
    // Only four keys are expected. The malformed lines are skipped, and keys under "[general]"
    // carry no group prefix. "Top" would not match here if the byte order mark stayed in front of
    // it.
    EXPECT_EQ(settings.allKeys(), (QStringList{"DisplayName", "EnterpriseServer", "Group/Key", "Top"}));
    EXPECT_EQ(settings.value("Top"), "before any section");
    // Spaces around '=' and the trailing comment are trimmed from the value.
    EXPECT_EQ(settings.value("EnterpriseServer"), "lookup.example.com");
    EXPECT_EQ(settings.value("DisplayName"), "Ann; B");
    // Values from a file read back as strings, so this is "1" and not the integer 1.
    EXPECT_EQ(settings.value("Group/Key"), "1");
}

// Serialized values are never decoded: a count of a thousand million points in one line must not
// make the client allocate, and the line must still be there after the client saves its own.
TEST(SettingsFile, SerializedValuesReadAsAbsentAndAreWrittenBackAsTheyWere)
{
    // UserDefaults::standard() is shared by all tests, so the logger and defaults are reset before
    // this one changes its storage.
    testsupport::resetLoggerAndDefaults();
    QTemporaryDir dir;
    const QString path = fileIn(dir, "defaults.conf");
    // The backslashes are doubled in C++, so the file holds them as literal text.
    const QByteArray unread[] = {
        "Huge=@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)",
        "Rect=@Rect(1 2 3 4)",
        "Mixed=a, @Variant(\\0\\0\\0\\n), b",
        "When=@DateTime(\\0\\0\\0\\x10\\0)",
    };
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\n");
    for (const QByteArray& line : unread) {
        file.write(line + '\n');
    }
    file.write("DisplayName=Ann\n");
    file.close();

    auto& defaults = platform::UserDefaults::standard();
    const QString previous = defaults.storageLocation();
    defaults.setStorageLocation(path);
    for (const char* key : {"Huge", "Rect", "Mixed", "When"}) {
        EXPECT_TRUE(defaults.contains(key)) << key;
        // Each key is present, yet every way of reading it gives nothing: an invalid QVariant, an
        // empty string or zero.
        EXPECT_FALSE(defaults.objectForKey(key).isValid()) << key;
        EXPECT_EQ(defaults.stringForKey(key), QString()) << key;
        EXPECT_EQ(defaults.integerForKey(key), 0) << key;
    }
    EXPECT_EQ(defaults.stringForKey("DisplayName"), "Ann");

    defaults.setValue("DisplayName", "Bea");
    defaults.synchronize();
    // Restores the shared instance's storage so later tests do not write into this temporary file.
    defaults.setStorageLocation(previous);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // After the save, each unread line must still be in the file exactly as it was written.
    for (const QByteArray& line : unread) {
        EXPECT_TRUE(lines.contains(line)) << line.constData();
    }
    EXPECT_TRUE(lines.contains("DisplayName=Bea"));
}

}  // namespace
