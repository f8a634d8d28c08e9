#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace platform {
class OutputStream;
}

// The frames waiting to go to the hub on one stream pair, in three lanes, and the writer that
// hands them to the pair's output stream. Each lane is a queue of whole frames: placing a frame
// never moves the bytes of another.
//
// Order of what leaves:
//   1. the rest of a started frame (one whose first bytes the stream took): nothing ever lands
//      between the bytes of a frame;
//   2. direct frames, oldest first;
//   3. queued frames, oldest first;
//   4. bulk frames (file blocks), oldest first, and only while the stream holds fewer bytes than
//      the next block, so a control frame never waits behind more than one started block.
// A frame is "started" only once the stream has taken at least one of its bytes; until then a
// later direct frame still goes ahead of it.
//
// Frames of which only the newest matters (answers to the hub's echoes, the own round-trip
// echoes) coalesce: while one of a kind waits unstarted, a newer one takes its place instead of
// joining the lane, so a hub that stops reading but keeps asking cannot make them pile up.
//
// A presentation's end (the viewer stop) drops the presentation's pictures and frame-index echoes
// that wait unstarted, in every lane, before it joins its own: the hub hears the stop after the
// frame under way at most, and nothing of the ended presentation after it. A started picture is
// never cut short.
//
// Not thread-safe: the connection uses it on the main thread only.
class ConnectionOutput {
public:
    enum class Lane { Direct, Queued, Bulk };
    // Told once per frame: true when the stream has taken the frame's last byte, false when the
    // frame was dropped unsent (or with only part of it sent).
    using WrittenNotice = std::function<void(bool written)>;
    using Notices = std::vector<WrittenNotice>;
    // What the output knows of a frame beyond its lane (see above).
    enum class Kind {
        Plain,
        // Coalescing: a waiting frame of the kind gives its place to a newer one.
        HubEchoAnswer,
        OwnEcho,
        // A picture of a presentation or its frame-index echo.
        PresentationFrame,
        // The end of a presentation: drops the waiting presentation frames, then joins its lane.
        PresentationEnd,
    };

    // Appends the frame to the end of its lane. Empty frames are ignored (their notice is
    // returned with false through `dropped`). A coalescing frame replaces a waiting one of its
    // kind, in that one's place; the replaced frame's notice is returned with false, as are the
    // notices of the presentation frames a presentation's end drops.
    void push(Lane lane, QByteArray frame, WrittenNotice notice, Notices& dropped, Kind kind = Kind::Plain);

    // Writes frames to the stream in the order above until it takes no more. The notices of the
    // frames it finished are appended to `written` for the caller to run once this returns.
    // Returns the bytes written, or -1 when the stream reported an error (the bytes stay).
    qint64 writeTo(platform::OutputStream& stream, Notices& written);

    // Every frame dropped, the started one included; their notices are appended to `dropped`.
    void clear(Notices& dropped);

    bool isEmpty() const { return m_pendingBytes == 0; }
    // Bytes not yet taken by the stream, over all lanes and the started frame's tail.
    qint64 pendingBytes() const { return m_pendingBytes; }
    std::size_t frameCount() const;
    bool hasStartedFrame() const { return m_started.has_value(); }
    // Frames that took the place of a waiting one of their kind, since the output was made.
    qint64 coalescedCount() const { return m_coalesced; }
    // Presentation frames that a presentation's end dropped unsent, since the output was made.
    qint64 droppedPresentationFrameCount() const { return m_droppedPresentationFrames; }
    static bool coalesces(Kind kind) { return kind == Kind::HubEchoAnswer || kind == Kind::OwnEcho; }

private:
    struct Frame {
        QByteArray bytes;
        WrittenNotice notice;
        Kind kind = Kind::Plain;
    };
    static constexpr std::size_t kKinds = 5;
    std::deque<Frame>* nextLane(platform::OutputStream& stream);
    std::deque<Frame>& lane(Lane lane);
    // The frame leaves its lane for the stream: it can no longer be replaced.
    void leaving(const Frame& frame);
    // Drops every presentation frame that waits unstarted.
    void dropWaitingPresentationFrames(Notices& dropped);

    std::deque<Frame> m_direct;
    std::deque<Frame> m_queued;
    std::deque<Frame> m_bulk;
    std::optional<Frame> m_started;
    qint64 m_startedOffset = 0;
    qint64 m_pendingBytes = 0;
    qint64 m_coalesced = 0;
    qint64 m_droppedPresentationFrames = 0;
    // Unstarted frames waiting, per coalescing kind.
    std::array<std::size_t, kKinds> m_waitingOfKind{};
};
