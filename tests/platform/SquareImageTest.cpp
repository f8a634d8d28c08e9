/*
 * Tests resizeImageFromData, which decodes picture bytes or Base64 text and fits the picture into
 * a square canvas. The canvas side is the given side times the scale, and the picture is centred
 * on the avatar background colour. The sources are solid red PNGs built in memory, so a few
 * sampled pixels tell picture from background. Data that is no picture, or a picture that is too
 * large, gives a null image.
 */
#include "platform/SquareImage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using platform::resizeImageFromData;

namespace {

// Encodes the image as PNG in memory, giving the raw bytes the function under test decodes.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray redPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return png(image);
}

bool isBackground(QRgb c)
{
    const QColor bg = platform::avatarBackgroundColor();
    // Allows one step per channel around avatarBackgroundColor for rounding.
    return qAbs(qRed(c) - bg.red()) <= 1 && qAbs(qGreen(c) - bg.green()) <= 1 && qAbs(qBlue(c) - bg.blue()) <= 1;
}

bool isRed(QRgb c)
{
    // Loose thresholds leave room for slight colour changes from scaling.
    return qRed(c) > 240 && qGreen(c) < 15 && qBlue(c) < 15;
}

TEST(SquareImageTest, WidePictureIsFittedAndCentredOnTheBackground)
{
    struct Case {
        qreal scale;
        int side;
        int top;     // first row of the picture
        int bottom;  // last row of the picture
    };
    // A 200×100 picture fitted into a side of 40 becomes 40×20, with 10 rows above it, so it
    // covers rows 10 to 29. At scale 2 the canvas is 80 pixels and the picture covers rows 20 to
    // 59.
    for (const Case c : {Case{1.0, 40, 10, 29}, Case{2.0, 80, 20, 59}}) {
        SCOPED_TRACE(c.scale);
        const QImage out = resizeImageFromData(redPicture(200, 100), false, 40, true, c.scale);
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.size(), QSize(c.side, c.side));
        EXPECT_EQ(out.devicePixelRatio(), c.scale);
        const int mid = c.side / 2;
        EXPECT_TRUE(isBackground(out.pixel(mid, 0)));
        // Probes stay two rows outside and one row inside the picture's edges, away from rows that
        // scaling may blend.
        EXPECT_TRUE(isBackground(out.pixel(mid, c.top - 2)));
        EXPECT_TRUE(isRed(out.pixel(0, c.top + 1)));
        EXPECT_TRUE(isRed(out.pixel(c.side - 1, c.bottom - 1)));
        EXPECT_TRUE(isBackground(out.pixel(mid, c.bottom + 2)));
        EXPECT_TRUE(isBackground(out.pixel(mid, c.side - 1)));
    }
}

TEST(SquareImageTest, SquarePictureFillsTheCanvas)
{
    const QImage out = resizeImageFromData(redPicture(10, 10), false, 64, false, 1.0);
    ASSERT_EQ(out.size(), QSize(64, 64));
    EXPECT_TRUE(isRed(out.pixel(0, 0)));
    EXPECT_TRUE(isRed(out.pixel(63, 63)));
}

TEST(SquareImageTest, Base64TextWithLineBreaksIsDecodedFirst)
{
    QByteArray text = redPicture(20, 40).toBase64();
    // The inserted CRLF must be skipped when the Base64 text is decoded.
    text.insert(10, "\r\n");
    const QImage out = resizeImageFromData(text, true, 40, false, 1.0);
    ASSERT_FALSE(out.isNull());
    // A tall picture: centred horizontally.
    EXPECT_TRUE(isBackground(out.pixel(2, 20)));
    EXPECT_TRUE(isRed(out.pixel(20, 20)));
    EXPECT_TRUE(isBackground(out.pixel(37, 20)));
}

TEST(SquareImageTest, DataThatIsNoPictureGivesANullImage)
{
    EXPECT_TRUE(resizeImageFromData(QByteArray(), false, 64, false, 1.0).isNull());
    EXPECT_TRUE(resizeImageFromData(QByteArray(), true, 64, false, 1.0).isNull());
    EXPECT_TRUE(resizeImageFromData("not a picture", false, 64, false, 1.0).isNull());
    EXPECT_TRUE(resizeImageFromData("bm90IGEgcGljdHVyZQ==", true, 64, false, 1.0).isNull());
    // The result for junk also has a height of 0, as a null image does.
    EXPECT_EQ(resizeImageFromData("junk", false, 64, false, 1.0).height(), 0);
}

TEST(SquareImageTest, OversizedPictureIsRefused)
{
    // The picture is one pixel wider than kMaxSourceImageSide but tiny in area, so the limit is on
    // the length of a side.
    QImage strip(platform::kMaxSourceImageSide + 1, 1, QImage::Format_RGB32);
    strip.fill(Qt::red);
    EXPECT_TRUE(resizeImageFromData(png(strip), false, 64, false, 1.0).isNull());
}

}  // namespace
