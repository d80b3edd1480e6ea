#pragma once

#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana::rtc {

// Starts capturing `area` of the X screen of `displayName` (empty: $DISPLAY) with the cursor,
// at most `maxFramerate` frames per second, a picture taken as `pacing` says. Completes with a
// stream of one video track once the first frame was captured; fails when the capture could
// not start.
QCoro::Task<std::shared_ptr<MediaStream>> openScreenCapture(QString displayName, QRect area, int maxFramerate,
                                                            CapturePacing pacing = CapturePacing::Damage);

// One picture of `area`, scaled to fit `size` with black borders, as PNG bytes.
QCoro::Task<QByteArray> captureThumbnail(QString displayName, QRect area, QSize size);

} // namespace corvana::rtc
