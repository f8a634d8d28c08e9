#pragma once

#include <QSize>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace streamtest {

// The far end of a media stream, as the room would run it: a receiving webrtcbin in the test
// process that answers an offer (every ICE candidate inside the answer, nothing trickled),
// decodes what arrives and keeps what a test asks about: the video's size and how loud the sound is.
//
//     ReceivingPeer peer;
//     ASSERT_TRUE(peer.takeOffer(offer));
//     ASSERT_TRUE(waitUntil([&] { return peer.answer().has_value(); }));
//     ... hand the answer over, then wait on peer.videoSize(), peer.loudBuffers() ...
class ReceivingPeer {
public:
    ReceivingPeer();
    ~ReceivingPeer();
    ReceivingPeer(const ReceivingPeer&) = delete;
    ReceivingPeer& operator=(const ReceivingPeer&) = delete;

    // Starts answering; false (with error()) when the offer cannot be used.
    bool takeOffer(const QString& offer);
    QString error() const;

    // The answer once candidate gathering is complete.
    std::optional<QString> answer() const;
    bool connected() const { return m_connected.load(); }
    // Size of the last decoded picture, and how many pictures arrived.
    QSize videoSize() const;
    int videoFrames() const { return m_videoFrames.load(); }
    // Decoded sound buffers whose peak is above the loud threshold, all so far: a tone has
    // reached the peer once enough of them arrived since it began, however a busy machine
    // spaces them. And the buffers in a row up to now whose peak is below the quiet threshold.
    int loudBuffers() const { return m_loudBuffers.load(); }
    int quietBuffersInARow() const { return m_quietRun.load(); }

    static constexpr int kLoudPeak = 2000;   // of 32767
    static constexpr int kQuietPeak = 64;

private:
    static void onPadAdded(GstElement* webrtc, GstPad* pad, ReceivingPeer* self);
    void addDecoder(GstPad* pad);
    void gatheringComplete();
    void fail(const QString& why);

    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    mutable std::mutex m_mutex;
    std::optional<QString> m_answer;
    QString m_error;
    QSize m_videoSize;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_videoFrames{0};
    std::atomic<int> m_loudBuffers{0};
    std::atomic<int> m_quietRun{0};
};

}  // namespace streamtest
