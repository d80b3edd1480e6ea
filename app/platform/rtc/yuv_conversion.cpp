#include "platform/rtc/yuv_conversion.h"

#include "platform/rtc/row_splitter.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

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

void copyI420Rows(const GstVideoInfo& layout, const unsigned char* from, unsigned char* to, int top, int bottom) {
    if (top >= bottom) return;
    for (int i = 0; i < 3; ++i) {
        // Chroma rows are half as many: rows [top, bottom) cover [top / 2, ceil(bottom / 2)).
        const int first = i == 0 ? top : top / 2;
        const int end = i == 0 ? bottom : (bottom + 1) / 2;
        const qsizetype stride = GST_VIDEO_INFO_PLANE_STRIDE(&layout, i);
        const qsizetype offset = qsizetype(GST_VIDEO_INFO_PLANE_OFFSET(&layout, i)) + first * stride;
        std::memcpy(to + offset, from + offset, std::size_t((end - first) * stride));
    }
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

QImage rgbFromI420(const GstVideoFrame& frame, RowSplitter* rows, QSize size) {
    const GstVideoInfo& info = frame.info;
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) return {};
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const bool scaling = !size.isEmpty() && size != QSize(width, height);
    QImage image(scaling ? size : QSize(width, height), QImage::Format_RGB32);
    if (image.isNull()) return {};
    auto plane = [&](int i) { return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)); };
    auto stride = [&](int i) { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i); };
    const libyuv::YuvConstants* constants = constantsFor(info.colorimetry);
    // `top` is even, so the rows start on a chroma row of their own.
    auto convert = [&](int top, int bottom, uchar* to, int toStride) {
        libyuv::I420ToARGBMatrix(plane(0) + qsizetype(top) * stride(0), stride(0),
                                 plane(1) + qsizetype(top / 2) * stride(1), stride(1),
                                 plane(2) + qsizetype(top / 2) * stride(2), stride(2),
                                 to + qsizetype(top) * toStride, toStride, constants, width, bottom - top);
    };
    // Taken once, here: the parts run on two threads and must not each ask the image for rows.
    uchar* out = image.bits();
    const int outStride = int(image.bytesPerLine());
    std::function<void(int, int)> part;
    if (!scaling) {
        part = [&](int top, int bottom) { convert(top, bottom, out, outStride); };
    } else {
        // Each part of the picture converts the frame rows it is scaled from (with a margin for
        // the filter) into its own thread's scratch frame and scales them at once, so the two
        // steps need no wait for each other between them.
        const int scratchStride = width * 4;
        part = [&](int top, int bottom) {
            thread_local std::vector<uchar> scratch;
            scratch.resize(size_t(scratchStride) * size_t(height));
            const int from = std::max(0, int(qint64(top) * height / size.height()) - 2) & ~1;
            const int to = std::min(height, int((qint64(bottom) * height + size.height() - 1) / size.height()) + 3);
            convert(from, to, scratch.data(), scratchStride);
            libyuv::ARGBScaleClip(scratch.data(), scratchStride, width, height, out, outStride, size.width(),
                                  size.height(), 0, top, size.width(), bottom - top, libyuv::kFilterBilinear);
        };
    }
    if (rows) rows->run(0, image.height(), part);
    else part(0, image.height());
    return image;
}

} // namespace corvana::rtc::detail
