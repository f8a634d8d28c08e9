/*
 * Measures round trips of network-statistics echoes. getInstance gives g_instance a factory that
 * builds an instance with the clock set for new instances. markSent stamps the send time, and each
 * streamEchoNetStats writes now minus that time into a 20-slot ring, overwriting the oldest slot.
 * Every instance reads its clock before taking m_mutex, which guards all other state.
 */
#include "hub/connection/EchoNetStatsService.h"
#include "platform/SharedInstance.h"

#include "logging/Message.h"

namespace {

platform::SharedInstance<EchoNetStatsService> g_instance;
std::mutex g_clockMutex;
EchoNetStatsService::Clock g_clockForNewInstances;

const QString kClass = QStringLiteral("EchoNetStatsService");

}  // namespace

std::shared_ptr<EchoNetStatsService> EchoNetStatsService::getInstance()
{
    return g_instance.get([] {
        Message::debug(0, kClass, QStringLiteral("Instantiating EchoNetStatsService"));
        Clock clock;
        {
            std::lock_guard lock(g_clockMutex);
            // The clock is copied under its own mutex. An instance already built keeps the clock
            // it was made with.
            clock = g_clockForNewInstances;
        }
        return std::make_shared<EchoNetStatsService>(std::move(clock));
    });
}

void EchoNetStatsService::destroy()
{
    Message::stackTrace(kClass, QStringLiteral("destroy"));
    g_instance.reset();
}

void EchoNetStatsService::setClockForNewInstances(Clock clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clockForNewInstances = std::move(clock);
}

EchoNetStatsService::EchoNetStatsService(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
    // The send time starts at construction, so a reply before any markSent is measured from
    // creation. The ring starts at 99.0 in every slot.
    m_lastSentDate = m_clock();
    m_dataPoints.fill(kInitialMilliseconds);
}

void EchoNetStatsService::markSent()
{
    // The clock is called before locking, so a slow clock never holds the mutex.
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    m_lastSentDate = now;
}

std::chrono::steady_clock::time_point EchoNetStatsService::lastSentDate() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSentDate;
}

void EchoNetStatsService::setLastSentDate(std::chrono::steady_clock::time_point date)
{
    std::lock_guard lock(m_mutex);
    m_lastSentDate = date;
}

std::array<double, EchoNetStatsService::kRingSize> EchoNetStatsService::dataPoints() const
{
    std::lock_guard lock(m_mutex);
    return m_dataPoints;
}

std::size_t EchoNetStatsService::pointer() const
{
    std::lock_guard lock(m_mutex);
    return m_pointer;
}

double EchoNetStatsService::meanRoundTrip() const
{
    std::lock_guard lock(m_mutex);
    double sum = 0.0;
    for (const double v : m_dataPoints) {
        sum += v;
    }
    // Always divides by all 20 slots. For example, one 39 ms reply after creation gives (19×99 +
    // 39) / 20 = 96.0.
    return sum / static_cast<double>(kRingSize);
}

void EchoNetStatsService::streamEchoNetStats(const QByteArray& /*payload*/)
{
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    // Every reply since the last markSent is measured from that same send time.
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - m_lastSentDate).count();
    // The index wraps when writing, not after it, so pointer() reads 20 after the twentieth reply.
    // The next reply then resets it to 0, fills slot 0 and leaves it at 1.
    if (m_pointer >= kRingSize) {
        m_pointer = 0;
    }
    m_dataPoints[m_pointer] = elapsedMs;
    ++m_pointer;
}
