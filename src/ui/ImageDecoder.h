#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The one decoder for pictures that come from the network (avatars, plug-in images, file rows,
// presenters): PNG or JPEG only, at most 1 MiB of Base64 text, at most 1024 x 1024 pixels.
// Before a pixel is decoded the file's structure is walked: every PNG chunk length must fit in
// the data that remains (a text chunk claiming gigabytes is refused, not allocated), every JPEG
// segment must fit and the scans are counted. Only the chunks that make the pixels reach the
// image reader, and the reader runs under an allocation limit. The checks bound the work by the
// data size, so decoding stays on the calling thread.
//
// Results, refusals included, are cached by the SHA-256 of the data: a list that is rebuilt
// decodes each picture once. Anything refused gives a null image (and one log line). Safe from
// any thread.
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

    // How many times the image reader has run since the start (refusals before it do not count).
    static qint64 readerRuns();

    static void clearCache();
};
