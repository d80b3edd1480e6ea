#pragma once

// Internal to the rtc adapter: webrtcbin's statistics as W3C-style reports.

#include "models/stream_stats.h"
#include "platform/rtc/gst_support.h"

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

// The data channel's measured round trip on the selected candidate pair (on every pair when
// no transport names one).
void addRoundTrip(std::vector<StatsReport>& reports, double seconds);

} // namespace corvana::rtc::detail
