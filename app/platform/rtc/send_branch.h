#pragma once

// Internal to the rtc adapter: the host's sending branch, appsrc → scale → convert → x264 →
// RTP payloader → webrtcbin.

#include "platform/rtc/gst_support.h"
#include "platform/rtc/rtc_types.h"

#include <QSize>

#include <memory>
#include <optional>

namespace corvana::rtc {
class CaptureSource;
class MediaTrack;
}

namespace corvana::rtc::detail {

struct FrameCap;

class SendBranch {
public:
    // Builds the branch inside `pipeline`, links it to a send-only transceiver of `webrtc`,
    // starts it and makes `capture` feed it. Throws std::runtime_error; elements already made
    // belong to the pipeline and go with it.
    static std::unique_ptr<SendBranch> build(GstElement* pipeline, GstElement* webrtc,
                                             std::shared_ptr<MediaTrack> track, std::shared_ptr<CaptureSource> capture);
    SendBranch(const SendBranch&) = delete;
    SendBranch& operator=(const SendBranch&) = delete;

    const std::shared_ptr<MediaTrack>& track() const { return m_track; }
    const std::shared_ptr<CaptureSource>& capture() const { return m_capture; }
    const SenderParameters& parameters() const { return m_parameters; }
    // Applies bitrate, frame-rate cap and scale to the live encoder; false (nothing changed)
    // when the parameters have another number of encodings or a value out of range.
    bool setParameters(const SenderParameters& parameters);
    // A key frame as soon as the encoder can make one: a new viewer decodes nothing before it.
    void requestKeyFrame();
    // The preset's maximum bitrate: the most the encoder may ever use.
    qint64 ceilingBitrate() const;
    // Lowers the encoder's bitrate below the ceiling while the path is congested.
    void setAdaptiveBitrate(qint64 bitsPerSecond);

private:
    SendBranch() = default;
    void apply();
    void applyBitrate();

    GstElement* m_appsrc = nullptr;
    FrameCap* m_rate = nullptr; // owned by the pad probe
    GstElement* m_sizeFilter = nullptr;
    GstElement* m_encoder = nullptr;
    QSize m_inputSize;
    SenderParameters m_parameters;
    std::optional<qint64> m_adaptiveBitrate;
    unsigned m_vbvMilliseconds = 0; // what the encoder was last given
    std::shared_ptr<MediaTrack> m_track;
    std::shared_ptr<CaptureSource> m_capture;
};

} // namespace corvana::rtc::detail
