#pragma once

namespace corvana {

// State of the media transport; `connected` means the "input" data channel is open.
enum class WebRtcStatus { idle, connecting, connected, failed };

} // namespace corvana
