/*
 * Maps the settings profile's key names onto ServerConfiguration members through one static table
 * of member pointers, so applying an entry and listing the keys walk the same 27 rows in the same
 * order. applyProfileEntry finds the row by exact key comparison and uses the variant's
 * alternative to choose the conversion: boolean, integer or text as it stands. profileKeys copies
 * the row names once into a cached list.
 */
#include "session/ServerConfiguration.h"

#include "platform/Xml.h"

#include <variant>
#include <vector>

namespace {

using Field = std::variant<bool ServerConfiguration::*, qint64 ServerConfiguration::*, QString ServerConfiguration::*>;

// One table row. The member pointer's type selects the variant alternative, so a row's pointer
// must name a member of exactly bool, qint64 or QString type.
struct ProfileField {
    const char* key;
    Field field;
    // Read only in the integer branch of applyProfileEntry; on a bool or QString row it has no
    // effect.
    qint64 fallbackWhenNotPositive = 0;  // 0: no fallback
};

// A function-local static is built on the first call, initialised once even when first calls race,
// and then shared by applyProfileEntry and profileKeys.
const std::vector<ProfileField>& profileFields()
{
    using S = ServerConfiguration;
    // A row with a third value replaces a zero or negative parse with it. For example, "TileSize"
    // with "0" stores 128, while "64" stores 64.
    static const std::vector<ProfileField> fields = {
        {"AllowFileTransfer", &S::allowFileTransfer},
        {"AllowLocalHostConnections", &S::allowLocalHostConnections},
        {"AllowReceiveFile", &S::allowReceiveFile},
        {"AllowRemoteView", &S::allowRemoteView},
        {"AllowSendFile", &S::allowSendFile},
        {"AudioVideoStreamingSupport", &S::audioVideoStreamingSupport},
        {"DisplayPinSize", &S::displayPinSize},
        {"EmailServer", &S::emailServer},
        {"FileBlockedExtensions", &S::fileBlockedExtensions},
        {"FileMaxSize", &S::fileMaxSize},
        {"FullScreenRoomMode", &S::fullScreenRoomMode},
        {"FullScreenRoomModeBackgroundColor", &S::fullScreenRoomModeBackgroundColor},
        {"FullScreenRoomModeBackgroundURL", &S::fullScreenRoomModeBackgroundURL},
        {"FullScreenRoomModeInstructions", &S::fullScreenRoomModeInstructions},
        {"FullScreenRoomModePinColor", &S::fullScreenRoomModePinColor},
        {"FullScreenRoomModeShowPin", &S::fullScreenRoomModeShowPin},
        {"FullScreenRoomModeTextColor", &S::fullScreenRoomModeTextColor},
        {"FullScreenRoomModeTextFont", &S::fullScreenRoomModeTextFont},
        {"HubLockKeyboard", &S::hubLockKeyboard},
        {"HubShowClock", &S::hubShowClock},
        {"MinimizeOnStartup", &S::minimizeOnStartup},
        {"PluginCertificateHash_ZorvoCodeSigning", &S::pluginCertificateHash_ZorvoCodeSigning},
        {"SendErrorEmailAddress", &S::sendErrorEmailAddress},
        {"ServiceListenPort", &S::serviceListenPort},
        {"TileCompression", &S::tileCompression, 80},
        {"TileSize", &S::tileSize, 128},
        {"VerifyPluginCertificateHash", &S::verifyPluginCertificateHash},
    };
    return fields;
}

}  // namespace

bool ServerConfiguration::applyProfileEntry(const QString& key, const QString& value)
{
    // A linear scan of 27 rows. Each key appears once in the table, so at most one row can match.
    for (const ProfileField& entry : profileFields()) {
        // The comparison is exact and case-sensitive: "allowfiletransfer" matches no row, so the
        // call returns false.
        if (key != QLatin1String(entry.key)) {
            continue;
        }
        // get_if yields a pointer to the stored member pointer; `this->**b` dereferences it and
        // then applies the member pointer to this object.
        if (const auto* b = std::get_if<bool ServerConfiguration::*>(&entry.field)) {
            this->**b = platform::xmlBool(value);
        } else if (const auto* i = std::get_if<qint64 ServerConfiguration::*>(&entry.field)) {
            qint64 number = platform::xmlInteger(value);
            // Example: "TileCompression" with "-5" parses to -5, which is not positive, so 80 is
            // stored. "ServiceListenPort" has no fallback, so "-5" stays -5.
            if (entry.fallbackWhenNotPositive > 0 && number <= 0) {
                number = entry.fallbackWhenNotPositive;
            }
            this->**i = number;
        } else if (const auto* t = std::get_if<QString ServerConfiguration::*>(&entry.field)) {
            this->**t = value;
        }
        // Any matched key reports true, whether or not the value read as the field's type.
        return true;
    }
    // An unknown key reaches here without writing any field.
    return false;
}

const QStringList& ServerConfiguration::profileKeys()
{
    // The lambda runs once; the returned reference stays valid for the rest of the program.
    static const QStringList keys = [] {
        QStringList out;
        for (const ProfileField& entry : profileFields()) {
            out << QString::fromLatin1(entry.key);
        }
        return out;
    }();
    return keys;
}
