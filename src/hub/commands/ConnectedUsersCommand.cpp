#include "hub/commands/ConnectedUsersCommand.h"

#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "logging/SecretMasking.h"
#include "logging/Message.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"

#include <algorithm>
#include <vector>

namespace {

bool isAscii(const QString& s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Compares by code point (UTF-16 code-unit order differs for characters beyond U+FFFF).
int compareCodePoints(const QString& a, const QString& b)
{
    auto ia = a.cbegin();
    auto ib = b.cbegin();
    const auto next = [](QString::const_iterator& it, QString::const_iterator end) -> char32_t {
        const char16_t hi = it->unicode();
        ++it;
        if (QChar::isHighSurrogate(hi) && it != end && it->isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(hi, it->unicode());
            ++it;
            return cp;
        }
        return hi;
    };
    while (ia != a.cend() && ib != b.cend()) {
        const char32_t ca = next(ia, a.cend());
        const char32_t cb = next(ib, b.cend());
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (ia == a.cend()) {
        return ib == b.cend() ? 0 : -1;
    }
    return 1;
}

std::shared_ptr<ConnectedUser> newRecord(const QString& username)
{
    return std::make_shared<ConnectedUser>(QString(), QString(), username, QByteArray(), false);
}

Roles roleFromId(qint64 id)
{
    if (id == 1) {
        return Roles::presenter;
    }
    if (id == 2) {
        return Roles::moderator;
    }
    return Roles::guest;
}

}  // namespace

int ConnectedUsersCommand::compareNames(const QString& a, const QString& b)
{
    if (isAscii(a) && isAscii(b)) {
        // Byte order; a prefix comes first.
        const int c = QString::compare(a, b, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return compareCodePoints(a.normalized(QString::NormalizationForm_D),
                             b.normalized(QString::NormalizationForm_D));
}

void ConnectedUsersCommand::sortParticipants(ConnectedUserList& users)
{
    // Keys once per record: names (decomposed when not ASCII) and role IDs.
    struct Keyed {
        ConnectedUserList::value_type user;
        QString name;
        qint64 role;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(users.size()));
    for (const auto& user : users) {
        const QString name = user->username();
        keyed.push_back({user, isAscii(name) ? name : name.normalized(QString::NormalizationForm_D),
                         user->role()->Id()});
    }
    // An ASCII name is its own decomposition, so code-point order of the keys is the order of
    // compareNames for every pair.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& x, const Keyed& y) { return compareCodePoints(x.name, y.name) < 0; });
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) { return x.role > y.role; });
    users.clear();
    for (auto& k : keyed) {
        users.append(std::move(k.user));
    }
}

namespace {

// Reads a list's entries one at a time, in document order: an entry that is not kept costs nothing
// once it has been read.
class ListReader {
public:
    using Result = ConnectedUsersCommand::Result;
    static constexpr qsizetype kMaxParticipants = ConnectedUsersCommand::kMaxParticipants;
    static constexpr qsizetype kMaxAvatarBytes = ConnectedUsersCommand::kMaxAvatarBytes;

    ListReader(const ConnectedUsersCommand& command, const QString& ownUserID) : m_command(command), m_ownUserID(ownUserID)
    {
    }

    void add(const platform::XmlElement& entry)
    {
        if (m_others.size() >= kMaxParticipants) {
            // Past the limit only the own entry is still wanted: nothing else is built. An entry's
            // ID is its last uniqueId, the empty text without one (before the authentication reply
            // the own ID is empty too).
            QString id;
            for (const platform::XmlElement& f : entry.children) {
                if (f.name == QLatin1String("uniqueId")) {
                    id = f.text();
                }
            }
            if (id != m_ownUserID) {
                ++m_result.leftOut;
                return;
            }
        }
        const std::shared_ptr<Role> role = m_record->role();
        role->setPre3_1Permissions();
        role->setId(Roles::unassigned);

        for (const platform::XmlElement& field : entry.children) {
            readField(field, *role);
        }

        if (m_record->uniqueId() == m_ownUserID) {
            m_result.me = m_record;
        } else if (m_others.size() < kMaxParticipants) {
            m_others.append(m_record);
        } else {
            ++m_result.leftOut;
        }
        m_record = newRecord(QString());
    }

    Result finish()
    {
        if (m_result.me) {
            ConnectedUsersCommand::sortParticipants(m_others);
            m_others.prepend(m_result.me);
        }
        m_result.users = std::move(m_others);
        return std::move(m_result);
    }

private:
    void readField(const platform::XmlElement& field, Role& role)
    {
        const QString& className = m_command.className();
        const QString& name = field.name;
        if (name == QLatin1String("uniqueId")) {
            m_record->setUniqueId(field.text());
        } else if (name == QLatin1String("accessToken")) {
            m_record->setAccessToken(field.text());
        } else if (name == QLatin1String("username")) {
            m_record->setUsername(field.text());
        } else if (name == QLatin1String("AvatarBytes")) {
            QByteArray avatar = field.text().toUtf8();
            if (avatar.size() > kMaxAvatarBytes) {
                Message::debug(2, className,
                               QStringLiteral("Avatar of %1 bytes is over the limit of %2; left out")
                                   .arg(avatar.size())
                                   .arg(kMaxAvatarBytes));
                avatar.clear();
            }
            m_record->setAvatarData(avatar);
        } else if (name == QLatin1String("AllowAnnotations")) {
            m_record->setAllowAnnotations(platform::xmlBool(field.value));
        } else if (name == QLatin1String("MonitorMask")) {
            m_record->monitorMask()->initializeListFromMaskInt(platform::xmlInteger(field.value));
        } else if (name == QLatin1String("PresenterType")) {
            // Not used by the client.
        } else if (name == QLatin1String("Role")) {
            role.disableAllPermissions();
            for (const platform::XmlElement& part : field.children) {
                if (part.name == QLatin1String("Name")) {
                    role.setName(part.text());
                } else if (part.name == QLatin1String("Id")) {
                    role.setId(roleFromId(platform::xmlInteger(part.value)));
                } else if (part.name == QLatin1String("Features")) {
                    role.parseRole(part.text());
                } else {
                    Message::debug(2, className, QStringLiteral("XMLParseError: Unknown XML Child Name: ") + part.name);
                }
            }
        } else {
            ZP_LOG(1, className, Command::unknownChildText(field));
        }
    }

    const ConnectedUsersCommand& m_command;
    const QString m_ownUserID;
    Result m_result;
    ConnectedUserList m_others;
    std::shared_ptr<ConnectedUser> m_record = newRecord(QStringLiteral("Anonymous"));
};

}  // namespace

std::optional<ConnectedUsersCommand::Result> ConnectedUsersCommand::read(const QByteArray& payload,
                                                                         const QString& ownUserID) const
{
    // Read from the bytes: the text would take twice the payload's size. The root name is ASCII,
    // so it stands in the UTF-8 bytes exactly where it stands in the text.
    if (!readIncomingBytes(payload)) {
        return std::nullopt;
    }
    if (!payload.contains("QNCConnectedUsers")) {
        Message::debug(2, className(), QStringLiteral("'QNCConnectedUsers' not in XML"));
        return std::nullopt;
    }
    // A list as long as a whole frame holds is read an entry at a time: the entries of the root's
    // first child (the list) are handed over as they are read and not kept in the tree, so only
    // the participants kept cost memory, and the element bound holds for each entry.
    ListReader list(*this, ownUserID);
    platform::XmlHandOff handOff;
    handOff.depth = 3;
    handOff.take = [&list](platform::XmlElement entry, const std::vector<platform::XmlElement>& holders) {
        if (holders.front().children.empty()) {
            list.add(entry);
        }
    };
    const platform::XmlParseResult parsed = platform::parseXml(payload, frameSizedXmlLimits(), handOff);
    if (!parsed.ok()) {
        Message::debug(2, className(), QStringLiteral("XML PARSE ERROR"));
        return std::nullopt;
    }
    if (parsed.root->children.empty()) {
        // No list element at all: nothing to tell, as for a document that does not parse.
        Message::debug(2, className(), QStringLiteral("XML PARSE ERROR"));
        return std::nullopt;
    }
    return list.finish();
}

void ConnectedUsersCommand::handleIncoming(const QByteArray& payload)
{
    const auto connection = CommandConnection::current();
    if (!connection) {
        if (read(payload, QString())) {
            Message::debug(2, className(), QStringLiteral("No hub connection; the command is dropped"));
        }
        return;
    }
    const std::shared_ptr<const AuthResponse> auth = connection->authResponse();
    const QString ownID = auth ? auth->uniqueID : QString();
    // Before anything is decoded: a resent list costs one comparison.
    const CommandConnection::UsersListMemory& memory = connection->usersListMemory();
    if (!memory.lastPayload.isNull() && payload == memory.lastPayload && ownID == memory.lastOwnID) {
        ZP_LOG(0, className(), QStringLiteral("The same list of %1 bytes again; nothing changed").arg(payload.size()));
        return;
    }
    // A large list is read on a worker thread while the frames behind it wait, so the interface
    // goes on meanwhile.
    const bool away = readAway(payload, connection, [this, payload, ownID]() -> Delivery {
        std::optional<Result> result = read(payload, ownID);
        if (!result) {
            return {};
        }
        return [this, payload, ownID, list = std::move(*result)](CommandConnection& from) {
            deliver(from, payload, ownID, list);
        };
    });
    if (away) {
        return;
    }
    if (const std::optional<Result> result = read(payload, ownID)) {
        deliver(*connection, payload, ownID, *result);
    }
}

void ConnectedUsersCommand::deliver(CommandConnection& connection, const QByteArray& payload, const QString& ownID,
                                    const Result& result) const
{
    CommandConnection::UsersListMemory& memory = connection.usersListMemory();
    memory.lastPayload = payload;
    memory.lastOwnID = ownID;
    if (result.leftOut > 0 && !memory.limitReported) {
        memory.limitReported = true;
        Message::debug(2, className(),
                       QStringLiteral("%1 participants over the limit of %2 left out").arg(result.leftOut).arg(kMaxParticipants));
    }
    const DelegateRegistry& delegates = connection.delegates();
    delegates.fanOut(&ClientDataStreamDelegate::privateConnectedUsersEvent, result.users);
    delegates.fanOut(&ClientDataStreamDelegate::streamUsersUpdatedEvent, result.users, result.me);
}

std::optional<QByteArray> ConnectedUsersCommand::buildOutgoing(const Parameters& /*parameters*/)
{
    return logOutgoingOnly();
}

ZP_DEFINE_COMMAND_CREATOR(ConnectedUsersCommand)
