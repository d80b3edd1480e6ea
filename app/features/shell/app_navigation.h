#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace corvana {

// The page the navigation rail shows (singleton "Navigation"). Starts at Home on every run;
// there is no back stack. Every change is reported to the page-event listener.
class AppNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(Destination destination READ destination WRITE setDestination NOTIFY changed)
    Q_PROPERTY(QString destinationName READ destinationName NOTIFY changed)
public:
    enum class Destination { Home, Recent, AddressBook, Settings, About };
    Q_ENUM(Destination)

    explicit AppNavigation(QObject* parent = nullptr) : QObject(parent) {}

    Destination destination() const { return m_destination; }
    QString destinationName() const { return nameOf(m_destination); }
    Q_INVOKABLE void setDestination(Destination destination);

    // "home", "recent", "addressBook", "settings", "about"
    static QString nameOf(Destination destination);

    // Called with the destination's name on every change (the UI event log's "page." events).
    void onPageChanged(std::function<void(const QString&)> listener) { m_listener = std::move(listener); }

Q_SIGNALS:
    void changed();

private:
    Destination m_destination = Destination::Home;
    std::function<void(const QString&)> m_listener;
};

} // namespace corvana
