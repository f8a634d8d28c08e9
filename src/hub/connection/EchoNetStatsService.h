#pragma once

#include "hub/connection/ClientDataStreamDelegate.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Round-trip times of the network-statistics echoes, for the network-quality indicator: a ring of
// the last 20 round trips in milliseconds, each measured from the latest send. One instance per
// connection (getInstance/destroy); a delegate of the connection, fed by streamEchoNetStats.
// Safe from any thread.
class EchoNetStatsService : public ClientDataStreamDelegate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::size_t kRingSize = 20;
    static constexpr double kInitialMilliseconds = 99.0;

    static std::shared_ptr<EchoNetStatsService> getInstance();
    static void destroy();
    // The clock of instances created from now on (tests); an empty function restores the real one.
    static void setClockForNewInstances(Clock clock);

    // A free-standing instance with its own clock (the real one when empty).
    explicit EchoNetStatsService(Clock clock = {});

    // Notes the send time of a statistics echo (now).
    void markSent();
    std::chrono::steady_clock::time_point lastSentDate() const;
    void setLastSentDate(std::chrono::steady_clock::time_point date);

    std::array<double, kRingSize> dataPoints() const;
    std::size_t pointer() const;
    // Mean of all 20 slots, the starting 99.0 values included.
    double meanRoundTrip() const;

    // Records one round trip: now minus lastSentDate, in milliseconds. The payload is not read.
    bool handlesFileBlocks() const override { return false; }
    void streamEchoNetStats(const QByteArray& payload) override;

private:
    Clock m_clock;
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_lastSentDate;
    std::array<double, kRingSize> m_dataPoints;
    std::size_t m_pointer = 0;
};
