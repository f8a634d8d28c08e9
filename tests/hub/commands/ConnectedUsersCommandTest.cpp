/*
 * Tests the connected-users command by creating it through CommandFactory and feeding it XML.
 * RecordingCommandConnection captures what reaches the registered delegates and keeps a journal of
 * event calls. The tests check the list order: the own record first, then by role, then by
 * compareNames, but only when an own record is found. They also check field parsing and defaults,
 * recognition of the own record by the authenticated unique ID, log lines and masking, and the
 * bounds on participant count and avatar size. The last test checks the order in which the display
 * manager, the user manager and the interface receive the list. SetUp installs the connection, and
 * TearDown uninstalls it and destroys the session singletons so that no test sees another's state.
 */
#include "hub/commands/ConnectedUsersCommand.h"
#include "hub/commands/RecordingCommandConnection.h"
#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "session/DisplayManager.h"
#include "session/UserManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// The unique ID the fake authentication reply reports; entries carrying it are the client's own
// record.
const QString kOwnID = QStringLiteral("00000000-0000-0000-0000-00000000000A");

// extra is inserted raw inside the element, which is how roles and additional fields are attached.
QString participant(const QString& id, const QString& name, const QString& extra = QString())
{
    return "<ConnectedUser><uniqueId>" + id + "</uniqueId><username>" + name + "</username>" + extra + "</ConnectedUser>";
}

// The Role element gets the name "r<id>" and the id. Features is left out entirely when empty,
// which FieldValues relies on.
QString role(int id, const QString& features = QString())
{
    return "<Role><Name>r" + QString::number(id) + "</Name><Id>" + QString::number(id) + "</Id>"
        + (features.isEmpty() ? QString() : "<Features>" + features + "</Features>") + "</Role>";
}

QByteArray usersPayload(const QString& participants)
{
    return ("<?xml version=\"1.0\"?><QNCConnectedUsers><Users>" + participants + "</Users></QNCConnectedUsers>").toUtf8();
}

// Usernames in list order, so orderings compare as string lists.
QStringList names(const ConnectedUserList& users)
{
    QStringList out;
    for (const auto& u : users) {
        out << u->username();
    }
    return out;
}

// Builds a user directly for sortParticipants. When rolesFromRawValue gives nothing, as it may for
// -1, the user keeps the role it was constructed with.
std::shared_ptr<ConnectedUser> named(const QString& name, qint64 roleId = -1)
{
    auto user = std::make_shared<ConnectedUser>(QString(), QString(), name, QByteArray(), false);
    if (const auto r = rolesFromRawValue(roleId)) {
        user->role()->setId(*r);
    }
    return user;
}

class ConnectedUsersCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, 1, false, true, true);
        Message::registerConsumer(log);
        // The connection is installed before the first receive. Journal lines from the delegate
        // added below are prefixed "A:".
        connection = RecordingCommandConnection::install();
        connection->auth->uniqueID = kOwnID;
        recorder = connection->addJournalDelegate(QStringLiteral("A"));
    }
    void TearDown() override
    {
        // Clears the user manager's hooks before destroying it, and tears down the singletons that
        // the last test creates.
        RecordingCommandConnection::uninstall();
        UserManager::setAuthResponseSource({});
        UserManager::setRoleChangedRaiser({});
        UserManager::destroy();
        DisplayManager::destroy();
        testsupport::resetLoggerAndDefaults();
    }

    // Each call uses a fresh command from the factory, so no parsing state carries over between
    // payloads.
    void receive(const QByteArray& payload) { CommandFactory::create(CommandEnum::kQNC_CONNECTED_USERS)->handleIncoming(payload); }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    std::shared_ptr<RecordingCommandConnection> connection;
    std::shared_ptr<JournalDelegate> recorder;
};

// Four others: bob and amy with role 1, zed with role 2, and al with no role. The order below
// shows that role 2 sorts before role 1, and role 1 before no role.
const QString kExampleOthers = participant("B", "bob", role(1)) + participant("A", "zed", role(2))
    + participant("C", "amy", role(1)) + participant("D", "al");

TEST_F(ConnectedUsersCommandTest, OwnRecordFirstThenByRoleThenName)
{
    receive(usersPayload(participant(kOwnID, "me", role(0)) + kExampleOthers));
    // "me" leads as the own record. zed (role 2) follows, then amy and bob (role 1, by name), then
    // al (no role).
    EXPECT_EQ(names(recorder->streamUsers), (QStringList{"me", "zed", "amy", "bob", "al"}));
    ASSERT_NE(recorder->streamMe, nullptr);
    EXPECT_EQ(recorder->streamMe->username(), "me");
    // The same pointer, not just an equal record.
    EXPECT_EQ(recorder->streamUsers.front(), recorder->streamMe);
    // Both events carry the same records.
    EXPECT_EQ(recorder->privateUsers, recorder->streamUsers);
    // The private event is delivered before the stream event. Each event shows the count, and the
    // stream event also shows the own name.
    EXPECT_EQ(*connection->journal,
              (QStringList{"A:privateConnectedUsersEvent(5)", "A:streamUsersUpdatedEvent(5,me)"}));
}

TEST_F(ConnectedUsersCommandTest, WithoutOwnRecordTheListStaysInDocumentOrder)
{
    receive(usersPayload(kExampleOthers));
    // The document order bob, zed, amy, al is unchanged: without an own record no sorting happens.
    EXPECT_EQ(names(recorder->streamUsers), (QStringList{"bob", "zed", "amy", "al"}));
    EXPECT_EQ(recorder->streamMe, nullptr);
}

TEST_F(ConnectedUsersCommandTest, NameOrder)
{
    const QString precomposed = QString::fromUtf8("\u00C9mile");   // É as one code point
    const QString decomposed = QString::fromUtf8("E\u0301mile");   // E + combining acute
    struct Case {
        QString a;
        QString b;
        int expected;
    };
    // Each case is {a, b, sign of compareNames(a, b)}. The comparison is by code point after
    // canonical equivalence, so capitals come before lowercase and a supplementary character comes
    // after U+FFFD.
    const std::vector<Case> cases = {
        {"Bob", "bob", -1},  // byte order: capitals first
        {"al", "alan", -1},  // a prefix comes first
        {"amy", "amy", 0},
        {precomposed, decomposed, 0},  // canonically equivalent
        {decomposed, "Emma", 1},       // E, then U+0301 after 'm'
        {precomposed, "Zoe", -1},
        {"zed", precomposed, 1},
        {QString::fromUtf8("\uFFFD"), QString::fromUtf8("\U0001F600"), -1},  // by code point, not UTF-16 unit
        {QString::fromUtf8("\u00C5"), QString::fromUtf8("\u212B"), 0},       // Å and the angstrom sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " / " + c.b).toStdString());
        EXPECT_EQ(ConnectedUsersCommand::compareNames(c.a, c.b), c.expected);
        // Swapping the arguments must flip the sign, which also pins the equal cases to 0.
        EXPECT_EQ(ConnectedUsersCommand::compareNames(c.b, c.a), -c.expected);
    }

    // Sorting: equivalent names keep their document order; roles override names.
    ConnectedUserList users{named("zoe", 0), named(decomposed, 0), named("Emma", 0), named(precomposed, 0),
                            named("bob", 2), named("al", -1)};
    // bob (role 2) comes first and al (no role) last. Among the role-0 names, "Emma" comes before
    // both É forms, because 'E' ties and then 'm' sorts below U+0301 and 'E' below U+00C9. The two
    // equivalent É names keep their given order, so the sort is stable.
    ConnectedUsersCommand::sortParticipants(users);
    EXPECT_EQ(names(users), (QStringList{"bob", "Emma", decomposed, precomposed, "zoe", "al"}));
}

TEST_F(ConnectedUsersCommandTest, FieldValues)
{
    const QString base64 = QByteArray("abc").toBase64();  // "YWJj"
    // The second entry uses an element named U rather than ConnectedUser, and it has no username.
    // The fourth entry has no Role and a non-numeric MonitorMask.
    receive(usersPayload(
        participant(kOwnID, "me", role(0)) + "<U><uniqueId>1</uniqueId><accessToken>tok</accessToken>"
        + "<AvatarBytes>" + base64 + "</AvatarBytes><AllowAnnotations>TRUE</AllowAnnotations>"
        + "<MonitorMask>5</MonitorMask><PresenterType>2</PresenterType>" + role(1, "RemoteView,Present") + "</U>"
        + participant("2", "noFeatures", role(2)) + participant("3", "noRole", "<MonitorMask>abc</MonitorMask>")));
    const ConnectedUserList users = recorder->streamUsers;
    ASSERT_EQ(users.size(), 4);

    // The own record is users[0]; role 2 puts noFeatures ahead of role 1.
    const auto first = users[1];  // the moderator comes first among the others
    EXPECT_EQ(first->username(), "noFeatures");
    EXPECT_EQ(first->role()->Id(), 2);
    // A role without a Features element grants nothing.
    for (const auto p : allPermissions()) {
        EXPECT_FALSE(first->role()->isGranted(p));
    }

    const auto withFeatures = users[2];
    EXPECT_EQ(withFeatures->username(), "");  // not the first entry: no "Anonymous"
    EXPECT_EQ(withFeatures->accessToken(), "tok");
    // The avatar is kept as the base64 text received, not decoded.
    EXPECT_EQ(withFeatures->avatarData(), base64.toUtf8());
    EXPECT_TRUE(withFeatures->allowAnnotations());
    EXPECT_EQ(withFeatures->monitorMask()->getMask(), 5);
    EXPECT_EQ(withFeatures->role()->name(), "r1");
    EXPECT_TRUE(withFeatures->role()->isGranted(SessionPermissions::CAN_REMOTE_VIEW));
    EXPECT_TRUE(withFeatures->role()->isGranted(SessionPermissions::CAN_PRESENT));
    EXPECT_FALSE(withFeatures->role()->isGranted(SessionPermissions::CAN_SEND_FILES));

    const auto noRole = users[3];
    // With no Role element the id is -1 and every permission is granted, the opposite of a role
    // with no features.
    EXPECT_EQ(noRole->role()->Id(), -1);
    // "abc" is not a number, so the mask has no displays.
    EXPECT_EQ(noRole->monitorMask()->getCount(), 0);
    for (const auto p : allPermissions()) {
        EXPECT_TRUE(noRole->role()->isGranted(p));
    }
    // PresenterType is accepted without being logged as unknown.
    EXPECT_FALSE(log->lines().join('\n').contains("Unknown XML Child Name: PresenterType"));
}

TEST_F(ConnectedUsersCommandTest, IdsBooleansAndNames)
{
    // Only 0, 1 and 2 survive as role ids; 7, -1, an empty value and "x" all become 0.
    const std::vector<std::pair<QString, qint64>> ids = {{"1", 1}, {"2", 2}, {"0", 0}, {"7", 0}, {"-1", 0}, {"", 0}, {"x", 0}};
    for (const auto& [text, expected] : ids) {
        receive(usersPayload("<U><Role><Id>" + text + "</Id></Role></U>"));
        ASSERT_EQ(recorder->streamUsers.size(), 1);
        EXPECT_EQ(recorder->streamUsers[0]->role()->Id(), expected) << text.toStdString();
    }
    // Only "TRUE" and "1" are true here.
    const std::vector<std::pair<QString, bool>> flags = {{"TRUE", true}, {"1", true}, {"yes", false}, {"2", false}, {"", false}};
    for (const auto& [text, expected] : flags) {
        receive(usersPayload("<U><AllowAnnotations>" + text + "</AllowAnnotations></U>"));
        EXPECT_EQ(recorder->streamUsers[0]->allowAnnotations(), expected) << text.toStdString();
    }
    // The first entry without a name is "Anonymous", later ones have none.
    receive(usersPayload("<U><uniqueId>1</uniqueId></U><U><uniqueId>2</uniqueId></U>"));
    EXPECT_EQ(names(recorder->streamUsers), (QStringList{"Anonymous", ""}));
}

TEST_F(ConnectedUsersCommandTest, OwnRecordEdgeCases)
{
    // The later of two own entries wins; the earlier is left out.
    receive(usersPayload(participant(kOwnID, "old") + participant("B", "bob") + participant(kOwnID, "new")));
    // The later own entry is kept and placed first; the earlier one is dropped entirely.
    EXPECT_EQ(names(recorder->streamUsers), (QStringList{"new", "bob"}));

    // Before the authentication reply the own ID is empty: an entry without ID is the own one.
    connection->auth->uniqueID.clear();
    // With an empty own ID, the entry that has no uniqueId matches it and is moved to the front.
    receive(usersPayload(participant("B", "bob") + "<U><username>nameless</username></U>"));
    EXPECT_EQ(names(recorder->streamUsers), (QStringList{"nameless", "bob"}));
}

TEST_F(ConnectedUsersCommandTest, LogLinesAndRejectedPayloads)
{
    // Unknown children of an entry produce Info lines. An unknown child inside Role produces a
    // Warn line as a parse error, yet the payload is still read.
    receive(usersPayload("<U><Odd>abc</Odd><Empty/><Role><Bad>1</Bad></Role></U>"));
    EXPECT_TRUE(log->contains("[Info] ConnectedUsersCommand: Unknown XML Child Name: Odd and value: abc"));
    EXPECT_TRUE(log->contains("[Info] ConnectedUsersCommand: Unknown XML Child Name: Empty and value: nil"));
    EXPECT_TRUE(log->contains("[Warn] ConnectedUsersCommand: XMLParseError: Unknown XML Child Name: Bad"));

    connection->journal->clear();
    log->clear();
    // Four refused payloads: the wrong root, an unclosed document, a root with no Users list, and
    // bytes that are not a document. None of them delivers an event.
    receive("<Other>no root name</Other>");
    EXPECT_TRUE(log->contains("[Warn] ConnectedUsersCommand: 'QNCConnectedUsers' not in XML"));
    receive("<QNCConnectedUsers><Users>");
    EXPECT_TRUE(log->contains("[Warn] ConnectedUsersCommand: XML PARSE ERROR"));
    receive("<QNCConnectedUsers/>");  // no list at all
    receive(QByteArray("QNCConnectedUsers\xFF"));
    EXPECT_TRUE(connection->journal->isEmpty());

    // Only the substring test applies: another root name is read all the same.
    receive("<Other note=\"QNCConnectedUsers\"><L><U><username>x</username></U></L></Other>");
    EXPECT_EQ(names(recorder->streamUsers), QStringList{"x"});

    // An empty list is still reported.
    connection->journal->clear();
    receive(usersPayload(QString()));
    // An empty list still fires both events, with count 0 and a null own record.
    EXPECT_EQ(*connection->journal, (QStringList{"A:privateConnectedUsersEvent(0)", "A:streamUsersUpdatedEvent(0,null)"}));
}

TEST_F(ConnectedUsersCommandTest, AccessTokensAreMaskedInTheLog)
{
    receive(usersPayload(participant("B", "bob", "<accessToken>ACCESS-SECRET</accessToken>")));
    EXPECT_FALSE(log->lines().join('\n').contains("ACCESS-SECRET"));
    // The masked form shows only the length: 13 for "ACCESS-SECRET".
    EXPECT_TRUE(log->contains("<accessToken><masked, 13 characters></accessToken>"));
    EXPECT_EQ(recorder->streamUsers[0]->accessToken(), "ACCESS-SECRET");
}

TEST_F(ConnectedUsersCommandTest, HostileListsStayBounded)
{
    Message::setSTREAM_EVENTS_EXTRA_DETAIL(false);  // keep megabytes of payload out of the output
    QString many;
    // kMaxParticipants + 500 others are followed by the own entry and one big avatar entry. That
    // leaves 501 entries over the limit, with the own entry exempt.
    for (int i = 0; i < ConnectedUsersCommand::kMaxParticipants + 500; ++i) {
        many += participant(QString::number(i), QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0')));
    }
    many += participant(kOwnID, "me");  // past the limit, still recognised
    const QString hugeAvatar(ConnectedUsersCommand::kMaxAvatarBytes + 1, QLatin1Char('A'));
    many += participant("big", "big", "<AvatarBytes>" + hugeAvatar + "</AvatarBytes>");
    receive(usersPayload(many));
    // The 1,000 kept plus the own record, which is kept even though it stands past the limit.
    ASSERT_EQ(recorder->streamUsers.size(), ConnectedUsersCommand::kMaxParticipants + 1);
    EXPECT_EQ(recorder->streamUsers.front()->username(), "me");
    EXPECT_TRUE(log->contains("[Warn] ConnectedUsersCommand: 501 participants over the limit of 1000 left out"));

    // This avatar is one byte over kMaxAvatarBytes, so the avatar is dropped while the participant
    // stays.
    receive(usersPayload(participant("big", "big", "<AvatarBytes>" + hugeAvatar + "</AvatarBytes>")));
    EXPECT_TRUE(recorder->streamUsers[0]->avatarData().isEmpty());
    EXPECT_TRUE(log->contains("[Warn] ConnectedUsersCommand: Avatar of 1048577 bytes is over the limit of 1048576; left out"));

    // Before the authentication reply the own ID is empty: past the limit, an entry without
    // uniqueId (or whose last one is empty) is still the own record.
    connection->auth->uniqueID.clear();
    // The second form has kOwnID followed by an empty uniqueId. The last uniqueId counts, so the
    // entry matches the empty own ID.
    for (const QString& own : {QStringLiteral("<ConnectedUser><username>me too</username></ConnectedUser>"),
                               participant(kOwnID, "me too", "<uniqueId></uniqueId>")}) {
        receive(usersPayload(many + own));
        ASSERT_EQ(recorder->streamUsers.size(), ConnectedUsersCommand::kMaxParticipants + 1);
        EXPECT_EQ(recorder->streamUsers.front()->username(), "me too");
        ASSERT_TRUE(recorder->streamMe);
        EXPECT_EQ(recorder->streamMe->username(), "me too");
    }
}

// A list longer than the element bound of a whole document allows keeps its first 1,000
// participants and the own entry, wherever that stands: 17,000 participants of twelve elements each.
TEST_F(ConnectedUsersCommandTest, AListOfAnyLengthKeepsItsFirstThousandAndTheOwnEntry)
{
    Message::setSTREAM_EVENTS_EXTRA_DETAIL(false);  // keep megabytes of payload out of the output
    // Twelve elements per participant, counting the participant itself and its role with Name, Id
    // and Features.
    const QString fields = "<accessToken>t</accessToken><AvatarBytes></AvatarBytes><AllowAnnotations>true</AllowAnnotations>"
                           "<MonitorMask>0</MonitorMask><PresenterType>0</PresenterType>"
        + role(0, "SendFiles ReceiveFiles");
    QString list;
    for (int i = 0; i < 17000; ++i) {
        // The own entry is inserted at position 9000, far past the limit.
        if (i == 9000) {
            list += participant(kOwnID, "me", role(2));
        }
        list += participant(QString::number(i), QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0')), fields);
    }
    const QByteArray payload = usersPayload(list);
    // Each element has an opening and a closing tag, so half the '<' count is the element count.
    // The payload must exceed the whole-document element bound, which the list still has to
    // survive.
    ASSERT_GT(qsizetype(payload.count("<")) / 2, Command::frameSizedXmlLimits().maxElements);
    receive(payload);
    ASSERT_EQ(recorder->streamUsers.size(), ConnectedUsersCommand::kMaxParticipants + 1);
    ASSERT_TRUE(recorder->streamMe);
    EXPECT_EQ(recorder->streamMe->username(), "me");
    EXPECT_EQ(recorder->streamMe->role()->Id(), 2);
    EXPECT_EQ(recorder->streamUsers.front(), recorder->streamMe);
    EXPECT_EQ(recorder->streamUsers[1]->username(), "u00000");
    EXPECT_EQ(recorder->streamUsers.back()->username(), "u00999");
    // 17000 − 1000 = 16000; the own entry is not counted among those left out.
    EXPECT_TRUE(log->contains("[Warn] ConnectedUsersCommand: 16000 participants over the limit of 1000 left out"));
}

// The session models as the connection registers them: display manager, then user manager, then
// the interface. The user manager raises streamRoleChanged while the private event is delivered.
TEST_F(ConnectedUsersCommandTest, UserAndDisplayManagersAreUpdatedBeforeTheInterfaceHears)
{
    // Replaces the default consumers so the registration order below is the only one in play.
    connection->registry.setConsumers({});
    auto displays = DisplayManager::getInstance();
    auto users = UserManager::getInstance();
    connection->registry.registerDelegate(displays);
    connection->registry.registerDelegate(users);
    auto ui = connection->addJournalDelegate(QStringLiteral("UI"));
    // The user manager reads the own ID from this connection's auth reply and raises role changes
    // through the same registry fan-out.
    UserManager::setAuthResponseSource([c = connection] { return c->auth; });
    UserManager::setRoleChangedRaiser(
        [c = connection](qint64 roleId) { c->registry.fanOut(&ClientDataStreamDelegate::streamRoleChanged, roleId); });

    struct Snapshot {
        // -1 marks that the probe was never called.
        qint64 usersOnDisplay1 = -1;
        qsizetype userCount = -1;
    };
    Snapshot seen;
    class Probe : public ClientDataStreamDelegate {
    public:
        explicit Probe(Snapshot& s) : m_s(s) {}
        void streamUsersUpdatedEvent(const ConnectedUserList&, const std::shared_ptr<const ConnectedUser>&) override
        {
            // Read while the interface hears the stream event, so the values show what the
            // managers held at that moment.
            m_s.usersOnDisplay1 = DisplayManager::getInstance()->usersOnDisplay(1);
            m_s.userCount = UserManager::getInstance()->connectedUsers().size();
        }

    private:
        Snapshot& m_s;
    };
    connection->registry.registerDelegate(std::make_shared<Probe>(seen));

    // Mask 2 sets bit 1 only, and mask 3 sets bits 0 and 1. That gives display 1 two users and
    // display 0 one, as checked below.
    receive(usersPayload(participant(kOwnID, "me", role(2) + "<MonitorMask>2</MonitorMask>")
                         + participant("B", "bob", role(1) + "<MonitorMask>3</MonitorMask>")));
    // The user manager, listed before the interface, raises the role change while it takes the list.
    EXPECT_EQ(*connection->journal, (QStringList{"UI:streamRoleChanged(2)", "UI:privateConnectedUsersEvent(2)",
                                                 "UI:streamUsersUpdatedEvent(2,me)"}));
    EXPECT_EQ(seen.usersOnDisplay1, 2);
    EXPECT_EQ(seen.userCount, 2);
    // Role id 2 is the one that maps to Roles::moderator.
    EXPECT_EQ(users->myRole(), Roles::moderator);
    EXPECT_EQ(users->myUser()->username(), "me");
    EXPECT_EQ(displays->usersOnDisplay(0), 1);
}

}  // namespace
