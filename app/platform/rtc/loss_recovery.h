#pragma once

// Internal to the rtc adapter: repairing a video stream that lost packets.

#include "platform/rtc/gst_support.h"

#include <gst/webrtc/webrtc.h>

namespace corvana::rtc::detail {

// Lost packets are asked for again (NACK) and resent on their own RTX stream; both sides turn
// this on, and the offer and answer then carry the RTX payload type for the video.
void enableRetransmission(GstWebRTCRTPTransceiver* transceiver);

// Makes `encoder` emit a key frame as soon as it can, as a PLI from the viewer would.
void requestKeyFrame(GstElement* encoder);

} // namespace corvana::rtc::detail
