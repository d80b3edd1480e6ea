#pragma once

// Colour conversion between the screen's BGRx pictures and the I420 frames the encoder takes
// and the decoder gives, on the thread that already holds the picture: one pass through
// libyuv instead of a videoconvert stage.

#include <QImage>
#include <QtGlobal>

#include <gst/gst.h>
#include <gst/video/video.h>

namespace corvana::rtc::detail {

class RowSplitter;

// What convertBgrxRows produces: I420 in BT.601's limited range (the encoder marks the stream so).
GstCaps* i420CapsFor(int width, int height, int framerate);

// Converts rows [top, bottom) of a BGRx picture into the same rows of an I420 frame laid out as
// `layout` at `frame` (GST_VIDEO_INFO_SIZE bytes), widened to whole chroma rows; the frame's
// other rows are left as they are.
void convertBgrxRows(const unsigned char* pixels, qsizetype bytesPerLine, const GstVideoInfo& layout,
                     unsigned char* frame, int top, int bottom);

// Copies rows [top, bottom) of an I420 frame laid out as `layout` (`top` even; `bottom` even or
// the last row), with the chroma rows they cover, from `from` to `to`.
void copyI420Rows(const GstVideoInfo& layout, const unsigned char* from, unsigned char* to, int top, int bottom);

// An RGB32 picture of a mapped I420 frame, converted with the frame's own colour matrix and
// range, and scaled (bilinear) to `size` when that is valid and differs from the frame's; a
// null image when the frame is not I420. Split over `rows`' threads when given.
QImage rgbFromI420(const GstVideoFrame& frame, RowSplitter* rows = nullptr, QSize size = {});

} // namespace corvana::rtc::detail
