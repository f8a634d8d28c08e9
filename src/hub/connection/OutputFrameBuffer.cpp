/*
 * Holds frames back to back in one byte array. Bytes before m_offset are already written, and
 * m_frameLengths holds each frame's unwritten length, front first. m_headStarted marks a front
 * frame that is partly written. consume walks those lengths as bytes leave, and compact drops the
 * written prefix lazily before each insert.
 */
#include "hub/connection/OutputFrameBuffer.h"

#include <algorithm>

void OutputFrameBuffer::append(const QByteArray& frame)
{
    if (frame.isEmpty()) {
        return;
    }
    compact();
    m_data.append(frame);
    m_frameLengths.push_back(frame.size());
}

void OutputFrameBuffer::insertAhead(const QByteArray& frame)
{
    if (frame.isEmpty()) {
        return;
    }
    compact();
    // A new frame never splits a started frame. For example, with 3 bytes of the head left, it is
    // inserted at m_offset+3 and becomes the second length.
    if (m_headStarted && !m_frameLengths.empty()) {
        const qint64 tail = m_frameLengths.front();
        m_data.insert(m_offset + tail, frame);
        m_frameLengths.insert(m_frameLengths.begin() + 1, frame.size());
    } else {
        m_data.insert(m_offset, frame);
        m_frameLengths.push_front(frame.size());
    }
}

void OutputFrameBuffer::prependStartedTail(const QByteArray& tail)
{
    if (tail.isEmpty()) {
        return;
    }
    compact();
    m_data.insert(m_offset, tail);
    m_frameLengths.push_front(tail.size());
    // Marking the tail as started makes a later insertAhead go behind it.
    m_headStarted = true;
}

void OutputFrameBuffer::consume(qint64 n)
{
    // The count is clamped to the pending bytes. For example, consume(5) over lengths [3,4] pops
    // the 3 and leaves a started head of 2.
    n = std::min(n, pendingSize());
    if (n <= 0) {
        return;
    }
    m_offset += n;
    while (n > 0 && !m_frameLengths.empty()) {
        qint64& head = m_frameLengths.front();
        if (n >= head) {
            n -= head;
            m_frameLengths.pop_front();
            m_headStarted = false;
        } else {
            head -= n;
            n = 0;
            m_headStarted = true;
        }
    }
    // Once everything is written, the buffer resets to empty with the offset at 0.
    if (m_offset == m_data.size()) {
        clear();
    }
}

void OutputFrameBuffer::clear()
{
    m_data.clear();
    m_offset = 0;
    m_frameLengths.clear();
    m_headStarted = false;
}

void OutputFrameBuffer::compact()
{
    // Written bytes are dropped lazily, so a long run of partial writes does not move the rest
    // of the buffer each time.
    if (m_offset > 0 && m_offset >= m_data.size() / 2) {
        m_data.remove(0, m_offset);
        m_offset = 0;
    }
}
