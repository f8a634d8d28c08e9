/*
 * Pins down how ColorPacking turns colours into 32-bit ARGB words and back. toARGB rounds each
 * component to the nearest of 0 to 255 and clamps out-of-range values, while rgbValue truncates.
 * fromARGB reads only the low 32 bits, and the two directions agree exactly on multiples of 1/255.
 * The last test checks stroke record fields as constructed.
 */
#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/ColorPacking.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ColorPackingTest, PacksRoundedComponents)
{
    struct Case {
        const char* what;
        QColor color;
        quint32 packed;
    };
    const std::vector<Case> cases = {
        // Default marker colour: green 219.81 rounds to 220, blue 63.75 to 64.
        {"default marker", QColor::fromRgbF(1.0f, 0.862f, 0.25f, 1.0f), 0xFFFFDC40u},
        // 127.5 rounds away from zero.
        {"halves", QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f), 0x80808080u},
        {"transparent black", QColor::fromRgbF(0, 0, 0, 0), 0x00000000u},
        {"opaque white", QColor::fromRgbF(1, 1, 1, 1), 0xFFFFFFFFu},
        {"channel order", QColor(0x12, 0x34, 0x56, 0x78), 0x78123456u},
        {"hsv colour read as rgb", QColor::fromHsv(240, 255, 255), 0xFF0000FFu},
        // Extended-range components are clamped instead of spilling into the next byte.
        {"extended", QColor::fromRgbF(1.5f, -0.25f, 0.0f, 1.0f), 0xFFFF0000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorPacking::toARGB(c.color), c.packed) << c.what;
    }
}

TEST(ColorPackingTest, RgbValueCutsTowardZero)
{
    // Each component is multiplied by 255 and the fraction dropped: 0.862 gives 219.81 and so 219,
    // and 0.999 gives 254.745 and so 254. Values past either end, and NaN, land at 255 or 0.
    const std::vector<std::pair<double, quint32>> cases = {
        {0.5, 127}, {1.0, 255}, {0.0, 0}, {0.862, 219}, {0.999, 254},
        {2.0, 255}, {-1.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [component, value] : cases) {
        EXPECT_EQ(ColorPacking::rgbValue(component), value) << component;
    }
}

TEST(ColorPackingTest, UnpacksLowThirtyTwoBits)
{
    const QColor halfRed = ColorPacking::fromARGB(0x80FF0000);
    EXPECT_DOUBLE_EQ(halfRed.redF(), 1.0);
    EXPECT_DOUBLE_EQ(halfRed.greenF(), 0.0);
    EXPECT_DOUBLE_EQ(halfRed.blueF(), 0.0);
    EXPECT_NEAR(halfRed.alphaF(), 128.0 / 255.0, 1e-6);
    EXPECT_EQ(halfRed.alpha(), 128);

    // Bits above bit 31 (and a negative value) change nothing.
    EXPECT_EQ(ColorPacking::fromARGB(0x7F'80FF0000LL), halfRed);
    EXPECT_EQ(ColorPacking::fromARGB(static_cast<qint64>(0xFFFFFFFF80FF0000ULL)), halfRed);
}

TEST(ColorPackingTest, PackAndUnpackMeetAtMultiplesOf255)
{
    for (quint32 v : {0x00000000u, 0xFFFFFFFFu, 0xFFFFDC40u, 0x01020304u, 0x80FF7F00u}) {
        EXPECT_EQ(ColorPacking::toARGB(ColorPacking::fromARGB(v)), v) << std::hex << v;
    }
    // Any component comes back at the nearest multiple of 1/255.
    const QColor back = ColorPacking::fromARGB(ColorPacking::toARGB(QColor::fromRgbF(0.862f, 0.3f, 0.7f, 1.0f)));
    EXPECT_EQ(back.green(), 77);  // 76.5 rounds up
    // 0.862 packs to 220, so red comes back as 220/255 rather than 0.862.
    EXPECT_NEAR(back.redF(), 220.0 / 255.0, 1e-6);
}

TEST(StrokeRecordsTest, FieldsAsMade)
{
    const AnnotationStroke stroke(QStringLiteral("USER"), 0xFF00FF00u, {QPointF(0.25, 0.75), QPointF(1, 0)});
    EXPECT_EQ(stroke.targetUserID, QStringLiteral("USER"));
    EXPECT_EQ(stroke.color, 0xFF00FF00u);
    ASSERT_EQ(stroke.points.size(), 2);
    EXPECT_EQ(stroke.points[0], QPointF(0.25, 0.75));

    // A default StrokeModel starts with no points and an invalid QColor, whereas AnnotationStroke
    // holds its colour as the packed word.
    const StrokeModel received;
    EXPECT_TRUE(received.points.isEmpty());
    EXPECT_FALSE(received.color.isValid());
}

}  // namespace
