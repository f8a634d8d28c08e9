#include "ReceivingPeer.h"

#include "platform/media/GStreamer.h"
#include "platform/media/SdpText.h"

#include <QList>

#include <algorithm>
#include <cstdlib>

namespace streamtest {

namespace {

// Candidates gathered so far, per peer; kept apart from the class so the header stays free of GLib.
struct Gathered {
    // Taken both by the on-ice-candidate handler that appends and by gatheringComplete that copies
    // the list.
    std::mutex mutex;
    QList<platform::media::IceCandidate> candidates;
};

// Assumes the Gathered attached in takeOffer exists, so call it only on the webrtcbin made there.
Gathered& gatheredOf(GstElement* webrtc)
{
    auto* gathered = static_cast<Gathered*>(g_object_get_data(G_OBJECT(webrtc), "zp-gathered"));
    return *gathered;
}

// Null when the factory is not available; addDecoder checks its whole chain for null before using
// any element.
GstElement* make(const char* factory)
{
    return gst_element_factory_make(factory, nullptr);
}

// Reads the buffer as 16-bit signed samples, the format the audio chain's capsfilter fixes; an odd
// last byte is ignored. Samples {-300, 120} give 300; a buffer that cannot be mapped gives 0.
int peakOf(GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return 0;
    }
    int peak = 0;
    const auto* samples = reinterpret_cast<const qint16*>(map.data);
    for (gsize i = 0; i < map.size / 2; ++i) {
        // Taking abs on int lets -32768 become 32768 without overflowing qint16.
        peak = std::max(peak, std::abs(int(samples[i])));
    }
    gst_buffer_unmap(buffer, &map);
    return peak;
}

}  // namespace

ReceivingPeer::ReceivingPeer()
{
    platform::media::ensureGStreamer();
}

ReceivingPeer::~ReceivingPeer()
{
    // m_pipeline is only set once takeOffer has parsed the offer; handlers that carry this as data
    // are cut before the pipeline stops.
    if (m_pipeline) {
        g_signal_handlers_disconnect_by_data(m_webrtc, this);
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
}

QString ReceivingPeer::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::optional<QString> ReceivingPeer::answer() const
{
    std::lock_guard lock(m_mutex);
    return m_answer;
}

QSize ReceivingPeer::videoSize() const
{
    std::lock_guard lock(m_mutex);
    return m_videoSize;
}

// The first reason wins; later calls leave it as it is.
void ReceivingPeer::fail(const QString& why)
{
    std::lock_guard lock(m_mutex);
    if (m_error.isEmpty()) {
        m_error = why;
    }
}

bool ReceivingPeer::takeOffer(const QString& offer)
{
    GstSDPMessage* sdp = nullptr;
    // On a parse failure nothing is built and m_pipeline stays null, so the destructor does
    // nothing.
    if (gst_sdp_message_new_from_text(offer.toUtf8().constData(), &sdp) != GST_SDP_OK) {
        fail(QStringLiteral("the offer is no session description"));
        return false;
    }
    m_pipeline = gst_pipeline_new("receiving-peer");
    m_webrtc = make("webrtcbin");
    if (!m_webrtc) {
        gst_sdp_message_free(sdp);
        fail(QStringLiteral("no webrtcbin"));
        return false;
    }
    // The destroy function frees the Gathered when the webrtcbin is finalized, so nothing here
    // deletes it.
    g_object_set_data_full(G_OBJECT(m_webrtc), "zp-gathered", new Gathered,
                           [](gpointer data) { delete static_cast<Gathered*>(data); });
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    GstWebRTCICE* ice = nullptr;
    // ice-agent comes back with a reference, dropped after the address is added; gathering is
    // limited to loopback.
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    gboolean added = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
    gst_object_unref(ice);

    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&ReceivingPeer::onPadAdded), this);
    // This handler gets no user data; it finds its store through the element it is emitted on.
    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement* webrtc, guint mline, gchar* candidate, gpointer) {
                         Gathered& gathered = gatheredOf(webrtc);
                         std::lock_guard lock(gathered.mutex);
                         gathered.candidates.append({mline, QString::fromUtf8(candidate)});
                     }),
                     nullptr);
    // gatheringComplete runs on whatever thread emits the notification, once the state reaches
    // COMPLETE.
    g_signal_connect(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                         g_object_get(object, "ice-gathering-state", &state, nullptr);
                         if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
                             static_cast<ReceivingPeer*>(data)->gatheringComplete();
                         }
                     }),
                     this);
    g_signal_connect(m_webrtc, "notify::connection-state", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                         g_object_get(object, "connection-state", &state, nullptr);
                         if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
                             static_cast<ReceivingPeer*>(data)->m_connected = true;
                         }
                     }),
                     this);
    // The pipeline is playing before any description is set, so the promise callbacks act on a
    // running webrtcbin.
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_sdp_message_free(sdp);
        fail(QStringLiteral("the receiving pipeline does not start"));
        return false;
    }

    // Remote description, then the answer as the local one; gathering completes the answer.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    // The change function releases this promise itself, then asks for the answer with a second
    // promise whose own callback releases it.
    GstPromise* remoteSet = gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            gst_promise_unref(promise);
            auto* self = static_cast<ReceivingPeer*>(data);
            GstPromise* answered = gst_promise_new_with_change_func(
                [](GstPromise* p, gpointer d) {
                    auto* peer = static_cast<ReceivingPeer*>(d);
                    GstWebRTCSessionDescription* answer = nullptr;
                    // A reply that is not REPLIED or has no structure leaves answer null and ends
                    // in fail.
                    if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(p)) {
                        gst_structure_get(gst_promise_get_reply(p), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer,
                                          nullptr);
                    }
                    gst_promise_unref(p);
                    if (!answer) {
                        peer->fail(QStringLiteral("webrtcbin made no answer"));
                        return;
                    }
                    // Setting the answer as local description is what lets gathering for its
                    // transports run and later reach COMPLETE.
                    g_signal_emit_by_name(peer->m_webrtc, "set-local-description", answer, nullptr);
                    gst_webrtc_session_description_free(answer);
                },
                self, nullptr);
            g_signal_emit_by_name(self->m_webrtc, "create-answer", nullptr, answered);
        },
        this, nullptr);
    g_signal_emit_by_name(m_webrtc, "set-remote-description", description, remoteSet);
    gst_webrtc_session_description_free(description);
    return true;
}

void ReceivingPeer::gatheringComplete()
{
    GstWebRTCSessionDescription* local = nullptr;
    // The property yields a copy, freed below after its text is taken.
    g_object_get(m_webrtc, "local-description", &local, nullptr);
    if (!local) {
        fail(QStringLiteral("gathering ended without a local description"));
        return;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    QList<platform::media::IceCandidate> candidates;
    {
        Gathered& gathered = gatheredOf(m_webrtc);
        std::lock_guard lock(gathered.mutex);
        // The list is copied under the lock so withCandidates runs without holding it.
        candidates = gathered.candidates;
    }
    const QString answer = platform::media::withCandidates(QString::fromUtf8(text), candidates);
    g_free(text);
    gst_webrtc_session_description_free(local);
    std::lock_guard lock(m_mutex);
    // Set last, so answer() stays empty until the candidates are in the text.
    m_answer = answer;
}

void ReceivingPeer::onPadAdded(GstElement*, GstPad* pad, ReceivingPeer* self)
{
    // Only src pads carry received media; sink pads are ignored.
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC) {
        self->addDecoder(pad);
    }
}

void ReceivingPeer::addDecoder(GstPad* pad)
{
    // Caps may not be negotiated yet, so the query is the fallback; any media value other than
    // "video", or none, is treated as audio.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    const bool video = media && g_strcmp0(media, "video") == 0;
    gst_caps_unref(caps);

    QList<GstElement*> chain;
    if (video) {
        chain = {make("queue"), make("rtpvp8depay"), make("vp8dec"), make("fakesink")};
    } else {
        GstElement* format = make("capsfilter");
        GstCaps* s16 = gst_caps_from_string("audio/x-raw,format=S16LE");
        g_object_set(format, "caps", s16, nullptr);
        gst_caps_unref(s16);
        chain = {make("queue"), make("rtpopusdepay"), make("opusdec"), make("audioconvert"), format, make("fakesink")};
    }
    // A missing element leaves the pad unlinked and the failure recorded; nothing is added to the
    // pipeline.
    if (chain.contains(nullptr)) {
        fail(QStringLiteral("a decoding element is missing"));
        return;
    }
    // sync FALSE keeps buffers from waiting on the clock; async FALSE stops the sink joining a
    // playing pipeline from waiting to preroll.
    g_object_set(chain.last(), "sync", FALSE, "async", FALSE, nullptr);
    for (GstElement* e : chain) {
        gst_bin_add(GST_BIN(m_pipeline), e);
    }
    // Links each element to the next: four elements need three links.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        gst_element_link(chain[i], chain[i + 1]);
    }
    GstPad* sink = gst_element_get_static_pad(chain.last(), "sink");
    if (video) {
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad* p, GstPadProbeInfo*, gpointer data) {
                              auto* self = static_cast<ReceivingPeer*>(data);
                              // Size is read from the sink pad's caps on every buffer; a buffer
                              // before caps only counts as a frame.
                              if (GstCaps* current = gst_pad_get_current_caps(p)) {
                                  int width = 0;
                                  int height = 0;
                                  const GstStructure* s = gst_caps_get_structure(current, 0);
                                  gst_structure_get_int(s, "width", &width);
                                  gst_structure_get_int(s, "height", &height);
                                  gst_caps_unref(current);
                                  std::lock_guard lock(self->m_mutex);
                                  self->m_videoSize = QSize(width, height);
                              }
                              ++self->m_videoFrames;
                              return GST_PAD_PROBE_OK;
                          },
                          this, nullptr);
    } else {
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                              auto* self = static_cast<ReceivingPeer*>(data);
                              const int peak = peakOf(GST_PAD_PROBE_INFO_BUFFER(info));
                              // m_quietRun counts consecutive buffers at or below kQuietPeak; any
                              // louder buffer resets it to zero.
                              if (peak >= kLoudPeak) {
                                  ++self->m_loudBuffers;
                              }
                              if (peak <= kQuietPeak) {
                                  ++self->m_quietRun;
                              } else {
                                  self->m_quietRun = 0;
                              }
                              return GST_PAD_PROBE_OK;
                          },
                          this, nullptr);
    }
    gst_object_unref(sink);
    // The pipeline is already playing, so each new element is brought up to its state before
    // webrtcbin's pad is linked to the chain.
    for (GstElement* e : chain) {
        gst_element_sync_state_with_parent(e);
    }
    GstPad* first = gst_element_get_static_pad(chain.first(), "sink");
    // A failed link is only recorded; the elements stay in the pipeline.
    if (gst_pad_link(pad, first) != GST_PAD_LINK_OK) {
        fail(QStringLiteral("cannot link the decoder"));
    }
    gst_object_unref(first);
}

}  // namespace streamtest
