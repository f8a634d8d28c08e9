#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// The one decoder for pictures that come from the network (avatars, plug-in images, file rows,
// presenters): PNG or JPEG only, at most 1 MiB of Base64 text, at most 1024 x 1024 pixels.
// Before a pixel is decoded the file's structure is walked: every PNG chunk length must fit in
// the data that remains (a text chunk claiming gigabytes is refused, not allocated), every JPEG
// segment must fit and the scans are counted. Only the chunks that make the pixels reach the
// image reader, and the reader runs under an allocation limit. The checks bound the work by the
// data size.
//
// Results, refusals included, are cached by the SHA-256 of the data in one cache bounded by count
// and by bytes (least recently used first out). An avatar keeps, besides its square, the picture
// reduced to at most kSourceSide pixels: a rebuild, or the same picture at another size, never
// decodes it again while that is cached. Anything refused gives a null image (and one log line).
// Safe from any thread.
//
// Many pictures at once (a users list of a thousand new avatars) are not decoded on the main
// thread: avatarNowOrLater decodes there for a few milliseconds per turn of the event loop and
// hands the rest to worker threads, whose results come back to the caller's object on its thread.
class ImageDecoder {
public:
    static constexpr qsizetype kMaxBase64Bytes = 1024 * 1024;
    static constexpr qsizetype kMaxBytes = kMaxBase64Bytes / 4 * 3;
    static constexpr int kMaxSide = 1024;
    // Most scans a JPEG may have (progressive files have about ten); each scan is a pass over
    // every coefficient, so the count bounds the time.
    static constexpr int kMaxJpegScans = 64;
    // Memory the image reader may allocate, in MiB: a 1024 x 1024 picture at 32 bits is 4 MiB.
    static constexpr int kAllocationLimitMiB = 16;
    // The cache's bounds.
    static constexpr int kCacheMaxEntries = 4096;
    static constexpr qsizetype kCacheMaxBytes = 48 * 1024 * 1024;
    // Largest side (pixels) an avatar's decoded picture is kept at: a 64-point avatar at ratio 2.
    static constexpr int kSourceSide = 128;
    // The main thread decodes avatars itself only when their pictures declare at most
    // kMainThreadMaxPixels, and for at most kMainThreadDecodingPerTurn per turn of its event loop
    // (the first of a turn always): small pictures come at once, the rest from workers.
    static constexpr qint64 kMainThreadMaxPixels = 256 * 256;
    static constexpr std::chrono::milliseconds kMainThreadDecodingPerTurn{8};
    // Decodes waiting for a worker at most; beyond it the oldest requests are dropped (their
    // callers keep what they show, are told, and ask again when they need the picture).
    static constexpr int kMaxWaitingDecodes = 2048;

    // Base64 text (characters outside the alphabet are skipped) to a picture.
    static QImage decodeBase64(const QByteArray& base64);
    // Raw PNG or JPEG bytes (at most kMaxBytes) to a picture.
    static QImage decode(const QByteArray& bytes);

    // Why the bytes would be refused before decoding (empty when their structure is acceptable),
    // and, for acceptable bytes, what reaches the image reader. Uncached; for tests and fuzzing.
    static QString structuralRefusal(const QByteArray& bytes, QByteArray* readerInput = nullptr);

    // A square avatar of side points at the ratio from Base64 picture data: the picture fitted
    // and centred on the dark-blue ground. Cached by (data, side, ratio) unless useCache is false.
    // A null image when the data makes no acceptable picture.
    static QImage avatar(const QByteArray& base64, qreal side, qreal ratio, bool useCache = true);

    // The avatar when it is at hand: cached, or, for a small picture, decoded now while the main
    // thread's decoding time for this turn lasts (on other threads, always now). Otherwise nothing is returned, the picture
    // is decoded on a worker thread, and `ready` runs later on `context`'s thread with the avatar
    // (a null image when the data makes no picture), unless `context` is gone by then. Requests
    // for the same avatar share one decode. A request dropped undecoded (more than
    // kMaxWaitingDecodes wait) runs `dropped` instead, likewise; the caller asks again when it
    // needs the picture.
    //
    //     if (auto image = ImageDecoder::avatarNowOrLater(data, 40, ratio, row, [row, data](const QImage& a) {
    //             row->showAvatar(data, a);   // the row checks it still shows that data
    //         })) {
    //         row->showAvatar(data, *image);
    //     }
    static std::optional<QImage> avatarNowOrLater(const QByteArray& base64, qreal side, qreal ratio, QObject* context,
                                                  std::function<void(const QImage&)> ready,
                                                  std::function<void()> dropped = {});

    // How many times the image reader has run since the start (refusals before it do not count).
    static qint64 readerRuns();
    // Entries and bytes the cache holds now.
    static int cachedCount();
    static qsizetype cachedBytes();
    // Avatars waiting for a worker or being decoded by one.
    static int decodesInFlight();
    // Tests: while held, the workers start no decode, so that requests wait (and pile up).
    static void holdWorkers(bool held);

    static void clearCache();
};
