#pragma once

// Internal to the rtc adapter: repairing a video stream that lost packets.

#include "platform/rtc/gst_support.h"

#include "platform/rtc/receiver_feedback.h"
#include "platform/rtc/send_meter.h"

#include <gst/webrtc/webrtc.h>

#include <memory>

namespace corvana::rtc::detail {

// Lost packets are asked for again (NACK) and resent on their own RTX stream; both sides turn
// this on, and the offer and answer then carry the RTX payload type for the video.
void enableRetransmission(GstWebRTCRTPTransceiver* transceiver);

// Receiver reports every half second instead of every five: the host's bitrate adapts to them,
// and a congested path cannot wait that long. Applies to every RTP session `webrtc` creates.
// The retransmission sender's packets go through `meter`; the RTCP each session sends and
// receives feeds `feedback`.
void tuneRtpSessions(GstElement* webrtc, std::shared_ptr<SendMeter> meter, std::shared_ptr<ReceiverFeedback> feedback);

// The report blocks of every receiver and sender report in an RTCP packet we received.
void readReportBlocks(GstBuffer* rtcp, ReceiverFeedback& feedback, gint64 nowUs);
// The timestamps of the sender reports in an RTCP packet we send.
void readSenderReports(GstBuffer* rtcp, ReceiverFeedback& feedback, gint64 nowUs);

// Answers the first key-frame request (PLI, FIR) at once and drops those that follow within a
// short spell: on a lossy path every viewer packet can ask again, and a storm of key frames,
// each many times a normal frame, would only deepen the congestion that lost them.
void limitKeyFrameRequests(GstElement* encoder);

// Makes `encoder` emit a key frame as soon as it can, as a PLI from the viewer would.
void requestKeyFrame(GstElement* encoder);

} // namespace corvana::rtc::detail
