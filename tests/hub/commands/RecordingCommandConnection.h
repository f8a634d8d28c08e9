#pragma once

#include "hub/commands/CommandConnection.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"

#include <QStringList>

#include <memory>

// Declared ahead because addJournalDelegate returns it; that method's body is defined inline after
// JournalDelegate, at the end of the header.
class JournalDelegate;

// A hub connection for command tests: real delegate registry and records, and a record of the
// operations the readers ask of it. install() makes it CommandConnection::current() until
// uninstall() puts the earlier provider back.
class RecordingCommandConnection : public CommandConnection {
public:
    // A second install() without an uninstall() in between saves the first test connection's
    // provider, and uninstall() then restores that one.
    static std::shared_ptr<RecordingCommandConnection> install()
    {
        savedProvider() = CommandConnection::provider();
        auto connection = std::make_shared<RecordingCommandConnection>();
        // The lambda holds the shared_ptr, so the connection stays alive while this provider is
        // set, even if the test drops its own handle.
        CommandConnection::setProvider([connection] { return connection; });
        return connection;
    }
    // installNone() does not save anything, so after it uninstall() restores whatever the last
    // install() saved.
    static void uninstall() { CommandConnection::setProvider(savedProvider()); }
    // No connection at all.
    static void installNone() { CommandConnection::setProvider([] { return std::shared_ptr<CommandConnection>(); }); }

    const DelegateRegistry& delegates() const override { return registry; }
    std::shared_ptr<AuthResponse> authResponse() const override { return auth; }
    std::shared_ptr<RoomConfiguration> roomConfig() const override { return room; }
    std::shared_ptr<ServerConfiguration> serverConfig() const override { return server; }
    // In place, so that tests can keep looking at the members.
    void setAuthResponse(const AuthResponse& record) override { *auth = record; }
    void setRoomConfig(const RoomConfiguration& record) override { *room = record; }
    void setServerConfig(const ServerConfiguration& record) override { *server = record; }
    // The username always comes from sharedUsername and overrides inputs.username, so
    // setUsername() shows up in later auth requests.
    AuthRequestInputs authRequestInputs() const override
    {
        AuthRequestInputs in = inputs;
        in.username = sharedUsername;
        return in;
    }
    QString appVersion() const override { return version; }
    QString username() const override { return sharedUsername; }
    void setUsername(const QString& name) override { sharedUsername = name; }
    QString reconnectID() const override { return sharedReconnectID; }
    void setReconnectID(const QString& id) override { sharedReconnectID = id; }
    // The "connection:" prefix keeps these entries apart from delegate entries, which carry their
    // own tag, when a test filters by "A:" and similar.
    void invalidateTimeoutTimer() override { journal->append(QStringLiteral("connection:invalidateTimeoutTimer")); }
    void sendConfigRequest() override { journal->append(QStringLiteral("connection:sendConfigRequest")); }

    // A delegate writing into this connection's journal, registered last.
    std::shared_ptr<JournalDelegate> addJournalDelegate(const QString& tag);

    DelegateRegistry registry;
    std::shared_ptr<AuthResponse> auth = std::make_shared<AuthResponse>();
    std::shared_ptr<RoomConfiguration> room = std::make_shared<RoomConfiguration>();
    std::shared_ptr<ServerConfiguration> server = std::make_shared<ServerConfiguration>();
    AuthRequestInputs inputs;
    // A fixed version that appVersion() returns in every test.
    QString version = QStringLiteral("4.2.1");
    QString sharedUsername;
    QString sharedReconnectID;
    // One saved provider for the whole program, shared by all instances, which lives across the
    // install and uninstall calls.
    static Provider& savedProvider()
    {
        static Provider saved;
        return saved;
    }

    // Timer and send calls and the events of journal delegates, in order.
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
};

// A delegate that writes every event it gets, tagged with its name, into a shared journal, so
// that the order across delegates shows.
class JournalDelegate : public ClientDataStreamDelegate {
public:
    // The tag becomes the prefix of every entry this delegate writes.
    JournalDelegate(QString tag, std::shared_ptr<QStringList> journal) : m_tag(std::move(tag)), m_journal(std::move(journal)) {}

    // Both config events store into lastConfig, so whichever came last is kept.
    void privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& c) override
    {
        lastConfig = c;
        note(QStringLiteral("privateNewConfigEvent"));
    }
    void streamNewConfigEvent(const std::shared_ptr<const RoomConfiguration>& c) override
    {
        lastConfig = c;
        note(QStringLiteral("streamNewConfigEvent"));
    }
    void privateConnectedUsersEvent(const ConnectedUserList& users) override
    {
        privateUsers = users;
        note(QStringLiteral("privateConnectedUsersEvent(%1)").arg(users.size()));
    }
    void streamUsersUpdatedEvent(const ConnectedUserList& users, const std::shared_ptr<const ConnectedUser>& me) override
    {
        streamUsers = users;
        streamMe = me;
        // For example, three users and no own user give "streamUsersUpdatedEvent(3,null)".
        note(QStringLiteral("streamUsersUpdatedEvent(%1,%2)").arg(users.size()).arg(me ? me->username() : QStringLiteral("null")));
    }
    void streamRoleChanged(qint64 roleId) override { note(QStringLiteral("streamRoleChanged(%1)").arg(roleId)); }
    void streamModeratorPromotionSuccessful(bool ok) override
    {
        // The flag is written as the word true or false, which is the form the role-change tests
        // match.
        note(QStringLiteral("streamModeratorPromotionSuccessful(%1)").arg(ok ? "true" : "false"));
    }
    void streamPromoteUserToRoleSuccessful(bool ok) override
    {
        note(QStringLiteral("streamPromoteUserToRoleSuccessful(%1)").arg(ok ? "true" : "false"));
    }
    void streamReconnectIDInvalidEvent() override { note(QStringLiteral("streamReconnectIDInvalidEvent")); }
    void streamReconnectIDEvent(const QString& id) override { note(QStringLiteral("streamReconnectIDEvent(%1)").arg(id)); }
    void streamMeetingLockedBeforeJoin() override { note(QStringLiteral("streamMeetingLockedBeforeJoin")); }
    void streamScheduledMeetingLocked() override { note(QStringLiteral("streamScheduledMeetingLocked")); }

    std::shared_ptr<const RoomConfiguration> lastConfig;
    ConnectedUserList privateUsers;
    ConnectedUserList streamUsers;
    std::shared_ptr<const ConnectedUser> streamMe;

private:
    // For example, tag "A" and event "streamRoleChanged(4)" give "A:streamRoleChanged(4)".
    void note(const QString& event) { m_journal->append(m_tag + QLatin1Char(':') + event); }

    QString m_tag;
    std::shared_ptr<QStringList> m_journal;
};

// The role-change tests register A and then B, and they expect each event to reach A before B.
inline std::shared_ptr<JournalDelegate> RecordingCommandConnection::addJournalDelegate(const QString& tag)
{
    // The delegate gets the connection's journal pointer, so its entries interleave with the
    // connection's own entries.
    auto delegate = std::make_shared<JournalDelegate>(tag, journal);
    registry.registerDelegate(delegate);
    return delegate;
}
