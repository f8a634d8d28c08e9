#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The value of each user default as the client acts on it. A key that is absent, or whose value is
// never decoded (a serialized value), gives the client's own default. The client reads its
// settings here, and Preferences shows and restores these same values, so the two cannot differ.
namespace platform::settingsInForce {

// "UserEmail": where a moderator invitation goes; absent: empty.
QString userEmail();
// "DisplayName": the name the others see; nothing: the account's full name stands in.
std::optional<QString> displayName();
// "ProfilePicture": the picture the others see; empty: the account's picture stands in.
QByteArray profilePicture();
// "EnterpriseServer": the lookup server the user typed; nothing: it is found automatically.
std::optional<QString> enterpriseServer();
// "EnterpriseServerPublicKey": the key the lookup server must present; empty: not pinned.
QString enterpriseServerPublicKey();
// "ClientOnlyAllowsTrustedCertificates": whether the lookup server's chain must validate; absent,
// empty or anything but an explicit false (false, 0): true.
inline constexpr bool kClientOnlyAllowsTrustedCertificatesByDefault = true;
bool clientOnlyAllowsTrustedCertificates();
// "Standalone" or else "Lumora": stand-alone mode; absent: enterprise mode.
bool standAloneMode();
// "EnableDebugging": log lines are written; absent: false.
bool debuggingEnabled();
// "DebugLevel": the lowest level written; absent: 0.
qint64 debugLevel();
// "AVMode": the media-stream path is allowed; absent: false. The first launch writes this value.
inline constexpr bool kAVModeAtFirstLaunch = true;
bool avMode();

}  // namespace platform::settingsInForce
