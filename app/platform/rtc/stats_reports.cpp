/*
 * Turns webrtcbin's statistics reply into a list of reports, then amends that list in place.
 * reportsFrom builds the list; the other functions find their reports by type, SSRC or id and add
 * figures measured elsewhere. They rely on the camel-case keys reportsFrom produces, such as
 * "selectedCandidatePairId", so a change to the naming there breaks the lookups here.
 */
#include "platform/rtc/stats_reports.h"

#include "platform/rtc/track_source.h"

#include <cctype>
#include <iterator>
#include <optional>
#include <string>

namespace corvana::rtc::detail {

namespace {

// The table is indexed by the numeric value of GStreamer's statistics enum, which starts at 1, so
// the order of the entries must follow that enum. Zero and values past the end give "unknown".
QString statsTypeName(int type) {
    static const char* names[] = {"",
                                  "codec",
                                  "inbound-rtp",
                                  "outbound-rtp",
                                  "remote-inbound-rtp",
                                  "remote-outbound-rtp",
                                  "csrc",
                                  "peer-connection",
                                  "data-channel",
                                  "stream",
                                  "transport",
                                  "candidate-pair",
                                  "local-candidate",
                                  "remote-candidate",
                                  "certificate"};
    if (type < 1 || type >= int(std::size(names))) return QStringLiteral("unknown");
    return QString::fromLatin1(names[type]);
}

// GStreamer names statistics fields with hyphens; the W3C names are lower camel case.
std::string camelCase(const char* name) {
    // A hyphen is dropped and raises the character after it: "packets-received" becomes
    // "packetsReceived". A trailing hyphen just disappears.
    std::string out;
    bool upper = false;
    for (const char* p = name; *p; ++p) {
        if (*p == '-') {
            upper = true;
            continue;
        }
        out.push_back(upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p);
        upper = false;
    }
    return out;
}

// Null stands for "no usable value": a null string or a type not handled here, such as a nested
// structure. reportsFrom leaves such fields out of the report.
nlohmann::json jsonFromValue(const GValue* value) {
    const GType type = G_VALUE_TYPE(value);
    if (type == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(value));
    if (type == G_TYPE_INT) return g_value_get_int(value);
    if (type == G_TYPE_UINT) return g_value_get_uint(value);
    if (type == G_TYPE_INT64) return g_value_get_int64(value);
    if (type == G_TYPE_UINT64) return g_value_get_uint64(value);
    if (type == G_TYPE_LONG) return g_value_get_long(value);
    if (type == G_TYPE_ULONG) return g_value_get_ulong(value);
    if (type == G_TYPE_DOUBLE) return g_value_get_double(value);
    if (type == G_TYPE_FLOAT) return g_value_get_float(value);
    if (type == G_TYPE_STRING) {
        const gchar* text = g_value_get_string(value);
        return text ? nlohmann::json(text) : nlohmann::json();
    }
    if (G_TYPE_IS_ENUM(type)) {
        // The entry belongs to the enum class, so the reference is held until its nickname has
        // been copied into the JSON value. A number the enum does not know is kept as a number.
        GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(type));
        GEnumValue* entry = g_enum_get_value(klass, g_value_get_enum(value));
        nlohmann::json out = entry ? nlohmann::json(entry->value_nick) : nlohmann::json(g_value_get_enum(value));
        g_type_class_unref(klass);
        return out;
    }
    return nullptr;
}

// Overwrites values of the same name that the report already has. The recovery durations come in
// milliseconds and are reported in seconds, so 1500 becomes 1.5. The picture's dimensions are left
// out while its size is invalid.
void setDecodeFigures(StatsReport& report, const ReceiveSource& receive) {
    const QSize size = receive.frameSize();
    report.values["kind"] = "video";
    report.values["framesDecoded"] = receive.framesDecoded();
    report.values["framesPerSecond"] = receive.framesPerSecond();
    const ReceiveSource::Recovery recovery = receive.recovery();
    report.values["keyFramesDecoded"] = recovery.keyFramesReceived;
    report.values["freezeCount"] = recovery.freezeCount;
    report.values["totalFreezesDuration"] = recovery.totalFrozenMs / 1000.0;
    report.values["longestFreezeDuration"] = recovery.longestFreezeMs / 1000.0;
    if (size.isValid()) {
        report.values["frameWidth"] = size.width();
        report.values["frameHeight"] = size.height();
    }
}

} // namespace

std::vector<StatsReport> reportsFrom(const GstStructure* reply) {
    std::vector<StatsReport> reports;
    if (!reply) return reports;
    const int fields = gst_structure_n_fields(reply);
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        // Only nested structures are statistics; other fields of the reply are passed over.
        if (!value || G_VALUE_TYPE(value) != GST_TYPE_STRUCTURE) continue;
        const GstStructure* stat = gst_value_get_structure(value);
        StatsReport report;
        const int statFields = gst_structure_n_fields(stat);
        for (int j = 0; j < statFields; ++j) {
            const char* name = gst_structure_nth_field_name(stat, j);
            const GValue* field = gst_structure_get_value(stat, name);
            if (g_str_equal(name, "type")) {
                // A "type" field that is not an enum is passed on as 0 and so becomes "unknown".
                report.type = statsTypeName(G_VALUE_HOLDS_ENUM(field) ? g_value_get_enum(field) : 0);
            } else if (g_str_equal(name, "id") && G_VALUE_HOLDS_STRING(field)) {
                report.id = fromUtf8(g_value_get_string(field));
            } else if (g_str_equal(name, "timestamp") && G_VALUE_HOLDS_DOUBLE(field)) {
                report.timestamp = g_value_get_double(field);
            } else {
                // An "id" or "timestamp" of an unexpected type also ends up here, as an ordinary
                // value under its own name.
                auto converted = jsonFromValue(field);
                if (!converted.is_null()) report.values[camelCase(name)] = std::move(converted);
            }
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

// Every inbound-rtp report gets the same figures, so a retransmission stream's report still in the
// list would get them too. Calling foldRetransmissionReports first avoids that.
void addDecodeFigures(std::vector<StatsReport>& reports, const ReceiveSource& receive) {
    bool found = false;
    for (auto& report : reports) {
        if (report.type != u"inbound-rtp") continue;
        found = true;
        setDecodeFigures(report, receive);
    }
    if (!found && receive.framesDecoded() > 0) {
        // g_get_real_time counts microseconds; dividing by 1000 gives the timestamp in
        // milliseconds.
        StatsReport report{QStringLiteral("inbound-rtp-video"), QStringLiteral("inbound-rtp"),
                           double(g_get_real_time()) / 1000.0, nlohmann::json::object()};
        setDecodeFigures(report, receive);
        reports.push_back(std::move(report));
    }
}

void foldRetransmissionReports(std::vector<StatsReport>& reports, const std::map<quint32, quint32>& rtxToMedia) {
    if (rtxToMedia.empty()) return;
    const auto ssrcOf = [](const StatsReport& r) -> std::optional<quint32> {
        const auto it = r.values.find("ssrc");
        // A report without an unsigned "ssrc" matches nothing and stays as it is.
        if (it == r.values.end() || !it->is_number_unsigned()) return std::nullopt;
        return quint32(it->get<quint64>());
    };
    std::map<quint32, quint64> retransmitted;
    // Removal and crediting are two passes because a retransmission report may come before or
    // after the one it repairs. With 2222 mapped to 1111, a report for 2222 with 40 packets goes,
    // and the second pass gives 40 to the report for 1111.
    std::erase_if(reports, [&](const StatsReport& r) {
        if (r.type != u"inbound-rtp") return false;
        const auto ssrc = ssrcOf(r);
        const auto media = ssrc ? rtxToMedia.find(*ssrc) : rtxToMedia.end();
        if (media == rtxToMedia.end()) return false;
        // Adds up, in case several retransmission streams repair the same SSRC; a report without a
        // packet count adds 0.
        retransmitted[media->second] += r.values.value("packetsReceived", quint64(0));
        return true;
    });
    for (auto& report : reports) {
        if (report.type != u"inbound-rtp") continue;
        // The count check keeps streams that had no retransmission report free of the extra field.
        if (const auto ssrc = ssrcOf(report); ssrc && retransmitted.count(*ssrc)) {
            report.values["retransmittedPacketsReceived"] = retransmitted[*ssrc];
        }
    }
}

void addRoundTrip(std::vector<StatsReport>& reports, double seconds) {
    QString selected;
    for (const auto& report : reports) {
        // The contains check must come first: indexing a const JSON object with a missing key is
        // undefined. If several transports name a pair, the last one wins.
        if (report.type == u"transport" && report.values.contains("selectedCandidatePairId")) {
            const auto& id = report.values["selectedCandidatePairId"];
            if (id.is_string()) selected = QString::fromStdString(id.get<std::string>());
        }
    }
    for (auto& report : reports) {
        // A selected id that matches no candidate pair leaves all reports unchanged.
        if (report.type == u"candidate-pair" && (selected.isEmpty() || report.id == selected)) {
            report.values["currentRoundTripTime"] = seconds;
        }
    }
}

} // namespace corvana::rtc::detail
