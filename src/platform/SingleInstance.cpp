/*
 * Elects one primary client per session through a lock file, and serves a local socket on which
 * later processes hand over links. claim() takes the lock without waiting, removes any leftover
 * socket and listens. Each accepted connection gets a RequestReader, which passes the connection's
 * bytes through LinkRequestLines and turns the resulting requests into the owner's signals. A
 * secondary calls sendToPrimary(), which applies the same limits before writing. release(), also
 * run by the destructor, closes the server before it unlocks.
 */
#include "platform/SingleInstance.h"

#include "logging/Message.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace platform {

namespace {

const QString kClass = QStringLiteral("SingleInstance");
// First byte of each request line: a link line is this tag followed by the link's UTF-8 bytes, and
// a raise line is the raise tag alone. Sender and reader both use these constants.
constexpr char kLinkTag = 'L';
constexpr char kRaiseTag = 'R';

// Reads one connection's requests as they arrive: "L<link>\n" or "R\n" lines.
class RequestReader : public QObject {
public:
    // The reader is parented to the socket, so it is deleted along with the socket when finish()
    // schedules the socket's deletion.
    RequestReader(QLocalSocket* socket, SingleInstance* owner) : QObject(socket), m_socket(socket), m_owner(owner)
    {
        connect(socket, &QLocalSocket::readyRead, this, [this] { read(); });
        connect(socket, &QLocalSocket::disconnected, this, [this] { finish(); });
    }

private:
    void read()
    {
        while (m_socket->bytesAvailable() > 0) {
            // Each pass reads at most one whole link line: the tag, up to kMaxLinkBytes bytes and
            // the line feed. The splitter keeps any partial line between calls.
            const QByteArray chunk = m_socket->read(SingleInstance::kMaxLinkBytes + 2);
            for (const LinkRequestLines::Request& request : m_lines.feed(chunk)) {
                handle(request);
            }
            // With kMaxLinks at 16, the connection is cut once a 17th line has been seen; the
            // requests already handled stand.
            if (m_lines.full()) {
                Message::debug(2, kClass, QStringLiteral("Too many requests on one connection; closing it"));
                m_socket->abort();
                finish();
                return;
            }
        }
    }

    void handle(const LinkRequestLines::Request& request)
    {
        switch (request.kind) {
        case LinkRequestLines::Kind::Link:
            // m_links counts valid links only. With kLinksOpenedPerStart at 3, the fourth and
            // later links of this connection are counted for linksHeldBack instead of being
            // emitted.
            if (++m_links <= SingleInstance::kLinksOpenedPerStart) {
                emit m_owner->linkReceived(request.link);
            } else {
                ++m_heldBack;
            }
            break;
        case LinkRequestLines::Kind::Raise:
            emit m_owner->raiseRequested();
            break;
        case LinkRequestLines::Kind::DroppedLong:
            Message::debug(2, kClass, QStringLiteral("Dropped a link longer than %1 bytes").arg(SingleInstance::kMaxLinkBytes));
            break;
        case LinkRequestLines::Kind::DroppedBeyondLimit:
            Message::debug(2, kClass, QStringLiteral("Dropped a link beyond the first %1").arg(SingleInstance::kMaxLinks));
            break;
        case LinkRequestLines::Kind::DroppedUnknown:
            Message::debug(2, kClass, QStringLiteral("Dropped a request of unknown form"));
            break;
        }
    }

    // The connection is over: the links held back are reported once, then the socket goes.
    void finish()
    {
        // finish() is reached from read() after abort() and from the disconnected signal; the flag
        // makes the report and the deleteLater happen only once.
        if (m_finished) {
            return;
        }
        m_finished = true;
        if (m_heldBack > 0) {
            emit m_owner->linksHeldBack(m_heldBack);
        }
        m_socket->deleteLater();
    }

    QLocalSocket* m_socket;
    SingleInstance* m_owner;
    LinkRequestLines m_lines{SingleInstance::kMaxLinkBytes, SingleInstance::kMaxLinks};
    bool m_finished = false;
    int m_links = 0;
    int m_heldBack = 0;
};

}  // namespace

std::vector<LinkRequestLines::Request> LinkRequestLines::feed(QByteArrayView bytes)
{
    std::vector<Request> done;
    for (char c : bytes) {
        // Bytes after the line that went over the limit are ignored, and the caller closes the
        // connection.
        if (full()) {
            break;
        }
        if (c != '\n') {
            if (!m_overlong) {
                m_line.append(c);
                // The +1 leaves room for the tag. With 4096, a line of 'L' plus 4096 bytes (4097
                // in all) is kept, while a 4098th byte marks it overlong. Later bytes up to the
                // line feed are then discarded, so memory stays bounded.
                m_overlong = m_line.size() > m_maxLinkBytes + 1;
            }
            continue;
        }
        done.push_back(finishLine());
    }
    return done;
}

LinkRequestLines::Request LinkRequestLines::finishLine()
{
    // Every completed line counts toward the limit, including dropped lines and raise lines.
    ++m_lines;
    // A line that matches no known form stays DroppedUnknown; a bare 'L' carries no link and is
    // one of these.
    Request request{Kind::DroppedUnknown, {}};
    if (m_overlong) {
        request.kind = Kind::DroppedLong;
    } else if (m_lines > m_maxLines) {
        request.kind = Kind::DroppedBeyondLimit;
    } else if (m_line == QByteArray(1, kRaiseTag)) {
        request.kind = Kind::Raise;
    } else if (m_line.startsWith(kLinkTag) && m_line.size() > 1) {
        request = {Kind::Link, QString::fromUtf8(m_line.mid(1))};
    }
    m_line.clear();
    m_overlong = false;
    return request;
}

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent) : QObject(parent)
{
    // When no folder is given and there is no runtime location, both paths stay empty, and claim()
    // then reports Failed.
    const QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
    if (!dir.isEmpty()) {
        m_socketPath = dir + QLatin1Char('/') + name + QStringLiteral(".socket");
        m_lockPath = dir + QLatin1Char('/') + name + QStringLiteral(".lock");
    }
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Role SingleInstance::claim()
{
    if (m_server) {
        return Role::Primary;
    }
    if (m_socketPath.isEmpty()) {
        m_error = QStringLiteral("no runtime folder");
        return Role::Failed;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock whose process is gone is taken over at once.
    m_lock->setStaleLockTime(0);
    // A zero timeout means the election never waits. LockFailedError means another process holds a
    // live lock, so this one is Secondary; any other error, such as a folder that cannot be
    // written, gives Failed.
    if (!m_lock->tryLock(0)) {
        const bool heldByOther = m_lock->error() == QLockFile::LockFailedError;
        m_error = heldByOther ? QString() : QStringLiteral("cannot create ") + m_lockPath;
        m_lock.reset();
        return heldByOther ? Role::Secondary : Role::Failed;
    }
    // Whoever holds the lock owns the socket: anything at its path is left over from a crash.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    // Only the same user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        m_server.reset();
        // The lock is given up when listening fails, so another process can win the election.
        m_lock->unlock();
        m_lock.reset();
        return Role::Failed;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return Role::Primary;
}

void SingleInstance::acceptConnection()
{
    // Drains every pending connection; each reader is deleted with its socket.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        new RequestReader(socket, this);
    }
}

bool SingleInstance::sendToPrimary(const QStringList& links, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        m_error = socket.errorString();
        return false;
    }
    // dropped() describes only the latest call.
    m_dropped.clear();
    auto drop = [this](const QString& why) {
        m_dropped << why;
        Message::log(QStringLiteral("Link not handed to the running client: ") + why);
    };
    QByteArray requests;
    int sent = 0;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QByteArray bytes = links[i].toUtf8();
        // The count check comes first, so once 16 links are sent, a single line covers the rest:
        // 20 valid links give "links 17 to 20". Links dropped for their size or for a line feed do
        // not count toward sent.
        if (sent == kMaxLinks) {
            drop(QStringLiteral("links %1 to %2: only the first %3 are taken").arg(i + 1).arg(links.size()).arg(kMaxLinks));
            break;
        }
        // A link of exactly 4096 bytes is sent; with its tag it makes 4097 bytes, which is within
        // the reader's limit.
        if (bytes.size() > kMaxLinkBytes) {
            drop(QStringLiteral("link %1: %2 bytes (at most %3)").arg(i + 1).arg(bytes.size()).arg(kMaxLinkBytes));
            continue;
        }
        // A line feed inside a link would split it into two request lines on the reader's side.
        if (bytes.contains('\n')) {
            drop(QStringLiteral("link %1: holds a line feed").arg(i + 1));
            continue;
        }
        requests += kLinkTag + bytes + '\n';
        ++sent;
    }
    // When there are no links at all, a single raise request is sent.
    if (links.isEmpty()) {
        requests = QByteArray(1, kRaiseTag) + '\n';
    }
    socket.write(requests);
    // Every byte must be written before disconnecting; a timeout here returns false with the
    // socket's error.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            m_error = socket.errorString();
            return false;
        }
    }
    socket.disconnectFromServer();
    // disconnectFromServer may already have completed the disconnect; otherwise it is awaited up
    // to the timeout.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return true;
}

void SingleInstance::release()
{
    // The server is closed before its socket file is removed and before the lock is released. Both
    // checks make a repeated call do nothing.
    if (m_server) {
        m_server->close();
        m_server.reset();
        QLocalServer::removeServer(m_socketPath);
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

}  // namespace platform
