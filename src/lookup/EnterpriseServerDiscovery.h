#pragma once

#include "lookup/UserAppSettings.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDnsLookup;
class QTimer;

// Finds the enterprise lookup server. The user default "EnterpriseServer", when present (even
// empty), is the server. Otherwise DNS is asked for "_plexaservice._tcp", bare and under each
// search domain of resolv.conf; the answers are ordered by priority and weight and the first
// target that resolves and has a route becomes the server. Without answers the fallback
// "plexaservice." + the first search domain (or "plexaservice") is used when it is reachable.
//
// Asynchronous, on the main thread; the window never waits for DNS. One run at a time: a call
// during a run joins it, except that a value of "EnterpriseServer" set meanwhile cancels the run
// and is used at once. Each run asks DNS afresh and completes exactly once: `continueAppLaunch`
// when a server is known (or discovery has done what it can), otherwise the log line "Enterprise
// Server not found: Not reachable"; then every waiter runs and `discoveryFinished` is emitted.
class EnterpriseServerDiscovery : public QObject {
    Q_OBJECT
public:
    struct SrvAnswer {
        quint16 priority = 0;
        quint16 weight = 0;
        quint16 port = 0;
        QString target;
        bool operator==(const SrvAnswer&) const = default;
    };

    static constexpr int kMaxTargetsTried = 16;

    explicit EnterpriseServerDiscovery(QObject* parent = nullptr);
    ~EnterpriseServerDiscovery() override;

    // Configuration, for the application and for tests.
    void setResolvConfPath(const QString& path) { m_resolvConfPath = path; }
    // Ask this resolver (port 53) instead of the system's, for the SRV queries and for resolving
    // targets. Unset: the system's resolver.
    void setNameserver(const std::optional<QHostAddress>& nameserver) { m_nameserver = nameserver; }
    // Time allowed to each DNS question (60 s unless changed).
    void setQueryTimeout(std::chrono::milliseconds timeout) { m_queryTimeout = timeout; }
    // The application's continuation once the server is known.
    void setContinueAppLaunch(std::function<void()> action) { m_continueAppLaunch = std::move(action); }
    // Where the choice between the user's server and discovery is filed (the shared one unless set).
    void setUserAppSettings(std::shared_ptr<UserAppSettings> settings) { m_settings = std::move(settings); }

    void findEnterpriseServer();
    bool isRunning() const { return m_running; }
    // Runs `then` when the run in flight has completed; at once when none runs. Dropped when
    // `context` goes first.
    void whenFinished(QObject* context, std::function<void()> then);

    // The lookup server's address: the default's value, a discovered target or the fallback.
    const std::optional<QString>& enterpriseServer() const { return m_enterpriseServer; }

    // The search domains of a resolv.conf text: the words after "domain" on its domain lines, or,
    // when there are none, those after "search" on its search lines. Comment lines are skipped.
    static QString findSearchDomain(const QString& resolvConfPath);
    static QStringList searchDomains(const QString& resolvConfText);
    // The SRV names of one run in query order, and the fallback host (none without a dotted domain).
    static QStringList srvQueryNames(const QStringList& domains, std::optional<QString>* fallback);
    // Ascending priority; within a priority, descending weight (ties keep their order).
    static std::vector<SrvAnswer> orderedAnswers(std::vector<SrvAnswer> answers);
    // Letter-digit-hyphen labels, a final dot dropped, at most 253 characters; the usable form, or
    // none.
    static std::optional<QString> hostName(const QString& text);
    // True when the routing table has a way to the address (a UDP connect; nothing is sent).
    static bool routeExists(const QHostAddress& address);

signals:
    // Once per run. `continued` is false when no server could be reached.
    void discoveryFinished(bool continued);

private:
    void performSRVQuery();
    void srvRecordQueryTimeout();
    void onQueryFinished(QDnsLookup* lookup);
    void srvQueryResultsFound(const std::vector<SrvAnswer>& answers);
    void tryTarget(std::vector<QString> targets, std::size_t index);
    void endOfNames();
    // Asynchronous reachability of a host name; `done` runs once, unless the run ends first.
    void myHostReachable(const QString& host, std::function<void(bool)> done);
    void resolveWithNameserver(const QString& host, std::function<void(bool)> done);
    void finish(bool continued);
    void cancelRun();

    QString m_resolvConfPath = QStringLiteral("/etc/resolv.conf");
    std::optional<QHostAddress> m_nameserver;
    std::chrono::milliseconds m_queryTimeout{60000};
    std::function<void()> m_continueAppLaunch;
    std::shared_ptr<UserAppSettings> m_settings;

    std::optional<QString> m_enterpriseServer;
    bool m_running = false;
    quint64 m_run = 0;  // number of the run; callbacks of an earlier run are ignored
    QStringList m_srvQueryNames;
    qsizetype m_srvQueryIndex = -1;
    QPointer<QDnsLookup> m_currentSRVQuery;
    std::unique_ptr<QTimer> m_srvQueryTimer;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiters;
};
