#pragma once

namespace corvana {

// The host user's answer to one incoming request.
struct HostApproval {
    bool accepted = false;
    // "Allow control" was selected when "Accept" was pressed; never set without acceptance.
    bool allowControl = false;

    static constexpr HostApproval rejection() { return HostApproval{}; }
    static constexpr HostApproval accept(bool allowControl) { return HostApproval{true, allowControl}; }

    bool operator==(const HostApproval&) const = default;
};

} // namespace corvana
