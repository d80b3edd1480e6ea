/*
 * Holds the current page and tells the listener and the bound QML when it changes.
 */
#include "app_navigation.h"

namespace corvana {

void AppNavigation::setDestination(Destination destination) {
    if (destination == m_destination) return;
    m_destination = destination;
    // The member is already updated here, so the listener and the later signal both see the new
    // page.
    if (m_listener) m_listener(nameOf(destination));
    Q_EMIT changed();
}

QString AppNavigation::nameOf(Destination destination) {
    switch (destination) {
    case Destination::Home: return QStringLiteral("home");
    case Destination::Recent: return QStringLiteral("recent");
    case Destination::AddressBook: return QStringLiteral("addressBook");
    case Destination::Settings: return QStringLiteral("settings");
    case Destination::About: return QStringLiteral("about");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("home");
}

} // namespace corvana
