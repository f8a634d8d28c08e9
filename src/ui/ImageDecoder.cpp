#include "ui/ImageDecoder.h"

#include "logging/Message.h"
#include "platform/SquareImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const QString kClass = QStringLiteral("ImageDecoder");

std::atomic<qint64> g_readerRuns{0};

// Least recently used out first, once either bound is passed. A refusal (a null image) is
// remembered too, at a small cost, so a stream of hostile pictures is judged once each.
class Cache {
public:
    std::optional<QImage> find(const QByteArray& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end()) {
            return std::nullopt;
        }
        m_entries.splice(m_entries.begin(), m_entries, it.value());
        return m_entries.front().image;
    }

    void insert(const QByteArray& key, const QImage& image)
    {
        const qsizetype cost = std::max<qsizetype>(64, image.sizeInBytes());
        if (cost > ImageDecoder::kCacheMaxBytes) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (const auto it = m_index.find(key); it != m_index.end()) {
            m_bytes -= it.value()->cost;
            m_entries.erase(it.value());
            m_index.erase(it);
        }
        m_entries.push_front(Entry{key, image, cost});
        m_index.insert(key, m_entries.begin());
        m_bytes += cost;
        while (!m_entries.empty() &&
               (m_bytes > ImageDecoder::kCacheMaxBytes || m_entries.size() > std::size_t(ImageDecoder::kCacheMaxEntries))) {
            m_bytes -= m_entries.back().cost;
            m_index.remove(m_entries.back().key);
            m_entries.pop_back();
        }
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_index.clear();
        m_bytes = 0;
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return int(m_entries.size());
    }

    qsizetype bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    struct Entry {
        QByteArray key;
        QImage image;
        qsizetype cost;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;  // most recently used first
    QHash<QByteArray, std::list<Entry>::iterator> m_index;
    qsizetype m_bytes = 0;
};

Cache& cache()
{
    static Cache c;
    return c;
}

QByteArray hashOf(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray avatarKey(const QByteArray& hash, qreal side, qreal ratio)
{
    return hash + "avatar" + QByteArray::number(side) + '@' + QByteArray::number(ratio);
}

std::optional<QImage> cached(const QByteArray& key)
{
    return cache().find(key);
}

void remember(const QByteArray& key, const QImage& image)
{
    cache().insert(key, image);
}

const char* formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return "png";
    }
    if (bytes.startsWith("\xff\xd8\xff")) {
        return "jpeg";
    }
    return nullptr;
}

quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint16 bigEndian16(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint16((u[0] << 8) | u[1]);
}

// Width times height as the picture's header declares them (0 when it declares none): PNG's
// header chunk, or JPEG's first frame header. Nothing is checked beyond what that reading needs.
qint64 declaredPixels(const QByteArray& bytes)
{
    const char* format = formatOf(bytes);
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    if (!format) {
        return 0;
    }
    if (qstrcmp(format, "png") == 0) {
        return size < 24 ? 0 : qint64(bigEndian32(data + 16)) * qint64(bigEndian32(data + 20));
    }
    qsizetype pos = 2;
    while (pos < size && uchar(data[pos]) == 0xff) {
        while (pos < size && uchar(data[pos]) == 0xff) {
            ++pos;
        }
        if (pos >= size) {
            break;
        }
        const uchar marker = uchar(data[pos++]);
        if (marker == 0xd9 || marker == 0xda) {
            break;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue;
        }
        if (size - pos < 7) {
            break;
        }
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            return qint64(bigEndian16(data + pos + 3)) * qint64(bigEndian16(data + pos + 5));
        }
        pos += bigEndian16(data + pos);
    }
    return 0;
}

QString sideRefusal(quint32 width, quint32 height)
{
    if (width == 0 || height == 0 || width > quint32(ImageDecoder::kMaxSide) || height > quint32(ImageDecoder::kMaxSide)) {
        return QStringLiteral("declares %1 x %2 pixels (at most %3 per side)").arg(width).arg(height).arg(ImageDecoder::kMaxSide);
    }
    return QString();
}

// Chunks that make the pixels. Everything else (text, compressed text, colour profiles,
// animation, private chunks) is left out of what the reader gets: none of it changes a picture
// shown at avatar size, and the compressed ones would be inflated by the reader.
bool pixelChunk(QByteArrayView type)
{
    static const char* const kept[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "pHYs"};
    for (const char* name : kept) {
        if (type == QByteArrayView(name, 4)) {
            return true;
        }
    }
    return false;
}

// Walks the chunks: each is length, type, data, CRC; the length is checked against the bytes that
// remain before anything else looks at it.
QString walkPng(const QByteArray& bytes, QByteArray* out)
{
    constexpr qsizetype kSignature = 8;
    qsizetype pos = kSignature;
    QByteArray kept = bytes.left(kSignature);
    bool sawIdat = false;
    for (int index = 0;; ++index) {
        const qsizetype remaining = bytes.size() - pos;
        if (remaining < 12) {
            return QStringLiteral("PNG ends inside a chunk header at byte %1").arg(pos);
        }
        const quint32 length = bigEndian32(bytes.constData() + pos);
        const QByteArrayView type(bytes.constData() + pos + 4, 4);
        for (char ch : type) {
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) {
                return QStringLiteral("PNG chunk %1 has no valid type").arg(index);
            }
        }
        if (length > 0x7fffffffu || qsizetype(length) > remaining - 12) {
            return QStringLiteral("PNG chunk %1 (%2) claims %3 bytes, %4 remain")
                .arg(index)
                .arg(QString::fromLatin1(type))
                .arg(length)
                .arg(remaining - 12);
        }
        const qsizetype whole = 12 + qsizetype(length);
        if (index == 0) {
            if (type != "IHDR" || length != 13) {
                return QStringLiteral("PNG does not start with its header chunk");
            }
            const QString side = sideRefusal(bigEndian32(bytes.constData() + pos + 8), bigEndian32(bytes.constData() + pos + 12));
            if (!side.isEmpty()) {
                return QStringLiteral("PNG ") + side;
            }
        } else if (type == "IHDR") {
            return QStringLiteral("PNG has a second header chunk");
        }
        sawIdat = sawIdat || type == "IDAT";
        if (pixelChunk(type)) {
            kept += QByteArrayView(bytes.constData() + pos, whole);
        }
        pos += whole;
        if (type == "IEND") {
            break;
        }
    }
    if (!sawIdat) {
        return QStringLiteral("PNG has no image data");
    }
    if (out) {
        *out = kept;
    }
    return QString();
}

// Walks the markers up to the end of the image: every segment length must fit, the frame header
// must declare a bounded size before the first scan, and the scans are counted.
QString walkJpeg(const QByteArray& bytes, QByteArray* out)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 2;
    bool sawFrame = false;
    int scans = 0;
    while (pos < size) {
        if (uchar(data[pos]) != 0xff) {
            return QStringLiteral("JPEG has no marker at byte %1").arg(pos);
        }
        while (pos < size && uchar(data[pos]) == 0xff) {
            ++pos;  // fill bytes
        }
        if (pos >= size) {
            break;
        }
        const uchar marker = uchar(data[pos++]);
        if (marker == 0xd9) {
            break;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue;
        }
        if (size - pos < 2) {
            return QStringLiteral("JPEG ends inside a segment length");
        }
        const quint16 length = bigEndian16(data + pos);
        if (length < 2 || length > size - pos) {
            return QStringLiteral("JPEG segment %1 claims %2 bytes, %3 remain").arg(marker, 2, 16).arg(length).arg(size - pos);
        }
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7) {
                return QStringLiteral("JPEG frame header is too short");
            }
            const QString side = sideRefusal(bigEndian16(data + pos + 5), bigEndian16(data + pos + 3));
            if (!side.isEmpty()) {
                return QStringLiteral("JPEG ") + side;
            }
            sawFrame = true;
        }
        pos += length;
        if (marker != 0xda) {
            continue;
        }
        if (!sawFrame) {
            return QStringLiteral("JPEG scan comes before its frame header");
        }
        if (++scans > ImageDecoder::kMaxJpegScans) {
            return QStringLiteral("JPEG has more than %1 scans").arg(ImageDecoder::kMaxJpegScans);
        }
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        while (pos + 1 < size) {
            const uchar next = uchar(data[pos + 1]);
            if (uchar(data[pos]) == 0xff && next != 0x00 && next != 0xff && !(next >= 0xd0 && next <= 0xd7)) {
                break;
            }
            ++pos;
        }
        if (pos + 1 >= size) {
            pos = size;
        }
    }
    if (!sawFrame || scans == 0) {
        return QStringLiteral("JPEG has no image data");
    }
    if (out) {
        *out = bytes;
    }
    return QString();
}

QImage decodeUncached(const QByteArray& bytes)
{
    QByteArray input;
    const QString refusal = ImageDecoder::structuralRefusal(bytes, &input);
    if (!refusal.isEmpty()) {
        Message::debug(2, kClass, QStringLiteral("Picture refused (%1 bytes): ").arg(bytes.size()) + refusal);
        return QImage();
    }
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatOf(bytes));
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ImageDecoder::kAllocationLimitMiB);
    ++g_readerRuns;
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > ImageDecoder::kMaxSide ||
        image.height() > ImageDecoder::kMaxSide) {
        Message::debug(2, kClass, QStringLiteral("Picture not decodable (%1 bytes): ").arg(bytes.size()) + reader.errorString());
        return QImage();
    }
    return image;
}

}  // namespace

QString ImageDecoder::structuralRefusal(const QByteArray& bytes, QByteArray* readerInput)
{
    if (bytes.size() > kMaxBytes) {
        return QStringLiteral("%1 bytes (at most %2)").arg(bytes.size()).arg(kMaxBytes);
    }
    const char* format = formatOf(bytes);
    if (!format) {
        return QStringLiteral("neither PNG nor JPEG");
    }
    return qstrcmp(format, "png") == 0 ? walkPng(bytes, readerInput) : walkJpeg(bytes, readerInput);
}

namespace {

// The picture of an avatar's data. A refusal is shared with decode(), so each content is judged
// once; a whole decoded picture is not kept for an avatar.
QImage decodeForAvatar(const QByteArray& base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64);
    const QByteArray rawKey = hashOf(bytes) + "raw";
    if (const auto judged = cached(rawKey)) {
        return *judged;
    }
    QImage picture = decodeUncached(bytes);
    if (picture.isNull()) {
        remember(rawKey, picture);
    }
    return picture;
}

// The decoded picture of an avatar's data, reduced to at most kSourceSide per side; cached.
QImage avatarSource(const QByteArray& base64, const QByteArray& hash)
{
    const QByteArray key = hash + "source";
    if (const auto hit = cached(key)) {
        return *hit;
    }
    QImage picture = decodeForAvatar(base64);
    const int side = ImageDecoder::kSourceSide;
    if (picture.width() > side || picture.height() > side) {
        picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    remember(key, picture);
    return picture;
}

// The square avatar, made and cached (the caller has found no cached one).
QImage makeAvatar(const QByteArray& base64, const QByteArray& hash, qreal side, qreal ratio)
{
    const bool fromSource = side * ratio <= ImageDecoder::kSourceSide;
    const QImage picture = fromSource ? avatarSource(base64, hash) : decodeForAvatar(base64);
    const QImage square = platform::squareImage(picture, side, ratio);
    remember(avatarKey(hash, side, ratio), square);
    return square;
}

// Avatars decoded for the main thread by workers. Requests for one avatar share a decode; the
// newest request is taken first (it is what the screen shows now), and past the bound the oldest
// are dropped, their callers told so.
class Workers {
public:
    using Ready = std::function<void(const QImage&)>;
    using Dropped = std::function<void()>;

    Workers()
    {
        // The cache is made first, so that it outlives the last decode that ends at exit.
        cache();
        m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    }
    ~Workers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_order.clear();
            m_jobs.clear();
            m_held = false;
        }
        m_released.notify_all();
        m_pool.waitForDone();
    }

    // Main thread.
    void request(const QByteArray& key, const QByteArray& base64, const QByteArray& hash, qreal side, qreal ratio,
                 QObject* context, Ready ready, Dropped dropped)
    {
        bool post = false;
        {
            std::lock_guard lock(m_mutex);
            auto& waiting = m_waiters[key];
            waiting.push_back(Waiter{QPointer<QObject>(context), std::move(ready), std::move(dropped)});
            if (waiting.size() > 1) {
                return;  // already asked for
            }
            m_jobs.insert(key, Job{base64, hash, side, ratio});
            m_order.push_back(key);
            bool droppedAny = false;
            while (m_order.size() > std::size_t(ImageDecoder::kMaxWaitingDecodes)) {
                const QByteArray oldest = m_order.front();
                m_order.pop_front();
                m_jobs.remove(oldest);
                m_done.push_back(Done{m_waiters.take(oldest), QImage(), true});
                droppedAny = true;
            }
            post = droppedAny && !std::exchange(m_deliveryPosted, true);
        }
        if (post) {
            postDelivery();
        }
        m_pool.start([this] { runOne(); });
    }

    void hold(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_released.notify_all();
    }

    int inFlight()
    {
        std::lock_guard lock(m_mutex);
        return int(m_waiters.size() + m_done.size());
    }

private:
    struct Job {
        QByteArray base64;
        QByteArray hash;
        qreal side;
        qreal ratio;
    };
    struct Waiter {
        QPointer<QObject> context;  // made, read and cleared on the main thread only
        Ready ready;
        Dropped dropped;
    };
    struct Done {
        std::vector<Waiter> waiters;
        QImage avatar;
        bool dropped = false;  // the request was dropped undecoded
    };
    static constexpr qint64 kDeliveryMillisecondsPerTurn = 8;

    void runOne()
    {
        QByteArray key;
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return !m_held; });
            if (m_order.empty()) {
                return;
            }
            key = m_order.back();
            m_order.pop_back();
            job = m_jobs.take(key);
        }
        const std::optional<QImage> hit = cached(avatarKey(job.hash, job.side, job.ratio));
        const QImage avatar = hit ? *hit : makeAvatar(job.base64, job.hash, job.side, job.ratio);
        bool post = false;
        {
            std::lock_guard lock(m_mutex);
            std::vector<Waiter> waiters = m_waiters.take(key);
            if (!waiters.empty()) {
                m_done.push_back(Done{std::move(waiters), avatar});
                post = !std::exchange(m_deliveryPosted, true);
            }
        }
        if (post) {
            postDelivery();
        }
    }

    void postDelivery()
    {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [this] { deliver(); }, Qt::QueuedConnection);
        }
    }

    // Main thread: hands finished avatars to their callers, a few milliseconds' worth per turn of
    // the event loop, so that a thousand finishing together do not hold it up.
    void deliver()
    {
        QElapsedTimer spent;
        spent.start();
        for (;;) {
            Done done;
            {
                std::lock_guard lock(m_mutex);
                if (m_done.empty() || spent.elapsed() >= kDeliveryMillisecondsPerTurn) {
                    m_deliveryPosted = !m_done.empty();
                    if (!m_deliveryPosted) {
                        return;
                    }
                    break;
                }
                done = std::move(m_done.front());
                m_done.pop_front();
            }
            for (const Waiter& waiter : done.waiters) {
                if (!waiter.context) {
                    continue;
                }
                if (!done.dropped) {
                    waiter.ready(done.avatar);
                } else if (waiter.dropped) {
                    waiter.dropped();
                }
            }
        }
        postDelivery();
    }

    std::mutex m_mutex;
    std::deque<QByteArray> m_order;  // waiting keys, oldest first
    QHash<QByteArray, Job> m_jobs;
    QHash<QByteArray, std::vector<Waiter>> m_waiters;  // waiting or being decoded
    std::deque<Done> m_done;                           // decoded or dropped, not yet handed over
    bool m_deliveryPosted = false;
    bool m_held = false;  // tests: no decode starts
    std::condition_variable m_released;
    QThreadPool m_pool;  // last: its threads end before the rest goes
};

Workers& workers()
{
    static Workers w;
    return w;
}

// Time the main thread has spent decoding avatars itself in this turn of its event loop.
qint64 g_mainThreadDecodingNs = 0;
bool g_turnEndPosted = false;

// Whether the main thread may decode one more (small) avatar in this turn: the first always, then
// while the turn's decoding time lasts.
bool mainThreadMayDecode()
{
    if (!g_turnEndPosted) {
        g_turnEndPosted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                g_turnEndPosted = false;
                g_mainThreadDecodingNs = 0;
            },
            Qt::QueuedConnection);
    }
    return g_mainThreadDecodingNs < std::chrono::nanoseconds(ImageDecoder::kMainThreadDecodingPerTurn).count();
}

}  // namespace

QImage ImageDecoder::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        return QImage();
    }
    const QByteArray key = hashOf(bytes) + "raw";
    if (const auto hit = cached(key)) {
        return *hit;
    }
    const QImage image = decodeUncached(bytes);
    remember(key, image);
    return image;
}

QImage ImageDecoder::decodeBase64(const QByteArray& base64)
{
    if (base64.isEmpty() || base64.size() > kMaxBase64Bytes) {
        return QImage();
    }
    return decode(QByteArray::fromBase64(base64));
}

QImage ImageDecoder::avatar(const QByteArray& base64, qreal side, qreal ratio, bool useCache)
{
    if (base64.isEmpty() || base64.size() > kMaxBase64Bytes) {
        return QImage();
    }
    if (!useCache) {
        return platform::squareImage(decodeUncached(QByteArray::fromBase64(base64)), side, ratio);
    }
    const QByteArray hash = hashOf(base64);
    if (const auto hit = cached(avatarKey(hash, side, ratio))) {
        return *hit;
    }
    return makeAvatar(base64, hash, side, ratio);
}

std::optional<QImage> ImageDecoder::avatarNowOrLater(const QByteArray& base64, qreal side, qreal ratio, QObject* context,
                                                     std::function<void(const QImage&)> ready,
                                                     std::function<void()> dropped)
{
    if (base64.isEmpty() || base64.size() > kMaxBase64Bytes) {
        return QImage();
    }
    const QByteArray hash = hashOf(base64);
    const QByteArray key = avatarKey(hash, side, ratio);
    if (const auto hit = cached(key)) {
        return *hit;
    }
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!mainThread || !context) {
        return makeAvatar(base64, hash, side, ratio);
    }
    // A large picture is never decoded on the main thread; small ones are while the turn's time lasts.
    if (declaredPixels(QByteArray::fromBase64(base64)) <= kMainThreadMaxPixels && mainThreadMayDecode()) {
        QElapsedTimer decoding;
        decoding.start();
        const QImage avatar = makeAvatar(base64, hash, side, ratio);
        g_mainThreadDecodingNs += decoding.nsecsElapsed();
        return avatar;
    }
    workers().request(key, base64, hash, side, ratio, context, std::move(ready), std::move(dropped));
    return std::nullopt;
}

qint64 ImageDecoder::readerRuns()
{
    return g_readerRuns;
}

int ImageDecoder::cachedCount()
{
    return cache().count();
}

qsizetype ImageDecoder::cachedBytes()
{
    return cache().bytes();
}

int ImageDecoder::decodesInFlight()
{
    return workers().inFlight();
}

void ImageDecoder::holdWorkers(bool held)
{
    workers().hold(held);
}

void ImageDecoder::clearCache()
{
    cache().clear();
}
