/*
 * Measures wall-clock intervals and writes them as level -1 lines through Message. The clock
 * counts seconds since the 2001 reference date; one plain start mark and a map of keyed marks
 * share a single mutex. markStart stores the current time; the elapsed calls read a mark under the
 * lock, then format and log the difference outside the lock. The shared instance lives in a
 * function-local static.
 */
#include "logging/PerfMon.h"

#include "logging/Message.h"

#include <QDateTime>

namespace {
// 2001-01-01T00:00:00Z in Unix milliseconds.
constexpr qint64 kReferenceDateMs = 978307200000LL;
}  // namespace

// An empty clock falls back to the real absolute time.
PerfMon::PerfMon(Clock clock) : m_clock(clock ? std::move(clock) : Clock(&PerfMon::absoluteTimeNow)) {}

std::shared_ptr<PerfMon> PerfMon::getInstance()
{
    // The static is initialised once, even under concurrent first calls, and lives until program
    // exit.
    static const std::shared_ptr<PerfMon> instance = std::make_shared<PerfMon>();
    return instance;
}

double PerfMon::absoluteTimeNow()
{
    // Millisecond resolution: 1500 ms past the reference gives 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
}

double PerfMon::startTime() const
{
    std::lock_guard lock(m_mutex);
    return m_startTime;
}

void PerfMon::setStartTime(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_startTime = seconds;
}

void PerfMon::markStart()
{
    setStartTime(now());
}

void PerfMon::markStart(const QString& key)
{
    setStartTime(key, now());
}

void PerfMon::setStartTime(const QString& key, double seconds)
{
    std::lock_guard lock(m_mutex);
    m_startTimes.insert(key, seconds);
}

void PerfMon::elapsedTime(const QString& marker) const
{
    writeElapsed(startTime(), marker);
}

void PerfMon::elapsedTimeSinceMarker(const QString& key, const QString& marker) const
{
    double mark = 0;
    {
        std::lock_guard lock(m_mutex);
        // An unknown key reads as 0.0, so the reported time is the full time since the reference
        // date.
        mark = m_startTimes.value(key, 0.0);
    }
    writeElapsed(mark, marker);
}

QString PerfMon::formatSeconds(double seconds)
{
    // Example: 1.5 stays "1.5", 2 becomes "2.0", and 1e-05 keeps its exponent form unchanged.
    QString text = QString::number(seconds, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

void PerfMon::writeElapsed(double mark, const QString& marker) const
{
    // Checked before reading the clock, so disabled or filtered logging costs no formatting.
    if (!Message::wouldLog(-1)) {
        return;
    }
    const QString seconds = formatSeconds(now() - mark);
    const QString msg = marker.isEmpty()
        ? QStringLiteral("Elapsed Time: ") + seconds + QStringLiteral(" seconds")
        : QStringLiteral("Elapsed Time as marker \"") + marker + QStringLiteral("\": ") + seconds + QStringLiteral(" seconds");
    Message::debug(-1, QStringLiteral("PerfMon"), msg);
}
