/*
 * Turns a brightness, a type style name or a chip tone into the values to draw with. The functions
 * keep no state beyond a constant style table, and tones are resolved against the scheme and
 * palette the caller passes in, so half-blended colours work too.
 */
#include "app_theme.h"

#include <QHash>

namespace corvana::AppTheme {

ThemeData build(Brightness brightness) {
    if (brightness == Brightness::dark) return {ColorScheme::dark(), AppPalette::dark()};
    return {ColorScheme::light(), AppPalette::light()};
}

std::optional<TextStyle> textStyle(const QString& name) {
    // Built on the first call and shared afterwards. Sizes are in pixels: "titleLarge" gives 18 px
    // at weight 600.
    static const QHash<QString, TextStyle> table = {
        {QStringLiteral("displaySmall"), {32, 600}},  {QStringLiteral("headlineLarge"), {32, 600}},
        {QStringLiteral("headlineMedium"), {24, 600}}, {QStringLiteral("headlineSmall"), {18, 600}},
        {QStringLiteral("titleLarge"), {18, 600}},     {QStringLiteral("titleMedium"), {14, 600}},
        {QStringLiteral("titleSmall"), {12, 600}},     {QStringLiteral("bodyLarge"), {14, 400}},
        {QStringLiteral("bodyMedium"), {14, 400}},     {QStringLiteral("bodySmall"), {12, 400}},
        {QStringLiteral("labelLarge"), {14, 600}},     {QStringLiteral("labelMedium"), {12, 500}},
        {QStringLiteral("labelSmall"), {11, 500}},
    };
    const auto it = table.constFind(name);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

QColor toneForeground(StatusTone tone, const ColorScheme& colors, const AppPalette& palette) {
    switch (tone) {
    case StatusTone::success: return palette.success;
    case StatusTone::warning: return palette.warning;
    case StatusTone::danger: return colors.onErrorContainer;
    // Neutral leaves the switch for the return below, which also catches a value outside the enum.
    case StatusTone::neutral: break;
    }
    return colors.onSurfaceVariant;
}

QColor toneFill(StatusTone tone, const ColorScheme& colors, const AppPalette& palette) {
    switch (tone) {
    case StatusTone::success: return palette.successContainer;
    case StatusTone::warning: return palette.warningContainer;
    // Danger takes its pair from the scheme, as the palette has no error colours.
    case StatusTone::danger: return colors.errorContainer;
    case StatusTone::neutral: break;
    }
    return colors.surfaceContainerHighest;
}

} // namespace corvana::AppTheme
