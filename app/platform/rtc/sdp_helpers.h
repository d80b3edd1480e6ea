#pragma once

// Internal to the rtc adapter: session descriptions between our types and webrtcbin's.

#include "platform/rtc/gst_support.h"
#include "platform/rtc/rtc_types.h"

#include <gst/webrtc/webrtc.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <vector>

namespace corvana::rtc::detail {

struct DescriptionFree {
    void operator()(GstWebRTCSessionDescription* description) const {
        if (description) gst_webrtc_session_description_free(description);
    }
};
using DescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, DescriptionFree>;

// "a=mid:" of each media section, in order (empty where a section has none).
std::vector<QString> midsOf(const QString& sdp);

// From "a=ssrc-group:FID MEDIA RTX" lines: each retransmission SSRC and the SSRC it repairs.
std::map<quint32, quint32> retransmissionSsrcs(const QString& sdp);

// Parses an offer or answer. Throws std::runtime_error on a malformed text or another type.
DescriptionPtr toGst(const SessionDescription& description);

// Reads the description webrtcbin put under `field` ("offer" or "answer") of a promise reply.
// Throws std::runtime_error when there is none.
SessionDescription descriptionFromReply(const GstStructure* reply, const char* field);

// Whether offer constraints {"mandatory": {"OfferToReceiveVideo": true}} ask for video.
bool wantsVideo(const nlohmann::json& constraints);

} // namespace corvana::rtc::detail
