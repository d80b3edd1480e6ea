#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

enum class ThemeMode { system, light, dark };
QString enumName(ThemeMode mode);

// The user's interface choices, kept under "corvana.ui.v1" in the preferences store.
class UiPreferences {
public:
    static inline const QString storageKey = QStringLiteral("corvana.ui.v1");

    UiPreferences() = default;
    UiPreferences(ThemeMode theme, bool startMinimized, std::optional<int> retentionDays, QString logLevel)
        : m_theme(theme), m_startMinimized(startMinimized), m_retentionDays(retentionDays),
          m_logLevel(std::move(logLevel)) {}

    ThemeMode theme() const { return m_theme; }
    bool startMinimized() const { return m_startMinimized; }
    // 30 or 90; none keeps history forever.
    std::optional<int> retentionDays() const { return m_retentionDays; }
    // "error", "warning" or "info".
    const QString& logLevel() const { return m_logLevel; }

    // Each given field replaces the old one; `forever` sets the retention to none.
    UiPreferences copyWith(std::optional<ThemeMode> theme = std::nullopt, std::optional<bool> startMinimized = std::nullopt,
                           std::optional<int> retentionDays = std::nullopt,
                           std::optional<QString> logLevel = std::nullopt, bool forever = false) const;

    nlohmann::ordered_json toJson() const;
    QString toJsonText() const;
    // Throws FormatError "Unknown settings version"; unknown values fall back to defaults.
    static UiPreferences fromJson(const nlohmann::ordered_json& json);

    bool operator==(const UiPreferences&) const = default;

private:
    ThemeMode m_theme = ThemeMode::system;
    bool m_startMinimized = false;
    std::optional<int> m_retentionDays = 90;
    QString m_logLevel = QStringLiteral("warning");
};

} // namespace corvana
