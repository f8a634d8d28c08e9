/*
 * Tests EchoNetStatsService, a ring of twenty round-trip times that starts filled with 99.
 * markSent stamps the send time from a clock, and each streamEchoNetStats stores the time since
 * the latest send in the slot at pointer, then moves pointer on, wrapping after slot 19. FakeClock
 * fixes every elapsed time exactly. The last test covers the shared instance, destroy, and the
 * clock handed to new instances.
 */
#include "hub/connection/EchoNetStatsService.h"

#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace std::chrono_literals;

namespace {

// A clock that moves only when the test says so.
struct FakeClock {
    // Held through a shared_ptr so that every clock handed out by clock() sees later advance
    // calls; it starts one hour past the clock's zero point.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
    EchoNetStatsService::Clock clock() const
    {
        auto n = now;
        return [n] { return *n; };
    }
    void advance(std::chrono::steady_clock::duration d) { *now += d; }
};

TEST(EchoNetStatsServiceTest, StartsWithTwentyTimes99)
{
    EchoNetStatsService stats;
    const auto points = stats.dataPoints();
    EXPECT_EQ(points.size(), 20u);
    EXPECT_DOUBLE_EQ(stats.meanRoundTrip(), 99.0);
    EXPECT_EQ(std::count(points.begin(), points.end(), 99.0), 20);
    EXPECT_EQ(stats.pointer(), 0u);
}

TEST(EchoNetStatsServiceTest, StoresTheTimeSinceTheLatestSend)
{
    FakeClock clock;
    EchoNetStatsService stats(clock.clock());
    stats.markSent();
    clock.advance(250ms);
    stats.streamEchoNetStats(QByteArray("\x01\x80", 2));
    EXPECT_DOUBLE_EQ(stats.dataPoints()[0], 250.0);
    EXPECT_EQ(stats.pointer(), 1u);
    // (19 × 99 + 250) / 20 = 2131 / 20 = 106.55.
    EXPECT_DOUBLE_EQ(stats.meanRoundTrip(), (19 * 99.0 + 250.0) / 20);

    // Two echoes under way: both returns count from the second send.
    stats.markSent();
    clock.advance(500ms);
    stats.markSent();
    clock.advance(100ms);
    // Only the latest send counts, and a return does not consume it: 100 ms here, then 101.5 ms
    // after another 1.5 ms from the same send.
    stats.streamEchoNetStats(QByteArray());
    EXPECT_DOUBLE_EQ(stats.dataPoints()[1], 100.0);
    clock.advance(1500us);
    stats.streamEchoNetStats(QByteArray());
    EXPECT_DOUBLE_EQ(stats.dataPoints()[2], 101.5);
}

TEST(EchoNetStatsServiceTest, TheTwentyFirstRoundTripGoesToSlotZero)
{
    FakeClock clock;
    EchoNetStatsService stats(clock.clock());
    // Round trip i takes i ms, so slots 0..19 get 1..20; the 21st (21 ms) overwrites slot 0 and
    // leaves pointer at 1.
    for (int i = 1; i <= 21; ++i) {
        stats.markSent();
        clock.advance(std::chrono::milliseconds(i));
        stats.streamEchoNetStats(QByteArray());
    }
    const auto points = stats.dataPoints();
    EXPECT_DOUBLE_EQ(points[0], 21.0);
    EXPECT_DOUBLE_EQ(points[1], 2.0);
    EXPECT_DOUBLE_EQ(points[19], 20.0);
    EXPECT_EQ(stats.pointer(), 1u);
}

TEST(EchoNetStatsServiceTest, SingleInstanceLogsItsCreationAndDestroyGivesAFreshRing)
{
    testsupport::resetLoggerAndDefaults();
    Message::setDebugSettings(true, -4, true, false, false);
    auto log = std::make_shared<testsupport::RecordingConsumer>();
    Message::setPrintHandler(std::make_shared<testsupport::RecordingHandler>());
    Message::registerConsumer(log);
    FakeClock clock;
    // Set before any instance exists so that the next getInstance picks up the fake clock; destroy
    // clears an instance left by earlier tests.
    EchoNetStatsService::setClockForNewInstances(clock.clock());
    EchoNetStatsService::destroy();

    const auto first = EchoNetStatsService::getInstance();
    EXPECT_EQ(EchoNetStatsService::getInstance(), first);
    first->markSent();
    clock.advance(5ms);
    first->streamEchoNetStats(QByteArray());
    EXPECT_DOUBLE_EQ(first->dataPoints()[0], 5.0);
    EXPECT_EQ(log->lines().count("[Debug] EchoNetStatsService: Instantiating EchoNetStatsService"), 1);

    EchoNetStatsService::destroy();
    EXPECT_TRUE(log->lines().contains("[StackTrace] EchoNetStatsService.destroy()"));
    const auto second = EchoNetStatsService::getInstance();
    EXPECT_NE(second, first);
    // The new instance starts from a fresh ring, so its mean is 99 again.
    EXPECT_DOUBLE_EQ(second->meanRoundTrip(), 99.0);

    EchoNetStatsService::destroy();
    // Removes the fake clock and instance so that later tests get the default ones.
    EchoNetStatsService::setClockForNewInstances({});
    testsupport::resetLoggerAndDefaults();
}

}  // namespace
