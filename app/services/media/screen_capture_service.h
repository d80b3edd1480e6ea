#pragma once

#include "models/screen_source.h"
#include "platform/rtc/rtc_types.h"
#include "services/media/capture_lease.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace corvana {

// The monitors this desktop can share, and their capture.
class ScreenCaptureService : public QObject {
    Q_OBJECT
public:
    static constexpr int thumbnailWidth = 320;
    static constexpr int thumbnailHeight = 180;
    static constexpr int maxFramerate = 30;

    // `displayName`: the X display to capture; empty means $DISPLAY. `pacing`: when pictures
    // are taken (the fixed tick is there to compare against).
    explicit ScreenCaptureService(QString displayName = {}, QObject* parent = nullptr,
                                  rtc::CapturePacing pacing = rtc::CapturePacing::Damage);

    // One source per active monitor, each with a 320 × 180 thumbnail (none if it could not
    // be taken).
    virtual QCoro::Task<std::vector<ScreenSource>> sources();

    // Starts capturing that monitor only, with the cursor, at most 30 frames per second.
    virtual std::shared_ptr<CaptureLease> open(const ScreenSource& source);

private:
    QCoro::Task<std::shared_ptr<rtc::MediaStream>> start(QString sourceId);

    QString m_displayName;
    rtc::CapturePacing m_pacing;
};

} // namespace corvana
