#pragma once

#include <QColor>
#include <QVariantMap>

#include <optional>

namespace corvana {

// The seven colours beside the colour scheme: success and warning families and the stage
// behind a remote screen.
struct AppPalette {
    QColor success, onSuccess, successContainer, warning, warningContainer, stage, onStage;

    static AppPalette light();
    static AppPalette dark();
    // Each colour moved linearly by t; towards nothing keeps this palette.
    AppPalette lerp(const std::optional<AppPalette>& other, double t) const;
    // The palette a theme carries, or the light one when it carries none.
    static AppPalette of(const std::optional<AppPalette>& themePalette) { return themePalette.value_or(light()); }

    QVariantMap toMap() const;

    bool operator==(const AppPalette&) const = default;
};

// The colour family of a status chip.
enum class StatusTone { neutral, success, warning, danger };

} // namespace corvana
