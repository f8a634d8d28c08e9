#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class ImageResponse;

namespace viewer {

// Largest picture the viewer holds: pictures and tiles come from the network.
inline constexpr qint64 kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = qint64(1) << 25;

// 1 <= width, height <= kMaxPictureSide and width x height <= kMaxPicturePixels.
bool pictureSizeAllowed(qint64 width, qint64 height);

// One TurboJPEG decompressor and a scratch buffer, both reused from call to call.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The picture size the JPEG header declares; nothing when the bytes have no readable header.
    std::optional<QSize> readHeader(const QByteArray& jpeg);
    // Decodes a picture of exactly `size` (from readHeader) as 32-bit BGRX rows into `rows`,
    // `pitch` bytes apart. False when decoding failed; the rows may then hold a partial picture.
    bool decode(const QByteArray& jpeg, QSize size, uchar* rows, qsizetype pitch);
    // The scratch buffer, grown to hold `size` at 4 bytes a pixel; its pitch is width x 4.
    uchar* scratch(QSize size);
    // The last failure's text from the decoder.
    QString lastError() const;

private:
    void* m_handle = nullptr;
    std::vector<uchar> m_scratch;
};

// What composing one piece did to the stored picture.
struct ComposeResult {
    enum class Outcome {
        WholePicture,        // the piece replaced the stored picture
        FullRefresh,         // a tile of the picture's size replaced it
        Tile,                // a tile was drawn into the stored picture
        DroppedNoPicture,    // a tile away from the origin, or at it of another size, while no picture is stored
        DroppedBadSize,      // the picture's or the tile's size is outside the bounds
        DroppedOutside,      // the tile starts outside the stored picture
        DroppedUndecodable,  // the bytes do not decode
    };
    Outcome outcome = Outcome::DroppedUndecodable;
    // Area of the stored picture that changed, in its pixels; empty when nothing changed.
    QRect dirty;

    bool accepted() const
    {
        return outcome == Outcome::WholePicture || outcome == Outcome::FullRefresh || outcome == Outcome::Tile;
    }
};

// Composes received pieces into the stored picture of a display. A whole picture (or a tile of
// the picture's size) is decoded into the stored record's image, reusing its memory when it has
// the size; a tile is decoded straight into the stored image at its position when it lies inside,
// else into the scratch buffer, from which the inside part is copied (presenters send tiles that
// run past the right and bottom edges). The image is RGB32, one pixel per picture pixel.
//
// The stored record takes the fields of a whole picture; it never keeps the piece itself (the
// reader refills that object for the next tile of the same answer). Main thread only.
class PictureComposer {
public:
    ComposeResult compose(ImageResponse& stored, const ImageResponse& piece);

    JpegDecoder& decoder() { return m_decoder; }

private:
    ComposeResult replace(ImageResponse& stored, const ImageResponse& piece, QSize jpegSize, bool fullRefresh);
    ComposeResult drawTile(ImageResponse& stored, const ImageResponse& piece, QSize jpegSize);

    JpegDecoder m_decoder;
};

}  // namespace viewer
