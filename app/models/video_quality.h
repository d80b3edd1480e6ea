#pragma once

#include <QString>

#include <optional>

namespace corvana {

// Stream quality presets the viewer can ask the host for; the wire names are the value names.
enum class VideoQuality { low, medium, high };

struct VideoQualityPreset {
    qint64 maxBitrate;             // bits per second
    double maxFramerate;           // frames per second
    double scaleResolutionDownBy;  // output size = captured size / this
    QString label;                 // short display name
};

namespace videoquality {

// The quality every session starts at.
constexpr VideoQuality initial = VideoQuality::medium;

QString name(VideoQuality quality);
std::optional<VideoQuality> parse(const QString& name);
const VideoQualityPreset& preset(VideoQuality quality);

} // namespace videoquality
} // namespace corvana
