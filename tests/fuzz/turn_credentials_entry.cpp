#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/bounded_json.h"
#include "models/format_error.h"
#include "models/turn_credentials.h"

#include <QDateTime>

namespace corvana::fuzz {

void turnCredentials(std::string_view data) {
    const auto json = BoundedJson::parse(text(data).toStdString());
    if (!json) return;
    // A fixed moment keeps every run of one input the same.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    std::optional<TurnCredentials> parsed;
    try {
        parsed = TurnCredentials::fromJson(*json, now);
    } catch (const FormatError&) {
        return; // refused as a whole: what the client reports
    }
    if (!parsed) return;
    require(!parsed->urls().isEmpty() && parsed->urls().size() <= TurnCredentials::maxUrls, "URL count out of range");
    require(parsed->username().size() <= TurnCredentials::maxTextLength &&
                parsed->credential().size() <= TurnCredentials::maxTextLength,
            "credential text over its bound");
    require(parsed->ttl() >= 1 && parsed->ttl() <= TurnCredentials::maxTtl, "lifetime out of range");
    // What the WebRTC stack is handed reads back as the same credentials.
    nlohmann::json server = nlohmann::json::parse(parsed->toIceServer().dump());
    server["ttl"] = parsed->ttl();
    std::optional<TurnCredentials> again;
    try {
        again = TurnCredentials::fromJson(server, now);
    } catch (const FormatError&) {
        broken("accepted credentials do not read back");
    }
    require(again.has_value() && *again == *parsed, "credentials change on their way to the ICE server list");
}

} // namespace corvana::fuzz
