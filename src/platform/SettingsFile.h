#pragma once

#include <QIODevice>
#include <QMetaType>
#include <QSettings>
#include <QString>

namespace platform {

// The text form of the user-defaults file: the INI layout QSettings writes ([General], groups as
// sections, percent-escaped keys, quoted and backslash-escaped values, @ByteArray(...)), read and
// written by code of our own. QSettings' own reader hands "@Variant(...)" values to QDataStream,
// which sizes its containers from counts in the file, so one edited line could make the client
// try to allocate gigabytes at start. Here such values are never decoded.
namespace settingsfile {

// A value whose kind the client never stores nor reads (@Variant, @DateTime, @Rect, @Size,
// @Point): kept as its text so that writing the file back leaves it as it was. It reads as absent.
struct UnreadValue {
    QString text;
};

// The format to give QSettings; files keep the ".conf" name of the native Linux store.
QSettings::Format format();

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

}  // namespace settingsfile
}  // namespace platform

Q_DECLARE_METATYPE(platform::settingsfile::UnreadValue)
