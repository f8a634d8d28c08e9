// Shared interface helpers: fonts, named images, avatars, the bounded decoder, composition,
// confirmation, announcements, screen readers' presses and text cutting.
#include "platform/Fonts.h"
#include "ui/AccessiblePress.h"
#include "platform/NamedImages.h"
#include "support/HostilePictures.h"
#include "support/TestEnvironment.h"
#include "ui/AvatarMaker.h"
#include "ui/BackingScale.h"
#include "ui/Colors.h"
#include "ui/ElidingLabel.h"
#include "ui/RoundedView.h"
#include "ui/ShellColors.h"
#include "ui/ConfirmationModal.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageTool.h"
#include "ui/Stylizer.h"
#include "ui/TextHelpers.h"
#include "ui/VoiceOver.h"
#include "logging/Message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>

using platform::Fonts;
using platform::NamedImages;

namespace {

class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears logging state and stored defaults before every test, so a handler or setting left
        // by an earlier test cannot change what this one sees.
        testsupport::resetLoggerAndDefaults();
        // Registers the bundled typefaces first, so the tests that expect the Lato family get it,
        // not the platform's default font.
        Fonts::registerTypefaces();
        // Caps the backing scale factor at 1 here and again in TearDown, so a test that raises the
        // cap cannot leak it into the next test.
        BackingScale::setMaxBackingScaleFactorForTests(1.0);
    }
    void TearDown() override { BackingScale::setMaxBackingScaleFactorForTests(1.0); }
};

// Encodes the image into memory through a QBuffer in the named format (PNG, JPEG, BMP), giving the
// raw file bytes that the decoder tests feed in.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An opaque ARGB32 picture of one colour, so any pixel of a decoded or scaled result can be
// checked against a known value.
QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Bounding box of the pixels close to the colour.
QRect boxOf(const QImage& image, QColor color)
{
    // Starts as a null rectangle; uniting it with the first matching pixel makes it that 1 x 1
    // box, and it stays null, so not valid, when no pixel matches.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel must be within 39 of the target, which allows for antialiased edges and
            // lossy scaling; alpha is not compared.
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40) {
                // Uniting grows the box to the smallest rectangle holding every matching pixel, so
                // stray matches far apart give one large box.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

}  // namespace

TEST_F(UiHelpersTest, FaceNamesMapToLatoAndUnknownOrMissingFacesFallBack)
{
    const QFont bold = Fonts::fontNamed(QStringLiteral("ZorvoClear-Bold"), 14);
    EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("Lato"));
    EXPECT_EQ(bold.weight(), QFont::Bold);
    // Sizes are device-independent pixels, whatever the screen's dpi; fractions round.
    EXPECT_EQ(bold.pixelSize(), 14);
    // A size of 12.6 becomes a pixel size of 13, since sizes are whole device-independent pixels.
    EXPECT_EQ(Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 12.6).pixelSize(), 13);
    EXPECT_EQ(Fonts::fontNamed(QStringLiteral("ZorvoClear-Light"), 18).weight(), QFont::Light);
    // An unknown face name keeps the application's default family instead of failing.
    EXPECT_EQ(Fonts::fontNamed(QStringLiteral("NoSuchFace"), 12).family(), QApplication::font().family());

    // A missing font file logs once per face and leaves the default font.
    struct LogLines : MessageHandlerProtocol {
        QStringList lines;
        void showMessage(const QString& m, const std::optional<QString>&) override { lines.append(m); }
    };
    // The handler lives on the heap through a shared pointer, so the logger may hold it for as
    // long as it needs.
    auto log = std::make_shared<LogLines>();
    Message::setLogHandler(log);
    const QString folder = Fonts::fontFolder();
    // Resetting first makes the next registration run again, with the folder set below.
    Fonts::resetForTests();
    Fonts::setFontFolder(testsupport::scratchDir() + QStringLiteral("/no-fonts"));
    Fonts::registerTypefaces();
    // Registering twice must not log twice: the three lines checked below all come from the first
    // call.
    Fonts::registerTypefaces();
    ASSERT_EQ(log->lines.size(), 3);
    EXPECT_TRUE(log->lines[0].startsWith(QStringLiteral("Failed to load font: "))) << log->lines[0].toStdString();
    // With no font files loaded, a mapped face name falls back to the default family.
    EXPECT_EQ(Fonts::fontNamed(QStringLiteral("ZorvoClear-Bold"), 14).family(), QApplication::font().family());
    // Puts the real folder back and registers again, so later tests still get Lato.
    Fonts::resetForTests();
    Fonts::setFontFolder(folder);
    Fonts::registerTypefaces();
}

TEST_F(UiHelpersTest, NamedImagesRenderAtTheRatioAndMissingNamesGiveNothing)
{
    const QImage logo = NamedImages::image(QStringLiteral("Logo"), QSizeF(120, 32), 2.0);
    ASSERT_FALSE(logo.isNull());
    // A logical 120 x 32 at ratio 2 is drawn at 240 x 64 device pixels.
    EXPECT_EQ(logo.size(), QSize(240, 64));
    EXPECT_EQ(logo.devicePixelRatio(), 2.0);
    // Drawn once per name, size and ratio: the same pixels again, others for another key, and a
    // caller that paints on its copy leaves the kept image alone.
    EXPECT_EQ(NamedImages::image(QStringLiteral("Logo"), QSizeF(120, 32), 2.0).constBits(), logo.constBits());
    // Ratio 1 gives the logical size in pixels; the next line shows that half the size at ratio 2
    // gives the same 120 x 32 pixels as a separate cache key.
    EXPECT_EQ(NamedImages::image(QStringLiteral("Logo"), QSizeF(120, 32), 1.0).size(), QSize(120, 32));
    EXPECT_EQ(NamedImages::image(QStringLiteral("Logo"), QSizeF(60, 16), 2.0).size(), QSize(120, 32));
    // The returned image shares its pixels with the kept one; filling it detaches a private copy,
    // so the comparison below still sees the original logo.
    QImage painted = NamedImages::image(QStringLiteral("Logo"), QSizeF(120, 32), 2.0);
    painted.fill(Qt::red);
    EXPECT_EQ(NamedImages::image(QStringLiteral("Logo"), QSizeF(120, 32), 2.0), logo);
    // The natural size is reported in logical units, without any rendering.
    EXPECT_EQ(NamedImages::naturalSize(QStringLiteral("ConnectedUsers")), QSizeF(32, 32));
    for (const char* name : {"Logo", "LogoLM", "ShareButton", "ShareButtonDepressed", "ShareMuteIcon",
                             "ShareMutedIcon", "ShareMoreButton", "ShareMoreButtonDepressed", "ConnectedUsers",
                             "ConnectedUsersDepressed"}) {
        EXPECT_TRUE(NamedImages::exists(QLatin1String(name))) << name;
    }

    testsupport::RecordingConsumer lines;
    // The no-op deleter lets the logging system share a consumer that lives on the stack, without
    // freeing it when the pointer is dropped.
    auto consumer = std::shared_ptr<testsupport::RecordingConsumer>(&lines, [](auto*) {});
    Message::setDebugSettings(true, 0, false, false, false);
    Message::registerConsumer(consumer);
    EXPECT_TRUE(NamedImages::image(QStringLiteral("NoSuchImage")).isNull());
    EXPECT_TRUE(NamedImages::image(QStringLiteral("NoSuchImage")).isNull());
    // Asking twice for the same missing name logs one line, not one per request.
    EXPECT_EQ(lines.lines().filter(QStringLiteral("Image not found: NoSuchImage")).size(), 1);
    // Removes every consumer, so nothing keeps a pointer to the local consumer after this test
    // returns.
    Message::setConsumers({});
}

TEST_F(UiHelpersTest, InitialsAvatarAtRatioTwoIsACapitalInLatoBoldAt96Points)
{
    // At ratio 2 the avatar is 128 pixels on each side, that is 64 logical units.
    const QImage avatar = AvatarMaker::createAvatar(QStringLiteral("n"), 2.0);
    ASSERT_EQ(avatar.size(), QSize(128, 128));
    EXPECT_EQ(avatar.devicePixelRatio(), 2.0);
    // The top-left corner is background, far from the glyph, and so must be the dark blue.
    EXPECT_EQ(avatar.pixelColor(0, 0).rgb(), uiDarkBlueColor().rgb());

    QFont font(QStringLiteral("Lato"));
    font.setBold(true);
    // 96 pixels on the 128-pixel image matches the glyph size the avatar is drawn with at ratio 2.
    font.setPixelSize(96);
    const QRectF expected = QFontMetricsF(font).tightBoundingRect(QStringLiteral("N"));
    // Converted to ARGB32 so that pixelColor reads true colour values whatever format the avatar
    // came in.
    const QRect glyph = boxOf(avatar.convertToFormat(QImage::Format_ARGB32), uiBlue());
    ASSERT_TRUE(glyph.isValid());
    // A tolerance of 3 pixels allows for antialiasing at the glyph's edges.
    EXPECT_NEAR(glyph.width(), expected.width(), 3);
    EXPECT_NEAR(glyph.height(), expected.height(), 3);
    // Centred across; set a little above the middle.
    EXPECT_NEAR(glyph.center().x(), 64, 3);
    // The glyph's centre is above 66 in a 128-pixel image, so it sits a little high rather than
    // exactly in the middle.
    EXPECT_LT(glyph.center().y(), 66);

    // Lower case "n" would be shorter than a capital.
    EXPECT_GT(glyph.height(), QFontMetricsF(font).tightBoundingRect(QStringLiteral("n")).height() + 10);
}

TEST_F(UiHelpersTest, DecoderAcceptsBoundedPngAndJpegAndCachesThem)
{
    const QByteArray png = encoded(solid(200, 100, Qt::red), "PNG");
    // The same base64 text decoded twice yields images with the same cache key, so the second call
    // returned the cached image.
    const QImage a = ImageDecoder::decodeBase64(png.toBase64());
    const QImage b = ImageDecoder::decodeBase64(png.toBase64());
    ASSERT_EQ(a.size(), QSize(200, 100));
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    // JPEG bytes are accepted directly, without base64, by decode.
    EXPECT_EQ(ImageDecoder::decode(encoded(solid(30, 20, Qt::blue), "JPEG")).size(), QSize(30, 20));

    struct Case {
        const char* what;
        QByteArray base64;
    };
    const Case refused[] = {
        {"empty", QByteArray()},
        {"not a picture", QByteArray("hello world").toBase64()},
        {"BMP", encoded(solid(10, 10, Qt::red), "BMP").toBase64()},
        {"wider than 1024", encoded(solid(1025, 1, Qt::red), "PNG").toBase64()},
        {"taller than 1024", encoded(solid(1, 1025, Qt::red), "PNG").toBase64()},
        {"over 1 MiB of text", png.toBase64() + QByteArray(ImageDecoder::kMaxBase64Bytes, '\n')},
        {"truncated PNG", png.left(60).toBase64()},
    };
    for (const Case& c : refused) {
        EXPECT_TRUE(ImageDecoder::decodeBase64(c.base64).isNull()) << c.what;
        // The avatar path refuses the same inputs, so it cannot be a way around the checks in
        // decodeBase64.
        EXPECT_TRUE(ImageDecoder::avatar(c.base64, 40, 1).isNull()) << c.what;
    }
}

// PNG bytes with a chunk inserted before IEND (length field as given, then `data`).
QByteArray withChunk(const QByteArray& png, quint32 length, const char* type, const QByteArray& data)
{
    // Eight bytes: a big-endian length field followed by the four-byte type, as every PNG chunk
    // begins.
    QByteArray chunk(8, '\0');
    qToBigEndian(length, chunk.data());
    chunk.replace(4, 4, type);
    QByteArray out = png;
    // The last 12 bytes of a PNG are its IEND chunk (length, type and CRC with no data), so
    // inserting there puts the new chunk just before the end; four zero bytes stand in the CRC's
    // place.
    out.insert(out.size() - 12, chunk + data + QByteArray(4, '\0'));
    return out;
}

// Every lie in a picture's structure is found by walking it, before the image reader runs (so
// before any allocation the lie could size); each content is judged once however often it comes.
TEST_F(UiHelpersTest, DecoderRefusesLyingStructureBeforeReadingPixels)
{
    const QByteArray png = encoded(solid(48, 48, Qt::red), "PNG");
    const QByteArray jpeg = encoded(solid(48, 48, Qt::blue), "JPEG");
    QByteArray tallJpeg = jpeg;
    // Finds the baseline frame header marker; the ASSERT guards the offset arithmetic below
    // against a JPEG written without one.
    const qsizetype sof = tallJpeg.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    qToBigEndian<quint16>(5000, tallJpeg.data() + sof + 5);  // height of the frame header
    // Keeps only the start-of-image marker, then a segment whose length field claims far more than
    // the 40 bytes that follow.
    QByteArray lyingSegment = jpeg.left(2) + QByteArray("\xff\xe1\xff\xf0", 4) + QByteArray(40, 'x');
    // Everything before the first scan marker, to which one more scan than kMaxJpegScans is added,
    // passing the limit by exactly one.
    QByteArray manyScans = jpeg.left(jpeg.indexOf("\xff\xda"));
    const QByteArray scan("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x12\x34", 12);
    for (int i = 0; i <= ImageDecoder::kMaxJpegScans; ++i) {
        manyScans += scan;
    }
    // Copies the 13 header data bytes found after the 8-byte signature, length and type, as a
    // second header chunk before the end.
    QByteArray secondHeader = withChunk(png, 13, "IHDR", png.mid(16, 13));

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"text chunk claiming 2 GiB", testsupport::pngWithLyingTextChunk(), "claims 2147483647 bytes"},
        {"length over 2^31", withChunk(png, 0x80000000u, "zTXt", "x"), "claims 2147483648 bytes"},
        {"chunk one byte longer than the data", withChunk(png, 17, "tEXt", QByteArray(4, 'y')), "claims 17 bytes"},
        {"chunk type not letters", withChunk(png, 0, "t\x01Xt", {}), "no valid type"},
        {"second header", secondHeader, "second header"},
        {"no end chunk", png.left(png.size() - 12), "ends inside a chunk header"},
        {"JPEG taller than 1024", tallJpeg, "48 x 5000"},
        {"JPEG segment longer than the data", lyingSegment, "claims 65520 bytes"},
        {"JPEG with too many scans", manyScans, "more than 64 scans"},
    };
    testsupport::RecordingConsumer log;
    auto consumer = std::shared_ptr<testsupport::RecordingConsumer>(&log, [](auto*) {});
    Message::registerConsumer(consumer);
    Message::setDebugSettings(true, 2, false, false, false);
    const qint64 runs = ImageDecoder::readerRuns();
    for (const Case& c : cases) {
        // The refusal reason names the structural problem, without any pixels being read.
        EXPECT_THAT(ImageDecoder::structuralRefusal(c.bytes).toStdString(), ::testing::HasSubstr(c.reason)) << c.what;
        // Each case is decoded twice and turned into an avatar twice, so the checks below show
        // that repeats are neither read nor logged again.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(ImageDecoder::decode(c.bytes).isNull()) << c.what;
            EXPECT_TRUE(ImageDecoder::avatar(c.bytes.toBase64(), 40, 1).isNull()) << c.what;
        }
    }
    // No case reached the image reader, though each was tried four times in two ways.
    EXPECT_EQ(ImageDecoder::readerRuns(), runs);
    // One "Picture refused" line per case: the same content is judged once however often it comes.
    EXPECT_EQ(log.lines().filter("Picture refused").size(), qsizetype(std::size(cases)));
    // Unregisters the stack-held consumer before it goes out of scope.
    Message::unregisterConsumer(consumer.get());

    // What the reader gets of a good PNG: its pixel chunks, without the text.
    QByteArray kept;
    // A text chunk of 4 bytes holding a zero byte, accepted as structure but not passed on.
    const QByteArray withText = withChunk(png, 4, "tEXt", QByteArray("ab\0c", 4));
    EXPECT_TRUE(ImageDecoder::structuralRefusal(withText, &kept).isEmpty());
    // The kept bytes equal the original PNG exactly: the inserted text chunk and its CRC
    // placeholder were dropped.
    EXPECT_EQ(kept, png);
    EXPECT_EQ(ImageDecoder::decode(withText).pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(UiHelpersTest, AvatarFitsA200By100PictureIntoSide40)
{
    const QByteArray base64 = encoded(solid(200, 100, Qt::red), "PNG").toBase64();
    // The cached and uncached paths must give the same square.
    for (bool cached : {true, false}) {
        // 200 x 100 scaled into 40 becomes 40 x 20, placed at rows 10 to 29 since (40 - 20) / 2 =
        // 10; rows 5 and 34 are outside the picture.
        const QImage square = ImageDecoder::avatar(base64, 40, 1.0, cached);
        ASSERT_EQ(square.size(), QSize(40, 40));
        EXPECT_EQ(square.pixelColor(20, 5).rgb(), uiDarkBlueColor().rgb()) << cached;
        EXPECT_EQ(square.pixelColor(20, 15).rgb(), QColor(Qt::red).rgb()) << cached;
        EXPECT_EQ(square.pixelColor(20, 34).rgb(), uiDarkBlueColor().rgb()) << cached;
    }
    // At ratio 2 a side of 40 becomes 80 pixels, with the ratio recorded on the image.
    const QImage twice = ImageDecoder::avatar(base64, 40, 2.0);
    EXPECT_EQ(twice.size(), QSize(80, 80));
    EXPECT_EQ(twice.devicePixelRatio(), 2.0);
}

// A list of many new pictures: the main thread decodes a few small ones in one turn and workers the
// rest (and every large one), each picture is read once whatever the sizes it is shown at, and the
// cache keeps to its bounds.
TEST_F(UiHelpersTest, ManyAvatarsAreReadOnceMostlyByWorkersWithinTheCacheBounds)
{
    // An empty cache makes the reader count below start from a known state.
    ImageDecoder::clearCache();
    constexpr int kPictures = 60;
    QList<QByteArray> pictures;
    for (int i = 0; i < kPictures; ++i) {
        // Sixty hues six degrees apart give sixty distinct pictures, so none is a cache hit of
        // another.
        pictures << encoded(solid(250, 250, QColor::fromHsv(i * 6, 200, 200)), "PNG").toBase64();
    }
    const qint64 runs = ImageDecoder::readerRuns();
    QObject context;
    QMap<int, QImage> later;
    int now = 0;
    for (int i = 0; i < kPictures; ++i) {
        // A value returned means the avatar was made at once; otherwise the callback receives it
        // later, and only those indices are filled in later.
        if (ImageDecoder::avatarNowOrLater(pictures[i], 40, 1, &context, [&later, i](const QImage& a) { later[i] = a; })) {
            ++now;
        }
    }
    EXPECT_GE(now, 1) << "the first small picture of a turn is decoded at once";
    // Not all 60 are decoded at once, so the main thread's budget for a turn is limited.
    EXPECT_LT(now, kPictures);
    // A large picture always goes to a worker.
    const QByteArray large = encoded(solid(1024, 1024, Qt::blue), "PNG").toBase64();
    std::optional<QImage> largeLater;
    // Posting an empty timer and processing events ends the current turn, so a new one starts with
    // a fresh budget.
    QTimer::singleShot(0, [] {});
    QCoreApplication::processEvents();  // a new turn
    // Even at the start of a turn the 1024 x 1024 picture is not decoded at once.
    EXPECT_FALSE(ImageDecoder::avatarNowOrLater(large, 40, 1, &context, [&](const QImage& a) { largeLater = a; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return largeLater.has_value(); }));
    EXPECT_EQ(largeLater->pixelColor(20, 20), QColor(Qt::blue));
    // Every picture not done at once arrives through its callback.
    ASSERT_TRUE(testsupport::waitUntil([&] { return later.size() == kPictures - now; }));
    for (const QImage& avatar : std::as_const(later)) {
        EXPECT_EQ(avatar.size(), QSize(40, 40));
    }
    // Sixty pictures plus the large one were each read exactly once.
    EXPECT_EQ(ImageDecoder::readerRuns(), runs + kPictures + 1);
    // Another size, and a rebuild: nothing is read again.
    for (const QByteArray& picture : pictures) {
        EXPECT_EQ(ImageDecoder::avatar(picture, 64, 2).size(), QSize(128, 128));
        // Now cached, each picture is returned at once, so a rebuilt list needs no workers.
        EXPECT_TRUE(ImageDecoder::avatarNowOrLater(picture, 40, 1, &context, [](const QImage&) {}).has_value());
    }
    EXPECT_EQ(ImageDecoder::readerRuns(), runs + kPictures + 1);

    // A caller gone before its picture comes hears nothing.
    bool heard = false;
    {
        // Destroyed at the end of the block, before the workers finish, so the callbacks have no
        // living context.
        QObject gone;
        // Pictures over the main thread's size limit: each goes to a worker.
        for (int i = 0; i < 8; ++i) {
            // Heights of 300 to 307 make eight distinct pictures, so none is served from the
            // cache.
            ImageDecoder::avatarNowOrLater(encoded(solid(300, 300 + i, Qt::red), "PNG").toBase64(), 40, 1, &gone,
                                           [&heard](const QImage&) { heard = true; });
        }
    }
    // Waits for the workers to finish, then processes events so any result queued for the
    // destroyed context would be delivered before the check.
    ASSERT_TRUE(testsupport::waitUntil([] { return ImageDecoder::decodesInFlight() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);

    // Bounds: by count for many small pictures, by bytes for large ones.
    for (int i = 0; i < ImageDecoder::kCacheMaxEntries + 100; ++i) {
        ImageDecoder::decode(encoded(solid(1 + i % 64, 1 + i / 64, Qt::green), "PNG"));
    }
    EXPECT_EQ(ImageDecoder::cachedCount(), ImageDecoder::kCacheMaxEntries);
    for (int i = 0; i < 16; ++i) {
        // Sixteen pictures of about a million pixels each push the cache to its byte limit.
        ImageDecoder::decode(encoded(solid(1024, 1000 + i, Qt::blue), "PNG"));
    }
    EXPECT_LE(ImageDecoder::cachedBytes(), ImageDecoder::kCacheMaxBytes);
    // More than half the byte limit remains, so eviction removes only what is needed to fit, not
    // the whole cache.
    EXPECT_GT(ImageDecoder::cachedBytes(), ImageDecoder::kCacheMaxBytes / 2);
    // Empties the cache so later tests do not find these entries.
    ImageDecoder::clearCache();
}

TEST_F(UiHelpersTest, TintingKeepsTransparencyAndOverlaysAreCentredUnscaled)
{
    QImage shape(10, 10, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    // Only the left half is opaque black; the right half stays fully transparent.
    QPainter(&shape).fillRect(0, 0, 5, 10, Qt::black);
    const QImage tinted = ImageTool::tintedImage(shape, Qt::green);
    // An opaque pixel takes the tint colour, while a transparent pixel keeps alpha 0.
    EXPECT_EQ(tinted.pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(tinted.pixelColor(7, 2).alpha(), 0);

    // The 10 x 10 white image lands unscaled in the 30 x 30 result at (30 - 10) / 2 = 10 on each
    // axis; the pixel at (2, 2) is blue.
    const QImage composed = ImageTool::overlayImage(solid(10, 10, Qt::white), solid(4, 4, Qt::blue), QSizeF(30, 30), 1);
    ASSERT_EQ(composed.size(), QSize(30, 30));
    EXPECT_EQ(boxOf(composed, Qt::white), QRect(10, 10, 10, 10));
    EXPECT_EQ(composed.pixelColor(2, 2), QColor(Qt::blue));

    // The pressed "more" image keeps the unpressed ground.
    const QImage more = ImageTool::shareMoreAltImage(QSizeF(64, 64));
    const QImage ground = NamedImages::image(QStringLiteral("ShareButton"), QSizeF(64, 64), 1);
    // A pixel near the corner matches the unpressed share button at the same size.
    EXPECT_EQ(more.pixelColor(8, 8), ground.pixelColor(8, 8));
}

TEST_F(UiHelpersTest, ConfirmationAnswersByButtonOrderThroughTheRealAlertAndTheSeam)
{
    ConfirmationModal modal;
    for (int pressed : {0, 1}) {
        // The timer fires inside the modal event loop of present, finds the active box and clicks
        // the named button.
        QTimer::singleShot(0, [pressed] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->text(), QStringLiteral("Title"));
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == (pressed == 0 ? QStringLiteral("OK") : QStringLiteral("Cancel"))) {
                    b->click();
                }
            }
        });
        // The answer is 1000 plus the index of the clicked button in the given order: 1000 for
        // "OK" and 1001 for "Cancel".
        EXPECT_EQ(modal.present(QStringLiteral("Title"), QStringLiteral("Sure?"),
                                {QStringLiteral("OK"), QStringLiteral("Cancel")}),
                  1000 + pressed);
    }

    std::vector<ConfirmationModal::Request> asked;
    // With a responder set, present hands it the request and returns its answer instead of showing
    // an alert.
    ConfirmationModal::setResponder([&](const ConfirmationModal::Request& r) {
        asked.push_back(r);
        return 1001;
    });
    EXPECT_EQ(modal.present(QStringLiteral("T"), QStringLiteral("D")), 1001);
    // Clearing the responder restores the real alert for later tests.
    ConfirmationModal::setResponder({});
    ASSERT_EQ(asked.size(), 1u);
    // A call without buttons asks with a single "OK" button.
    EXPECT_EQ(asked[0].buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(UiHelpersTest, AnnouncementsGoToOneLiveLabelOfTheWindowThatScreenReadersRead)
{
    // The alert event itself only leaves the process when a screen reader is listening; what a
    // reader finds is the live label's accessible name.
    QWidget window;
    VoiceOver::announce(QStringLiteral("nobody listens"));  // no window: nothing happens
    VoiceOver::setAnnouncementWindow(&window);
    // Both announcements go to the same label, which ends up holding only the last one.
    VoiceOver::announce(QStringLiteral("Invalid PIN"));
    VoiceOver::announce(QStringLiteral("Now connecting..."));
    // Clearing the window keeps the label already made in it.
    VoiceOver::setAnnouncementWindow(nullptr);
    const auto labels = window.findChildren<QLabel*>(QStringLiteral("voiceOverLiveRegion"));
    ASSERT_EQ(labels.size(), 1);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(labels[0]);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Now connecting..."));
    // The label shows its text as plain text, so markup in an announcement is not drawn.
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
}

// A screen reader's press of a marked button has clicked it when the reader's call returns (Qt's
// own press clicks a tenth of a second later), and the reader finds the button as Qt shows one.
TEST_F(UiHelpersTest, AScreenReadersPressOfAMarkedButtonClicksBeforeItReturns)
{
    QWidget window;
    // The ampersand marks a keyboard shortcut; the accessible name checked below is "OK" without
    // it.
    auto* ok = new QPushButton(QStringLiteral("&OK"), &window);
    ok->setDefault(true);
    // Made before the mark, as Qt makes it while a screen reader listens.
    ASSERT_NE(QAccessible::queryAccessibleInterface(ok), nullptr);
    // Marks the button after its accessible interface exists, so the mark must work on an
    // interface that was already made.
    AccessiblePress::pressAtOnce(ok);
    auto* clear = new QPushButton(QStringLiteral("Clear"), &window);
    AccessiblePress::pressAtOnce(clear);
    // Disabled after marking, so the press must be withheld at query time, not only when marking.
    clear->setEnabled(false);

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(ok);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("OK"));
    EXPECT_TRUE(reader->state().defaultButton);
    QAccessibleActionInterface* actions = reader->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy clicked(ok, &QAbstractButton::clicked);
    // doAction is called directly, as a screen reader would; the click is counted right away
    // without processing events.
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Exactly one click, already delivered, with no event loop between the press and the check.
    EXPECT_EQ(clicked.size(), 1);

    // A disabled button offers no press.
    QAccessibleInterface* disabled = QAccessible::queryAccessibleInterface(clear);
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(disabled->text(QAccessible::Name), QStringLiteral("Clear"));
    // The disabled button still has its name, but its actions leave out the press.
    EXPECT_FALSE(disabled->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(UiHelpersTest, TextIsCutByUserPerceivedCharactersAndAmpersandsAreDoubled)
{
    const QString accented = QStringLiteral("e\u0301te\u0301");  // "été" with combining accents
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // one flag, 4 code units
    struct Case {
        QString text;
        int max;
        QString cut;
        int count;
    };
    const Case cases[] = {
        {accented, 2, QStringLiteral("e\u0301t"), 3},
        {flag + QStringLiteral("x"), 1, flag, 2},
        {QStringLiteral("abc"), 5, QStringLiteral("abc"), 3},
        {QStringLiteral("abc"), 0, QString(), 3},
        {QString(), 3, QString(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextHelpers::cutToGraphemes(c.text, c.max), c.cut) << c.text.toStdString();
        EXPECT_EQ(TextHelpers::graphemeCount(c.text), c.count) << c.text.toStdString();
    }
    // Every ampersand is doubled, so "&&" becomes "&&&&" and none is taken as a shortcut mark.
    EXPECT_EQ(TextHelpers::doubleAmpersands(QStringLiteral("Q&A && more")), QStringLiteral("Q&&A &&&& more"));
    // A tool tip shows a hub name as it is: plain names stay, markup is escaped, not drawn.
    EXPECT_EQ(TextHelpers::plainToolTip(QStringLiteral("Pat & Co")), QStringLiteral("Pat & Co"));
    QTextDocument tip;
    // Read as rich text, the escaped tool tip shows the tags as literal characters instead of bold
    // text and an image.
    tip.setHtml(TextHelpers::plainToolTip(QStringLiteral("<b>Pat</b><img src=x>")));
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("<b>Pat</b><img src=x>"));
}

TEST_F(UiHelpersTest, StylizerSetsTheFaceAndColours)
{
    QLabel label(QStringLiteral("<b>not markup</b>"));
    // Styling forces plain text, so the label shows the markup as written.
    Stylizer::sharedStylizer().stylizeTextField(&label, QStringLiteral("ZorvoClear-Light"), 18, Qt::black,
                                                Qt::AlignCenter, 16, 20);
    EXPECT_EQ(QFontInfo(label.font()).family(), QStringLiteral("Lato"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::black));

    QPushButton button(QStringLiteral("Present"));
    Stylizer::sharedStylizer().stylizeButton(&button, QStringLiteral("ZorvoClear-Bold"), 14, Qt::white, Qt::gray);
    EXPECT_EQ(button.font().weight(), QFont::Bold);
    // The background colour reaches the button through its style sheet, written as the #AARRGGBB
    // name.
    EXPECT_TRUE(button.styleSheet().contains(QColor(Qt::gray).name(QColor::HexArgb)));
}

TEST_F(UiHelpersTest, ElidingLabelShowsANameWholeWhereItFitsAndFollowsItsWidth)
{
    ElidingLabel label;
    label.setFont(Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14));
    // 120 wide, narrower than the name as checked below, so the label must elide.
    label.resize(120, 22);
    label.show();
    const QString name = QStringLiteral("Conference room on the third floor");
    label.setFullText(name);
    const QFontMetrics metrics(label.font());
    ASSERT_GT(metrics.horizontalAdvance(name), 120);
    EXPECT_TRUE(label.isElided());
    // The cut text ends with an ellipsis and still fits in the 120-pixel width.
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(label.text()), 120);
    // The tool tip and accessible name keep the full name while the shown text is cut.
    EXPECT_EQ(label.toolTip(), name);
    EXPECT_EQ(label.accessibleName(), name);
    // Wide enough again: whole, and no tool tip.
    label.resize(metrics.horizontalAdvance(name) + 2, 22);
    EXPECT_EQ(label.text(), name);
    EXPECT_TRUE(label.toolTip().isEmpty());
    // A larger face in the same width elides again.
    label.setFont(Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 20));
    EXPECT_TRUE(label.isElided());
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.width());
    // Line breaks from the hub show as blanks on the one line; markup stays text.
    label.resize(1000, 22);
    // The newline, tab and line separator each become a blank, so the tab and the separator give
    // two spaces in a row.
    label.setFullText(QStringLiteral("Room\n<b>2</b>\t\u2028A"));
    EXPECT_EQ(label.text(), QStringLiteral("Room <b>2</b>  A"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // The accessible name keeps the original text, line breaks included.
    EXPECT_EQ(label.accessibleName(), QStringLiteral("Room\n<b>2</b>\t\u2028A"));
}

TEST_F(UiHelpersTest, RoundedViewPaintsTheYellowOvalOfTheWholeViewAndFollowsItsBadge)
{
    RoundedView oval;
    oval.resize(20, 10);
    // Renders only the given region into a fresh transparent 20 x 10 image, as a partial repaint
    // would.
    const auto picture = [&](const QRegion& region) {
        QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        oval.render(&image, QPoint(), region, QWidget::DrawChildren);
        return image;
    };
    const QImage whole = picture(QRegion(0, 0, 20, 10));
    EXPECT_EQ(whole.pixelColor(10, 5), RoundedView::yellow());
    const QRect box = boxOf(whole, RoundedView::yellow());
    // The yellow reaches at least 19 x 9 of the 20 x 10 view: the oval fills the whole view.
    EXPECT_GE(box.width(), 19);
    EXPECT_GE(box.height(), 9);
    for (const QPoint corner : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 9), QPoint(19, 9)}) {
        // Each corner stays transparent, which shows the shape is rounded rather than a filled
        // rectangle.
        EXPECT_EQ(qAlpha(whole.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    // A redraw of the left half paints the left half of the same oval, not an oval of its own.
    const QImage half = picture(QRegion(0, 0, 10, 10));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Every pixel of the left half equals the whole picture's pixel, so a partial redraw
            // draws part of the one oval of the full view.
            EXPECT_EQ(half.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
        }
    }

    // Under a badge that joins and leaves its host.
    QWidget host;
    host.resize(84, 120);
    auto* icon = new QLabel(&host);
    icon->setGeometry(20, 20, 44, 44);
    QLabel badge;
    badge.setGeometry(50, 8, 30, 30);
    // The badge is not a child of the host yet; the ground is made in the host and waits for it.
    RoundedView* ground = RoundedView::placeUnder(&badge, &host);
    ASSERT_NE(ground, nullptr);
    host.show();
    // While the badge is outside the host, the ground stays hidden.
    EXPECT_FALSE(ground->isVisible());
    badge.setParent(&host);
    badge.raise();
    badge.show();
    EXPECT_TRUE(ground->isVisible());
    // Once the badge is in the host and shown, the ground appears with exactly its geometry.
    EXPECT_EQ(ground->geometry(), badge.geometry());
    const QObjectList order = host.children();
    // Child order puts the ground above the icon and below the badge, so it paints between them.
    EXPECT_LT(order.indexOf(icon), order.indexOf(ground));
    EXPECT_LT(order.indexOf(ground), order.indexOf(&badge));
    badge.setParent(nullptr);
    // When the badge leaves the host, the ground hides again.
    EXPECT_FALSE(ground->isVisible());
}
