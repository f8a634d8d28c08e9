/*
 * Checks the session permission enumeration and the Role and ConnectedUser records built on it.
 * The granted helper asks a role about each permission in turn and collects the granted ones into
 * a set, so results compare as sets. Permissions keep declaration order in raw texts, positions
 * and hashes. parseRole grants each permission whose raw text occurs anywhere in the features
 * string and leaves an entry for all eleven. A user given a null role or display list still
 * returns one.
 */
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/SessionPermissions.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using P = SessionPermissions;

std::set<P> granted(const Role& role)
{
    std::set<P> out;
    for (const P p : allPermissions()) {
        if (role.isGranted(p)) {
            out.insert(p);
        }
    }
    return out;
}

// Built during static initialisation from the full permission list, for comparing against a role
// that grants everything.
const std::set<P> kAll(allPermissions().begin(), allPermissions().end());

TEST(SessionPermissionsTest, RawTextsInDeclarationOrder)
{
    const QStringList expected = {"RemoteView",     "Present",        "AnnotateRemotely",     "AnnotateLocally",
                                  "SendFiles",      "ReceiveFiles",   "DisconnectOtherUsers", "UpdateAvatar",
                                  "UpdateUsername", "TakeOver",       "LockSession"};
    ASSERT_EQ(allPermissions().size(), 11u);
    for (std::size_t i = 0; i < allPermissions().size(); ++i) {
        const P p = allPermissions()[i];
        EXPECT_EQ(rawValue(p), expected[static_cast<qsizetype>(i)]);
        EXPECT_EQ(position(p), i);
        EXPECT_EQ(qHash(p), i);
        EXPECT_EQ(sessionPermissionsFromRawValue(expected[static_cast<qsizetype>(i)]), p);
    }
    // Role::abilities must list the same raw texts in the same order.
    EXPECT_EQ(Role::abilities(), expected);
    // Wrong case, padding, a prefixed name and a comma-joined pair are all rejected.
    for (const char* bad : {"", "present", "Present ", "CAN_PRESENT", "RemoteView,Present"}) {
        EXPECT_FALSE(sessionPermissionsFromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

TEST(SessionPermissionsTest, RoleIdsAndTheirHashes)
{
    for (const qint64 v : {-1LL, 0LL, 1LL, 2LL}) {
        ASSERT_TRUE(rolesFromRawValue(v).has_value());
        EXPECT_EQ(rawValue(*rolesFromRawValue(v)), v);
        // Role hashes are offset by one, so unassigned (-1) hashes to 0 and raw 2 hashes to 3.
        EXPECT_EQ(qHash(*rolesFromRawValue(v)), static_cast<std::size_t>(v + 1));
    }
    for (const qint64 v : {-2LL, 3LL, 7LL, 1LL << 40}) {
        EXPECT_FALSE(rolesFromRawValue(v).has_value());
    }
}

TEST(RoleTest, FreshRoleGrantsNothing)
{
    Role role;
    EXPECT_TRUE(granted(role).empty());
    EXPECT_TRUE(role.permissions().isEmpty());
    EXPECT_EQ(role.Id(), -1);
    EXPECT_EQ(role.roleId(), Roles::unassigned);
    EXPECT_TRUE(role.name().isEmpty());
    EXPECT_FALSE(role.canPresent());
}

TEST(RoleTest, ParseRoleGrantsTheNamesFoundAsSubstrings)
{
    struct Case {
        const char* features;
        std::set<P> expected;
    };
    // Matching is by case-sensitive substring: "remoteview" grants nothing, separators do not
    // matter, and "NoPresent" grants Present because it contains that text.
    const std::vector<Case> cases = {
        {"RemoteView,Present,LockSession", {P::CAN_REMOTE_VIEW, P::CAN_PRESENT, P::CAN_LOCK_SESSION}},
        {"remoteview", {}},
        {"AnnotateRemotelyAnnotateLocally", {P::CAN_REMOTELY_ANNOTATE, P::CAN_LOCALLY_ANNOTATE}},
        {"RemoteView;Present", {P::CAN_REMOTE_VIEW, P::CAN_PRESENT}},
        {"NoPresent", {P::CAN_PRESENT}},
        {"", {}},
        {"RemoteView,Present,AnnotateRemotely,AnnotateLocally,SendFiles,ReceiveFiles,DisconnectOtherUsers,"
         "UpdateAvatar,UpdateUsername,TakeOver,LockSession",
         kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        Role role;
        role.parseRole(QString::fromLatin1(c.features));
        EXPECT_EQ(granted(role), c.expected);
        // Every permission has an entry afterwards, granted or not.
        EXPECT_EQ(role.permissions().size(), 11);
    }
}

TEST(RoleTest, ParseRoleRewritesEveryPermission)
{
    Role role;
    role.setName(QStringLiteral("Presenter"));
    role.setId(Roles::presenter);
    // The pre-3.1 setting grants all eleven permissions; the next parseRole replaces them rather
    // than adding to them, leaving only SendFiles.
    role.setPre3_1Permissions();
    EXPECT_EQ(granted(role), kAll);
    role.parseRole(QStringLiteral("SendFiles"));
    EXPECT_EQ(granted(role), std::set<P>{P::CAN_SEND_FILES});
    role.disableAllPermissions();
    EXPECT_TRUE(granted(role).empty());
    EXPECT_EQ(role.permissions().size(), 11);
    // Name and ID are untouched by the permission operations.
    EXPECT_EQ(role.name(), "Presenter");
    // Roles::presenter has the raw ID 1.
    EXPECT_EQ(role.Id(), 1);
    // The plain flags are separate from the permissions.
    EXPECT_FALSE(role.canSendFiles());
}

TEST(RoleTest, ParseRoleLogsTheFeaturesText)
{
    testsupport::resetLoggerAndDefaults();
    auto consumer = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(consumer);
    // With these settings the role's "[Pointless]" line reaches the consumer; the test resets
    // logging itself because it has no fixture.
    Message::setDebugSettings(true, -1, true, false, false);
    Role role;
    role.parseRole(QStringLiteral("Present"));
    EXPECT_TRUE(consumer->contains(QStringLiteral("[Pointless] Role: Role String: Present")));
    EXPECT_TRUE(consumer->contains(QStringLiteral("parseRole")));
    testsupport::resetLoggerAndDefaults();
}

TEST(ConnectedUserTest, ConstructorAndAnonymousUser)
{
    // The avatar bytes are stored as given, and a new user starts with role ID -1, no permissions
    // and mask 0.
    ConnectedUser user(QStringLiteral("id"), QStringLiteral("tok"), QStringLiteral("amy"), "QUJD", true);
    EXPECT_EQ(user.uniqueId(), "id");
    EXPECT_EQ(user.accessToken(), "tok");
    EXPECT_EQ(user.username(), "amy");
    EXPECT_EQ(user.avatarData(), QByteArray("QUJD"));
    EXPECT_TRUE(user.allowAnnotations());
    ASSERT_NE(user.role(), nullptr);
    ASSERT_NE(user.monitorMask(), nullptr);
    EXPECT_EQ(user.role()->Id(), -1);
    EXPECT_TRUE(granted(*user.role()).empty());
    EXPECT_EQ(user.monitorMask()->getMask(), 0);

    // A record never ends up without a role or a display list.
    user.setRole(nullptr);
    user.setMonitorMask(nullptr);
    EXPECT_NE(user.role(), nullptr);
    EXPECT_NE(user.monitorMask(), nullptr);

    // Unlike a new user, the anonymous user's role grants every permission while still having ID
    // -1.
    const auto anon = ConnectedUser::anonymousUser();
    EXPECT_EQ(anon->username(), "Anonymous");
    EXPECT_TRUE(anon->uniqueId().isEmpty());
    EXPECT_TRUE(anon->accessToken().isEmpty());
    EXPECT_TRUE(anon->avatarData().isEmpty());
    EXPECT_FALSE(anon->allowAnnotations());
    EXPECT_EQ(anon->role()->Id(), -1);
    EXPECT_EQ(granted(*anon->role()), kAll);
}

}  // namespace
