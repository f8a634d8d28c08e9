#include "hub/connection/AuthRequest.h"

#include "platform/AccountInfo.h"
#include "platform/SquareImage.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QImage>

namespace {

constexpr qreal kAvatarSide = 64;

}  // namespace

IdentitySources IdentitySources::system()
{
    IdentitySources s;
    s.fullName = &platform::AccountInfo::fullName;
    s.accountPicture = &platform::AccountInfo::accountPicture;
    s.localHostName = &platform::AccountInfo::localHostName;
    return s;
}

AuthRequest::AuthRequest(const QString& authToken, const QByteArray& avatarData, const QString& /*hostname*/,
                         const QString& username, const IdentitySources& sources)
    : m_authToken(authToken), m_avatarData(avatarData)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    const QByteArray chosen = defaults.dataForKey(QStringLiteral("ProfilePicture"));
    if (!chosen.isEmpty()) {
        m_avatarData = chosen;
    } else {
        const QByteArray picture = sources.accountPicture ? sources.accountPicture() : QByteArray();
        m_avatarData = picture.isEmpty() ? QByteArray() : encodeAccountPicture(picture);
    }

    m_hostname = sources.localHostName ? sources.localHostName() : QString();

    if (!username.isEmpty()) {
        m_username = username;
    } else if (defaults.contains(QStringLiteral("DisplayName"))) {
        m_username = defaults.stringForKey(QStringLiteral("DisplayName"));
    } else if (sources.fullName) {
        m_username = sources.fullName();
    }
}

QByteArray AuthRequest::encodeAccountPicture(const QByteArray& pictureBytes)
{
    const QImage square = platform::resizeImageFromData(pictureBytes, false, kAvatarSide, true);
    if (square.isNull()) {
        return QByteArray();
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "JPEG", 100)) {
        return QByteArray();
    }
    return jpeg;
}
