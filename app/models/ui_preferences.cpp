#include "ui_preferences.h"

#include "format_error.h"

namespace corvana {

QString enumName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

UiPreferences UiPreferences::copyWith(std::optional<ThemeMode> theme, std::optional<bool> startMinimized,
                                      std::optional<int> retentionDays, std::optional<QString> logLevel,
                                      bool forever) const {
    UiPreferences copy = *this;
    if (theme) copy.m_theme = *theme;
    if (startMinimized) copy.m_startMinimized = *startMinimized;
    if (retentionDays) copy.m_retentionDays = retentionDays;
    if (forever) copy.m_retentionDays.reset();
    if (logLevel) copy.m_logLevel = *logLevel;
    return copy;
}

nlohmann::ordered_json UiPreferences::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["schemaVersion"] = 1;
    json["theme"] = enumName(m_theme).toStdString();
    json["startMinimized"] = m_startMinimized;
    json["retentionDays"] = m_retentionDays ? nlohmann::ordered_json(*m_retentionDays) : nlohmann::ordered_json();
    json["logLevel"] = m_logLevel.toStdString();
    return json;
}

QString UiPreferences::toJsonText() const { return QString::fromStdString(toJson().dump()); }

UiPreferences UiPreferences::fromJson(const nlohmann::ordered_json& json) {
    auto field = [&](const char* name) {
        const auto it = json.find(name);
        return it == json.end() ? nlohmann::ordered_json() : *it;
    };
    const auto version = field("schemaVersion");
    if (!version.is_number() || version != 1) throw FormatError(QStringLiteral("Unknown settings version"));
    UiPreferences prefs;
    const auto theme = field("theme");
    if (theme == "light") prefs.m_theme = ThemeMode::light;
    else if (theme == "dark") prefs.m_theme = ThemeMode::dark;
    else prefs.m_theme = ThemeMode::system;
    prefs.m_startMinimized = field("startMinimized") == true;
    const auto retention = field("retentionDays");
    if (retention.is_null()) prefs.m_retentionDays.reset();
    else if (retention.is_number() && retention == 30) prefs.m_retentionDays = 30;
    else prefs.m_retentionDays = 90;
    const auto level = field("logLevel");
    if (level == "error" || level == "warning" || level == "info") {
        prefs.m_logLevel = QString::fromStdString(level.get<std::string>());
    } else {
        prefs.m_logLevel = QStringLiteral("warning");
    }
    return prefs;
}

} // namespace corvana
