// Qt's coordinates and the X server's pixels on screens of every ratio, wherever the screen lies.
#include "ui/ScreenPixels.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>

namespace {

struct MappingCase {
    const char* name;
    ScreenPixels::Screen screen;
    QRect logical;         // a window's rectangle in Qt's coordinates
    QRect native;          // where Qt makes its X window
    QPointF logicalPoint;  // a point in Qt's coordinates
    QPointF nativePoint;   // the same point in the server's pixels
};

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, LogicalAndNativeAreTheSamePlace)
{
    const MappingCase& c = GetParam();
    EXPECT_EQ(ScreenPixels::toNative(c.logical, c.screen), c.native);
    const QPointF native = ScreenPixels::toNative(c.logicalPoint, c.screen);
    EXPECT_DOUBLE_EQ(native.x(), c.nativePoint.x());
    EXPECT_DOUBLE_EQ(native.y(), c.nativePoint.y());
    const QPointF back = ScreenPixels::toLogical(c.nativePoint, c.screen);
    EXPECT_DOUBLE_EQ(back.x(), c.logicalPoint.x());
    EXPECT_DOUBLE_EQ(back.y(), c.logicalPoint.y());
    // The screen's corner is the same point in both.
    EXPECT_EQ(ScreenPixels::toNative(QPointF(c.screen.origin), c.screen), QPointF(c.screen.origin));
}

// Two monitors of 1600 x 1000 pixels side by side (and one above the left one) at ratios 1, 1.5
// and 2: Qt has the right one at x 1600 whatever its ratio, 1600, 1067 or 800 wide.
INSTANTIATE_TEST_SUITE_P(
    Screens, Mapping,
    ::testing::Values(
        MappingCase{"left_ratio1", {{0, 0}, 1.0}, {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, {400, 250}, {400, 250}},
        MappingCase{"right_ratio1", {{1600, 0}, 1.0}, {1600, 0, 1600, 1000}, {1600, 0, 1600, 1000}, {2000, 250}, {2000, 250}},
        MappingCase{"left_ratio2", {{0, 0}, 2.0}, {100, 50, 400, 300}, {200, 100, 800, 600}, {400, 250}, {800, 500}},
        MappingCase{"right_ratio2", {{1600, 0}, 2.0}, {1600, 0, 800, 500}, {1600, 0, 1600, 1000}, {2000, 250}, {2400, 500}},
        MappingCase{"right_ratio2_window", {{1600, 0}, 2.0}, {1700, 20, 300, 200}, {1800, 40, 600, 400}, {1600.25, 0.5}, {1600.5, 1}},
        MappingCase{"above_ratio2", {{0, -1000}, 2.0}, {0, -1000, 800, 500}, {0, -1000, 1600, 1000}, {400, -750}, {800, -500}},
        MappingCase{"leftOfOrigin_ratio2", {{-1600, 0}, 2.0}, {-1600, 0, 800, 500}, {-1600, 0, 1600, 1000}, {-1200, 100}, {-800, 200}},
        // Qt has the screen 1067 x 667 wide and makes a window of that size a pixel larger.
        MappingCase{"right_ratio1.5", {{1600, 0}, 1.5}, {1600, 0, 1067, 667}, {1600, 0, 1601, 1001}, {2000, 300}, {2200, 450}},
        MappingCase{"right_ratio1.5_window", {{1600, 0}, 1.5}, {1601, 1, 100, 100}, {1602, 2, 150, 150}, {1601, 1}, {1601.5, 1.5}}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(ScreenPixels, AScreensPixelsAreWhereQtHasTheScreen)
{
    const QRect right(1600, 0, 1600, 1000);
    EXPECT_EQ(ScreenPixels::screenGeometry(right, 1.0), right);
    EXPECT_EQ(ScreenPixels::screenGeometry(right, 1.5), QRect(1600, 0, 1067, 667));
    EXPECT_EQ(ScreenPixels::screenGeometry(right, 2.0), QRect(1600, 0, 800, 500));
    EXPECT_EQ(ScreenPixels::screenGeometry(QRect(-1600, -1000, 1600, 1000), 2.0), QRect(-1600, -1000, 800, 500));
}

TEST(ScreenPixels, AChangedPartCoversEveryPixelItTouches)
{
    EXPECT_EQ(ScreenPixels::coveringPixels(QRect(3, 3, 1, 1), 1.0), QRect(3, 3, 1, 1));
    EXPECT_EQ(ScreenPixels::coveringPixels(QRect(3, 3, 1, 1), 2.0), QRect(6, 6, 2, 2));
    // 4.5 to 6 in pixels.
    EXPECT_EQ(ScreenPixels::coveringPixels(QRect(3, 3, 1, 1), 1.5), QRect(4, 4, 2, 2));
    EXPECT_EQ(ScreenPixels::coveringPixels(QRect(0, 0, 1067, 667), 1.5), QRect(0, 0, 1601, 1001));
}

TEST(ScreenPixels, AWindowIsMappedOnTheScreenThatHoldsIt)
{
    // The tests' screen (offscreen, ratio 1) holds the window: its rectangle as it is.
    QWidget window;
    window.setGeometry(40, 30, 200, 100);
    EXPECT_EQ(ScreenPixels::nativeGeometry(&window), QRect(40, 30, 200, 100));
    EXPECT_EQ(ScreenPixels::nativeGeometry(nullptr), QRect());
    EXPECT_EQ(ScreenPixels::placementOf(static_cast<const QScreen*>(nullptr)).ratio, 1.0);
}

}  // namespace
