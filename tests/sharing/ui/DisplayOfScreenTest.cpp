// Which display a screen of Qt's shows: by the connector's name, else by where the screen lies,
// at every pixel ratio.
#include "sharing/ui/SharingDesktop.h"

#include <gtest/gtest.h>

namespace {

AttachedDisplay display(quint32 id, const QRect& pixels, const QString& connector = QString())
{
    AttachedDisplay d(id, QStringLiteral("Unknown"), 0, 0, 0, QString());
    d.geometry = pixels;
    d.connectorName = connector;
    return d;
}

struct ScreenCase {
    const char* name;
    QString screenName;
    QRect geometry;  // the screen's, in Qt's coordinates
    qreal ratio;
    qint64 display;
};

class DisplayOfScreen : public ::testing::TestWithParam<ScreenCase> {};

// One X screen of 3200 x 1000 pixels split into two monitors, the left one with an output.
TEST_P(DisplayOfScreen, IsFoundByNameOrPlace)
{
    const QList<AttachedDisplay> displays{display(11, QRect(0, 0, 1600, 1000), QStringLiteral("screen")),
                                          display(12, QRect(1600, 0, 1600, 1000))};
    const ScreenCase& c = GetParam();
    EXPECT_EQ(SharingDesktop::displayIDMatchingScreen(displays, c.screenName, c.geometry, c.ratio), c.display);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, DisplayOfScreen,
    ::testing::Values(
        // The output's name wins, wherever the screen seems to lie.
        ScreenCase{"byName", QStringLiteral("screen"), QRect(1600, 0, 800, 500), 2.0, 11},
        ScreenCase{"left_ratio1", QStringLiteral("LEFT"), QRect(0, 0, 1600, 1000), 1.0, 11},
        ScreenCase{"right_ratio1", QStringLiteral("RIGHT"), QRect(1600, 0, 1600, 1000), 1.0, 12},
        ScreenCase{"left_ratio2", QStringLiteral("LEFT"), QRect(0, 0, 800, 500), 2.0, 11},
        // Qt has the right monitor at its own pixel origin, half as large.
        ScreenCase{"right_ratio2", QStringLiteral("RIGHT"), QRect(1600, 0, 800, 500), 2.0, 12},
        ScreenCase{"right_ratio1_5", QStringLiteral("RIGHT"), QRect(1600, 0, 1067, 667), 1.5, 12},
        ScreenCase{"nowhere", QStringLiteral("RIGHT"), QRect(3200, 0, 800, 500), 2.0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
