#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform {

// The requests of one connection to the single-instance socket, split from its bytes with the
// limits (what arrives there is untrusted): lines "L<link>" and "R"; a line of more than
// maxLinkBytes, a line of another form and every line after the first maxLines are dropped.
class LinkRequestLines {
public:
    enum class Kind { Link, Raise, DroppedLong, DroppedBeyondLimit, DroppedUnknown };
    struct Request {
        Kind kind;
        QString link;  // for Link
    };

    LinkRequestLines(int maxLinkBytes, int maxLines) : m_maxLinkBytes(maxLinkBytes), m_maxLines(maxLines) {}

    // The requests that the bytes complete, in order. Memory stays within one line's limit.
    std::vector<Request> feed(QByteArrayView bytes);
    // More lines arrived than are read: the connection may be closed.
    bool full() const { return m_lines > m_maxLines; }

private:
    Request finishLine();

    int m_maxLinkBytes;
    int m_maxLines;
    QByteArray m_line;
    bool m_overlong = false;
    int m_lines = 0;
};

// One client per user session. The first process claims a lock file and a local socket in the
// user's runtime folder (owner-only); a later process hands its meeting links to it over that
// socket, or, without links, asks it to raise its window, and then exits.
//
//     SingleInstance instance;
//     if (instance.claim() == SingleInstance::Role::Secondary) {
//         return instance.sendToPrimary(links) ? 0 : 1;
//     }
//     connect(&instance, &SingleInstance::linkReceived, ...);
//
// The election goes through the lock file, so two processes starting together never both listen;
// a socket left behind by a crashed process is removed by the next one that wins the lock.
// What arrives on the socket is untrusted: at most kMaxLinks links of at most kMaxLinkBytes each
// are read from one connection; longer lines are dropped with a log line. Of one connection's
// links the first kLinksOpenedPerStart are passed on one by one; the rest are reported together
// (linksHeldBack) once the connection ends, so that a burst of links makes one message, not a
// modal alert each.
// Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    static constexpr int kMaxLinkBytes = 4096;
    static constexpr int kMaxLinks = 16;
    static constexpr int kLinksOpenedPerStart = 3;

    // Files "<name>.lock" and "<name>.socket" in the folder (default: the runtime folder).
    explicit SingleInstance(const QString& name = QStringLiteral("zorvoplexa"), const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes part in the election. Primary: this process holds the lock and listens. Secondary:
    // another live process holds it. Failed: no runtime folder, or the socket cannot listen.
    Role claim();
    // Secondary: sends the links (or a raise request when there are none) and waits up to the
    // timeout for the primary to take them. False when the primary cannot be reached. Links over
    // the limits are not sent: each is named in dropped() and in the system log.
    bool sendToPrimary(const QStringList& links, int timeoutMs = 2000);
    // What the last sendToPrimary left out, one line per link (or one for all beyond the limit).
    QStringList dropped() const { return m_dropped; }
    // Primary: stops listening, removes the socket and releases the lock. Idempotent.
    void release();

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }
    QString error() const { return m_error; }

signals:
    void linkReceived(const QString& link);
    void raiseRequested();
    // Valid links of one connection beyond the first kLinksOpenedPerStart, which were not passed on.
    void linksHeldBack(int count);

private:
    void acceptConnection();

    QString m_socketPath;
    QString m_lockPath;
    QString m_error;
    QStringList m_dropped;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace platform
