#pragma once

// Internal to the rtc adapter: the viewer's decoding branch, RTP depayloader → parser → H.264
// decoder → I420 (or BGRx) → appsink, whose frames land in a ReceiveSource.

#include "platform/rtc/gst_support.h"

#include <atomic>
#include <memory>

namespace corvana::rtc {
class ReceiveSource;
}

namespace corvana::rtc::detail {

// The largest picture the viewer decodes: every monitor up to 8K (7680 × 4320 and 8192 × 4320,
// either way round) fits. A stream that announces more would have the decoder allocate
// gigabytes for its frames.
constexpr int maxPictureSide = 8192;
constexpr long long maxPicturePixels = 8192LL * 4608;
bool isDecodablePictureSize(int width, int height);

class ReceiveBranch {
public:
    // Builds and starts the branch inside `pipeline`; it waits for webrtcbin's video pad.
    // Throws std::runtime_error; elements already made belong to the pipeline and go with it.
    static std::unique_ptr<ReceiveBranch> build(GstElement* pipeline);
    ReceiveBranch(const ReceiveBranch&) = delete;
    ReceiveBranch& operator=(const ReceiveBranch&) = delete;

    // Any thread (pad-added): links the first video source pad to the branch; false for any
    // other pad, a second one, or a failed link.
    bool linkVideoPad(GstPad* pad);
    const std::shared_ptr<ReceiveSource>& source() const { return m_source; }

private:
    ReceiveBranch() = default;
    static GstFlowReturn onDecodedSample(GstElement* sink, gpointer data);
    // Asks for a key frame again while packets arrive but nothing can be decoded.
    static void watchForStalls(GstElement* depay, const std::shared_ptr<ReceiveSource>& source);
    static void countKeyFrames(GstElement* parse, const std::shared_ptr<ReceiveSource>& source);
    // Drops the stream before the decoder while it announces a picture too large to decode.
    static void refuseOversizedPictures(GstElement* parse, const std::shared_ptr<ReceiveSource>& source);

    GstElement* m_depay = nullptr;
    std::shared_ptr<ReceiveSource> m_source;
    std::atomic<bool> m_linked{false};
};

} // namespace corvana::rtc::detail
