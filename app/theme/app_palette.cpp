#include "app_palette.h"

#include "color_scheme.h"

namespace corvana {

AppPalette AppPalette::light() {
    return {QColor::fromRgba(0xFF16704A), QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFE5F5EC),
            QColor::fromRgba(0xFF805500), QColor::fromRgba(0xFFFFF1D6), QColor::fromRgba(0xFF071126),
            QColor::fromRgba(0xFFE7EEFF)};
}

AppPalette AppPalette::dark() {
    return {QColor::fromRgba(0xFF7DDBAA), QColor::fromRgba(0xFF063821), QColor::fromRgba(0xFF123D2A),
            QColor::fromRgba(0xFFF7CE79), QColor::fromRgba(0xFF46351B), QColor::fromRgba(0xFF071126),
            QColor::fromRgba(0xFFE7EEFF)};
}

AppPalette AppPalette::lerp(const std::optional<AppPalette>& other, double t) const {
    if (!other) return *this;
    const auto mix = [t](const QColor& a, const QColor& b) { return lerpColor(a, b, t); };
    return {mix(success, other->success),
            mix(onSuccess, other->onSuccess),
            mix(successContainer, other->successContainer),
            mix(warning, other->warning),
            mix(warningContainer, other->warningContainer),
            mix(stage, other->stage),
            mix(onStage, other->onStage)};
}

QVariantMap AppPalette::toMap() const {
    return {{QStringLiteral("success"), success},
            {QStringLiteral("onSuccess"), onSuccess},
            {QStringLiteral("successContainer"), successContainer},
            {QStringLiteral("warning"), warning},
            {QStringLiteral("warningContainer"), warningContainer},
            {QStringLiteral("stage"), stage},
            {QStringLiteral("onStage"), onStage}};
}

} // namespace corvana
