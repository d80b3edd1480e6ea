#pragma once

// Internal to the rtc adapter: the GStreamer data channel and its pending events.

#include "platform/async/completion.h"
#include "platform/rtc/data_channel.h"
#include "platform/rtc/gst_support.h"

#include <gst/webrtc/webrtc.h>

#include <QByteArray>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

namespace corvana::rtc {

struct DataChannelShared : std::enable_shared_from_this<DataChannelShared> {
    // Takes a reference to `channel` and connects its signals at once, so no early event is
    // lost; events wait here until a DataChannel wrapper is attached on the main thread.
    static std::shared_ptr<DataChannelShared> wrap(GstWebRTCDataChannel* channel);
    ~DataChannelShared();

    void attach(DataChannel* wrapper); // main thread
    void disconnectSignals();

    GstWebRTCDataChannel* channel = nullptr;
    std::vector<gulong> handlers;
    QPointer<DataChannel> wrapper;                     // main thread
    std::vector<std::function<void(DataChannel&)>> pending; // main thread
    std::vector<Completion<void>> closeWaiters;          // main thread
    bool closed = false;                                  // main thread

    void dispatch(std::function<void(DataChannel&)> event); // main thread
};

} // namespace corvana::rtc
