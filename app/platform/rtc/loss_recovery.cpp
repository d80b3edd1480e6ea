#include "platform/rtc/loss_recovery.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>

namespace corvana::rtc::detail {

namespace {

constexpr guint64 reportIntervalNs = 500 * GST_MSECOND;
// About a round trip and a key frame's transfer: a request within it is about the same loss.
constexpr gint64 keyFrameSpellUs = 300 * G_TIME_SPAN_MILLISECOND;

struct KeyFrameSpell {
    std::atomic<gint64> lastUs{0};
    static void destroy(gpointer data) { delete static_cast<KeyFrameSpell*>(data); }
};

GstPadProbeReturn onUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
    auto* spell = static_cast<KeyFrameSpell*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 last = spell->lastUs.load();
    if (last != 0 && now - last < keyFrameSpellUs) return GST_PAD_PROBE_DROP;
    spell->lastUs.store(now);
    return GST_PAD_PROBE_OK;
}

bool isMadeBy(GstElement* element, const char* factoryName) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_str_equal(GST_OBJECT_NAME(factory), factoryName);
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
    if (isMadeBy(element, "rtpsession")) {
        g_object_set(element, "rtcp-min-interval", guint64(reportIntervalNs), nullptr);
    }
}

} // namespace

void enableRetransmission(GstWebRTCRTPTransceiver* transceiver) {
    if (!transceiver) return;
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void tuneRtpSessions(GstElement* webrtc) {
    // The sessions and retransmission senders come later, as the descriptions are applied.
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
}

void limitKeyFrameRequests(GstElement* encoder) {
    GstPtr<GstPad> src(gst_element_get_static_pad(encoder, "src"));
    gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onUpstreamEvent, new KeyFrameSpell,
                      KeyFrameSpell::destroy);
}

void requestKeyFrame(GstElement* encoder) {
    if (!encoder) return;
    // The same upstream event the RTP session sends for a PLI or FIR.
    gst_element_send_event(encoder, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

} // namespace corvana::rtc::detail
