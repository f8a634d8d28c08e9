/*
 * Streams one display area's picture, and optionally the sound of a PulseAudio source, to a remote
 * peer over WebRTC with a GStreamer webrtcbin pipeline. Public calls hop onto one serial work
 * queue, where Impl keeps all session state. GStreamer callbacks run on its own threads; each
 * carries a Ref of the Impl and the session number and posts back, so work for an ended session is
 * dropped. The flow is: CreateSDPOffer builds the pipeline, negotiation-needed creates the offer,
 * ICE gathering completes, and the offer with its candidates goes to the delegate. SetSDPAnswer
 * then sets the answer, and connection states end in streamingStarted or teardown. The delegate is
 * always called on the main queue.
 */
#include "platform/media/VQMPeerClient.h"

#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "platform/audio/AudioObjects.h"
#include "platform/media/GStreamer.h"
#include "platform/media/SdpText.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// The class name under which every log line of this client is written.
const QString kClass = QStringLiteral("VQMPeerClient");
// Bus errors from elements whose names start with this count as sound failures and leave the
// picture running; for example "audio-source-2" and "audio-payloader".
const char* const kAudioPrefix = "audio-";

// The local addresses are shared by all clients; setLocalAddresses may write them from any thread,
// and build() reads them under this lock.
std::mutex g_addressMutex;
QStringList g_localAddresses;

// All Impl work runs on the serial queue got by this name, which is why the fields need no locks.
std::shared_ptr<platform::SerialQueue> workQueue()
{
    return platform::SerialQueue::named(QStringLiteral("VQMPeerClient"));
}

// Gives null when the factory is not installed; the name must be unique in the pipeline, since bus
// errors are matched by it.
GstElement* make(const char* factory, const QString& name)
{
    return gst_element_factory_make(factory, name.toUtf8().constData());
}

}  // namespace

// All state below is touched on the work queue only, except audioDevice.
class VQMPeerClient::Impl : public std::enable_shared_from_this<Impl> {
public:
    std::weak_ptr<VQMPeerClientDelegate> delegate;
    DisplayAreaResolver resolver;
    // Atomic because SetAudioDeviceID stores it straight from the caller's thread, while build and
    // buildAudioBranch read it on the queue; 0 means no sound.
    std::atomic<quint32> audioDevice{0};

    // Each build takes a new number; posts carrying an older number, or any post while this is 0,
    // are dropped.
    quint64 session = 0;  // 0: no stream
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstPad* audioPad = nullptr;  // webrtcbin's pad of the sound, kept across audio restarts
    // The payloader in front of audioPad, kept across audio restarts so that the RTP stream (its
    // SSRC and sequence numbers) goes on; the capture and encoding in front of it are rebuilt.
    GstElement* audioPayloader = nullptr;
    // The elements of the current capture branch in link order; empty when no sound is captured.
    QList<GstElement*> audioBranch;
    quint64 audioGeneration = 0;  // in the branch's element names, to tell a stale branch's errors
    // Guards createOffer, so repeated negotiation-needed signals make only one offer per session.
    bool offerRequested = false;
    // Set once the offer has gone to the delegate; setAnswer needs it, and failed and teardown use
    // it to choose what to report.
    bool offerReported = false;
    bool started = false;
    // Ensures streamingStopped goes out at most once per session.
    bool stopReported = false;
    // Candidates as on-ice-candidate delivers them, merged into the offer text in reportOffer.
    QList<platform::media::IceCandidate> candidates;

    // What a GStreamer callback needs to reach its session.
    struct Ref {
        std::weak_ptr<Impl> impl;
        quint64 session;
    };
    // Each call makes a new Ref with the current session; the signal, bus handler or promise it is
    // given to owns it and frees it through freeRef or freeRefPlain.
    Ref* ref() { return new Ref{weak_from_this(), session}; }
    // Two deleters because signal connections want a GClosureNotify while the bus handler and
    // promise want a GDestroyNotify.
    static void freeRef(gpointer data, GClosure*) { delete static_cast<Ref*>(data); }
    static void freeRefPlain(gpointer data) { delete static_cast<Ref*>(data); }

    // Runs fn on the work queue if the session is still the current one.
    static void post(const Ref& ref, std::function<void(Impl&)> fn)
    {
        // The session is copied at Ref time, so after teardown (session 0) or a rebuild (a new
        // number), this work is skipped.
        workQueue()->async([weak = ref.impl, session = ref.session, fn = std::move(fn)] {
            const auto self = weak.lock();
            if (self && self->session == session && session != 0) {
                fn(*self);
            }
        });
    }

    template <typename Fn>
    void tellDelegate(Fn fn)
    {
        // Runs on the main queue; when the delegate is gone the call is dropped.
        platform::MainQueue::async([weak = delegate, fn] {
            if (const auto d = weak.lock()) {
                fn(*d);
            }
        });
    }

    void build(qint32 displayID);
    bool buildVideo(const QRect& area);
    bool addAudioPad();
    bool buildAudioBranch();
    void removeAudioBranch();
    void createOffer();
    void reportOffer();
    void setAnswer(const QString& answer);
    void connectionChanged(GstWebRTCPeerConnectionState state);
    void failed(const QString& why, bool fromAudio, const QString& element = QString());
    void teardown();
    void reportStopped();
};

// ---- building ----

void VQMPeerClient::Impl::build(qint32 displayID)
{
    // Counts across all clients; after the increment the number is never 0, so a live session
    // differs from "no stream".
    static quint64 sessions = 0;
    // Ends any previous session first, so its pending posts no longer match and are dropped.
    teardown();
    session = ++sessions;

    // With no resolver, or an empty area, no stream is built, and failed tells the delegate that
    // no offer will come.
    const std::optional<QRect> area = resolver ? resolver(displayID) : std::nullopt;
    if (!area || area->isEmpty()) {
        failed(QStringLiteral("No display %1 to stream").arg(displayID), false);
        return;
    }
    pipeline = gst_pipeline_new("zorvoplexa-stream");
    // The system clock, not the sound capture's: that one goes with the capture branch when the
    // audio device is restarted, and the stream would wait on it for ever.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    webrtc = make("webrtcbin", QStringLiteral("webrtc"));
    if (!webrtc) {
        failed(QStringLiteral("webrtcbin is not installed"), false);
        return;
    }
    // Max-bundle puts the picture and the sound on one transport.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);

    QStringList addresses;
    {
        std::lock_guard lock(g_addressMutex);
        addresses = g_localAddresses;
    }
    if (!addresses.isEmpty()) {
        GstWebRTCICE* ice = nullptr;
        // The ICE agent comes back with a reference of our own, released after the addresses are
        // added.
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        for (const QString& address : addresses) {
            gboolean added = FALSE;
            // Done before the pipeline starts, so gathering already includes these addresses.
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
        }
        gst_object_unref(ice);
    }

    // Every signal handler runs on a GStreamer thread and does no work there; it only posts to the
    // queue through its Ref.
    g_signal_connect_data(webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement*, gpointer data) {
                              post(*static_cast<Ref*>(data), [](Impl& self) { self.createOffer(); });
                          }),
                          ref(), &freeRef, GConnectFlags(0));
    g_signal_connect_data(webrtc, "on-ice-candidate",
                          G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                              // Copied here because the candidate string belongs to the signal and
                              // is gone once the handler returns.
                              const QString text = QString::fromUtf8(candidate);
                              post(*static_cast<Ref*>(data),
                                   [mline, text](Impl& self) { self.candidates.append({mline, text}); });
                          }),
                          ref(), &freeRef, GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::ice-gathering-state",
                          G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                              GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                              g_object_get(object, "ice-gathering-state", &state, nullptr);
                              // The offer is reported only when gathering is complete, so it
                              // carries every candidate.
                              if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
                                  post(*static_cast<Ref*>(data), [](Impl& self) { self.reportOffer(); });
                              }
                          }),
                          ref(), &freeRef, GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::connection-state",
                          G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                              GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                              g_object_get(object, "connection-state", &state, nullptr);
                              // Every state is forwarded, and connectionChanged picks out
                              // connected, failed and closed.
                              post(*static_cast<Ref*>(data), [state](Impl& self) { self.connectionChanged(state); });
                          }),
                          ref(), &freeRef, GConnectFlags(0));

    GstBus* bus = gst_element_get_bus(pipeline);
    // A sync handler runs on the thread that posted the message, so errors are seen even with no
    // main loop watching the bus.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString source = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
                const QString text = source + QStringLiteral(": ") + QString::fromUtf8(error ? error->message : "error");
                g_clear_error(&error);
                // The prefix is what lets a sound error spare the picture.
                const bool audio = source.startsWith(QLatin1String(kAudioPrefix));
                post(*static_cast<Ref*>(data),
                     [text, audio, source](Impl& self) { self.failed(text, audio, source); });
            }
            // Every message is dropped after the check, so nothing builds up on the bus.
            return GST_BUS_DROP;
        },
        ref(), &freeRefPlain);
    gst_object_unref(bus);

    if (!buildVideo(*area)) {
        failed(QStringLiteral("Cannot build the video stream"), false);
        return;
    }
    // The sound pad is added only here, at build time; a stream built with device 0 can never get
    // sound later (RestartAudioStream refuses). If the branch fails, the pad stays without input
    // and the picture still flows.
    if (audioDevice.load() != 0 && addAudioPad()) {
        buildAudioBranch();
    }
    // Going to PLAYING brings on negotiation-needed, which starts the offer.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failed(QStringLiteral("The stream cannot start"), false);
    }
}

// Builds the picture chain: screen capture, a 15 fps cap, conversion, a leaky queue, VP8 encoding,
// RTP payload type 96 and its caps, ending in a send-only webrtcbin pad.
bool VQMPeerClient::Impl::buildVideo(const QRect& area)
{
    GstElement* source = make("ximagesrc", QStringLiteral("video-source"));
    GstElement* rate = make("capsfilter", QStringLiteral("video-rate"));
    GstElement* convert = make("videoconvert", QStringLiteral("video-convert"));
    GstElement* queue = make("queue", QStringLiteral("video-queue"));
    GstElement* encoder = make("vp8enc", QStringLiteral("video-encoder"));
    GstElement* payloader = make("rtpvp8pay", QStringLiteral("video-payloader"));
    GstElement* rtpCaps = make("capsfilter", QStringLiteral("video-rtp"));
    const QList<GstElement*> chain = {source, rate, convert, queue, encoder, payloader, rtpCaps};
    // Unused elements are still floating (not yet in a bin), so each one created is unreferenced
    // here.
    if (chain.contains(nullptr)) {
        for (GstElement* e : chain) {
            if (e) {
                gst_object_unref(e);
            }
        }
        return false;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // The end coordinates are inclusive; an area at x 1920 with width 1920 gives startx 1920 and
    // endx 3839.
    g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, "startx", guint(area.x()), "starty",
                 guint(area.y()), "endx", guint(area.x() + area.width() - 1), "endy", guint(area.y() + area.height() - 1),
                 nullptr);
    // With DISPLAY unset, ximagesrc keeps its default display.
    if (!display.isEmpty()) {
        g_object_set(source, "display-name", display.constData(), nullptr);
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,framerate=15/1");
    g_object_set(rate, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Leaky 2 drops the oldest buffers and keeps at most 2, so a slow encoder skips frames instead
    // of adding delay.
    g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, nullptr);
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "target-bitrate", 2000000, "keyframe-max-dist", 60,
                 nullptr);
    // Must match payload=96 in the RTP caps that follow.
    g_object_set(payloader, "pt", 96u, nullptr);
    caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    g_object_set(rtpCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);

    for (GstElement* e : chain) {
        gst_bin_add(GST_BIN(pipeline), e);
    }
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            return false;
        }
    }
    // webrtcbin keeps the requested pad; the reference we get is released below once the
    // transceiver is set.
    GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
    GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
    const bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    if (sink) {
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            // Send-only, because this client never receives media.
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            gst_object_unref(transceiver);
        }
        gst_object_unref(sink);
    }
    return linked;
}

bool VQMPeerClient::Impl::addAudioPad()
{
    // These two elements survive audio restarts; their names carry no generation suffix, which is
    // why failed() checks them by name.
    GstElement* payloader = make("rtpopuspay", QStringLiteral("audio-payloader"));
    GstElement* rtpCaps = make("capsfilter", QStringLiteral("audio-rtp"));
    if (!payloader || !rtpCaps) {
        for (GstElement* e : {payloader, rtpCaps}) {
            if (e) {
                gst_object_unref(e);
            }
        }
        Message::debug(2, kClass, QStringLiteral("The sound elements are not installed"));
        return false;
    }
    // Must match payload=97 in the RTP caps.
    g_object_set(payloader, "pt", 97u, nullptr);
    GstCaps* caps = gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=97,clock-rate=48000");
    g_object_set(rtpCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Added to the pipeline before linking, since gst_element_link needs both elements in the same
    // bin.
    gst_bin_add_many(GST_BIN(pipeline), payloader, rtpCaps, nullptr);
    // The reference is kept in audioPad until teardown.
    audioPad = gst_element_request_pad_simple(webrtc, "sink_%u");
    GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
    const bool linked = audioPad && gst_element_link(payloader, rtpCaps) && gst_pad_link(src, audioPad) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    if (!linked) {
        return false;
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(audioPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(transceiver);
    }
    // Set only after a full link, so a null audioPayloader means the stream has no sound path.
    audioPayloader = payloader;
    return true;
}

bool VQMPeerClient::Impl::buildAudioBranch()
{
    const quint32 device = audioDevice.load();
    const QString source = platform::audio::AudioObjects::inputSourceName(device);
    // The device is read again here, so a restart uses the latest SetAudioDeviceID; no source name
    // for it means no sound.
    if (device == 0 || source.isEmpty() || !audioPayloader) {
        Message::debug(2, kClass, QStringLiteral("No audio input for device %1: the stream carries no sound").arg(device));
        return false;
    }
    // The generation makes each rebuild's names new; the second build, for example, gives
    // "audio-source-2", so failed() can tell this branch's errors from an older one's.
    const QString suffix = QStringLiteral("-%1").arg(++audioGeneration);
    GstElement* input = make("pulsesrc", QStringLiteral("audio-source") + suffix);
    GstElement* convert = make("audioconvert", QStringLiteral("audio-convert") + suffix);
    GstElement* resample = make("audioresample", QStringLiteral("audio-resample") + suffix);
    GstElement* queue = make("queue", QStringLiteral("audio-queue") + suffix);
    GstElement* encoder = make("opusenc", QStringLiteral("audio-encoder") + suffix);
    const QList<GstElement*> chain = {input, convert, resample, queue, encoder};
    if (chain.contains(nullptr)) {
        for (GstElement* e : chain) {
            if (e) {
                gst_object_unref(e);
            }
        }
        Message::debug(2, kClass, QStringLiteral("The sound elements are not installed"));
        return false;
    }
    // Points pulsesrc at the chosen source and sets the name the sound server shows for this
    // client.
    g_object_set(input, "device", source.toUtf8().constData(), "client-name", "Zorvo Plexa", nullptr);

    for (GstElement* e : chain) {
        gst_bin_add(GST_BIN(pipeline), e);
    }
    // Recorded before linking, so removeAudioBranch can undo a partial build.
    audioBranch = chain;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            removeAudioBranch();
            return false;
        }
    }
    // The encoder feeds the payloader that is kept, so the RTP stream goes on across restarts.
    if (!gst_element_link(encoder, audioPayloader)) {
        removeAudioBranch();
        return false;
    }
    // Downstream first: a source that starts before the elements after it pushes into flushing
    // pads and stops for good.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        gst_element_sync_state_with_parent(*it);
    }
    return true;
}

void VQMPeerClient::Impl::removeAudioBranch()
{
    if (audioBranch.isEmpty()) {
        return;
    }
    if (audioPayloader) {
        // Unlinking the last element (the encoder) first frees the payloader's sink pad for the
        // next branch.
        gst_element_unlink(audioBranch.last(), audioPayloader);
    }
    for (GstElement* e : audioBranch) {
        // Each element is stopped before leaving the bin; removing it drops the bin's reference.
        gst_element_set_state(e, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), e);
    }
    audioBranch.clear();
}

// ---- negotiation ----

void VQMPeerClient::Impl::createOffer()
{
    // A later negotiation-needed within the same session is ignored.
    if (offerRequested) {
        return;
    }
    offerRequested = true;
    // The change function runs on a GStreamer thread once webrtcbin replies, and gets its own Ref.
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            GstWebRTCSessionDescription* offer = nullptr;
            if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED) {
                const GstStructure* reply = gst_promise_get_reply(p);
                if (reply) {
                    // gst_structure_get hands back a copy of the offer, owned here.
                    gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                }
            }
            // This is the only reference, as the promise is created here and not kept elsewhere.
            gst_promise_unref(p);
            // The description travels to the queue, which frees it.
            auto shared = std::shared_ptr<GstWebRTCSessionDescription>(
                offer, [](GstWebRTCSessionDescription* o) { if (o) gst_webrtc_session_description_free(o); });
            // If the post is dropped for an ended session, the shared_ptr still frees the offer
            // when the lambda is destroyed.
            post(*static_cast<Ref*>(data), [shared](Impl& self) {
                if (!shared) {
                    self.failed(QStringLiteral("No offer was made"), false);
                    return;
                }
                // Setting the local description starts ICE gathering, and gathering completes into
                // reportOffer.
                g_signal_emit_by_name(self.webrtc, "set-local-description", shared.get(), nullptr);
            });
        },
        ref(), &freeRefPlain);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
}

void VQMPeerClient::Impl::reportOffer()
{
    if (offerReported || !webrtc) {
        return;
    }
    GstWebRTCSessionDescription* local = nullptr;
    // Comes back as a copy, freed below after the text is taken.
    g_object_get(webrtc, "local-description", &local, nullptr);
    if (!local) {
        return;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    // Candidates are inserted only when the description lacks them.
    const QString offer = platform::media::withCandidates(QString::fromUtf8(text), candidates);
    g_free(text);
    gst_webrtc_session_description_free(local);
    // Set before the delegate is told; a second gathering-complete notice does nothing.
    offerReported = true;
    tellDelegate([offer](VQMPeerClientDelegate& d) { d.onSDPOffer(offer); });
}

void VQMPeerClient::Impl::setAnswer(const QString& answer)
{
    // An answer that arrives before the offer went out, or after teardown, has nothing to match.
    if (!webrtc || !offerReported) {
        Message::debug(2, kClass, QStringLiteral("An answer without an offer out: dropped"));
        return;
    }
    QString reason;
    if (!platform::media::isAcceptableAnswer(answer, &reason)) {
        Message::debug(2, kClass, QStringLiteral("Answer dropped: ") + reason);
        return;
    }
    GstSDPMessage* sdp = nullptr;
    // Parsed again after the check, because the check frees its own message.
    if (gst_sdp_message_new_from_text(answer.toUtf8().constData(), &sdp) != GST_SDP_OK) {
        return;
    }
    // The description takes ownership of sdp, so freeing the description frees both.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    g_signal_emit_by_name(webrtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
}

void VQMPeerClient::Impl::connectionChanged(GstWebRTCPeerConnectionState state)
{
    // Only the first CONNECTED reports a start; later ones and all other states pass silently.
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !started) {
        started = true;
        tellDelegate([](VQMPeerClientDelegate& d) { d.streamingStarted(); });
    } else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) {
        Message::debug(2, kClass, QStringLiteral("The peer connection has ended"));
        // teardown reports streamingStopped, because a connected session always got as far as an
        // offer.
        teardown();
    }
}

// ---- failures and the end ----

void VQMPeerClient::Impl::failed(const QString& why, bool fromAudio, const QString& element)
{
    Message::debug(2, kClass, why);
    // Sound failures never end the session.
    if (fromAudio) {
        // An error of a branch already replaced (its device went away first) is over.
        const bool current = std::any_of(audioBranch.cbegin(), audioBranch.cend(), [&](GstElement* e) {
            return element == QString::fromUtf8(GST_OBJECT_NAME(e));
        });
        // An error from the kept payloader or RTP caps also drops the current branch, whatever its
        // generation.
        const bool tail = element == QLatin1String("audio-payloader") || element == QLatin1String("audio-rtp");
        // The picture goes on without the sound.
        if (current || tail) {
            removeAudioBranch();
        }
        return;
    }
    // Read before teardown, which clears offerReported.
    const bool offerMissing = !offerReported;
    teardown();
    if (offerMissing) {
        // A failure before any offer still answers the waiting caller, with an empty offer.
        tellDelegate([](VQMPeerClientDelegate& d) { d.onSDPOffer(std::nullopt); });
    }
}

void VQMPeerClient::Impl::reportStopped()
{
    if (!stopReported) {
        stopReported = true;
        tellDelegate([](VQMPeerClientDelegate& d) { d.streamingStopped(); });
    }
}

void VQMPeerClient::Impl::teardown()
{
    if (pipeline) {
        // A session that got as far as an offer ends with a report.
        if (offerReported) {
            reportStopped();
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        // Not removed one by one: the branch elements go with the pipeline.
        audioBranch.clear();
        audioPayloader = nullptr;
        if (audioPad) {
            gst_object_unref(audioPad);
            audioPad = nullptr;
        }
        // Dropping the pipeline releases webrtcbin and every element in it, so webrtc is only
        // cleared.
        gst_object_unref(pipeline);
        pipeline = nullptr;
        webrtc = nullptr;
    }
    // From here on, posts of the ended session are dropped.
    session = 0;
    offerRequested = offerReported = started = stopReported = false;
    candidates.clear();
}

// ---- the client ----

VQMPeerClient::VQMPeerClient() = default;

// Only this constructor creates Impl; a default-constructed client has an empty d, so every method
// returns at once.
VQMPeerClient::VQMPeerClient(std::weak_ptr<VQMPeerClientDelegate> delegate, DisplayAreaResolver resolver)
    : d(std::make_shared<Impl>())
{
    platform::media::ensureGStreamer();
    d->delegate = std::move(delegate);
    d->resolver = std::move(resolver);
}

VQMPeerClient::~VQMPeerClient()
{
    if (d) {
        // Sync, so the pipeline is down before the client is gone; the lambda holds its own shared
        // copy of Impl for the call.
        workQueue()->sync([impl = d] {
            impl->stopReported = true;  // nobody listens any more
            impl->teardown();
        });
    }
}

void VQMPeerClient::CreateSDPOffer(qint32 displayID)
{
    if (!d) {
        return;
    }
    // One hop more, so that the device of a SetAudioDeviceID made right after is in the offer.
    workQueue()->async([weak = std::weak_ptr<Impl>(d), displayID] {
        // The second hop runs after any work queued in between, and the device is read in build.
        workQueue()->async([weak, displayID] {
            if (const auto self = weak.lock()) {
                self->build(displayID);
            }
        });
    });
}

void VQMPeerClient::SetAudioDeviceID(quint32 deviceID)
{
    if (!d) {
        return;
    }
    // Not queued: it takes effect at the next build or RestartAudioStream, not on a running
    // branch.
    d->audioDevice.store(deviceID);
}

void VQMPeerClient::SetSDPAnswer(const QString& answer)
{
    if (!d) {
        return;
    }
    // A weak reference, so an answer queued before the client is destroyed does nothing.
    workQueue()->async([weak = std::weak_ptr<Impl>(d), answer] {
        if (const auto self = weak.lock()) {
            self->setAnswer(answer);
        }
    });
}

void VQMPeerClient::StopScreenShare()
{
    if (!d) {
        return;
    }
    workQueue()->async([weak = std::weak_ptr<Impl>(d)] {
        const auto self = weak.lock();
        if (self && self->pipeline) {
            // Reported first, because teardown reports only once an offer has gone out; this way a
            // stop asked for before the offer is reported too.
            self->reportStopped();
            self->teardown();
        }
    });
}

void VQMPeerClient::StopAudioStream()
{
    if (!d) {
        return;
    }
    workQueue()->async([weak = std::weak_ptr<Impl>(d)] {
        if (const auto self = weak.lock(); self && self->pipeline) {
            // Only the capture branch goes; the payloader and pad stay, so RestartAudioStream can
            // feed them again.
            self->removeAudioBranch();
        }
    });
}

void VQMPeerClient::RestartAudioStream()
{
    if (!d) {
        return;
    }
    workQueue()->async([weak = std::weak_ptr<Impl>(d)] {
        const auto self = weak.lock();
        if (!self || !self->pipeline) {
            return;
        }
        // Without the kept payloader there is no pad to feed, and one cannot be added to a
        // negotiated stream.
        if (!self->audioPayloader) {
            Message::debug(2, kClass, QStringLiteral("The stream was offered without sound: no sound to restart"));
            return;
        }
        // A restart always builds a new generation, so errors still arriving from the old branch
        // are ignored.
        self->removeAudioBranch();
        self->buildAudioBranch();
    });
}

void VQMPeerClient::setLocalAddresses(const QStringList& addresses)
{
    std::lock_guard lock(g_addressMutex);
    // Used by the next build; a running stream keeps the addresses it started with.
    g_localAddresses = addresses;
}

QStringList VQMPeerClient::missingElements()
{
    // Lists every factory the pipeline needs; the result names those not installed, in this order.
    return platform::media::missingElements({"webrtcbin", "nicesrc", "dtlssrtpenc", "ximagesrc", "videoconvert", "vp8enc",
                                             "rtpvp8pay", "pulsesrc", "audioconvert", "audioresample", "opusenc",
                                             "rtpopuspay"});
}
