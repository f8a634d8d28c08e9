#pragma once

#include <QByteArray>

#include <deque>

// The bytes waiting to go to the hub, oldest first, with the frame boundaries kept so that a frame
// sent ahead of the queue never lands between the bytes of a frame already partly written.
// Not thread-safe: the connection uses it on the main thread only.
class OutputFrameBuffer {
public:
    bool isEmpty() const { return pendingSize() == 0; }
    qint64 pendingSize() const { return m_data.size() - m_offset; }
    const char* pendingData() const { return m_data.constData() + m_offset; }

    // True when the first frame has been written in part: its tail must go out next.
    bool headStarted() const { return m_headStarted; }
    std::size_t frameCount() const { return m_frameLengths.size(); }

    // Queues a frame behind everything waiting.
    void append(const QByteArray& frame);
    // Queues a frame ahead of every frame that has not started; behind the tail of a started one.
    void insertAhead(const QByteArray& frame);
    // Queues the unwritten tail of a frame whose start has just been written; it goes out first.
    void prependStartedTail(const QByteArray& tail);
    // Drops the first n bytes, which the stream has taken.
    void consume(qint64 n);
    void clear();

private:
    void compact();

    QByteArray m_data;
    qint64 m_offset = 0;
    std::deque<qint64> m_frameLengths;  // remaining bytes of each waiting frame, oldest first
    bool m_headStarted = false;
};
