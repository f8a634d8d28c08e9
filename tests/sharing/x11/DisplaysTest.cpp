// The computer's displays from RandR monitors and their EDID, and the display capture of each
// monitor, on the test's own X server.
#include "BlockWindow.h"
#include "platform/NamedImages.h"
#include "platform/x11/Edid.h"
#include "platform/x11/ScreenGrabber.h"
#include "platform/x11/X11Connection.h"
#include "sharing/model/CaptureDisplay.h"
#include "sharing/model/ImageTile.h"
#include "sharing/model/ScreenSharingService.h"
#include "support/TestEnvironment.h"
#include "support/XServer.h"

#include <QPainter>
#include <QRegion>
#include <QTest>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace sharingtest;

namespace {

// A base EDID block: manufacturer, product code and serial number as given, a detailed timing,
// a serial-text descriptor and, when `name` is set, a monitor-name descriptor.
QByteArray edidBlock(quint16 manufacturer, quint16 product, quint32 serial, const QByteArray& name)
{
    // The block is built in the layout of an EDID base block: 128 bytes, zero-filled, so that
    // every byte not set below stays zero and the checksum at the end covers all of them.
    QByteArray b(128, '\0');
    const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    b.replace(0, 8, header);
    // The manufacturer ID is stored high byte first, while the product code and the serial number
    // that follow are stored low byte first.
    b[8] = char(manufacturer >> 8);
    b[9] = char(manufacturer & 0xFF);
    b[10] = char(product & 0xFF);
    b[11] = char(product >> 8);
    for (int k = 0; k < 4; ++k) {
        b[12 + k] = char((serial >> (8 * k)) & 0xFF);
    }
    // Bytes 18 and 19 hold the EDID version and revision.
    b[18] = 1;
    b[19] = 4;
    b[54] = 0x1D;  // a detailed timing: non-zero pixel clock
    b[55] = 0x01;
    // A descriptor is 18 bytes: a 5-byte tag and 13 bytes of text. "ABC123\n" is 7 characters and
    // is padded with 6 spaces to fill the 13.
    const QByteArray serialText = QByteArray("ABC123\n").leftJustified(13, ' ');
    b.replace(72, 18, QByteArray::fromHex("000000ff00") + serialText);
    if (!name.isNull()) {
        // The `true` in leftJustified cuts a longer name to 13 bytes. "LUMACOR LC27" plus its
        // newline is exactly 13, so nothing is lost.
        b.replace(90, 18, QByteArray::fromHex("000000fc00") + (name + '\n').leftJustified(13, ' ', true));
    }
    // The last byte makes all 128 bytes sum to 0 modulo 256. If the first 127 already sum to 0,
    // 256 - 0 is cast to quint8 and gives 0.
    quint8 sum = 0;
    for (int k = 0; k < 127; ++k) {
        sum = quint8(sum + quint8(b[k]));
    }
    b[127] = char(quint8(256 - sum));
    return b;
}

TEST(EdidTest, ReadsNameAndNumbersOfValidBlocksOnly)
{
    // Three 5-bit letter codes are packed into the 16-bit value, the first letter in bits 10 to
    // 14.
    constexpr quint16 kMaker = (12 << 10) | (13 << 5) | 3;  // "LMC"
    const QByteArray valid = edidBlock(kMaker, 0xA0C2, 0x12345678, "LUMACOR LC27");
    QByteArray badSum = valid;
    // Adding one to the checksum byte leaves the block's sum at 1 instead of 0.
    badSum[127] = char(badSum[127] + 1);
    QByteArray badHeader = valid;
    badHeader[0] = 1;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<platform::x11::EdidInfo> expected;
    };
    const std::vector<Case> cases = {
        {"valid", valid, platform::x11::EdidInfo{"LUMACOR LC27", kMaker, 0xA0C2, 0x12345678}},
        {"with an extension block", valid + QByteArray(128, '\x02'), platform::x11::EdidInfo{"LUMACOR LC27", kMaker, 0xA0C2, 0x12345678}},
        {"no name", edidBlock(kMaker, 7, 9, QByteArray()), platform::x11::EdidInfo{"", kMaker, 7, 9}},
        {"control characters", edidBlock(kMaker, 7, 9, QByteArray("A\x01\x7F" "B")), platform::x11::EdidInfo{"AB", kMaker, 7, 9}},
        {"bad checksum", badSum, std::nullopt},
        {"bad header", badHeader, std::nullopt},
        {"short", valid.left(127), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    // The cases show what parseEdid keeps. Bytes after the first 128 are ignored, a missing name
    // gives an empty string, control characters are dropped from the name, and anything shorter
    // than 128 bytes is rejected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = platform::x11::parseEdid(c.bytes);
        // An ASSERT inside the loop ends the whole test at the first case whose presence differs,
        // not only that case.
        ASSERT_EQ(info.has_value(), c.expected.has_value());
        if (info) {
            EXPECT_EQ(info->productName, c.expected->productName);
            EXPECT_EQ(info->vendorID, c.expected->vendorID);
            EXPECT_EQ(info->productID, c.expected->productID);
            EXPECT_EQ(info->serial, c.expected->serial);
        }
    }
}

class X11DisplaysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the shared X server these tests are skipped or failed through ZP_SKIP_OR_FAIL
        // rather than run.
        if (!testsupport::sharedXServer()) {
            ZP_SKIP_OR_FAIL("no X server: " + testsupport::sharedXServerError());
        }
        // outputNamed and the code under test both use this thread's connection, so it must exist
        // before any test body runs.
        ASSERT_NE(platform::x11::Connection::forCurrentThread(), nullptr);
    }

    // The XID of the output named `name`.
    static quint32 outputNamed(const QByteArray& name)
    {
        platform::x11::Connection& x = *platform::x11::Connection::forCurrentThread();
        xcb_connection_t* c = x.get();
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, x.screen()->root), nullptr);
        // If several outputs share the name, the last one wins. If none matches, 0 is returned,
        // which callers assert against.
        quint32 found = 0;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
        for (int k = 0; k < xcb_randr_get_screen_resources_current_outputs_length(resources); ++k) {
            auto* info = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[k], XCB_CURRENT_TIME), nullptr);
            const QByteArray outputName(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                        xcb_randr_get_output_info_name_length(info));
            if (outputName == name) {
                found = outputs[k];
            }
            free(info);
        }
        free(resources);
        return found;
    }
};

TEST_F(X11DisplaysTest, MonitorsInOrderWithTheirIdentifiers)
{
    // The X server is set up with two monitors: LEFT carries the output named "screen", and RIGHT
    // has no output and is primary. The expectations below show that a monitor is identified by
    // its output's XID when it has one and by its name's atom when it does not.
    const quint32 screenOutput = outputNamed("screen");
    const quint32 rightAtom = platform::x11::Connection::forCurrentThread()->atom("RIGHT", true);
    ASSERT_NE(screenOutput, 0u);
    ASSERT_NE(rightAtom, 0u);

    const QList<AttachedDisplay> displays = ScreenSharingService::getInstance()->getAttachedDisplays();
    // The primary monitor first.
    ASSERT_EQ(displays.size(), 2);
    // Index 0 is the primary monitor even though it lies at x = 1280, after LEFT.
    EXPECT_EQ(displays[0].displayID, rightAtom);
    EXPECT_TRUE(displays[0].primary);
    EXPECT_EQ(displays[0].geometry, QRect(1280, 0, 1280, 1024));
    EXPECT_EQ(displays[0].connectorName, QString());
    EXPECT_EQ(displays[1].displayID, screenOutput);
    EXPECT_FALSE(displays[1].primary);
    EXPECT_EQ(displays[1].geometry, QRect(0, 0, 1280, 1024));
    EXPECT_EQ(displays[1].connectorName, QStringLiteral("screen"));
    for (const AttachedDisplay& display : displays) {
        // Xvfb gives no EDID.
        EXPECT_EQ(display.name, QStringLiteral("Unknown"));
        EXPECT_EQ(display.vendorID, 0);
        EXPECT_EQ(display.productID, 0);
        EXPECT_EQ(display.serial, 0);
        EXPECT_EQ(display.iconPath, platform::NamedImages::resourcePath(QStringLiteral("GenericDisplay")));
        // The generic icon must be a real file, not just a path that matches.
        EXPECT_TRUE(QFile::exists(display.iconPath));
    }
}

TEST_F(X11DisplaysTest, EachMonitorCapturesItsOwnPicture)
{
    const QList<AttachedDisplay> displays = ScreenSharingService::getInstance()->getAttachedDisplays();
    ASSERT_EQ(displays.size(), 2);
    // displays[0] is the primary monitor at x = 1280. A shift of 2 changes each row's brightness:
    // row 0 has value 120 here and 120 + 2 * 40 = 200 in the other window, so the two pictures
    // differ.
    BlockWindow left(displays[0].geometry, [](int c, int r) { return blockColour(c, r); });
    BlockWindow right(displays[1].geometry, [](int c, int r) { return blockColour(c, r, 2); });
    left.show();
    right.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&right));

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const BlockWindow& window = k == 0 ? left : right;
        CaptureDisplay capture;
        capture.ID = displays[k].displayID;
        QImage picture;
        // The capture is retried until it matches, because the windows may not have painted yet
        // when they are first exposed.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            picture = capture.captureImage();
            return picture == window.expected();
        })) << "captured " << picture.width() << " x " << picture.height();
        EXPECT_EQ(capture.sharingSize(), (CaptureSize{1280, 1024}));
        // The origin is measured within the monitor, so both monitors report (0, 0).
        EXPECT_EQ(capture.captureOrigin(), (CapturePoint{0, 0}));
    }

    // A display that is gone gives the blank tile.
    CaptureDisplay gone;
    // This ID matches neither display.
    gone.ID = 0x7FFFFFF;
    EXPECT_EQ(gone.captureImage(), CaptureProvider::blankTile());
}

// The picture after the tiles are drawn over it, and the area they cover.
void applyTiles(QImage& picture, QRegion& covered, const QList<std::shared_ptr<ImageTile>>& tiles)
{
    QPainter painter(&picture);
    for (const auto& tile : tiles) {
        const QRect area(int(tile->xCoordinate), int(tile->yCoordinate), tile->image.width(), tile->image.height());
        painter.drawImage(area.topLeft(), tile->image);
        // Only the part of a tile inside the picture counts as covered.
        covered += area.intersected(picture.rect());
    }
}

TEST_F(X11DisplaysTest, FramesSendExactlyTheChangedTilesWithAndWithoutDamage)
{
    const QList<AttachedDisplay> displays = ScreenSharingService::getInstance()->getAttachedDisplays();
    ASSERT_FALSE(displays.isEmpty());
    BlockWindow window(displays[0].geometry, [](int c, int r) { return blockColour(c, r); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    for (const bool usesDamage : {true, false}) {
        SCOPED_TRACE(usesDamage ? "damage" : "whole comparison");
        // The palette is set again on each pass, because the previous pass left one block magenta.
        window.setPalette([](int c, int r) { return blockColour(c, r); });
        CaptureDisplay capture;
        capture.ID = displays[0].displayID;
        capture.setUsesDamage(usesDamage);
        QImage screen(displays[0].geometry.size(), QImage::Format_RGB32);
        QRegion covered;
        // The tiles are added onto the picture until it equals the window, so the first frames
        // need not cover everything at once.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            applyTiles(screen, covered, capture.captureChangedTiles());
            return screen == window.expected();
        }));
        // A still screen sends nothing.
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(capture.captureChangedTiles().isEmpty());
        }

        // One block of 320 x 256 at (320, 512) changes: the 128-pixel tiles it touches go out.
        window.setPalette([](int c, int r) { return c == 1 && r == 2 ? QColor(Qt::magenta) : blockColour(c, r); });
        // The covered area is cleared so that only the tiles sent for the change are counted.
        covered = QRegion();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            applyTiles(screen, covered, capture.captureChangedTiles());
            return screen == window.expected();
        }));
        // The window is 1280 x 1024, so a block is 320 x 256, and block (1, 2) spans x 320 to 639
        // and y 512 to 767. With 128-pixel tiles that touches the columns starting at 256, 384 and
        // 512, and the rows starting at 512 and 640, giving 384 x 256 at (256, 512). Because
        // covered builds up over every retry, any extra tile would widen it.
        EXPECT_EQ(covered, QRegion(256, 512, 384, 256));
        EXPECT_TRUE(capture.captureChangedTiles().isEmpty());
    }
}

// The sequence number of a request sent now: the difference of two is the requests sent between
// them, plus one.
unsigned requestNumber(xcb_connection_t* c)
{
    // GetInputFocus is used only for its sequence number. Its reply is discarded so that it does
    // not pile up on the connection.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
    xcb_discard_reply(c, cookie.sequence);
    return cookie.sequence;
}

TEST_F(X11DisplaysTest, MonitorsAreKeptUntilTheServerReportsAChange)
{
    // A connection of its own keeps the requests counted here apart from those of other code.
    platform::x11::Connection connection;
    xcb_connection_t* c = connection.get();
    const auto primary = platform::x11::monitorForDisplay(connection, -1);
    ASSERT_TRUE(primary);

    // A pointer tick asks only for the pointer.
    const unsigned before = requestNumber(c);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(platform::x11::monitorForDisplay(connection, primary->id)->geometry, primary->geometry);
        EXPECT_TRUE(platform::x11::pointerPosition(connection));
    }
    // Say `before` is request N. The three pointer queries are N+1 to N+3, and the second
    // requestNumber call is N+4. A difference of 4 therefore shows that the three monitor lookups
    // sent no request.
    EXPECT_EQ(requestNumber(c) - before, 4u);

    auto runXrandr = [](const QStringList& arguments) {
        return testsupport::sharedXServer()->runTool(QStringLiteral("xrandr"), arguments);
    };
    auto hasExtra = [&] {
        const auto& monitors = connection.monitors();
        return std::any_of(monitors.begin(), monitors.end(), [](const auto& m) { return m.geometry == QRect(0, 0, 64, 64); });
    };
    // EXTRA is a 64 x 64 monitor at the origin with no output.
    ASSERT_EQ(runXrandr({QStringLiteral("--setmonitor"), QStringLiteral("EXTRA"), QStringLiteral("64/17x64/17+0+0"),
                         QStringLiteral("none")}),
              0);
    // A monitor not in the kept list is asked for at once. Monitors set by hand raise no RandR
    // event: a removed one leaves the kept list when it is renewed.
    const quint32 extra = connection.atom("EXTRA", true);
    ASSERT_NE(extra, 0u);
    // The lookup succeeds even though EXTRA is not in the kept list, which shows that an unknown
    // ID is asked of the server straight away.
    EXPECT_EQ(platform::x11::monitorForDisplay(connection, extra)->geometry, QRect(0, 0, 64, 64));
    ASSERT_EQ(runXrandr({QStringLiteral("--delmonitor"), QStringLiteral("EXTRA")}), 0);
    // A zero keep period makes the next call to monitors() renew the list, which then no longer
    // holds the deleted EXTRA.
    platform::x11::Connection::setMonitorsKeptFor(std::chrono::milliseconds(0));
    EXPECT_FALSE(hasExtra());
    EXPECT_EQ(connection.monitors().size(), 2u);
    // The keep period is a static setting shared by the later tests, so it is set back to two
    // seconds here.
    platform::x11::Connection::setMonitorsKeptFor(std::chrono::seconds(2));
}

TEST_F(X11DisplaysTest, GrabberReusesItsSegmentsOnlyWhenFree)
{
    platform::x11::ScreenGrabber grabber;
    ASSERT_TRUE(grabber.isValid());
    ASSERT_TRUE(grabber.usesSharedMemory());
    // Two grabs are made while the first picture is still held, so the grabber cannot hand the
    // same segment out twice.
    QImage first = grabber.grab(QRect(0, 0, 64, 64));
    const uchar* firstBits = first.constBits();
    QImage second = grabber.grab(QRect(0, 0, 64, 64));
    // The first picture is still held: the second lies in another segment.
    EXPECT_NE(second.constBits(), firstBits);
    // Dropping both pictures frees their segments. The third grab must still work once segments
    // come back.
    first = QImage();
    second = QImage();
    const QImage third = grabber.grab(QRect(0, 0, 64, 64));
    // The root window is 2560 x 1024, so a rectangle from (2500, 1000) is cut to 2560 - 2500 = 60
    // by 1024 - 1000 = 24.
    EXPECT_FALSE(third.isNull());
    // Cut to the root window.
    EXPECT_EQ(grabber.grab(QRect(2500, 1000, 100, 100)).size(), QSize(60, 24));
}

}  // namespace
