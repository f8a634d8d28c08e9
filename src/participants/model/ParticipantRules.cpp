/*
 * Holds the participants panel's decisions as free functions over role IDs, the moderation mode
 * and plain values. Nothing here keeps state except the compiled address pattern. The row model
 * calls the search and own-button functions when it builds rows. The remaining functions give the
 * row views, banners, control states, button width and invite address. Translations all use the
 * "ConnectedUsersViewController" context.
 */
#include "participants/model/ParticipantRules.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace participants {

namespace {

QString tr(const char* text, const char* note)
{
    return QCoreApplication::translate("ConnectedUsersViewController", text, note);
}

// Maps a participant role to its row view: role 1 gives Presenter, the moderator role gives
// Moderator, and 0 or any unknown ID gives Guest.
RoleView roleSwitch(qint64 participantRoleId)
{
    switch (participantRoleId) {
    case kNoRole:
        return RoleView::None;
    case 1:
        return RoleView::Presenter;
    case kModeratorRole:
        return RoleView::Moderator;
    default:
        return RoleView::Guest;
    }
}

// Counts user-visible characters. Each boundary after the start is one character: "ab" stops at 1
// and 2 for a count of 2. An empty string gives 0.
int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

}  // namespace

RoleView selectionDecision(ModeratedMode mode, qint64 myRoleId, qint64 participantRoleId, bool isOwnRow)
{
    switch (mode) {
    // In a strict meeting only a moderator opens rows, and never their own.
    case ModeratedMode::STRICT:
        if (myRoleId != kModeratorRole || isOwnRow) {
            return RoleView::None;
        }
        return roleSwitch(participantRoleId);
    case ModeratedMode::SELFPROMOTED:
        // Example: local user without a role, participant with role 0 gives None, because only a
        // moderator may change a role-holder.
        if (participantRoleId == kNoRole || isOwnRow) {
            return myRoleId == kNoRole && !isOwnRow ? RoleView::Unmanaged : RoleView::None;
        }
        if (myRoleId != kModeratorRole) {
            return RoleView::None;
        }
        return roleSwitch(participantRoleId);
    case ModeratedMode::UNMANAGED:
        return isOwnRow ? RoleView::None : RoleView::Unmanaged;
    }
    return RoleView::None;
}

OwnRowButton ownRowButton(ModeratedMode mode, qint64 myRoleId, bool isOwnRow, bool tokenModerator)
{
    if (!isOwnRow) {
        return OwnRowButton::None;
    }
    if (mode == ModeratedMode::SELFPROMOTED && myRoleId == kNoRole) {
        return OwnRowButton::BecomeModerator;
    }
    // Other role IDs, and a moderator, get no button in a strict meeting.
    if (mode == ModeratedMode::STRICT && (myRoleId == 0 || myRoleId == 1)) {
        return tokenModerator ? OwnRowButton::BecomeModerator : OwnRowButton::RequestModeratorInvite;
    }
    return OwnRowButton::None;
}

bool lockEnabled(qint64 hubVersionMajor, bool mayLockSession)
{
    return hubVersionMajor < 3 || mayLockSession;
}

std::optional<bool> endSessionEnabled(qsizetype userCount, qint64 hubVersionMajor, bool mayDisconnectOthers)
{
    if (userCount <= 0) {
        return std::nullopt;
    }
    if (userCount == 1) {
        return false;
    }
    return hubVersionMajor < 3 || mayDisconnectOthers;
}

std::optional<QString> roleBanner(qint64 roleId)
{
    switch (roleId) {
    case kNoRole:
        return std::nullopt;
    case 1:
        return tr("You've been promoted as presenter", "Succesful presenter promotion message");
    case kModeratorRole:
        return tr("You've been promoted as moderator", "Succesful moderator promotion message");
    default:
        return tr("Your role has changed to viewer", "Succesful viewer role change message");
    }
}

QString roleWord(const QString& roleName)
{
    const QString lower = roleName.toLower();
    if (lower == QLatin1String("moderator")) {
        return tr("Moderator", "Moderator role name");
    }
    if (lower == QLatin1String("presenter")) {
        return tr("Presenter", "Presenter role name");
    }
    if (lower == QLatin1String("guest")) {
        return tr("Viewer", "Viewer role name");
    }
    // An unknown role name is looked up as its own translation key, so an untranslated name shows
    // as received.
    return QCoreApplication::translate("ConnectedUsersViewController", roleName.toUtf8().constData(), "User Role");
}

int requestInviteButtonWidth(const QString& title)
{
    constexpr int kWidth = 312;
    // Example: 50 characters need 350 and widen the button; 44 need 308, so it stays 312.
    const int needed = 7 * graphemes(title);
    return needed > kWidth ? needed : kWidth;
}

QString searchKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toLower();
}

QString searchQuery(const QString& typed)
{
    // The query takes the same normalisation as the keys so the two compare like for like.
    return searchKey(typed);
}

bool searchMatches(const QString& key, const QString& query)
{
    return query.isEmpty() || key.contains(query);
}

std::optional<QUrl> inviteEndpoint(const QString& server, QString* reason)
{
    const auto fail = [reason](const QString& why) -> std::optional<QUrl> {
        if (reason) {
            *reason = why;
        }
        return std::nullopt;
    };
    if (server.isEmpty()) {
        return fail(QStringLiteral("no lookup server is configured"));
    }
    // host name | IPv4 | [IPv6], then an optional :port.
    static const QRegularExpression form(QStringLiteral(
        "^(?:(?<name>[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)"
        "|\\[(?<v6>[0-9A-Fa-f:.]+)\\])(?::(?<port>[0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(server);
    if (!match.hasMatch()) {
        return fail(QStringLiteral("the lookup server address is not a host name or an IP address: ") + server);
    }
    QString host = match.captured(QStringLiteral("name"));
    if (!match.captured(QStringLiteral("v6")).isEmpty()) {
        QHostAddress address;
        // The bracketed text must parse as an IPv6 address; the host is then stored without
        // brackets and QUrl adds them back.
        if (!address.setAddress(match.captured(QStringLiteral("v6"))) ||
            address.protocol() != QAbstractSocket::IPv6Protocol) {
            return fail(QStringLiteral("the lookup server address is not a valid IPv6 address: ") + server);
        }
        host = address.toString();
    } else if (host.size() > 253) {
        return fail(QStringLiteral("the lookup server's host name is too long"));
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    const QString port = match.captured(QStringLiteral("port"));
    if (!port.isEmpty()) {
        // The pattern allows at most five digits, so toInt cannot overflow; 0 and values above
        // 65535 are rejected here.
        const int number = port.toInt();
        if (number < 1 || number > 65535) {
            return fail(QStringLiteral("the lookup server's port is out of range: ") + port);
        }
        url.setPort(number);
    }
    url.setPath(QStringLiteral("/Plexa/CCService.asmx"));
    if (!url.isValid()) {
        return fail(QStringLiteral("the lookup server address makes no valid URL: ") + server);
    }
    return url;
}

}  // namespace participants
