#pragma once

#include "session/ProtocolEnumerations.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Where the login identity comes from: the system by default, anything in tests.
struct IdentitySources {
    // The account's full name (the login name when the account has none).
    std::function<QString()> fullName;
    // The bytes of the account's picture file; empty when there is none.
    std::function<QByteArray()> accountPicture;
    std::function<QString()> localHostName;

    static IdentitySources system();
};

// What the authentication request is built from: the name asked for, the shared hub record's
// meeting type, PIN and scheduled meeting, the hub certificate's SHA-1 as the certificate check
// recorded it, and the application's short version.
struct AuthRequestInputs {
    QString username;  // empty: the "DisplayName" default or the account's full name
    MeetingType meetingType = MeetingType::PinBased;
    QString pin;
    QString scheduledMeetingID;
    QString sslCertificateSHA1;
    QString version;  // empty: the application's version
    IdentitySources sources = IdentitySources::system();
};

// The authentication request's payload and the user name it carries (which the connection keeps
// as its shared user name).
struct AuthRequestPayload {
    QByteArray payload;
    QString username;
};

// Who is joining: the name, picture and computer name that the authentication request carries.
class AuthRequest {
public:
    // Gathers the identity. The avatar argument is only a starting value and the host-name argument
    // is not used:
    //  - picture: the "ProfilePicture" default when it holds data, unchanged; otherwise the
    //    account's picture fitted into a 64-point square and encoded as JPEG; otherwise empty;
    //  - host name: the machine's;
    //  - name: the given one when not empty, else the "DisplayName" default when set, else the
    //    account's full name. The name is kept as typed: the XML writer escapes it.
    AuthRequest(const QString& authToken, const QByteArray& avatarData, const QString& hostname,
                const QString& username, const IdentitySources& sources = IdentitySources::system());

    QString authToken() const { return m_authToken; }
    void setAuthToken(const QString& value) { m_authToken = value; }
    QByteArray avatarData() const { return m_avatarData; }
    void setAvatarData(const QByteArray& value) { m_avatarData = value; }
    QString hostname() const { return m_hostname; }
    void setHostname(const QString& value) { m_hostname = value; }
    QString username() const { return m_username; }
    void setUsername(const QString& value) { m_username = value; }

    // The payload of the authentication request ("QNCAuthRequest"). Logs it, token masked and
    // without the picture, at level -3 under "StreamHelperFunctions".
    static AuthRequestPayload buildAuthRequestXML(const AuthRequestInputs& inputs);

    // The PIN token: SHA-256 of the upper-cased PIN followed by the upper-cased certificate
    // fingerprint, as 64 upper-case hexadecimal digits.
    static QString authenticationToken(const QString& pin, const QString& certificateSHA1);

    // Base64 text in lines of at most 64 characters separated by CR LF, none after the last.
    static QByteArray base64Lines(const QByteArray& bytes);

    // A picture file's bytes as the 64-point square JPEG that the hub gets; empty when the bytes
    // make no picture.
    static QByteArray encodeAccountPicture(const QByteArray& pictureBytes);

private:
    QString m_authToken;
    QByteArray m_avatarData;
    QString m_hostname;
    QString m_username;
};
