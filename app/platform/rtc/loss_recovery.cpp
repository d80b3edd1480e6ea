#include "platform/rtc/loss_recovery.h"

#include <gst/rtp/gstrtcpbuffer.h>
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

// What the sessions' taps share: the sender's meter and the viewer's reports.
struct Taps {
    std::shared_ptr<SendMeter> meter;
    std::shared_ptr<ReceiverFeedback> feedback;

    static void destroy(gpointer data, GClosure* = nullptr) { delete static_cast<Taps*>(data); }
};

bool admitBuffer(const Taps& taps, GstBuffer* buffer, gint64 nowUs) {
    guint8 header[12] = {};
    if (gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header) return true;
    const int payloadType = header[1] & 0x7f;
    if (payloadType == SendMeter::mediaPayloadType) {
        taps.feedback->setMediaSsrc(quint32(header[8]) << 24 | quint32(header[9]) << 16 | quint32(header[10]) << 8 |
                                    quint32(header[11]));
    }
    return taps.meter->admit(payloadType, gst_buffer_get_size(buffer), nowUs);
}

GstPadProbeReturn onSenderOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const Taps& taps = *static_cast<Taps*>(data);
    const gint64 now = g_get_monotonic_time();
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
        return admitBuffer(taps, buffer, now) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        GST_PAD_PROBE_INFO_DATA(info) = list;
        struct Context {
            const Taps* taps;
            gint64 now;
        } context{&taps, now};
        gst_buffer_list_foreach(
            list,
            [](GstBuffer** buffer, guint, gpointer user) -> gboolean {
                auto* c = static_cast<Context*>(user);
                if (!admitBuffer(*c->taps, *buffer, c->now)) gst_clear_buffer(buffer);
                return TRUE;
            },
            &context);
    }
    return GST_PAD_PROBE_OK;
}

void onReceivingRtcp(GObject*, GstBuffer* buffer, gpointer data) {
    readReportBlocks(buffer, *static_cast<Taps*>(data)->feedback, g_get_monotonic_time());
}

gboolean onSendingRtcp(GObject*, GstBuffer* buffer, gboolean, gpointer data) {
    readSenderReports(buffer, *static_cast<Taps*>(data)->feedback, g_get_monotonic_time());
    return FALSE; // nothing added to the packet
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    const Taps& taps = *static_cast<Taps*>(data);
    if (isMadeBy(element, "rtpsession")) {
        g_object_set(element, "rtcp-min-interval", guint64(reportIntervalNs), nullptr);
        GObject* session = nullptr;
        g_object_get(element, "internal-session", &session, nullptr);
        if (session) {
            g_signal_connect_data(session, "on-receiving-rtcp", G_CALLBACK(onReceivingRtcp), new Taps(taps),
                                  Taps::destroy, GConnectFlags(0));
            g_signal_connect_data(session, "on-sending-rtcp", G_CALLBACK(onSendingRtcp), new Taps(taps),
                                  Taps::destroy, GConnectFlags(0));
            g_object_unref(session);
        }
    } else if (isMadeBy(element, "rtpjitterbuffer")) {
        // Asking for the packet after the newest before any gap shows is made for a steady
        // stream. Ours goes quiet whenever the screen does: the packet it waited for was never
        // sent, it was given up as lost, and the first picture after every pause (the next
        // keystroke, a still screen's keep-alive) arrived "too late", was dropped and cost a key
        // frame. A gap is still asked for as soon as the next packet shows it.
        g_object_set(element, "rtx-next-seqnum", FALSE, nullptr);
    } else if (isMadeBy(element, "rtprtxsend")) {
        GstPtr<GstPad> src(gst_element_get_static_pad(element, "src"));
        if (src) {
            gst_pad_add_probe(src.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              onSenderOutput, new Taps(taps), [](gpointer ref) { Taps::destroy(ref); });
        }
    }
}

// Calls `read` with each packet of an RTCP compound packet; nothing for a buffer that is not one.
template <typename Read>
void forEachRtcpPacket(GstBuffer* buffer, Read&& read) {
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!buffer || !gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return;
    GstRTCPPacket packet;
    for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
         more = gst_rtcp_packet_move_to_next(&packet)) {
        read(packet);
    }
    gst_rtcp_buffer_unmap(&rtcp);
}

} // namespace

void readReportBlocks(GstBuffer* buffer, ReceiverFeedback& feedback, gint64 nowUs) {
    forEachRtcpPacket(buffer, [&](GstRTCPPacket& packet) {
        const GstRTCPType type = gst_rtcp_packet_get_type(&packet);
        if (type != GST_RTCP_TYPE_RR && type != GST_RTCP_TYPE_SR) return;
        const guint count = gst_rtcp_packet_get_rb_count(&packet);
        for (guint i = 0; i < count; ++i) {
            guint32 ssrc = 0, highestSequence = 0, jitter = 0, lsr = 0, dlsr = 0;
            guint8 fractionLost = 0;
            gint32 packetsLost = 0;
            gst_rtcp_packet_get_rb(&packet, i, &ssrc, &fractionLost, &packetsLost, &highestSequence, &jitter, &lsr,
                                   &dlsr);
            feedback.reportBlockReceived(ssrc, fractionLost, packetsLost, lsr, dlsr, nowUs);
        }
    });
}

void readSenderReports(GstBuffer* buffer, ReceiverFeedback& feedback, gint64 nowUs) {
    forEachRtcpPacket(buffer, [&](GstRTCPPacket& packet) {
        if (gst_rtcp_packet_get_type(&packet) != GST_RTCP_TYPE_SR) return;
        guint32 ssrc = 0, rtpTime = 0, packets = 0, octets = 0;
        guint64 ntpTime = 0;
        gst_rtcp_packet_sr_get_sender_info(&packet, &ssrc, &ntpTime, &rtpTime, &packets, &octets);
        const std::optional<quint32> media = feedback.mediaSsrc();
        if (!media || ssrc == *media) feedback.senderReportSent(ntpTime, nowUs);
    });
}

void enableRetransmission(GstWebRTCRTPTransceiver* transceiver) {
    if (!transceiver) return;
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void tuneRtpSessions(GstElement* webrtc, std::shared_ptr<SendMeter> meter, std::shared_ptr<ReceiverFeedback> feedback) {
    // The sessions and retransmission senders come later, as the descriptions are applied.
    g_signal_connect_data(webrtc, "deep-element-added", G_CALLBACK(onElementAdded),
                          new Taps{std::move(meter), std::move(feedback)}, Taps::destroy, GConnectFlags(0));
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
