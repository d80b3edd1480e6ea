#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace corvana {

// Connection settings. The server URL is fixed at build time; the type still carries it so
// every consumer reads one value and the URL rules run before each connection attempt.
class AppSettings {
public:
    AppSettings();
    explicit AppSettings(QString serverUrl) : m_serverUrl(std::move(serverUrl)) {}

    static QString defaultServerUrl();

    const QString& serverUrl() const { return m_serverUrl; }

    nlohmann::ordered_json toJson() const;

    // None when the trimmed URL is acceptable, else the sentence to show.
    std::optional<QString> validateServerUrl() const;

    bool operator==(const AppSettings&) const = default;

private:
    QString m_serverUrl;
};

} // namespace corvana
