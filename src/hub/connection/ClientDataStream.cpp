/*
 * Runs one client connection to a hub and the process-wide state around it. getInstance creates
 * the single shared instance, registers it and the default managers as delegates, and installs the
 * provider through which command code reaches the connection. connect opens a TLS stream pair with
 * a fresh CDSDelegate reader on the main thread, and starts a connect timer that falls back to the
 * record's next address. authenticateServer checks the hub certificate's SHA-1 and then sends an
 * authentication or reconnect request. Outgoing frames are built from the command lookup or
 * factory and placed into m_output on the main thread, written as the stream takes them, and
 * watched for stalls and a byte cap. m_pairGeneration ties each frame to one stream pair, and
 * disconnect or cleanup close the streams, notify delegates and drop the single instance.
 */
#include "hub/connection/ClientDataStream.h"

#include "hub/commands/Command.h"
#include "hub/commands/CommandConnection.h"
#include "hub/commands/Parameters.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/EchoNetStatsService.h"
#include "logging/Message.h"
#include "lookup/HUBConnectionData.h"
#include "platform/Digest.h"
#include "platform/DispatchQueue.h"
#include "platform/SettingsInForce.h"
#include "platform/TlsStream.h"
#include "plugins/PluginManager.h"
#include "session/AuthResponse.h"
#include "session/DisplayManager.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Class tag passed to every trace and debug line written from this file.
const QString kClass = QStringLiteral("ClientDataStream");

// The single instance. Recursive: the holders created while the instance registers its default
// delegates may ask for the connection themselves.
std::recursive_mutex g_instanceMutex;
// Handed out by getInstance and currentInstance; destroy, disconnect and cleanup swap it into a
// local, so the instance's destructor runs only after the lock is released.
std::shared_ptr<ClientDataStream> g_instance;
// Delegates of every instance; guarded by g_instanceMutex.
std::vector<std::shared_ptr<ClientDataStreamDelegate>> g_standingDelegates;

// Shared values of the whole program.
std::mutex g_sharedMutex;
// Username and reconnect ID belong to the process, not to one instance, so they survive destroy
// and are seen by the next instance; both are guarded by g_sharedMutex.
QString g_username;
// A non-empty value makes authenticateServer send a reconnect request instead of a fresh
// authentication request.
QString g_reconnectID;

// Milliseconds; setConnectTimeoutInterval stores at least 1, so zero or negative input becomes 1.
std::atomic<qint64> g_connectTimeoutMs{15000};
// The watch timer fires every stall time divided by kLooksPerStallTime: a stall time of 3000 ms
// gives a look every 300 ms, and ten looks in a row without progress end the connection.
// setOutputLimits stores at least 1 for both this and the cap.
std::atomic<qint64> g_outputStallMs{ClientDataStream::kDefaultOutputStallTime.count()};
// Queued bytes above this number end the connection at once (placeFrame compares with strictly
// greater).
std::atomic<qint64> g_outputCapBytes{ClientDataStream::kDefaultOutputCapBytes};
// The output's progress is looked at this many times per stall time.
constexpr int kLooksPerStallTime = 10;

// Guards g_commandLookup; commandFor copies the function under this lock and calls the copy after
// releasing it.
std::mutex g_lookupMutex;
// Replacement for the command factory; empty when none is set.
ClientDataStream::CommandLookup g_commandLookup;
// Whether g_commandLookup is set: the frame reader asks once per frame, and without a replacement
// it goes straight to the command factory.
std::atomic<bool> g_commandLookupSet{false};

// Forwards the function name to the stack-trace log under this file's class tag.
void trace(const char* function)
{
    Message::stackTrace(kClass, QString::fromLatin1(function));
}

// The timer lives on the main thread; whatever thread drops the connection, it is deleted there.
void deleteTimer(QTimer* timer)
{
    if (timer) {
        timer->deleteLater();
    }
}

// The connection as the command readers and writers reach it: one per connection, handed out
// sharing the connection's ownership, so that holding it keeps the connection valid for a whole
// reply, even when one of its delegates drops the single instance meanwhile.
class ConnectionForCommands : public CommandConnection {
public:
    // Raw back pointer: the object is owned by the connection (m_forCommands) and only handed out
    // through the aliasing pointer in installCommandConnection, so the connection outlives every
    // holder.
    explicit ConnectionForCommands(ClientDataStream* connection) : m_connection(connection) {}

    const DelegateRegistry& delegates() const override { return m_connection->delegates(); }
    std::shared_ptr<AuthResponse> authResponse() const override { return m_connection->getAuthResponse(); }
    std::shared_ptr<RoomConfiguration> roomConfig() const override { return m_connection->getRoomConfig(); }
    std::shared_ptr<ServerConfiguration> serverConfig() const override { return m_connection->getServerConfig(); }
    void setAuthResponse(const AuthResponse& record) override { m_connection->setAuthResponse(record); }
    void setRoomConfig(const RoomConfiguration& record) override { m_connection->setRoomConfig(record); }
    void setServerConfig(const ServerConfiguration& record) override
    {
        // The connection's setter takes a shared pointer, so the record is copied into a new one;
        // readers still holding the old record keep it unchanged.
        m_connection->setServerConfig(std::make_shared<ServerConfiguration>(record));
    }

    // Gathers the authentication inputs from three places: the process-wide hub record, the
    // process-wide username, and this connection's certificate fingerprint and application
    // version.
    AuthRequestInputs authRequestInputs() const override
    {
        const auto hub = ClientDataStream::getHubData();
        AuthRequestInputs inputs;
        inputs.username = ClientDataStream::getUsername();
        inputs.meetingType = hub->meetingType();
        inputs.pin = hub->pin();
        inputs.scheduledMeetingID = hub->scheduledMeetingID();
        inputs.sslCertificateSHA1 = m_connection->getSslCertificateSHA1();
        inputs.version = m_connection->getAppVersion();
        return inputs;
    }
    QString appVersion() const override { return m_connection->getAppVersion(); }

    QString username() const override { return ClientDataStream::getUsername(); }
    void setUsername(const QString& name) override { ClientDataStream::setUsername(name); }
    QString reconnectID() const override { return ClientDataStream::getReconnectID(); }
    void setReconnectID(const QString& reconnectID) override { ClientDataStream::setReconnectID(reconnectID); }

    void invalidateTimeoutTimer() override { m_connection->invalidateTimeoutTimer(); }
    void sendConfigRequest() override { m_connection->sendConfigRequest(); }
    // Before connect or after dropStreams there is no reader, and an empty function is returned.
    std::function<bool()> holdReading() override
    {
        const auto reader = m_connection->streamDelegate();
        return reader ? reader->holdReading() : std::function<bool()>();
    }

private:
    ClientDataStream* m_connection;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single instance

void ClientDataStream::installCommandConnection()
{
    // The provider always reflects the current single instance; it returns null after destroy or
    // before getInstance has run.
    CommandConnection::setProvider([]() -> std::shared_ptr<CommandConnection> {
        auto connection = currentInstance();
        if (!connection) {
            return nullptr;
        }
        CommandConnection* forCommands = connection->m_forCommands.get();
        // Aliasing constructor: the result shares ownership of the whole ClientDataStream while
        // pointing at its ConnectionForCommands, so a holder keeps the connection alive.
        return std::shared_ptr<CommandConnection>(std::move(connection), forCommands);
    });
}

// The recursive lock lets the managers' own getInstance calls reach back into getInstance or
// currentInstance on the same thread while the delegates are registered.
std::shared_ptr<ClientDataStream> ClientDataStream::getInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (g_instance) {
        return g_instance;
    }
    // Installed once per process, not once per instance: the provider and the hooks below look up
    // the current instance on each call.
    static std::once_flag commandConnection;
    std::call_once(commandConnection, &ClientDataStream::installCommandConnection);
    static std::once_flag userManagerHooks;
    // Both hooks go through currentInstance, so they follow whichever instance is current and do
    // nothing while there is none.
    std::call_once(userManagerHooks, [] {
        // The user manager finds the own record by the authentication reply's user ID and tells
        // the connection's delegates when the own role changes.
        UserManager::setAuthResponseSource([]() -> std::shared_ptr<const AuthResponse> {
            const auto connection = currentInstance();
            return connection ? connection->getAuthResponse() : nullptr;
        });
        UserManager::setRoleChangedRaiser([](qint64 roleId) {
            if (const auto connection = currentInstance()) {
                connection->delegates().fanOut(&ClientDataStreamDelegate::streamRoleChanged, roleId);
            }
        });
    });
    Message::debug(0, QStringLiteral("CDS"), QStringLiteral("Instantiating CDS"));
    // Empty host and port 0 until connect stores the first address and the record's service port.
    auto instance = std::make_shared<ClientDataStream>(QString(), 0);
    // Stored before any delegate is registered, so lookups made during registration find this
    // instance and do not create a second one.
    g_instance = instance;
    // Announced only after g_instance is set, so the provider now returns the new instance.
    CommandConnection::providerChanged();
    // The connection is its own first delegate, listed without owning itself.
    instance->m_consumers.registerUnownedDelegate(std::weak_ptr<ClientDataStreamDelegate>(instance));
    // The displays outlive a disconnect, but a new connection's room starts with nobody on them:
    // the previous room's presenters must not title the next room's panels before its users list.
    const auto displays = DisplayManager::getInstance();
    displays->resetDisplays();
    instance->registerDelegate(displays);
    instance->registerDelegate(UserManager::getInstance());
    instance->registerDelegate(PluginManager::getInstance());
    instance->registerDelegate(EchoNetStatsService::getInstance());
    // Standing delegates join every new instance, after the default ones.
    for (const auto& delegate : g_standingDelegates) {
        instance->registerDelegate(delegate);
    }
    return instance;
}

// Null and already listed delegates are ignored (compared by pointer); the rest join the current
// instance now and each later one through getInstance.
void ClientDataStream::registerStandingDelegate(const std::shared_ptr<ClientDataStreamDelegate>& delegate)
{
    std::lock_guard lock(g_instanceMutex);
    if (!delegate || std::find(g_standingDelegates.begin(), g_standingDelegates.end(), delegate) != g_standingDelegates.end()) {
        return;
    }
    g_standingDelegates.push_back(delegate);
    if (g_instance) {
        g_instance->registerDelegate(delegate);
    }
}

// Looked up by raw pointer, so a caller can unregister without owning the delegate; an unknown
// pointer changes nothing.
void ClientDataStream::unregisterStandingDelegate(const ClientDataStreamDelegate* delegate)
{
    std::shared_ptr<ClientDataStreamDelegate> released;  // let go after the lock
    std::lock_guard lock(g_instanceMutex);
    const auto it = std::find_if(g_standingDelegates.begin(), g_standingDelegates.end(),
                                 [delegate](const auto& listed) { return listed.get() == delegate; });
    if (it == g_standingDelegates.end()) {
        return;
    }
    released = std::move(*it);
    g_standingDelegates.erase(it);
    if (g_instance) {
        g_instance->unregisterDelegate(delegate);
    }
}

// Unlike getInstance it never creates an instance, so it returns null after destroy.
std::shared_ptr<ClientDataStream> ClientDataStream::currentInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

// After the swap g_instance is null, and providerChanged runs under the lock, so command code
// cannot be handed the dropped instance.
void ClientDataStream::destroy()
{
    trace("destroy");
    std::shared_ptr<ClientDataStream> dropped;  // released after the lock
    std::lock_guard lock(g_instanceMutex);
    dropped.swap(g_instance);
    CommandConnection::providerChanged();
}

// The three records start as empty objects, so the getters have a record to return before the
// hub's first reply; the timers stay null until first used and are released through deleteTimer.
ClientDataStream::ClientDataStream(const QString& host, qint64 port)
    : m_host(host),
      m_port(port),
      m_appVersion(QCoreApplication::applicationVersion()),
      m_authResponse(std::make_shared<AuthResponse>()),
      m_roomConfig(std::make_shared<RoomConfiguration>()),
      m_serverConfig(std::make_shared<ServerConfiguration>()),
      m_timeoutTimer(nullptr, &deleteTimer),
      m_outputWatch(nullptr, &deleteTimer)
{
    // Built in the body because it keeps a pointer back to this object.
    m_forCommands = std::make_unique<ConnectionForCommands>(this);
}

// Frames still queued are cleared and their callbacks told false; the stream delegates are
// detached first, so the streams cannot call back into an object being destroyed.
ClientDataStream::~ClientDataStream()
{
    ConnectionOutput::Notices dropped;
    m_output.clear(dropped);
    tellWritten(dropped, false);
    if (m_inputStream) {
        m_inputStream->setDelegate({});
    }
    if (m_outputStream) {
        m_outputStream->setDelegate({});
    }
    // Off the main thread, the streams and the reader are moved into an empty task on the main
    // queue, so their last release happens with that task there; on the main thread the members
    // are released normally.
    if (!platform::MainQueue::isCurrent() && (m_inputStream || m_outputStream || m_delegate)) {
        // The last owner let go on another thread: the streams and their reader belong to the
        // main thread and end there.
        platform::MainQueue::async(
            [input = std::move(m_inputStream), output = std::move(m_outputStream), reader = std::move(m_delegate)] {});
    }
}

// ---------------------------------------------------------------------------------------------
// Shared values

void ClientDataStream::setUsername(const QString& name)
{
    trace("setUsername");
    std::lock_guard lock(g_sharedMutex);
    g_username = name;
}

QString ClientDataStream::getUsername()
{
    std::lock_guard lock(g_sharedMutex);
    return g_username;
}

void ClientDataStream::setReconnectID(const QString& reconnectID)
{
    trace("setReconnectID");
    // Cleared by invalidateReconnect, which makes the next certificate check lead to a fresh
    // authentication request.
    std::lock_guard lock(g_sharedMutex);
    g_reconnectID = reconnectID;
}

QString ClientDataStream::getReconnectID()
{
    std::lock_guard lock(g_sharedMutex);
    return g_reconnectID;
}

// The record lives in HUBConnectionData, not in this object, so timeout and authRequestInputs read
// whatever connect stored last.
void ClientDataStream::setHubData(const std::shared_ptr<const HUBConnectionData>& hubData)
{
    trace("setHubData");
    HUBConnectionData::setSharedHUBConnectionData(hubData);
}

std::shared_ptr<const HUBConnectionData> ClientDataStream::getHubData()
{
    return HUBConnectionData::sharedHUBConnectionData();
}

// ---------------------------------------------------------------------------------------------
// Connecting

void ClientDataStream::setCommandLookup(CommandLookup lookup)
{
    // Both writes happen under the lock; an empty lookup clears the flag, so commandFor returns to
    // the factory without taking the lock.
    std::lock_guard lock(g_lookupMutex);
    g_commandLookupSet.store(static_cast<bool>(lookup), std::memory_order_release);
    g_commandLookup = std::move(lookup);
}

bool ClientDataStream::commandLookupReplaced()
{
    return g_commandLookupSet.load(std::memory_order_acquire);
}

std::shared_ptr<Command> ClientDataStream::commandFor(qint64 commandID)
{
    // Fast path without the lock for the usual case of no replacement.
    if (!g_commandLookupSet.load(std::memory_order_acquire)) {
        return CommandFactory::create(commandID);
    }
    CommandLookup lookup;
    {
        std::lock_guard lock(g_lookupMutex);
        lookup = g_commandLookup;
    }
    // Checked again: the lookup may have been cleared between reading the flag and copying the
    // function.
    return lookup ? lookup(commandID) : CommandFactory::create(commandID);
}

void ClientDataStream::setConnectTimeoutInterval(std::chrono::milliseconds interval)
{
    // The single-shot timer needs a positive interval: 0 or a negative value become 1 ms.
    g_connectTimeoutMs = std::max<qint64>(1, interval.count());
}

std::chrono::milliseconds ClientDataStream::connectTimeoutInterval()
{
    return std::chrono::milliseconds(g_connectTimeoutMs.load());
}

void ClientDataStream::setOutputLimits(std::chrono::milliseconds stallTime, qint64 capBytes)
{
    // Both limits clamp to 1, so a zero cap ends the connection as soon as any byte waits, and a
    // zero stall time gives a 1 ms look.
    g_outputStallMs = std::max<qint64>(1, stallTime.count());
    g_outputCapBytes = std::max<qint64>(1, capBytes);
}

std::chrono::milliseconds ClientDataStream::outputStallTime()
{
    return std::chrono::milliseconds(g_outputStallMs.load());
}

qint64 ClientDataStream::outputCapBytes()
{
    return g_outputCapBytes.load();
}

// Re-posts itself to the main queue, as connect does, so the reconnect ID is only cleared on the
// main thread.
void ClientDataStream::connectUsingPin(const std::shared_ptr<const HUBConnectionData>& hubData,
                                       const std::optional<QString>& uname)
{
    trace("connectUsingPin");
    if (!platform::MainQueue::isCurrent()) {
        platform::MainQueue::async([self = shared_from_this(), hubData, uname] { self->connectUsingPin(hubData, uname); });
        return;
    }
    // A connection open or opening refuses the new one: its record and reconnect ID stay with it.
    if (!(m_inputStream && m_outputStream)) {
        // With the reconnect ID empty, authenticateServer sends an authentication request, not a
        // reconnect request; connect then stores hubData again as the shared record.
        invalidateReconnect();
    }
    connect(hubData, uname);
}

void ClientDataStream::invalidateReconnect()
{
    trace("invalidateReconnect");
    setReconnectID(QString());
    HUBConnectionData::setSharedHUBConnectionData(nullptr);
}

// Runs only on the main thread; refuses while a pair is open, ends the attempt through
// streamDidEnd for an unusable record, and otherwise opens a new pair to the record's first
// address.
void ClientDataStream::connect(const std::shared_ptr<const HUBConnectionData>& hubData, const std::optional<QString>& uname)
{
    trace("connect");
    if (!platform::MainQueue::isCurrent()) {
        // Streams and timers belong to the main thread.
        platform::MainQueue::async([self = shared_from_this(), hubData, uname] { self->connect(hubData, uname); });
        return;
    }
    if (uname) {
        Message::debug(0, kClass, QStringLiteral("Username = ") + *uname);
    }
    // Stored before the checks below, so the username changes even when this attempt is refused;
    // no name stores an empty string.
    setUsername(uname.value_or(QString()));

    // Both streams present: a pair is open or opening and is left alone.
    if (m_inputStream && m_outputStream) {
        Message::print(QStringLiteral("Connection already in progress. Call Disconnect() before attempting a new connection!"));
        return;
    }
    // Only one stream present: the half pair is torn down and no connection is opened; the caller
    // must call connect again.
    if (m_inputStream || m_outputStream) {
        disconnect();
        return;
    }

    // A null record becomes a default-constructed one, which connectionProblem then judges.
    const std::shared_ptr<const HUBConnectionData> record = hubData ? hubData : std::make_shared<const HUBConnectionData>();
    // A record no connection can be opened from ends the attempt as a failed connection does, so
    // that the screens hear of it instead of waiting for a connection that never starts.
    if (const QString problem = record->connectionProblem(); !problem.isEmpty()) {
        const auto self = shared_from_this();  // the fan-out drops the single instance
        Message::debug(3, kClass, QStringLiteral("Connect(): ") + problem);
        m_consumers.fanOut(&ClientDataStreamDelegate::streamDidEnd, QStringLiteral("Connection failed: ") + problem);
        return;
    }
    // The port comes from the record, not from the constructor's port.
    const qint64 port = record->serverServicePort();

    // A new reader for each pair, including each address fallback; m_delegate holds it so
    // giveUpOutput can ask it to finish reading.
    auto reader = std::make_shared<CDSDelegate>();
    m_delegate = reader;
    reader->registerCDS(shared_from_this());

    // Every new stream pair proves the hub's certificate again, the fall-back to the next
    // address included.
    setServerValidationInProcess(false);
    setServerValidated(false);
    // Cleared so the new pair accepts frames after the previous one gave up its output.
    m_outputGivenUp = false;
    {
        std::lock_guard lock(m_mutex);
        m_sslCertificateSHA1.clear();
    }
    // Stored before the timer starts, so timeout's fallback and authRequestInputs read this
    // record.
    setHubData(record);

    // Only the first address is tried; timeout removes it from the shared record to try the next
    // one.
    const QString host = record->serverIPAddresses().constFirst();
    {
        std::lock_guard lock(m_mutex);
        m_host = host;
        m_port = port;
    }
    Message::debug(0, kClass, QStringLiteral("Connecting to ip: ") + host);

    // Started before the streams open, so it covers opening, the certificate check and the wait
    // for the hub's configuration, until invalidateTimeoutTimer stops it.
    startTimeoutTimer();

    platform::TlsStreamPair pair = platform::createTlsStreamPair(host, static_cast<quint16>(port));
    m_inputStream = pair.inputStream;
    m_outputStream = pair.outputStream;

    // The reader is attached to both streams before either opens, so it is in place for their
    // first events.
    m_inputStream->setDelegate(reader);
    reader->registerInputStream(m_inputStream);
    m_outputStream->setDelegate(reader);
    reader->registerOutputStream(m_outputStream);
    m_inputStream->open();
    m_outputStream->open();
}

// The timer is created once per connection and reused by every fallback; start on an active timer
// restarts its full interval.
void ClientDataStream::startTimeoutTimer()
{
    if (!m_timeoutTimer) {
        m_timeoutTimer.reset(new QTimer);
        m_timeoutTimer->setSingleShot(true);
        // The timer acts on its own connection only, and not at all once that connection is gone.
        QObject::connect(m_timeoutTimer.get(), &QTimer::timeout, m_timeoutTimer.get(),
                         [weak = weak_from_this()] {
                             if (const auto self = weak.lock()) {
                                 self->timeout();
                             }
                         });
    }
    // The interval is read on each start, so a new setConnectTimeoutInterval applies from the next
    // attempt.
    m_timeoutTimer->start(static_cast<int>(connectTimeoutInterval().count()));
}

// From other threads the stop is posted with a weak pointer, so a connection gone before the task
// runs is skipped.
void ClientDataStream::invalidateTimeoutTimer()
{
    if (!platform::MainQueue::isCurrent()) {
        platform::MainQueue::async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->invalidateTimeoutTimer();
            }
        });
        return;
    }
    if (m_timeoutTimer) {
        m_timeoutTimer->stop();
    }
}

bool ClientDataStream::isTimeoutTimerActive() const
{
    return m_timeoutTimer && m_timeoutTimer->isActive();
}

// Runs once the input stream can show the peer certificate: it stores the fingerprint for
// authRequestInputs, ends the connection on a missing or mismatching fingerprint, and otherwise
// sends the first request.
void ClientDataStream::authenticateServer()
{
    trace("authenticateServer");
    if (!m_inputStream) {
        Message::debug(1, kClass, QStringLiteral("Could not authenticate server--inputStream == nil"));
        return;
    }
    const auto self = shared_from_this();  // the fan-outs below may drop the single instance
    const auto hub = getHubData();

    const QByteArray certificate = m_inputStream->peerCertificateData();
    // No certificate data gives an empty fingerprint, which is handled as a failure below.
    const QString fingerprint = certificate.isEmpty() ? QString() : platform::Digest::sha1(certificate);
    {
        std::lock_guard lock(m_mutex);
        m_sslCertificateSHA1 = fingerprint;
    }

    if (fingerprint.isEmpty()) {
        setServerValidated(false);
        // The log line is inside the lambda, so it is written once for each delegate.
        m_consumers.forEach([](ClientDataStreamDelegate& delegate) {
            Message::debug(3, kClass, QStringLiteral("AuthenticateServer(): UNable to get HostCert SHA1 fingerprint"));
            delegate.streamDidEnd(QStringLiteral("CDS authenticate server; Could not get host certificate SHA1 fingerprint"));
        });
        return;
    }

    Message::debug(0, kClass, QStringLiteral("sslCertificate provided by hub: ") + Message::maskSecret(fingerprint));

    // An empty expected fingerprint never matches: a record without one proves nothing.
    const QString expected = hub->serverCertificateHash();
    // Letters that differ only in case still match: an expected "ABCD" matches a fingerprint
    // "abcd".
    const bool matches = !expected.isEmpty() && expected.compare(fingerprint, Qt::CaseInsensitive) == 0;
    if (!matches) {
        setServerValidated(false);
        Message::debug(3, kClass,
                       QStringLiteral("AuthenticateServer(): HostCert SHA1 fingerprint doesn't match\n HubData: ")
                           + Message::maskSecret(expected) + QStringLiteral("\n     Hub: ") + Message::maskSecret(fingerprint));
        m_consumers.fanOut(&ClientDataStreamDelegate::streamDidEnd,
                           QStringLiteral("CDS authenticate server; Host certificate SHA1 fingerprint doesn't match!"));
        return;
    }

    setServerValidated(true);
    // A reconnect ID kept from an earlier session asks to rejoin; without one a fresh
    // authentication is sent.
    if (getReconnectID().isEmpty()) {
        sendAuthRequest();
    } else {
        sendReconnectRequest();
    }
}

// Fires when the connect timer runs out. With fewer than two addresses the connection ends;
// otherwise the first address is dropped and connect runs again. For addresses [A, B, C]: the
// first timeout tries B with [B, C], the next tries C with [C], and the third ends the connection.
void ClientDataStream::timeout()
{
    const auto self = shared_from_this();  // a fan-out below may drop the single instance
    if (getHubData()->serverIPAddresses().size() < 2) {
        m_consumers.fanOut(&ClientDataStreamDelegate::streamDidEnd,
                           QStringLiteral("Connection failed, timeout reached: 10 seconds"));
        return;
    }
    // The shared record without its first address takes the old one's place.
    const auto hub = HUBConnectionData::updateSharedHUBConnectionData(
        [](HUBConnectionData& record) { record.setServerIPAddresses(record.serverIPAddresses().mid(1)); });
    // closeStreams bumps the generation, so frames meant for the abandoned address are dropped,
    // not sent on the next pair.
    closeStreams();
    // Without this the streams would still be members, and connect would refuse the new attempt as
    // already in progress.
    dropStreams();
    const QString name = getUsername();
    // An empty username is passed as no name, which connect stores as an empty string again.
    connect(hub, name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

// Closes the streams but keeps them as members; dropStreams releases them. Callbacks of the
// cleared frames hear false.
void ClientDataStream::closeStreams()
{
    // Nothing meant for this pair, nor the tail of a started frame, goes out on another.
    ++m_pairGeneration;
    ConnectionOutput::Notices dropped;
    m_output.clear(dropped);
    updateOutputLength();
    tellWritten(dropped, false);
    if (m_inputStream) {
        m_inputStream->close();
    }
    if (m_outputStream) {
        m_outputStream->close();
    }
}

// Delegates are detached before the streams are released, so closing or destroying them does not
// call the reader.
void ClientDataStream::dropStreams()
{
    if (m_inputStream) {
        m_inputStream->setDelegate({});
    }
    if (m_outputStream) {
        m_outputStream->setDelegate({});
    }
    m_inputStream.reset();
    m_outputStream.reset();
    m_delegate.reset();
}

// Withdraws undelivered notices, closes the pair on the main thread, destroys three managers and
// drops the single instance if it is this one. Unlike cleanup, it keeps the DisplayManager and
// fans out streamDidDisconnect.
void ClientDataStream::disconnect()
{
    trace("disconnect");
    // What this connection raised and the interface has not yet heard is of a meeting left.
    m_consumers.withdraw();
    if (platform::MainQueue::isCurrent()) {
        disconnectOnMainThread();
    } else {
        // The caller may hold up the main thread while it waits for this call: hand the stream
        // work over without waiting for it, and drop the single instances now.
        platform::MainQueue::async([self = shared_from_this()] { self->disconnectOnMainThread(); });
    }
    EchoNetStatsService::destroy();
    UserManager::destroy();
    PluginManager::destroy();
    // Only the single instance that is this connection; a newer one is not ours to drop.
    std::shared_ptr<ClientDataStream> dropped;
    {
        std::lock_guard lock(g_instanceMutex);
        if (g_instance.get() == this) {
            trace("destroy");
            dropped.swap(g_instance);
            CommandConnection::providerChanged();
        }
    }
}

// self keeps the object alive while delegates handle streamDidDisconnect, which may drop the
// single instance.
void ClientDataStream::disconnectOnMainThread()
{
    const auto self = shared_from_this();
    if (m_timeoutTimer) {
        m_timeoutTimer->stop();
    }
    closeStreams();
    m_consumers.fanOut(&ClientDataStreamDelegate::streamDidDisconnect, QStringLiteral("CDS: Disconnect() called"));
    // Cleared after the fan-out, so delegates still see the validated state while they handle the
    // disconnect.
    setServerValidated(false);
}

// Reached through this connection's own delegate events (drop, reconnect ID invalid, stream
// ended). Compared with disconnect it tells delegates nothing, also resets the
// validation-in-process flag and destroys the DisplayManager.
void ClientDataStream::cleanup()
{
    trace("cleanup");
    if (!platform::MainQueue::isCurrent()) {
        platform::MainQueue::async([self = shared_from_this()] { self->cleanup(); });
        return;
    }
    // Keeps this object alive after the lines below drop the single instance.
    const auto self = shared_from_this();
    if (m_timeoutTimer) {
        m_timeoutTimer->stop();
    }
    closeStreams();
    setServerValidationInProcess(false);
    setServerValidated(false);

    EchoNetStatsService::destroy();
    DisplayManager::destroy();
    UserManager::destroy();
    PluginManager::destroy();
    std::shared_ptr<ClientDataStream> dropped;
    {
        std::lock_guard lock(g_instanceMutex);
        if (g_instance.get() == this) {
            trace("destroy");
            dropped.swap(g_instance);
            CommandConnection::providerChanged();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Accessors

std::shared_ptr<AuthResponse> ClientDataStream::getAuthResponse() const
{
    // Each getter returns the shared pointer under m_mutex; the record it points to is replaced by
    // the setters, never changed in place.
    std::lock_guard lock(m_mutex);
    return m_authResponse;
}

std::shared_ptr<RoomConfiguration> ClientDataStream::getRoomConfig() const
{
    std::lock_guard lock(m_mutex);
    return m_roomConfig;
}

std::shared_ptr<ServerConfiguration> ClientDataStream::getServerConfig() const
{
    std::lock_guard lock(m_mutex);
    return m_serverConfig;
}

void ClientDataStream::setAuthResponse(const AuthResponse& record)
{
    // The copy is built before the lock is taken, so copying the record does not hold up other
    // readers; readers holding the old pointer keep the old record.
    auto next = std::make_shared<AuthResponse>(record);
    std::lock_guard lock(m_mutex);
    m_authResponse = std::move(next);
}

void ClientDataStream::setRoomConfig(const RoomConfiguration& record)
{
    auto next = std::make_shared<RoomConfiguration>(record);
    std::lock_guard lock(m_mutex);
    m_roomConfig = std::move(next);
}

void ClientDataStream::setServerConfig(const std::shared_ptr<ServerConfiguration>& config)
{
    trace("setServerConfig");
    // Null becomes an empty record, so getServerConfig never returns null through this setter.
    auto next = config ? config : std::make_shared<ServerConfiguration>();
    std::lock_guard lock(m_mutex);
    m_serverConfig = std::move(next);
}

QString ClientDataStream::getHubIPAddress() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

qint64 ClientDataStream::getHubPort() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

QString ClientDataStream::getAppVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_appVersion;
}

QString ClientDataStream::getSslCertificateSHA1() const
{
    std::lock_guard lock(m_mutex);
    return m_sslCertificateSHA1;
}

void ClientDataStream::setOpenedSuccess(bool value)
{
    trace("setOpenedSuccess");
    m_openedSuccess = value;
}

void ClientDataStream::setServerValidationInProcess(bool value)
{
    trace("setServerValidationInProcess");
    m_serverValidationInProcess = value;
}

void ClientDataStream::setOutputSpaceIgnored(bool value)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("setOutputSpaceIgnored"));
    m_outputHasSpaceAvailableIgnored = value;
}

void ClientDataStream::setSDPOffer(const std::optional<QString>& offer)
{
    std::lock_guard lock(m_mutex);
    m_sdpOffer = offer;
}

std::optional<QString> ClientDataStream::getSDPOffer() const
{
    std::lock_guard lock(m_mutex);
    return m_sdpOffer;
}

void ClientDataStream::setTakeOverSDPOffer(const std::optional<QString>& offer)
{
    std::lock_guard lock(m_mutex);
    m_takeOverOffer = offer;
}

std::optional<QString> ClientDataStream::getTakeOverSDPOffer() const
{
    std::lock_guard lock(m_mutex);
    return m_takeOverOffer;
}

// Dereferences both records without a check, relying on their never being null: both start as
// empty objects and setServerConfig replaces null with an empty one.
bool ClientDataStream::isHUBWebRTCEnabled() const
{
    const auto auth = getAuthResponse();
    const auto server = getServerConfig();
    return (auth->streamSupported & 2) != 0 && server->audioVideoStreamingSupport;
}

bool ClientDataStream::shouldUseWebRTC() const
{
    // Both the local setting and the hub's support are required.
    return platform::settingsInForce::avMode() && isHUBWebRTCEnabled();
}

// ---------------------------------------------------------------------------------------------
// Delegates

void ClientDataStream::registerDelegate(const std::shared_ptr<ClientDataStreamDelegate>& delegate)
{
    m_consumers.registerDelegate(delegate);
}

void ClientDataStream::registerDelegate(const std::shared_ptr<ClientDataStreamDelegate>& delegate, const QString& name)
{
    m_consumers.registerDelegate(delegate, name);
}

void ClientDataStream::unregisterDelegate(const ClientDataStreamDelegate* delegate)
{
    m_consumers.unregisterDelegate(delegate);
}

bool ClientDataStream::checkForDelegate(const ClientDataStreamDelegate* delegate) const
{
    Message::stackTrace(kClass, QStringLiteral("checkForDelegate"));
    return m_consumers.checkForDelegate(delegate);
}

// Ignores the configuration itself; either of these two events stops the connect timer, so a slow
// hub no longer triggers the address fallback.
void ClientDataStream::privateNewConfigEvent(const std::shared_ptr<const RoomConfiguration>&)
{
    invalidateTimeoutTimer();
}

void ClientDataStream::streamMeetingLockedBeforeJoin()
{
    invalidateTimeoutTimer();
}

void ClientDataStream::streamDropMessageEvent(qint64)
{
    trace("streamDropMessageEvent");
    // Every ending event goes through cleanup, which drops the single instance if it is this one.
    cleanup();
}

void ClientDataStream::streamRequestDropMeetingEvent()
{
    trace("streamRequestDropMeetingEvent");
    cleanup();
}

void ClientDataStream::streamReconnectIDInvalidEvent()
{
    trace("streamReconnectIDInvalidEvent");
    cleanup();
}

void ClientDataStream::streamEchoIndexEvent(const QByteArray& payload)
{
    trace("streamEchoIndexEvent");
    // Each echo index from the hub is answered at once through sendEcho.
    sendEcho(payload);
}

// The connection is its own delegate, so every streamDidEnd fan-out in this file (unusable record,
// certificate failure, timeout, given-up output) also lands here and runs cleanup.
void ClientDataStream::streamDidEnd(const QString& reason)
{
    trace("streamDidEnd");
    Message::debug(1, kClass, reason);
    cleanup();
}

// ---------------------------------------------------------------------------------------------
// Sending

bool ClientDataStream::sendCommand(CommandEnum command, const Parameters& parameters, SendPath path,
                                   FrameWritten written)
{
    return sendCommandOfKind(command, parameters, path, ConnectionOutput::Kind::Plain, std::move(written));
}

bool ClientDataStream::sendCommandOfKind(CommandEnum command, const Parameters& parameters, SendPath path,
                                         ConnectionOutput::Kind kind, FrameWritten written)
{
    // No frame when no command is found or the command builds nothing: then false is returned and
    // the written callback is released without being called.
    const std::optional<QByteArray> frame = buildFrame(command, parameters);
    if (!frame) {
        return false;
    }
    deliverFrame(path, *frame, std::move(written), kind);
    return true;
}

std::optional<QByteArray> ClientDataStream::buildFrame(CommandEnum command, const Parameters& parameters)
{
    // Goes through commandFor, so a replacement lookup also builds outgoing frames.
    const auto handler = commandFor(rawValue(command));
    return handler ? handler->buildOutgoing(parameters) : std::nullopt;
}

void ClientDataStream::sendEcho(const QByteArray& payload)
{
    trace("sendEcho");
    EchoParameters parameters;
    // Marked as a response: it answers the hub's echo with the same payload.
    parameters.response = true;
    parameters.bytes = payload;
    if (const std::optional<QByteArray> frame = buildFrame(CommandEnum::kQNC_ECHO_INDEX, parameters)) {
        // While an earlier answer still waits (the hub is not reading), this one takes its place.
        deliverFrame(SendPath::Queued, *frame, {}, ConnectionOutput::Kind::HubEchoAnswer);
    }
}

namespace {

// An own network-statistics echo: the tag's first byte becomes 0x80.
EchoParameters netStatsEchoParameters(const QByteArray& guid, const QByteArray& data)
{
    // The write to the first byte detaches the copy of the QByteArray, leaving the caller's array
    // as it was; an empty GUID stays empty.
    EchoParameters parameters;
    parameters.response = false;
    parameters.GUID = guid;
    if (!parameters.GUID.isEmpty()) {
        parameters.GUID[0] = char(0x80);
    }
    parameters.bytes = data;
    return parameters;
}

}  // namespace

void ClientDataStream::sendNetStatsEcho(const QByteArray& guid, const QByteArray& data)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("sendNetStatsEcho"));
    // Marked before the frame is built, on every call, even when no frame is built.
    EchoNetStatsService::getInstance()->markSent();
    // Off the main thread the frame is built fresh each time: the reused frame in m_netStatsEcho
    // is only read and written on the main thread.
    if (!platform::MainQueue::isCurrent()) {
        if (const std::optional<QByteArray> frame =
                buildFrame(CommandEnum::kQNC_ECHO_INDEX, netStatsEchoParameters(guid, data))) {
            deliverFrame(SendPath::Queued, *frame, {}, ConnectionOutput::Kind::OwnEcho);
        }
        return;
    }
    if (const std::optional<QByteArray> frame = netStatsEchoFrame(guid, data)) {
        deliverFrame(SendPath::Queued, *frame, {}, ConnectionOutput::Kind::OwnEcho);
    }
}

// When debug output is on or the lookup is replaced, the stored frame is neither used nor updated,
// but it is kept for when both conditions clear.
std::optional<QByteArray> ClientDataStream::netStatsEchoFrame(const QByteArray& guid, const QByteArray& data)
{
    // The same GUID and data make the same frame: it is built once and sent again while building
    // it has nothing else to do (no log lines to write, the factory's command).
    const bool reusable = !Message::getDEBUG_ENABLED() && !commandLookupReplaced();
    if (reusable && !m_netStatsEcho.frame.isEmpty() && m_netStatsEcho.guid == guid && m_netStatsEcho.data == data) {
        return m_netStatsEcho.frame;
    }
    std::optional<QByteArray> frame = buildFrame(CommandEnum::kQNC_ECHO_INDEX, netStatsEchoParameters(guid, data));
    if (reusable && frame) {
        // Deep copies: the caller's bytes may be raw data it owns.
        m_netStatsEcho = NetStatsEcho{QByteArray(guid.constData(), guid.size()), QByteArray(data.constData(), data.size()),
                                      *frame};
    }
    return frame;
}

// The GUID's first byte is overwritten unless the GUID is empty; when no frame is built, written
// is released without being called.
void ClientDataStream::sendViewerIndexEcho(const QByteArray& guid, const QByteArray& data, FrameWritten written)
{
    trace("sendViewerIndexEcho");
    EchoParameters parameters;
    parameters.response = false;
    parameters.GUID = guid;
    if (!parameters.GUID.isEmpty()) {
        parameters.GUID[0] = char(1);
    }
    parameters.bytes = data;
    // Behind the picture it counts, and dropped with it when the presentation ends first.
    sendCommandOfKind(CommandEnum::kQNC_ECHO_INDEX, parameters, SendPath::Queued,
                      ConnectionOutput::Kind::PresentationFrame, std::move(written));
}

// Direct path, plain kind, no callback; placeFrame refuses it unless the output stream is opening
// or open.
void ClientDataStream::sendCommandToOutputStream(const QByteArray& frame)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("sendCommandToOutputStream"));
    sendFrame(SendPath::Direct, frame);
}

// Queued path, plain kind, no callback; it is always posted to the main queue, even from the main
// thread.
void ClientDataStream::queueCommandToOutputStream(const QByteArray& frame)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("queueCommandToOutputStream"));
    sendFrame(SendPath::Queued, frame);
}

void ClientDataStream::sendFrame(SendPath path, const QByteArray& frame, FrameWritten written)
{
    deliverFrame(path, frame, std::move(written), ConnectionOutput::Kind::Plain);
}

// Picks between placing now and posting to the main queue. For example, a queued plain frame sent
// on the main thread is still posted, so it lands after frames posted earlier by worker threads.
void ClientDataStream::deliverFrame(SendPath path, const QByteArray& frame, FrameWritten written,
                                    ConnectionOutput::Kind kind)
{
    // The pair current now: if it is let go before the frame is placed, the frame goes with it.
    const quint64 generation = m_pairGeneration.load();
    // Direct frames, and echoes that coalesce (whose place among the queued frames matters to
    // nobody: the hub's can come by the thousand, the indicator's twice a second), are placed at once.
    if ((path == SendPath::Direct || ConnectionOutput::coalesces(kind)) && platform::MainQueue::isCurrent()) {
        placeFrame(path, frame, std::move(written), generation, kind);
        return;
    }
    // One writer: every frame is placed on the main thread. Queued frames from the main thread
    // go there too, so that frames from all threads join in the order they reach it.
    platform::MainQueue::async(
        [weak = weak_from_this(), path, frame, written = std::move(written), generation, kind]() mutable {
            if (const auto self = weak.lock()) {
                self->placeFrame(path, frame, std::move(written), generation, kind);
            } else if (written) {
                // The connection is gone, so the callback alone hears false, on the main queue.
                written(false);
            }
        });
}

// Refused frames only have their callbacks told false. Accepted frames join m_output and are
// written now if the stream has room; the cap or the stall watch then guards the rest.
void ClientDataStream::placeFrame(SendPath path, const QByteArray& frame, FrameWritten written, quint64 generation,
                                  ConnectionOutput::Kind kind)
{
    ConnectionOutput::Notices dropped;
    // Nothing more joins an output that has been given up.
    bool refused = generation != m_pairGeneration.load() || m_outputGivenUp;
    if (!refused && path == SendPath::Direct) {
        // A direct frame needs a stream that is opening or open.
        const platform::StreamStatus status =
            m_outputStream ? m_outputStream->streamStatus() : platform::StreamStatus::NotOpen;
        // NotOpen also covers a missing output stream.
        refused = status == platform::StreamStatus::NotOpen || status == platform::StreamStatus::Closed;
    }
    if (refused) {
        if (written) {
            dropped.push_back(std::move(written));
        }
    } else {
        const qint64 droppedBefore = m_output.droppedPresentationFrameCount();
        m_output.push(path, frame, std::move(written), dropped, kind);
        // Pushing a frame can drop presentation frames still queued; the counter's difference
        // tells how many were dropped by this push.
        if (const qint64 n = m_output.droppedPresentationFrameCount() - droppedBefore; n > 0) {
            Message::debug(0, kClass, QStringLiteral("The presentation ended: %1 of its frames not yet sent are dropped").arg(n));
        }
        updateOutputLength();
        if (m_outputStream && m_outputStream->hasSpaceAvailable()) {
            sendOutputStreamDataChunk();
        }
        // Over the cap, for example 1,200,000 bytes waiting with a cap of 1,000,000, the output is
        // given up; exactly the cap is still allowed.
        if (m_output.pendingBytes() > outputCapBytes()) {
            giveUpOutput(QStringLiteral("Output to the hub over its limit: %1 bytes waiting, at most %2")
                             .arg(m_output.pendingBytes())
                             .arg(outputCapBytes()),
                         QStringLiteral("CDS output; over its limit while the hub was not reading"));
        } else {
            watchOutput();
        }
    }
    // Callbacks of refused or dropped frames are told false, after placeFrame has returned.
    tellWritten(dropped, false);
}

// Counts bytes still in m_output and bytes the stream has taken but not yet sent; the stall watch
// runs while either is non-zero.
qint64 ClientDataStream::waitingByteCount() const
{
    return m_output.pendingBytes() + (m_outputStream ? m_outputStream->bytesHeld() : 0);
}

// Starts only when output is still accepted, a stream exists, no watch is running and bytes are
// waiting. bytesSent at this moment becomes the baseline for lookAtOutputProgress.
void ClientDataStream::watchOutput()
{
    if (m_outputGivenUp || !m_outputStream || (m_outputWatch && m_outputWatch->isActive()) || waitingByteCount() == 0) {
        return;
    }
    if (!m_outputWatch) {
        m_outputWatch.reset(new QTimer);
        QObject::connect(m_outputWatch.get(), &QTimer::timeout, m_outputWatch.get(), [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->lookAtOutputProgress();
            }
        });
    }
    m_sentAtLastLook = m_outputStream->bytesSent();
    m_looksWithoutProgress = 0;
    // The timer repeats (never set to single shot). Example: a 3000 ms stall time looks every 300
    // ms; a 5 ms one would give 0 and is raised to 1 ms.
    m_outputWatch->start(static_cast<int>(std::max<qint64>(1, outputStallTime().count() / kLooksPerStallTime)));
}

// Stops the watch when nothing waits. Any change in bytesSent, or a stream not yet open, resets
// the count; the tenth look in a row without progress gives up, about one stall time after the
// last progress.
void ClientDataStream::lookAtOutputProgress()
{
    if (m_outputGivenUp || !m_outputStream || waitingByteCount() == 0) {
        m_outputWatch->stop();
        return;
    }
    const qint64 sent = m_outputStream->bytesSent();
    // Progress, or a stream still opening (the connect timer watches that time).
    if (sent != m_sentAtLastLook || m_outputStream->streamStatus() != platform::StreamStatus::Open) {
        m_sentAtLastLook = sent;
        m_looksWithoutProgress = 0;
        return;
    }
    if (++m_looksWithoutProgress < kLooksPerStallTime) {
        return;
    }
    giveUpOutput(QStringLiteral("Output to the hub stalled: %1 bytes waiting, none taken for %2 ms")
                     .arg(waitingByteCount())
                     .arg(outputStallTime().count()),
                 QStringLiteral("CDS output; the hub took nothing for too long"));
}

// Runs once per pair: the flag makes placeFrame refuse new frames and keeps watchOutput from
// restarting until connect clears it.
void ClientDataStream::giveUpOutput(const QString& why, const QString& reason)
{
    if (m_outputGivenUp) {
        return;
    }
    m_outputGivenUp = true;
    if (m_outputWatch) {
        m_outputWatch->stop();
    }
    Message::debug(3, kClass, why);
    // The end comes from the event loop, never from inside the sender or reader that got here.
    platform::MainQueue::async([weak = weak_from_this(), generation = m_pairGeneration.load(), reason] {
        const auto self = weak.lock();
        if (!self || generation != self->m_pairGeneration.load()) {
            return;
        }
        // Holds only a weak pointer and checks the generation again, since reading first may take
        // a while and may itself end or replace the pair.
        const auto end = [weak, generation, reason] {
            const auto connection = weak.lock();
            if (connection && generation == connection->m_pairGeneration.load()) {
                connection->m_consumers.fanOut(&ClientDataStreamDelegate::streamDidEnd, reason);
            }
        };
        // What the hub sent before the end is read and handled first (after a large users list
        // still being read elsewhere).
        if (const auto reader = self->m_delegate) {
            reader->readAvailableThen(end);
        } else {
            end();
        }
    });
}

// Writes what the stream takes from m_output now and hands those frames' callbacks true; with
// nothing queued it only sets the flag that space was offered and not used.
void ClientDataStream::sendOutputStreamDataChunk()
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("sendOutputStreamDataChunk"));
    if (m_output.isEmpty()) {
        Message::debug(3, kClass, QStringLiteral("sendOutputStreamDataChunk(): outputBufferData.length == 0"));
        m_outputHasSpaceAvailableIgnored = true;
        return;
    }
    if (!m_outputStream) {
        return;
    }
    ConnectionOutput::Notices written;
    const qint64 n = m_output.writeTo(*m_outputStream, written);
    updateOutputLength();
    // A negative count leaves the flag as it was; zero or more clears it.
    if (n >= 0) {
        m_outputHasSpaceAvailableIgnored = false;
    }
    // Restarted after every write, so bytes left behind are watched from a fresh baseline.
    watchOutput();
    tellWritten(written, true);
}

// Each notice is posted separately; the vector is empty afterwards, so callers can reuse it.
void ClientDataStream::tellWritten(ConnectionOutput::Notices& notices, bool written)
{
    // After the writer has returned: a notice may send, end the connection or drop it.
    for (auto& notice : notices) {
        platform::MainQueue::async([notice = std::move(notice), written] { notice(written); });
    }
    notices.clear();
}

void ClientDataStream::updateOutputLength()
{
    // Mirrors the pending byte count into a field; called after each change to m_output.
    m_outputDataLength = m_output.pendingBytes();
}
