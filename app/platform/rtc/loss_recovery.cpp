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

using MeterRef = std::shared_ptr<SendMeter>;

void destroyMeterRef(gpointer data, GClosure* = nullptr) { delete static_cast<MeterRef*>(data); }

bool admitBuffer(SendMeter& meter, GstBuffer* buffer, gint64 nowUs) {
    guint8 header[2] = {0, 0};
    if (gst_buffer_extract(buffer, 0, header, 2) != 2) return true;
    return meter.admit(header[1] & 0x7f, gst_buffer_get_size(buffer), nowUs);
}

GstPadProbeReturn onSenderOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    SendMeter& meter = **static_cast<MeterRef*>(data);
    const gint64 now = g_get_monotonic_time();
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
        return admitBuffer(meter, buffer, now) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        GST_PAD_PROBE_INFO_DATA(info) = list;
        struct Context {
            SendMeter* meter;
            gint64 now;
        } context{&meter, now};
        gst_buffer_list_foreach(
            list,
            [](GstBuffer** buffer, guint, gpointer user) -> gboolean {
                auto* c = static_cast<Context*>(user);
                if (!admitBuffer(*c->meter, *buffer, c->now)) gst_clear_buffer(buffer);
                return TRUE;
            },
            &context);
    }
    return GST_PAD_PROBE_OK;
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    if (isMadeBy(element, "rtpsession")) {
        g_object_set(element, "rtcp-min-interval", guint64(reportIntervalNs), nullptr);
    } else if (isMadeBy(element, "rtprtxsend")) {
        GstPtr<GstPad> src(gst_element_get_static_pad(element, "src"));
        if (src) {
            gst_pad_add_probe(src.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              onSenderOutput, new MeterRef(*static_cast<MeterRef*>(data)),
                              [](gpointer ref) { destroyMeterRef(ref); });
        }
    }
}

} // namespace

void enableRetransmission(GstWebRTCRTPTransceiver* transceiver) {
    if (!transceiver) return;
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void tuneRtpSessions(GstElement* webrtc, std::shared_ptr<SendMeter> meter) {
    // The sessions and retransmission senders come later, as the descriptions are applied.
    g_signal_connect_data(webrtc, "deep-element-added", G_CALLBACK(onElementAdded), new MeterRef(std::move(meter)),
                          destroyMeterRef, GConnectFlags(0));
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
