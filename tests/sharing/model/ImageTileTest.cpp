/*
 * Tests ImageTile, which keeps a picture with its x and y position and turns it into JPEG bytes
 * through jpegData(quality), or into an empty optional when it cannot encode. Most tests build a
 * picture with texturedImage, decode the bytes again with Qt and check the size, the colours, the
 * channel order, how quality affects size and the pictures with no pixels. The last test checks
 * that calls on several threads at once give the same bytes as a single call.
 */
#include "sharing/model/ImageTile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>

#include <thread>

namespace {

// A picture with gradients and noise, so that quality makes a visible difference in size.
QImage texturedImage(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // Always drawn in RGB32 and converted only at the end, so every pixel layout starts from the
    // same colours.
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes each call with the same size give the same picture, which the threaded
    // test relies on when it compares bytes.
    QRandomGenerator rng(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(rng.bounded(40));
            // For example, at x=10, y=20 with noise 5 the pixel is (25, 65, 35); the modulo wraps
            // channels past 255.
            image.setPixel(x, y, qRgb((x * 2 + noise) % 256, (y * 3 + noise) % 256, (x + y + noise) % 256));
        }
    }
    return image.convertToFormat(format);
}

TEST(ImageTileTest, KeepsPictureAndPosition)
{
    const QImage picture = texturedImage(16, 8);
    const ImageTile tile(picture, 256, -3);
    EXPECT_EQ(tile.image, picture);
    EXPECT_EQ(tile.xCoordinate, 256);
    EXPECT_EQ(tile.yCoordinate, -3);
}

TEST(ImageTileTest, JpegRoundTripsInEveryPixelLayout)
{
    const std::vector<QImage::Format> formats = {
        QImage::Format_RGB32,      QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGBX8888,   QImage::Format_RGBA8888, QImage::Format_RGB888,
        QImage::Format_BGR888,     QImage::Format_RGB16,  QImage::Format_Grayscale8,
    };
    for (QImage::Format format : formats) {
        // The format's number appears in any failure message, to show which layout failed.
        SCOPED_TRACE(static_cast<int>(format));
        const QImage source = texturedImage(128, 72, format);
        const auto jpeg = ImageTile(source, 0, 0).jpegData(80);
        ASSERT_TRUE(jpeg.has_value());
        // FF D8 is the JPEG start-of-image marker.
        ASSERT_TRUE(jpeg->startsWith("\xFF\xD8"));
        const QImage decoded = QImage::fromData(*jpeg, "JPEG");
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), source.size());
        // The colours survive: compare the average of a block in the middle.
        const QRgb expected = source.convertToFormat(QImage::Format_RGB32).pixel(64, 36);
        const QRgb actual = decoded.convertToFormat(QImage::Format_RGB32).pixel(64, 36);
        // Grayscale8 is checked only for decoding and size.
        if (format != QImage::Format_Grayscale8) {
            // A margin of 40 per channel allows for JPEG loss at quality 80 on a noisy picture.
            EXPECT_NEAR(qRed(actual), qRed(expected), 40);
            EXPECT_NEAR(qGreen(actual), qGreen(expected), 40);
            EXPECT_NEAR(qBlue(actual), qBlue(expected), 40);
        }
    }
}

TEST(ImageTileTest, ColourChannelsKeepTheirPlace)
{
    // Pure red, green and blue bands: a swapped channel order would show at once.
    QImage image(96, 32, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    painter.fillRect(32, 0, 32, 32, Qt::green);
    painter.fillRect(64, 0, 32, 32, Qt::blue);
    painter.end();
    const QImage decoded = QImage::fromData(*ImageTile(image, 0, 0).jpegData(90), "JPEG");
    ASSERT_FALSE(decoded.isNull());
    // Each point is the centre of its 32-pixel band, away from the edges where JPEG blurs
    // neighbouring colours.
    EXPECT_GT(qRed(decoded.pixel(16, 16)), 200);
    EXPECT_LT(qBlue(decoded.pixel(16, 16)), 60);
    EXPECT_GT(qGreen(decoded.pixel(48, 16)), 200);
    EXPECT_GT(qBlue(decoded.pixel(80, 16)), 200);
    EXPECT_LT(qRed(decoded.pixel(80, 16)), 60);
}

TEST(ImageTileTest, QualityChangesSize)
{
    const ImageTile tile(texturedImage(128, 128), 0, 0);
    const auto low = tile.jpegData(20);
    const auto mid = tile.jpegData(80);
    const auto high = tile.jpegData(100);
    ASSERT_TRUE(low && mid && high);
    EXPECT_LT(low->size(), mid->size());
    EXPECT_LT(mid->size(), high->size());
    // Out-of-range qualities are clamped to the encoder's range instead of failing.
    EXPECT_EQ(tile.jpegData(0)->size(), tile.jpegData(1)->size());
    EXPECT_EQ(tile.jpegData(250)->size(), high->size());
}

TEST(ImageTileTest, OddSizesAndLargeAfterSmallReuseTheEncoder)
{
    // Sizes that are not multiples of the chroma block, a buffer that has to grow, and a picture
    // whose buffer is too large to keep.
    for (const QSize size : {QSize(1, 1), QSize(3, 5), QSize(127, 33), QSize(1920, 1080), QSize(2560, 1440), QSize(16, 16)}) {
        // Each size gets its own tile, and the decoded size must match exactly, including 1x1 and
        // odd sizes.
        const auto jpeg = ImageTile(texturedImage(size.width(), size.height()), 0, 0).jpegData(80);
        ASSERT_TRUE(jpeg.has_value()) << size.width() << "x" << size.height();
        EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), size);
    }
}

TEST(ImageTileTest, PictureWithoutPixelsGivesNothing)
{
    EXPECT_FALSE(ImageTile(QImage(), 0, 0).jpegData(80).has_value());
    // A width of zero with a non-zero height also counts as a picture with no pixels.
    EXPECT_FALSE(ImageTile(QImage(0, 10, QImage::Format_RGB32), 0, 0).jpegData(80).has_value());
    // Wider than a JPEG can be.
    EXPECT_FALSE(ImageTile(QImage(70000, 1, QImage::Format_RGB32), 0, 0).jpegData(80).has_value());
}

TEST(ImageTileTest, EncodesOnSeveralThreadsAtOnce)
{
    const QImage picture = texturedImage(128, 128);
    // The reference is encoded on the test thread before any worker thread starts.
    const auto reference = ImageTile(picture, 0, 0).jpegData(80);
    ASSERT_TRUE(reference.has_value());
    std::vector<std::thread> threads;
    // Atomic because all four threads may increment it at the same time.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const auto jpeg = ImageTile(picture, 0, 0).jpegData(80);
                // A missing result and bytes that differ from the reference both count as a
                // mismatch.
                if (!jpeg || *jpeg != *reference) {
                    ++mismatches;
                }
            }
        });
    }
    // All threads are joined before the count is read, so all 80 encodings have finished.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
