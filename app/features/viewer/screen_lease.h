#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace corvana::rtc {
class MediaStream;
}

namespace corvana {

// One video renderer and its pending initialisation, as the viewer screen drives it. Every
// callback runs later on the UI thread, never inside the call that asked for it.
class ScreenLease {
public:
    using Done = std::function<void(bool ok)>;

    virtual ~ScreenLease() = default;

    // What the video item draws (a renderer object).
    virtual QObject* view() const = 0;
    virtual QSize videoSize() const = 0;
    // `done` once the initialisation settles, at once if it already has.
    virtual void whenInitialized(Done done) = 0;
    // Points the renderer at `stream` (none clears it) showing the track `trackId`; `done` once
    // that is in effect or failed.
    virtual void bind(std::shared_ptr<rtc::MediaStream> stream, const QString& trackId, Done done) = 0;
    // Runs after the hooks added before, on the first frame of every bound source.
    virtual void addFirstFrameHook(std::function<void()> hook) = 0;
    virtual void addVideoSizeHook(std::function<void()> hook) = 0;
    // Starts the disposal; later calls share it and its failures are logged, not thrown.
    virtual void dispose() = 0;
};

using ScreenLeaseFactory = std::function<std::shared_ptr<ScreenLease>()>;

} // namespace corvana
