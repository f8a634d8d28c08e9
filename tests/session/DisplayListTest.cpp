/*
 * Tests that each Displays value is one bit of an eight-bit mask, and that DisplayList turns masks
 * into lists and back, logs each conversion and keeps its entries unique and in insertion order.
 * Lists are compared as std::vector so that empty expectations work.
 */
#include "session/DisplayList.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using D = Displays;

// Compared as vectors: QList's comparison of two empty lists trips the undefined-behaviour checker.
std::vector<D> items(const QList<D>& list)
{
    // Copies the list's items in order, so EXPECT_EQ compares both the contents and the order.
    return std::vector<D>(list.begin(), list.end());
}

TEST(DisplaysTest, RawValuesAreTheMaskBits)
{
    // Bit k, raw value 1 << k, is display k for k from 0 to 7, and its hash is k too; e.g. raw 8
    // is display 3 and hashes to 3.
    for (int k = 0; k < 8; ++k) {
        const auto d = displaysFromRawValue(qint64(1) << k);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(displayNumber(*d), k);
        EXPECT_EQ(qHash(*d), static_cast<std::size_t>(k));
        EXPECT_EQ(displayWithNumber(k), d);
    }
    // Only a single bit in 0..7 names a display: 0 has none, 3 has two, 256 is bit 8, and
    // negatives set the sign bit.
    for (const qint64 v : {0LL, 3LL, 256LL, -1LL, -128LL, 1LL << 40}) {
        EXPECT_FALSE(displaysFromRawValue(v).has_value()) << v;
    }
    for (const qint64 n : {-1LL, 8LL, 1LL << 40}) {
        EXPECT_FALSE(displayWithNumber(n).has_value()) << n;
    }
}

TEST(DisplayListTest, MaskToListKeepsOnlyTheEightLowBits)
{
    struct Case {
        qint64 mask;
        QList<D> list;
        qint64 resultMask;
    };
    // Bits above the eighth are dropped, not refused: 384 = 256 + 128 keeps only DISPLAY7 (mask
    // 128), -1 gives all eight (255), and the minimum qint64 sets only the sign bit, so it gives
    // nothing.
    const std::vector<Case> cases = {
        {5, {D::DISPLAY0, D::DISPLAY2}, 5},
        {0, {}, 0},
        {256, {}, 0},
        {384, {D::DISPLAY7}, 128},
        {-1, {D::DISPLAY0, D::DISPLAY1, D::DISPLAY2, D::DISPLAY3, D::DISPLAY4, D::DISPLAY5, D::DISPLAY6, D::DISPLAY7},
         255},
        {std::numeric_limits<qint64>::min(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        DisplayList list;
        // The list starts out non-empty, so each case shows that initializing from a mask discards
        // earlier contents.
        list.addDisplay(D::DISPLAY6);  // replaced, not merged
        list.initializeListFromMaskInt(c.mask);
        EXPECT_EQ(items(list.displayList()), items(c.list));
        EXPECT_EQ(list.getMask(), c.resultMask);
        EXPECT_EQ(list.getCount(), c.list.size());
    }
}

TEST(DisplayListTest, LogsPassedAndCalculatedMask)
{
    testsupport::resetLoggerAndDefaults();
    auto consumer = std::make_shared<testsupport::RecordingConsumer>();
    Message::registerConsumer(consumer);
    // Debug output is switched on so the low-level "Pointless" line reaches the recording
    // consumer; the reset afterwards keeps that setting out of later tests.
    Message::setDebugSettings(true, -1, false, false, false);
    DisplayList list;
    list.initializeListFromMaskInt(256);
    EXPECT_EQ(consumer->lines(), QStringList{"[Pointless] DisplayList: Passed in mask: 256 | Calculated Mask: 0"});
    testsupport::resetLoggerAndDefaults();
}

TEST(DisplayListTest, AddAndRemoveKeepInsertionOrderAndMask)
{
    DisplayList list;
    list.removeDisplay(D::DISPLAY1);  // empty list: nothing
    EXPECT_EQ(list.getMask(), 0);

    list.addDisplay(D::DISPLAY3);
    list.addDisplay(D::DISPLAY1);
    EXPECT_EQ(list.displayList(), (QList<D>{D::DISPLAY3, D::DISPLAY1}));
    // DISPLAY3 and DISPLAY1 give 8 + 2 = 10. Adding DISPLAY3 again changes neither the count nor
    // the mask.
    EXPECT_EQ(list.getMask(), 10);
    list.addDisplay(D::DISPLAY3);
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.getMask(), 10);

    list.removeDisplay(D::DISPLAY5);
    EXPECT_EQ(list.getMask(), 10);
    list.addDisplay(D::DISPLAY0);
    // Removal keeps the others' order: {3, 1, 0} minus 3 leaves {1, 0}, with mask 2 + 1 = 3.
    list.removeDisplay(D::DISPLAY3);
    EXPECT_EQ(list.displayList(), (QList<D>{D::DISPLAY1, D::DISPLAY0}));
    EXPECT_EQ(list.getMask(), 3);
}

}  // namespace
