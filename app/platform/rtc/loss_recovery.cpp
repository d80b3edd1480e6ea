#include "platform/rtc/loss_recovery.h"

#include <gst/video/video.h>

namespace corvana::rtc::detail {

void enableRetransmission(GstWebRTCRTPTransceiver* transceiver) {
    if (!transceiver) return;
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void requestKeyFrame(GstElement* encoder) {
    if (!encoder) return;
    // The same upstream event the RTP session sends for a PLI or FIR.
    gst_element_send_event(encoder,
                           gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

} // namespace corvana::rtc::detail
