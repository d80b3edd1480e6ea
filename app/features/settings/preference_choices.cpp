/*
 * Translates between stored preferences and the strings the drop-downs carry. The option lists
 * supply the strings, the value functions turn preferences into such a string, and the with
 * functions turn a chosen string back into a changed copy. The strings must agree in all three
 * places, or an item would show as unselected or do nothing when chosen.
 */
#include "preference_choices.h"

#include <QVariantMap>

namespace corvana::PreferenceChoices {

namespace {

QVariantMap option(const QString& label, const QString& value) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

const QString kForever = QStringLiteral("forever");

} // namespace

QVariantList themeOptions() {
    return {option(QStringLiteral("Follow system"), QStringLiteral("system")),
            option(QStringLiteral("Light"), QStringLiteral("light")),
            option(QStringLiteral("Dark"), QStringLiteral("dark"))};
}

QVariantList retentionOptions() {
    return {option(QStringLiteral("30 days"), QStringLiteral("30")),
            option(QStringLiteral("90 days"), QStringLiteral("90")), option(QStringLiteral("Forever"), kForever)};
}

QVariantList logLevelOptions() {
    return {option(QStringLiteral("Errors"), QStringLiteral("error")),
            option(QStringLiteral("Warnings"), QStringLiteral("warning")),
            option(QStringLiteral("Information"), QStringLiteral("info"))};
}

QString themeValue(const UiPreferences& preferences) { return enumName(preferences.theme()); }

QString retentionValue(const UiPreferences& preferences) {
    const std::optional<int> days = preferences.retentionDays();
    // No stored count means no limit. A stored 90 gives "90"; a stored 60 would give "60", which
    // matches no item in retentionOptions().
    return days ? QString::number(*days) : kForever;
}

std::optional<UiPreferences> withTheme(const UiPreferences& preferences, const QString& value) {
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        // Matching through enumName keeps this the exact inverse of themeValue().
        if (enumName(mode) == value) return preferences.copyWith(mode);
    }
    return std::nullopt;
}

std::optional<UiPreferences> withRetention(const UiPreferences& preferences, const QString& value) {
    // A nullopt argument means "keep this field", so an empty day count cannot express "forever";
    // the fifth argument removes the limit instead.
    if (value == kForever) return preferences.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    if (value == QStringLiteral("30")) return preferences.copyWith(std::nullopt, std::nullopt, 30);
    if (value == QStringLiteral("90")) return preferences.copyWith(std::nullopt, std::nullopt, 90);
    return std::nullopt;
}

std::optional<UiPreferences> withLogLevel(const UiPreferences& preferences, const QString& value) {
    for (const char* level : {"error", "warning", "info"}) {
        // The comparison is case-sensitive: "info" is accepted, "Info" falls through to no change.
        if (value == QLatin1String(level)) return preferences.copyWith(std::nullopt, std::nullopt, std::nullopt, value);
    }
    return std::nullopt;
}

} // namespace corvana::PreferenceChoices
