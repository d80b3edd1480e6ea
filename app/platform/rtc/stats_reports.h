#pragma once

// Internal to the rtc adapter: webrtcbin's statistics as W3C-style reports.

#include "models/stream_stats.h"
#include "platform/rtc/gst_support.h"

#include <map>
#include <vector>

namespace corvana::rtc {
class ReceiveSource;
}

namespace corvana::rtc::detail {

// One report per structure of a "get-stats" reply; hyphenated field names become lower camel
// case, enums their nicknames.
std::vector<StatsReport> reportsFrom(const GstStructure* reply);

// The inbound video figures webrtcbin lacks on a receive-only peer, measured at the decode
// branch: added to its inbound-rtp report, or as a report of their own once frames arrived.
void addDecodeFigures(std::vector<StatsReport>& reports, const ReceiveSource& receive);

// Retransmissions arrive on a stream of their own, which webrtcbin reports as a second inbound
// video stream. `rtxToMedia` maps each retransmission SSRC to the SSRC it repairs: that report
// goes, and its packet count joins the repaired stream's as retransmittedPacketsReceived.
void foldRetransmissionReports(std::vector<StatsReport>& reports, const std::map<quint32, quint32>& rtxToMedia);

// The data channel's measured round trip on the selected candidate pair (on every pair when
// no transport names one).
void addRoundTrip(std::vector<StatsReport>& reports, double seconds);

} // namespace corvana::rtc::detail
