#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvana {

// One capturable monitor. Immutable.
class ScreenSource {
public:
    ScreenSource(QString id, QString name, std::optional<QByteArray> thumbnail = std::nullopt)
        : m_id(std::move(id)), m_name(std::move(name)), m_thumbnail(std::move(thumbnail)) {}

    // The capture device identifier of the monitor.
    const QString& id() const { return m_id; }
    // The monitor's display name.
    const QString& name() const { return m_name; }
    // A PNG preview of the monitor, or none.
    const std::optional<QByteArray>& thumbnail() const { return m_thumbnail; }

    bool operator==(const ScreenSource&) const = default;

private:
    QString m_id;
    QString m_name;
    std::optional<QByteArray> m_thumbnail;
};

} // namespace corvana
