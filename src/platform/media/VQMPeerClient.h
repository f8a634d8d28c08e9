#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Listener of a media peer client. Every method is optional. Calls arrive on the main thread.
class VQMPeerClientDelegate {
public:
    virtual ~VQMPeerClientDelegate() = default;

    // The offer for the display asked for, with every ICE candidate inside; empty when no offer
    // could be made.
    virtual void onSDPOffer(const std::optional<QString>& /*offer*/) {}
    // The peer connection is up: the stream runs.
    virtual void streamingStarted() {}
    // The stream has ended: the connection failed or closed, or StopScreenShare ended it.
    virtual void streamingStopped() {}
};

// The media peer client: streams one display (VP8) and the sound of an audio-capture device
// (Opus) over one WebRTC peer connection (GStreamer webrtcbin). Signalling is the caller's: it
// carries the offer to the remote peer and hands back the answer. ICE is not trickled: the offer
// is reported once candidate gathering is complete, and the answer must carry its candidates.
//
// Every operation returns at once; the work runs on a queue of the client's own.
class VQMPeerClient {
public:
    // The rectangle of the root window that a display identifier stands for.
    using DisplayAreaResolver = std::function<std::optional<QRect>(qint64 displayID)>;

    VQMPeerClient(std::weak_ptr<VQMPeerClientDelegate> delegate, DisplayAreaResolver resolver);
    virtual ~VQMPeerClient();
    VQMPeerClient(const VQMPeerClient&) = delete;
    VQMPeerClient& operator=(const VQMPeerClient&) = delete;

    // Builds the stream of the display and makes an offer for it (a running stream ends first).
    virtual void CreateSDPOffer(qint32 displayID);
    // The audio device whose input the stream sends; 0: none. Taken by the next offer or audio restart.
    virtual void SetAudioDeviceID(quint32 deviceID);
    // The remote peer's answer to the offer. An answer over 64 KiB or not parsable is logged and dropped.
    virtual void SetSDPAnswer(const QString& answer);
    virtual void StopScreenShare();
    // Pauses the sound (its device is about to go) and resumes it with the device set since.
    virtual void StopAudioStream();
    virtual void RestartAudioStream();

    // The addresses ICE offers as host candidates; empty (the default): every interface's.
    static void setLocalAddresses(const QStringList& addresses);
    // The GStreamer elements the client needs; empty when all are installed.
    static QStringList missingElements();

protected:
    // For scripted stand-ins: a client that streams nothing.
    VQMPeerClient();

private:
    class Impl;
    std::shared_ptr<Impl> d;
};
