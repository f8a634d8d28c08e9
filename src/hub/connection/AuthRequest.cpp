/*
 * Builds the UTF-8 XML authentication request sent to the hub. The AuthRequest constructor settles
 * the identity. For the picture it tries the profile-picture setting, then the account picture as
 * a 64-point JPEG, otherwise none. For the name it tries the caller's, then the display-name
 * setting, then the account's full name. The host name comes from the sources. buildAuthRequestXML
 * combines that identity with a PIN-derived token, the version and the meeting ID. authRequestText
 * lays them out, once for sending and, when level -3 is logged, once for the log.
 */
#include "hub/connection/AuthRequest.h"

#include "logging/Message.h"
#include "platform/AccountInfo.h"
#include "platform/Digest.h"
#include "platform/SettingsInForce.h"
#include "platform/SquareImage.h"
#include "platform/Xml.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

namespace {

constexpr qreal kAvatarSide = 64;
constexpr qsizetype kBase64LineLength = 64;

// The request with the given Base64 avatar text (empty: the empty element). The writer escapes
// every value; Base64 and CR LF pass through unchanged.
QString authRequestText(const QString& username, const QByteArray& avatarBase64, bool hasAvatar,
                        const QString& hostname, MeetingType type, const QString& token, const QString& version,
                        const QString& meetingID)
{
    // Elements are written in a fixed order: username, AvatarBytes, hostname, AuthTokenType,
    // AuthToken, Version, then MeetingId.
    platform::XmlWriter w(QStringLiteral("QNCAuthRequest"));
    w.element(QStringLiteral("username"), username);
    if (hasAvatar) {
        w.element(QStringLiteral("AvatarBytes"), QString::fromLatin1(avatarBase64));
    } else {
        w.emptyElement(QStringLiteral("AvatarBytes"));
    }
    w.element(QStringLiteral("hostname"), hostname);
    w.element(QStringLiteral("AuthTokenType"), authenticationTokenType(type));
    // A meeting-ID-based request sends an empty AuthToken whatever token was passed, and only
    // PIN-based requests leave out MeetingId.
    if (type == MeetingType::MeetingIDBased) {
        w.emptyElement(QStringLiteral("AuthToken"));
    } else {
        w.element(QStringLiteral("AuthToken"), token);
    }
    w.element(QStringLiteral("Version"), version);
    if (type != MeetingType::PinBased) {
        w.element(QStringLiteral("MeetingId"), meetingID);
    }
    return w.toString();
}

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
    // Both branches assign m_avatarData, so the avatarData argument never survives construction.
    const QByteArray chosen = platform::settingsInForce::profilePicture();
    if (!chosen.isEmpty()) {
        m_avatarData = chosen;
    } else {
        // A missing accountPicture function counts as no picture. A picture that fails to encode
        // also leaves the avatar empty.
        const QByteArray picture = sources.accountPicture ? sources.accountPicture() : QByteArray();
        m_avatarData = picture.isEmpty() ? QByteArray() : encodeAccountPicture(picture);
    }

    m_hostname = sources.localHostName ? sources.localHostName() : QString();

    // Name order: the caller's non-empty name, then the display-name setting, then fullName. With
    // none of them the name stays empty.
    if (!username.isEmpty()) {
        m_username = username;
    } else if (const auto name = platform::settingsInForce::displayName()) {
        m_username = *name;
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
    // Any failure to scale or encode gives empty bytes, so the request carries an empty
    // AvatarBytes element rather than failing.
    if (!square.save(&buffer, "JPEG", 100)) {
        return QByteArray();
    }
    return jpeg;
}

QString AuthRequest::authenticationToken(const QString& pin, const QString& certificateSHA1)
{
    // For example, PIN "ab12" and fingerprint "c3d4" hash the text "AB12C3D4", and the digest is
    // upper-cased as well.
    return platform::Digest::sha256(pin.toUpper() + certificateSHA1.toUpper()).toUpper();
}

QByteArray AuthRequest::base64Lines(const QByteArray& bytes)
{
    const QByteArray text = bytes.toBase64();
    QByteArray out;
    // Reserves room for the separators. 100 bytes give 136 Base64 characters, which become lines
    // of 64, 64 and 8 with two CR LF pairs, 140 bytes in all. Empty input gives empty output.
    out.reserve(text.size() + (text.size() / kBase64LineLength) * 2);
    for (qsizetype i = 0; i < text.size(); i += kBase64LineLength) {
        if (i > 0) {
            out += "\r\n";
        }
        out += text.mid(i, kBase64LineLength);
    }
    return out;
}

AuthRequestPayload AuthRequest::buildAuthRequestXML(const AuthRequestInputs& inputs)
{
    // Only the name and sources matter here; the token, avatar and host-name arguments are empty
    // or ignored.
    const AuthRequest identity(QString(), QByteArray(), QString(), inputs.username, inputs.sources);
    const QString version = inputs.version.isEmpty() ? QCoreApplication::applicationVersion() : inputs.version;

    QString token;
    // Only the PIN meeting types get a token. Other types send an empty one, or none at all for
    // meeting-ID-based requests.
    if (inputs.meetingType == MeetingType::PinBased || inputs.meetingType == MeetingType::MeetingIDAndPinBased) {
        token = authenticationToken(inputs.pin, inputs.sslCertificateSHA1);
    }

    const QByteArray avatar = identity.avatarData();
    // Whether the picture is present is judged by the raw avatar bytes, not by the Base64 text.
    const QString text = authRequestText(identity.username(), base64Lines(avatar), !avatar.isEmpty(),
                                         identity.hostname(), inputs.meetingType, token, version,
                                         inputs.scheduledMeetingID);

    if (Message::wouldLog(-3)) {
        // Without the picture, and never with the token itself.
        QString logged = authRequestText(identity.username(), QByteArray(), !avatar.isEmpty(), identity.hostname(),
                                         inputs.meetingType, token, version, inputs.scheduledMeetingID);
        if (!token.isEmpty()) {
            // Every occurrence of the token in the logged text is replaced by its masked form.
            logged.replace(token, Message::maskSecret(token));
        }
        Message::debug(-3, QStringLiteral("StreamHelperFunctions"), logged);
    }

    return AuthRequestPayload{text.toUtf8(), identity.username()};
}
