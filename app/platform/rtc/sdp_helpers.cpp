/*
 * Works on session descriptions in two ways. The SDP text is scanned line by line for media ids
 * and retransmission SSRCs, and lines that do not fit are skipped. Whole descriptions go to and
 * from webrtcbin's objects through GStreamer's own parser and printer, and there a failure throws.
 */
#include "platform/rtc/sdp_helpers.h"

#include <gst/sdp/sdp.h>

#include <QRegularExpression>

#include <stdexcept>

namespace corvana::rtc::detail {

namespace {

struct SdpMessageFree {
    void operator()(GstSDPMessage* message) const {
        if (message) gst_sdp_message_free(message);
    }
};

} // namespace

std::vector<QString> midsOf(const QString& sdp) {
    std::vector<QString> mids;
    const auto lines = sdp.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const auto& line : lines) {
        if (line.startsWith(QLatin1String("m="))) mids.emplace_back();
        // An "a=mid:" line ahead of the first "m=" line has no section to belong to and is
        // ignored.
        if (line.startsWith(QLatin1String("a=mid:")) && !mids.empty()) mids.back() = line.mid(6).trimmed();
    }
    return mids;
}

std::map<quint32, quint32> retransmissionSsrcs(const QString& sdp) {
    std::map<quint32, quint32> out;
    for (const QStringView line : QStringView(sdp).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.startsWith(u"a=ssrc-group:FID ")) continue;
        // The prefix is 17 characters long, so "a=ssrc-group:FID 1111 2222" leaves "1111 2222" and
        // stores out[2222] = 1111. SSRCs after the second are ignored.
        const auto parts = trimmed.mid(17).split(u' ', Qt::SkipEmptyParts);
        bool mediaOk = false;
        bool rtxOk = false;
        if (parts.size() < 2) continue;
        const quint32 media = parts[0].toUInt(&mediaOk);
        const quint32 rtx = parts[1].toUInt(&rtxOk);
        if (mediaOk && rtxOk) out[rtx] = media;
    }
    return out;
}

DescriptionPtr toGst(const SessionDescription& description) {
    GstWebRTCSDPType type;
    if (description.type == u"offer") {
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (description.type == u"answer") {
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else {
        throw std::runtime_error("unknown session description type");
    }
    GstSDPMessage* raw = nullptr;
    const GstSDPResult parsed = gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &raw);
    // Owned before the check, so a message left by a failed parse is freed when the throw unwinds.
    std::unique_ptr<GstSDPMessage, SdpMessageFree> message(raw);
    if (parsed != GST_SDP_OK || !message) throw std::runtime_error("malformed session description");
    // The description takes the message over.
    return DescriptionPtr(gst_webrtc_session_description_new(type, message.release()));
}

SessionDescription descriptionFromReply(const GstStructure* reply, const char* field) {
    GstWebRTCSessionDescription* raw = nullptr;
    if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw, nullptr) || !raw) {
        throw std::runtime_error("no session description was produced");
    }
    DescriptionPtr description(raw);
    CharPtr text(gst_sdp_message_as_text(description->sdp));
    // The field name doubles as the description's type, which toGst accepts only as "offer" or
    // "answer".
    return SessionDescription{QString::fromLatin1(field), fromUtf8(text.get())};
}

// A missing key, a "mandatory" that is no object, or a value such as 1 or "true" instead of a
// boolean counts as no.
bool wantsVideo(const nlohmann::json& constraints) {
    const auto mandatory = constraints.find("mandatory");
    if (mandatory == constraints.end() || !mandatory->is_object()) return false;
    const auto video = mandatory->find("OfferToReceiveVideo");
    return video != mandatory->end() && video->is_boolean() && video->get<bool>();
}

} // namespace corvana::rtc::detail
