#pragma once

#include <QColor>
#include <QVariantMap>

namespace corvana {

enum class Brightness { light, dark };

// The Material 3 colour roles the screens use, with this product's values.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor surface, surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurface, onSurfaceVariant, outline, outlineVariant;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor inverseSurface, onInverseSurface, inversePrimary, surfaceTint, shadow, scrim;

    static ColorScheme light();
    static ColorScheme dark();
    // Each role moved linearly from `from` to `to` by t in [0, 1]; the brightness is `to`'s
    // once past the middle.
    static ColorScheme lerp(const ColorScheme& from, const ColorScheme& to, double t);

    // Role name → colour, for QML bindings ("surfaceContainerLow" → …).
    QVariantMap toMap() const;

    bool operator==(const ColorScheme&) const = default;
};

QColor lerpColor(const QColor& from, const QColor& to, double t);

} // namespace corvana
