/*
 * Builds a network-free hub connection for the fuzz harnesses and rebuilds it for every input,
 * then feeds one command payload through it. begin() destroys the display, user, plug-in and echo
 * statistics singletons, registers fresh instances plus the session's EventProbe as delegates, and
 * stores the connection in a function-local static. It then points the connection provider, the
 * user manager's callbacks and, when CommandTargets exists, the targets override at that
 * connection. deliverPayload runs a reader on a new session, drains the main queue and checks the
 * events the probe recorded.
 */
#include "harnesses/HubSession.h"

#include "harnesses/EventProbe.h"
#include "harnesses/Expectations.h"
#include "harnesses/Harnesses.h"
#include "hub/commands/CommandConnection.h"
// Older session, file and plug-in commands take their targets from CommandTargets.
#if __has_include("hub/commands/CommandTargets.h")
#include "hub/commands/CommandTargets.h"
#define ZPFUZZ_HAS_COMMAND_TARGETS 1
#endif
#include "hub/connection/CommandFactory.h"
#include "hub/connection/EchoNetStatsService.h"
#include "plugins/PluginManager.h"
#include "session/AuthResponse.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"

namespace zpfuzz {

namespace {

// What the readers ask of the hub connection, without a network: the two operations only count.
class FuzzConnection : public CommandConnection {
public:
    const DelegateRegistry& delegates() const override { return registry; }
    std::shared_ptr<AuthResponse> authResponse() const override { return auth; }
    std::shared_ptr<RoomConfiguration> roomConfig() const override { return room; }
    std::shared_ptr<ServerConfiguration> serverConfig() const override { return server; }
    // Published records are never changed: a new value replaces the record.
    void setAuthResponse(const AuthResponse& record) override { auth = std::make_shared<AuthResponse>(record); }
    void setRoomConfig(const RoomConfiguration& record) override { room = std::make_shared<RoomConfiguration>(record); }
    void setServerConfig(const ServerConfiguration& record) override
    {
        server = std::make_shared<ServerConfiguration>(record);
    }
    // Only the username is filled; every other input keeps its default.
    AuthRequestInputs authRequestInputs() const override
    {
        AuthRequestInputs inputs;
        inputs.username = sharedUsername;
        return inputs;
    }
    QString appVersion() const override { return QStringLiteral("1.0.0"); }
    QString username() const override { return sharedUsername; }
    void setUsername(const QString& name) override { sharedUsername = name; }
    QString reconnectID() const override { return sharedReconnectID; }
    void setReconnectID(const QString& id) override { sharedReconnectID = id; }
    // Neither call touches a timer or the network; the counts are the only trace they leave.
    void invalidateTimeoutTimer() override { ++timerStops; }
    void sendConfigRequest() override { ++configRequests; }

    DelegateRegistry registry;
    std::shared_ptr<AuthResponse> auth = std::make_shared<AuthResponse>();
    std::shared_ptr<RoomConfiguration> room = std::make_shared<RoomConfiguration>();
    std::shared_ptr<ServerConfiguration> server = std::make_shared<ServerConfiguration>();
    // Registered last in begin(), after the four singletons, so it receives what is fanned out to
    // the delegates.
    std::shared_ptr<EventProbe> probe = std::make_shared<EventProbe>();
    QString sharedUsername;
    QString sharedReconnectID;
    int timerStops = 0;
    int configRequests = 0;
};

// Holds one session per process at a time. begin() replaces it, and the lambdas set there read it
// anew on every call instead of capturing a copy.
std::shared_ptr<FuzzConnection>& currentSession()
{
    static std::shared_ptr<FuzzConnection> session;
    return session;
}

#ifdef ZPFUZZ_HAS_COMMAND_TARGETS
std::unique_ptr<CommandTargets::ScopedOverride>& targetsOverride()
{
    static std::unique_ptr<CommandTargets::ScopedOverride> scoped;
    return scoped;
}
#endif

}  // namespace

void HubSession::begin()
{
    // Destroyed first so the getInstance calls below hand out holders untouched by earlier inputs.
    DisplayManager::destroy();
    UserManager::destroy();
    PluginManager::destroy();
    EchoNetStatsService::destroy();

    auto session = std::make_shared<FuzzConnection>();
    session->registry.registerDelegate(DisplayManager::getInstance());
    session->registry.registerDelegate(UserManager::getInstance());
    session->registry.registerDelegate(PluginManager::getInstance());
    session->registry.registerDelegate(EchoNetStatsService::getInstance());
    session->registry.registerDelegate(session->probe);
    currentSession() = session;
#ifdef ZPFUZZ_HAS_COMMAND_TARGETS
    targetsOverride().reset();  // before the next one is made: its end clears the targets
    // The aliasing shared_ptr points at the registry but shares ownership of the whole session, so
    // the registry stays alive as long as the override holds it.
    targetsOverride() = std::make_unique<CommandTargets::ScopedOverride>(
        std::shared_ptr<const DelegateRegistry>(session, &session->registry), session->auth);
#endif

    // Set for every input: a connection made elsewhere in the process may have taken these over.
    CommandConnection::setProvider([] { return std::static_pointer_cast<CommandConnection>(currentSession()); });
    UserManager::setAuthResponseSource([]() -> std::shared_ptr<const AuthResponse> {
        // The local copy keeps the session alive for the call; when no session is stored the
        // result is nullptr.
        const auto s = currentSession();
        return s ? s->auth : nullptr;
    });
    // Raises the role change on every registered delegate, the probe included; without a session
    // it does nothing.
    UserManager::setRoleChangedRaiser([](qint64 roleId) {
        if (const auto s = currentSession()) {
            s->registry.fanOut(&ClientDataStreamDelegate::streamRoleChanged, roleId);
        }
    });
}

EventProbe& HubSession::probe()
{
    // Dereferences the stored session, so begin() must have run in this process.
    return *currentSession()->probe;
}

bool deliverPayload(CommandEnum command, const QByteArray& payload)
{
    // A null handler means the command has no class: the session is then left as it was and false
    // is returned.
    const std::shared_ptr<Command> handler = CommandFactory::create(command);
    if (!handler) {
        return false;
    }
    HubSession::begin();
    handler->handleIncoming(payload);
    // Work the reader queued for the main thread runs here, so its events reach the probe before
    // they are checked.
    drainMainQueue();
    checkExpectedEvents(command, payload, HubSession::probe().events());
    return true;
}

}  // namespace zpfuzz
