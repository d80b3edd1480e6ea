#pragma once

#include "app_palette.h"
#include "color_scheme.h"

#include <QString>

#include <optional>

namespace corvana {

// One text style of the typography table.
struct TextStyle {
    int pixelSize = 14;
    int weight = 400;
};

// A complete theme: colour scheme, palette (absent means the light one) and typography.
struct ThemeData {
    ColorScheme colors;
    std::optional<AppPalette> palette;
};

namespace AppTheme {

inline const QString fontFamily = QStringLiteral("Inter");
inline constexpr double lineHeight = 1.45;
inline constexpr int animationMs = 180;
inline constexpr int tooltipDelayMs = 400;

ThemeData build(Brightness brightness);
// The style by its name ("titleLarge"); none for a name outside the table.
std::optional<TextStyle> textStyle(const QString& name);

// Foreground and fill of a status chip tone.
QColor toneForeground(StatusTone tone, const ColorScheme& colors, const AppPalette& palette);
QColor toneFill(StatusTone tone, const ColorScheme& colors, const AppPalette& palette);

} // namespace AppTheme

} // namespace corvana
