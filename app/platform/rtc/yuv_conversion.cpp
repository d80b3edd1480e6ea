#include "platform/rtc/yuv_conversion.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <algorithm>

namespace corvana::rtc::detail {

GstCaps* i420CapsFor(int width, int height, int framerate) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width, "height",
                               G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, framerate, 1,
                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "colorimetry", G_TYPE_STRING,
                               "bt601", nullptr);
}

void convertBgrxRows(const unsigned char* pixels, qsizetype bytesPerLine, const GstVideoInfo& layout,
                     unsigned char* frame, int top, int bottom) {
    const int height = GST_VIDEO_INFO_HEIGHT(&layout);
    // A chroma row covers two picture rows: start on an even row, end on one or the last.
    top = std::max(0, top) & ~1;
    bottom = std::min(height, bottom);
    if (bottom % 2 != 0 && bottom < height) ++bottom;
    if (top >= bottom) return;
    auto plane = [&](int i, int row) {
        return frame + GST_VIDEO_INFO_PLANE_OFFSET(&layout, i) + qsizetype(row) * GST_VIDEO_INFO_PLANE_STRIDE(&layout, i);
    };
    auto stride = [&](int i) { return GST_VIDEO_INFO_PLANE_STRIDE(&layout, i); };
    // libyuv's "ARGB" is BGRA in memory, which is what an X screen's BGRx rows hold.
    libyuv::ARGBToI420(pixels + qsizetype(top) * bytesPerLine, int(bytesPerLine), plane(0, top), stride(0),
                       plane(1, top / 2), stride(1), plane(2, top / 2), stride(2), GST_VIDEO_INFO_WIDTH(&layout),
                       bottom - top);
}

namespace {

const libyuv::YuvConstants* constantsFor(const GstVideoColorimetry& colorimetry) {
    const bool full = colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

} // namespace

QImage rgbFromI420(const GstVideoFrame& frame) {
    const GstVideoInfo& info = frame.info;
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) return {};
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    auto plane = [&](int i) { return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)); };
    auto stride = [&](int i) { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i); };
    libyuv::I420ToARGBMatrix(plane(0), stride(0), plane(1), stride(1), plane(2), stride(2), image.bits(),
                             int(image.bytesPerLine()), constantsFor(info.colorimetry), width, height);
    return image;
}

} // namespace corvana::rtc::detail
