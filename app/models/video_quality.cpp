#include "models/video_quality.h"

namespace corvana::videoquality {

QString name(VideoQuality quality) {
    switch (quality) {
    case VideoQuality::low: return QStringLiteral("low");
    case VideoQuality::medium: return QStringLiteral("medium");
    case VideoQuality::high: return QStringLiteral("high");
    }
    return {};
}

std::optional<VideoQuality> parse(const QString& text) {
    for (auto quality : {VideoQuality::low, VideoQuality::medium, VideoQuality::high}) {
        if (name(quality) == text) return quality;
    }
    return std::nullopt;
}

const VideoQualityPreset& preset(VideoQuality quality) {
    static const VideoQualityPreset low{600000, 10, 2.0, QStringLiteral("Low")};
    static const VideoQualityPreset medium{2500000, 20, 1.5, QStringLiteral("Medium")};
    static const VideoQualityPreset high{6000000, 30, 1.0, QStringLiteral("High")};
    switch (quality) {
    case VideoQuality::low: return low;
    case VideoQuality::high: return high;
    case VideoQuality::medium: break;
    }
    return medium;
}

} // namespace corvana::videoquality
