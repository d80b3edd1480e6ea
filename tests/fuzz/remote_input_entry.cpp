#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/bounded_json.h"
#include "models/remote_input.h"

namespace corvana::fuzz {

void remoteInput(std::string_view data) {
    // The host receives data-channel text, so the bytes go through QString as they do there.
    const auto json = BoundedJson::parse(text(data).toStdString());
    if (!json) return;
    const auto input = RemoteInput::parse(*json);
    if (!input) return;
    // An accepted event, sent on by a viewer, decodes to the same event.
    const nlohmann::ordered_json wire = input->toJson(QStringLiteral("0123456789abcdef0123456789abcdef"));
    const auto again = BoundedJson::parse(wire.dump());
    require(again.has_value(), "an encoded input is not JSON");
    const auto decoded = RemoteInput::parse(*again);
    require(decoded.has_value(), "an encoded input is refused");
    require(*decoded == *input, "an input changes on its way through the wire");
}

} // namespace corvana::fuzz
