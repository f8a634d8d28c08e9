#include "platform/SettingsInForce.h"

#include "platform/UserDefaults.h"

namespace platform::settingsInForce {

namespace {

UserDefaults& store()
{
    return UserDefaults::standard();
}

// A value the client can read: neither absent nor a serialized value left undecoded.
bool readable(const QString& key)
{
    return store().objectForKey(key).isValid();
}

std::optional<QString> textIfSet(const QString& key)
{
    if (!readable(key)) {
        return std::nullopt;
    }
    return store().stringForKey(key);
}

}  // namespace

QString userEmail()
{
    return store().stringForKey(QStringLiteral("UserEmail"));
}

std::optional<QString> displayName()
{
    return textIfSet(QStringLiteral("DisplayName"));
}

QByteArray profilePicture()
{
    return store().dataForKey(QStringLiteral("ProfilePicture"));
}

std::optional<QString> enterpriseServer()
{
    return textIfSet(QStringLiteral("EnterpriseServer"));
}

QString enterpriseServerPublicKey()
{
    return store().stringForKey(QStringLiteral("EnterpriseServerPublicKey"));
}

bool clientOnlyAllowsTrustedCertificates()
{
    // Only an explicit false relaxes the check: false, or the number 0. An empty value, a list or
    // any other text (a hand-edited file) keeps it.
    const QVariant value = store().objectForKey(QStringLiteral("ClientOnlyAllowsTrustedCertificates"));
    const QString text = value.toString().trimmed();
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    return !(text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || (isNumber && number == 0));
}

bool standAloneMode()
{
    return store().boolForKey(QStringLiteral("Standalone")) || store().boolForKey(QStringLiteral("Lumora"));
}

bool debuggingEnabled()
{
    return store().boolForKey(QStringLiteral("EnableDebugging"));
}

qint64 debugLevel()
{
    return store().integerForKey(QStringLiteral("DebugLevel"));
}

bool avMode()
{
    return store().boolForKey(QStringLiteral("AVMode"));
}

}  // namespace platform::settingsInForce
