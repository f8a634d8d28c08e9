#pragma once

#include "audio/model/AudioManager.h"
#include "platform/TraceOutput.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <vector>

namespace audiotest {

// Collects the lines written to standard output through TraceOutput.
class TraceRecorder {
public:
    TraceRecorder()
    {
        platform::TraceOutput::setObserver([this](const QString& line) {
            const bool watchers = QThread::currentThread()->objectName() == QLatin1String("hotkey_queue");
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
            m_byWatchers.append(watchers);
        });
    }
    ~TraceRecorder() { platform::TraceOutput::setObserver({}); }

    // The lines so far, which are then forgotten.
    QStringList take()
    {
        std::lock_guard lock(m_mutex);
        m_byWatchers.clear();
        return std::exchange(m_lines, {});
    }
    // The same, without the lines of the volume and mute watchers, which report on their own
    // queue whenever the device they watch changes.
    QStringList takeExceptWatchers()
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (!m_byWatchers[i]) {
                lines.append(m_lines[i]);
            }
        }
        m_lines.clear();
        m_byWatchers.clear();
        return lines;
    }
    bool contains(const QString& line) const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.contains(line);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QList<bool> m_byWatchers;
};

// Whether each line matches its pattern (whole-line regular expressions), in order.
inline bool linesMatch(const QStringList& lines, const QStringList& patterns)
{
    if (lines.size() != patterns.size()) {
        return false;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!QRegularExpression(QRegularExpression::anchoredPattern(patterns[i])).match(lines[i]).hasMatch()) {
            return false;
        }
    }
    return true;
}

// One event a delegate heard, with where it heard it.
struct HeardEvent {
    QString delegate;
    QString event;
    double value = 0;
    bool onMainThread = false;
};

// A delegate that records every event into a log shared by several delegates; one that does not
// take the restart's device ID says so, as a delegate without restartedAce does.
class RecordingDelegate : public AudioManagerDelegate {
public:
    RecordingDelegate(QString name, std::shared_ptr<std::vector<HeardEvent>> log, std::shared_ptr<std::mutex> mutex,
                      bool takesDeviceID = true)
        : m_name(std::move(name)), m_log(std::move(log)), m_mutex(std::move(mutex)), m_takesDeviceID(takesDeviceID)
    {
    }
    bool implementsRestartedAce() const override { return m_takesDeviceID; }
    void systemMuteToggled(bool muted) override { record(QStringLiteral("mute"), muted ? 1 : 0); }
    void systemVolumeChanged(float volume) override { record(QStringLiteral("volume"), volume); }
    void restartedAce(quint32 device) override { record(QStringLiteral("restarted"), device); }
    void willRestartAce() override { record(QStringLiteral("willRestart"), 0); }

private:
    void record(const QString& event, double value)
    {
        std::lock_guard lock(*m_mutex);
        m_log->push_back({m_name, event, value, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    QString m_name;
    std::shared_ptr<std::vector<HeardEvent>> m_log;
    std::shared_ptr<std::mutex> m_mutex;
    bool m_takesDeviceID;
};

// Several recording delegates sharing one log.
class Listeners {
public:
    std::shared_ptr<RecordingDelegate> make(const QString& name, bool takesDeviceID = true)
    {
        return std::make_shared<RecordingDelegate>(name, m_log, m_mutex, takesDeviceID);
    }
    std::vector<HeardEvent> events() const
    {
        std::lock_guard lock(*m_mutex);
        return *m_log;
    }
    // Events of one kind, as "delegate:value" texts.
    QStringList of(const QString& event) const
    {
        QStringList out;
        for (const auto& e : events()) {
            if (e.event == event) {
                out.append(e.delegate + QLatin1Char(':') + QString::number(e.value, 'g', 3));
            }
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(*m_mutex);
        m_log->clear();
    }

private:
    std::shared_ptr<std::vector<HeardEvent>> m_log = std::make_shared<std::vector<HeardEvent>>();
    std::shared_ptr<std::mutex> m_mutex = std::make_shared<std::mutex>();
};

}  // namespace audiotest
