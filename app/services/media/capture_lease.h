#pragma once

#include "platform/async/completion.h"
#include "platform/rtc/media_stream.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvana {

// A running screen capture: the stream being started and the memo of its stop.
class CaptureLease : public std::enable_shared_from_this<CaptureLease> {
public:
    explicit CaptureLease(QCoro::Task<std::shared_ptr<rtc::MediaStream>> pending);
    virtual ~CaptureLease() = default;
    CaptureLease(const CaptureLease&) = delete;
    CaptureLease& operator=(const CaptureLease&) = delete;

    // Waits for the capture stream; fails when the capture could not start.
    QCoro::Task<std::shared_ptr<rtc::MediaStream>> stream() const;

    // The first call starts the stop and later calls share it. A failed stop is forgotten so
    // that the next call tries again.
    QCoro::Task<> stop();

protected:
    // Stops every track in order, then disposes of the stream.
    virtual QCoro::Task<> stopStream(std::shared_ptr<rtc::MediaStream> stream);

private:
    static QCoro::Task<> runStop(std::shared_ptr<CaptureLease> self, Completion<void> done);

    Completion<std::shared_ptr<rtc::MediaStream>> m_stream;
    std::optional<Completion<void>> m_stop;
};

} // namespace corvana
