#pragma once

#include "platform/async/completion.h"
#include "platform/rtc/video_renderer.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvana {

// Guards the viewer's video renderer: its initialisation and the memo of its disposal.
class VideoRendererLease {
public:
    // Starts initialising the renderer at once.
    explicit VideoRendererLease(std::shared_ptr<rtc::VideoRenderer> renderer);
    VideoRendererLease(const VideoRendererLease&) = delete;
    VideoRendererLease& operator=(const VideoRendererLease&) = delete;

    const std::shared_ptr<rtc::VideoRenderer>& renderer() const { return m_renderer; }
    QCoro::Task<> initialized() const;

    // The first call starts the disposal and later calls share it: wait for the
    // initialisation (ignoring its failure), then dispose of the renderer.
    QCoro::Task<> dispose();

private:
    static QCoro::Task<> runDispose(std::shared_ptr<rtc::VideoRenderer> renderer, Completion<void> initialized,
                                    Completion<void> done);

    std::shared_ptr<rtc::VideoRenderer> m_renderer;
    Completion<void> m_initialized;
    std::optional<Completion<void>> m_disposed;
};

} // namespace corvana
