/*
 * Finds the enterprise lookup server. A server set in the settings is taken at once. Otherwise SRV
 * questions for "_plexaservice._tcp" are asked under each suffix of the resolver's domains, in
 * order, and the targets of the first name with an answer are checked for a route, with a
 * "plexaservice" host name as the last resort. A run is a chain of asynchronous steps
 * (performSRVQuery, onQueryFinished or the time-out, then srvQueryResultsFound and tryTarget, or
 * endOfNames) that ends in finish, which files the server, continues the launch and wakes the
 * waiters. m_run numbers the runs so that late answers of a cancelled or finished run are dropped.
 */
#include "lookup/EnterpriseServerDiscovery.h"

#include "logging/Message.h"
#include "platform/SettingsInForce.h"
#include "platform/UserDefaults.h"

#include <QDnsLookup>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kClass = QStringLiteral("AppDelegate");
const QString kServiceName = QStringLiteral("_plexaservice._tcp");
const QString kFallbackHost = QStringLiteral("plexaservice");
constexpr qint64 kMaxResolvConfBytes = 64 * 1024;

}  // namespace

// The timer is single shot and restarted for each question, so every name gets a whole
// m_queryTimeout of its own.
EnterpriseServerDiscovery::EnterpriseServerDiscovery(QObject* parent) : QObject(parent), m_srvQueryTimer(std::make_unique<QTimer>())
{
    m_srvQueryTimer->setSingleShot(true);
    connect(m_srvQueryTimer.get(), &QTimer::timeout, this, &EnterpriseServerDiscovery::srvRecordQueryTimeout);
}

EnterpriseServerDiscovery::~EnterpriseServerDiscovery()
{
    // Aborts the SRV question in flight and advances m_run, so a reachability answer still pending
    // finds its run gone and is ignored.
    cancelRun();
}

void EnterpriseServerDiscovery::findEnterpriseServer()
{
    // Synchronised first so that a server typed in since the last read is seen here.
    platform::UserDefaults::standard().synchronize();
    auto settings = m_settings ? m_settings : UserAppSettings::sharedUserAppSettings();
    if (const auto typed = platform::settingsInForce::enterpriseServer()) {
        // The user's own server: no DNS, and a run in flight ends with this value.
        cancelRun();
        m_enterpriseServer = *typed;
        settings->setUseAutoDiscovery(QStringLiteral("no"));
        // Marked as running only so that finish, which returns at once when no run is marked,
        // files the typed value and continues the launch.
        m_running = true;
        finish(true);
        return;
    }
    // A call during a run joins it rather than restarting it; a caller that needs the outcome
    // registers through whenFinished.
    if (m_running) {
        return;
    }
    m_running = true;
    // A new run number: reachability answers still owed to an earlier run no longer match and are
    // dropped.
    ++m_run;
    settings->setUseAutoDiscovery(QStringLiteral("yes"));
    m_enterpriseServer.reset();
    std::optional<QString> fallback;
    const QStringList domains = findSearchDomain(m_resolvConfPath).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_srvQueryNames = srvQueryNames(domains, &fallback);
    m_srvQueryIndex = 0;
    // Provisional: a reachable SRV target replaces it, and endOfNames checks it for a route if no
    // name answers.
    if (fallback) {
        m_enterpriseServer = fallback;
    }
    performSRVQuery();
}

void EnterpriseServerDiscovery::whenFinished(QObject* context, std::function<void()> then)
{
    // With no run in flight the continuation runs at once, inside this call; otherwise finish runs
    // it, unless its context has been destroyed by then.
    if (!m_running) {
        if (then) {
            then();
        }
        return;
    }
    m_waiters.emplace_back(QPointer<QObject>(context), std::move(then));
}

void EnterpriseServerDiscovery::performSRVQuery()
{
    m_srvQueryTimer->stop();
    // Names are used up in order; past the last one endOfNames makes the decision.
    if (m_srvQueryIndex >= m_srvQueryNames.size()) {
        endOfNames();
        return;
    }
    // The index moves on before the question is asked, so both the answer and the time-out lead to
    // the next name.
    const QString name = m_srvQueryNames.at(m_srvQueryIndex++);
    Message::print(QStringLiteral("Searching for ") + name);
    auto* lookup = new QDnsLookup(QDnsLookup::SRV, name, this);
    if (m_nameserver) {
        lookup->setNameserver(*m_nameserver);
    }
    connect(lookup, &QDnsLookup::finished, this, [this, lookup] { onQueryFinished(lookup); });
    m_currentSRVQuery = lookup;
    lookup->lookup();
    m_srvQueryTimer->start(m_queryTimeout);
}

void EnterpriseServerDiscovery::onQueryFinished(QDnsLookup* lookup)
{
    // Freed in every case, including a lookup that is no longer the current one.
    lookup->deleteLater();
    if (lookup != m_currentSRVQuery) {
        return;
    }
    m_currentSRVQuery = nullptr;
    m_srvQueryTimer->stop();
    std::vector<SrvAnswer> answers;
    // Records of a lookup that ended with any error are not used, so such a name counts as having
    // no answer.
    if (lookup->error() == QDnsLookup::NoError) {
        for (const QDnsServiceRecord& record : lookup->serviceRecords()) {
            answers.push_back({record.priority(), record.weight(), record.port(), record.target()});
        }
    }
    if (answers.empty()) {
        // No such name, a failed question or an empty answer: the next name.
        performSRVQuery();
    } else {
        srvQueryResultsFound(answers);
    }
}

void EnterpriseServerDiscovery::srvRecordQueryTimeout()
{
    if (QDnsLookup* lookup = m_currentSRVQuery) {
        m_currentSRVQuery = nullptr;
        // Disconnected before the abort so that no finished signal of the aborted lookup reaches
        // onQueryFinished.
        disconnect(lookup, nullptr, this, nullptr);
        lookup->abort();
        lookup->deleteLater();
        // The name can still be read: deleteLater defers the deletion to the event loop.
        Message::debug(2, kClass, QStringLiteral("No answer in time for ") + lookup->name());
    }
    performSRVQuery();
}

void EnterpriseServerDiscovery::srvQueryResultsFound(const std::vector<SrvAnswer>& answers)
{
    std::vector<QString> targets;
    // Lowest priority first, then highest weight; the stable sort keeps equal pairs in answer
    // order. Example: (10,5), (10,60), (5,0) are tried as (5,0), (10,60), (10,5). Only the first
    // kMaxTargetsTried ordered answers are looked at; invalid ones among them are dropped without
    // letting later answers take their place.
    const auto ordered = orderedAnswers(answers);
    for (std::size_t i = 0; i < ordered.size() && i < std::size_t(kMaxTargetsTried); ++i) {
        if (auto host = hostName(ordered[i].target)) {
            targets.push_back(*host);
        } else {
            Message::debug(2, kClass, QStringLiteral("SRV target skipped, not a host name: ") + ordered[i].target.left(300));
        }
    }
    tryTarget(std::move(targets), 0);
}

void EnterpriseServerDiscovery::tryTarget(std::vector<QString> targets, std::size_t index)
{
    // Each target is checked only after the previous one has answered.
    if (index >= targets.size()) {
        // No reachable target: the fallback (or none) stays the server.
        finish(true);
        return;
    }
    const QString target = targets[index];
    // target is a copy made before targets moves into the continuation.
    myHostReachable(target, [this, targets = std::move(targets), index, target](bool reachable) mutable {
        if (reachable) {
            m_enterpriseServer = target;
            finish(true);
        } else {
            tryTarget(std::move(targets), index + 1);
        }
    });
}

void EnterpriseServerDiscovery::endOfNames()
{
    // Reached when no name gave a usable answer. This is the only path that can end a run with
    // false: the fallback or the bare name has no route.
    if (!m_enterpriseServer) {
        m_enterpriseServer = kFallbackHost;
    }
    myHostReachable(*m_enterpriseServer, [this](bool reachable) {
        if (reachable) {
            finish(true);
        } else {
            Message::log(QStringLiteral("Enterprise Server not found: Not reachable"));
            finish(false);
        }
    });
}

void EnterpriseServerDiscovery::myHostReachable(const QString& host, std::function<void(bool)> done)
{
    const auto name = hostName(host);
    // A text that is not a valid host name fails at once, inside this call.
    if (!name) {
        done(false);
        return;
    }
    if (m_nameserver) {
        resolveWithNameserver(*name, std::move(done));
        return;
    }
    struct Pending {
        bool answered = false;
        int lookupId = -1;
    };
    // Shared by the lookup callback and the time-out, so whichever comes first answers and the
    // other finds answered already set.
    auto pending = std::make_shared<Pending>();
    const quint64 run = m_run;
    auto answer = [this, pending, run, done](bool reachable) {
        if (pending->answered) {
            return;
        }
        pending->answered = true;
        // Dropped when the run was cancelled or finished in the meantime: cancelRun advances
        // m_run, and finish also clears m_running.
        if (run == m_run && m_running) {
            done(reachable);
        }
    };
    pending->lookupId = QHostInfo::lookupHost(*name, this, [answer](const QHostInfo& info) {
        bool reachable = false;
        for (const QHostAddress& address : info.addresses()) {
            // Reachable when any resolved address has a route; nothing is sent to it.
            reachable = reachable || routeExists(address);
        }
        answer(reachable);
    });
    QTimer::singleShot(m_queryTimeout, this, [pending, answer] {
        if (!pending->answered) {
            // Aborted so that the lookup's late result never arrives.
            QHostInfo::abortHostLookup(pending->lookupId);
            answer(false);
        }
    });
}

void EnterpriseServerDiscovery::resolveWithNameserver(const QString& host, std::function<void(bool)> done)
{
    // The address records of both families, asked side by side.
    struct Pending {
        // One for the A question and one for the AAAA question; QDnsLookup is used because it can
        // be pointed at m_nameserver.
        int outstanding = 2;
        bool answered = false;
        bool reachable = false;
        std::vector<QPointer<QDnsLookup>> lookups;
    };
    auto pending = std::make_shared<Pending>();
    const quint64 run = m_run;
    auto answer = [this, pending, run, done] {
        if (pending->answered) {
            return;
        }
        pending->answered = true;
        // Once answered, the other question still running is stopped; the QPointer skips lookups
        // already deleted.
        for (const auto& lookup : pending->lookups) {
            if (lookup) {
                lookup->disconnect(this);
                lookup->abort();
                lookup->deleteLater();
            }
        }
        if (run == m_run && m_running) {
            done(pending->reachable);
        }
    };
    for (const auto type : {QDnsLookup::A, QDnsLookup::AAAA}) {
        auto* lookup = new QDnsLookup(type, host, *m_nameserver, this);
        pending->lookups.emplace_back(lookup);
        connect(lookup, &QDnsLookup::finished, this, [lookup, pending, answer] {
            lookup->deleteLater();
            for (const QDnsHostAddressRecord& record : lookup->hostAddressRecords()) {
                pending->reachable = pending->reachable || routeExists(record.value());
            }
            // Answers early on the first address with a route; otherwise only when both families
            // are done. Example: an A answer without a route followed by an empty AAAA answer
            // gives false after the second one.
            if (--pending->outstanding == 0 || pending->reachable) {
                answer();
            }
        });
        lookup->lookup();
    }
    // At the time-out the answer is whatever has been found so far, false if nothing routable.
    QTimer::singleShot(m_queryTimeout, this, answer);
}

// false skips the filing and the launch continuation; the waiters still run and the signal is
// still emitted.
void EnterpriseServerDiscovery::finish(bool continued)
{
    if (!m_running) {
        return;
    }
    // Advances the run number, so reachability checks of this run that are still pending are
    // ignored.
    cancelRun();
    m_running = false;
    // Taken first: the continuation may start the next run, whose waiters are not these.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    if (continued) {
        if (m_enterpriseServer) {
            // Filed where every lookup reads its server from.
            auto settings = m_settings ? m_settings : UserAppSettings::sharedUserAppSettings();
            // The mode written by findEnterpriseServer chooses which field receives the server.
            if (settings->useAutoDiscovery() == QLatin1String("yes")) {
                settings->setLastDetectedAutoDiscoveryEnterpriseServerAddress(*m_enterpriseServer);
            } else {
                settings->setUserSuppliedEnterpriseServeAddress(*m_enterpriseServer);
            }
        }
        if (m_continueAppLaunch) {
            m_continueAppLaunch();
        }
    }
    for (auto& [context, then] : waiters) {
        if (context && then) {
            then();
        }
    }
    emit discoveryFinished(continued);
}

void EnterpriseServerDiscovery::cancelRun()
{
    ++m_run;
    m_srvQueryTimer->stop();
    if (QDnsLookup* lookup = m_currentSRVQuery) {
        m_currentSRVQuery = nullptr;
        disconnect(lookup, nullptr, this, nullptr);
        lookup->abort();
        lookup->deleteLater();
    }
    m_srvQueryNames.clear();
    m_srvQueryIndex = 0;
}

QString EnterpriseServerDiscovery::findSearchDomain(const QString& resolvConfPath)
{
    QFile file(resolvConfPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Only the first kMaxResolvConfBytes are read; the rest of the file is ignored.
    return searchDomains(QString::fromUtf8(file.read(kMaxResolvConfBytes))).join(QLatin1Char(' '));
}

QStringList EnterpriseServerDiscovery::searchDomains(const QString& resolvConfText)
{
    // "domain" words win over "search" words wherever they appear, and each keyword gathers words
    // across lines. Example: "search a.example b.example" with "domain corp.example" gives
    // ["corp.example"].
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList domainWords;
    QStringList searchWords;
    for (const QString& rawLine : resolvConfText.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        // Safe: a trimmed non-empty line splits into at least one word.
        const QString keyword = words.takeFirst();
        if (keyword == QLatin1String("domain")) {
            domainWords += words;
        } else if (keyword == QLatin1String("search")) {
            searchWords += words;
        }
    }
    return domainWords.isEmpty() ? searchWords : domainWords;
}

QStringList EnterpriseServerDiscovery::srvQueryNames(const QStringList& domains, std::optional<QString>* fallback)
{
    // The bare service name comes first. Example: ["eng.corp.example"] adds
    // "_plexaservice._tcp.eng.corp.example" and "_plexaservice._tcp.corp.example", and sets the
    // fallback to "plexaservice.eng.corp.example".
    QStringList names{kServiceName};
    for (const QString& domain : domains) {
        const auto host = hostName(domain);
        // Invalid and single-label domains are skipped.
        if (!host || !host->contains(QLatin1Char('.'))) {
            continue;
        }
        // The whole domain, then each shorter suffix that keeps two or more labels.
        const QStringList labels = host->split(QLatin1Char('.'));
        for (qsizetype k = 0; k + 1 < labels.size(); ++k) {
            names << kServiceName + QLatin1Char('.') + labels.mid(k).join(QLatin1Char('.'));
        }
        // Only the first usable domain gives the fallback.
        if (fallback && !*fallback) {
            *fallback = kFallbackHost + QLatin1Char('.') + *host;
        }
    }
    return names;
}

std::vector<EnterpriseServerDiscovery::SrvAnswer> EnterpriseServerDiscovery::orderedAnswers(std::vector<SrvAnswer> answers)
{
    std::stable_sort(answers.begin(), answers.end(), [](const SrvAnswer& a, const SrvAnswer& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    return answers;
}

std::optional<QString> EnterpriseServerDiscovery::hostName(const QString& text)
{
    // One trailing dot is removed. The whole name may have at most 253 characters, and each label
    // 1 to 63 letters, digits or hyphens, with no hyphen at either end. Example: "host.example."
    // gives "host.example", while "-a.example" gives nothing.
    QString name = text;
    if (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    if (name.isEmpty() || name.size() > 253) {
        return std::nullopt;
    }
    for (const QString& label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool ldh = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-';
            if (!ldh) {
                return std::nullopt;
            }
        }
    }
    return name;
}

bool EnterpriseServerDiscovery::routeExists(const QHostAddress& address)
{
    // Builds an address of the matching family; an address that is neither IPv4 nor IPv6 counts as
    // unroutable, as does a failure to open the socket.
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    if (ok) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        in->sin_addr.s_addr = htonl(ipv4);
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), in6->sin6_addr.s6_addr);
        // The scope is read as a number; a scope that is not numeric becomes 0.
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Connecting a datagram socket only looks the route up; nothing goes on the wire.
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
    ::close(fd);
    return routed;
}
