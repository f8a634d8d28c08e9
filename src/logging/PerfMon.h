#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Elapsed-time markers: callers store start marks (seconds since 1 January 2001 GMT) and ask for the
// time since a mark, which is written as a level -1 log line.
class PerfMon {
public:
    using Clock = std::function<double()>;

    // The clock defaults to the absolute clock; tests inject their own.
    explicit PerfMon(Clock clock = {});

    static std::shared_ptr<PerfMon> getInstance();

    // Seconds since 1 January 2001 00:00:00 GMT.
    static double absoluteTimeNow();
    double now() const { return m_clock(); }

    double startTime() const;
    void setStartTime(double seconds);
    // Marks the general start (or a named start) at the current time.
    void markStart();
    void markStart(const QString& key);
    void setStartTime(const QString& key, double seconds);

    void elapsedTime(const QString& marker) const;
    void elapsedTimeSinceMarker(const QString& key, const QString& marker) const;

    // Seconds as decimal text with up to 15 significant digits, ".0" added to a whole number.
    static QString formatSeconds(double seconds);

private:
    void writeElapsed(double mark, const QString& marker) const;

    Clock m_clock;
    mutable std::mutex m_mutex;
    double m_startTime = 0;
    QHash<QString, double> m_startTimes;
};
