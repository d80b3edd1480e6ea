/*
 * Answers whether the desktop is dark from two sources: the settings portal on the session bus
 * when it states a preference, otherwise the application's palette. start() records the current
 * answer, watches both sources and asks for the portal's value without blocking. Later portal
 * values and palette changes all pass through setPortalScheme(), which emits changed() only when
 * the answer differs from the last one.
 */
#include "portal_brightness.h"

#include "platform/logging/log_categories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace corvana {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
std::optional<uint> schemeFrom(QVariant value) {
    // Peels off every layer: a 1 wrapped twice takes two turns, a bare 1 takes none.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme;
}
} // namespace

PortalBrightness::PortalBrightness(QObject* parent) : PlatformBrightness(parent) {}

PortalBrightness::~PortalBrightness() {
    if (m_started && qApp) qApp->removeEventFilter(this);
}

void PortalBrightness::start() {
    if (m_started) return;
    m_started = true;
    // The baseline for changed(): the portal's first reply is reported only if it differs from
    // this.
    m_lastDark = isDark();
    if (qApp) qApp->installEventFilter(this);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the read, so a change made in between is not missed.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    // Parented to this object, so a reply still pending at destruction is dropped.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            // No portal (or an old one without the appearance settings): the palette decides.
            qCDebug(lcDesktop) << "settings portal unavailable:" << reply.error().name();
            return;
        }
        setPortalScheme(schemeFrom(QVariant::fromValue(reply.value())));
    });
}

bool PortalBrightness::isDark() const {
    // Only 1 and 2 decide; 0, other numbers and no value fall through to the palette.
    if (m_portalScheme && *m_portalScheme == 1) return true;
    if (m_portalScheme && *m_portalScheme == 2) return false;
    return paletteIsDark();
}

bool PortalBrightness::paletteIsDark() {
    if (!qApp) return false;
    // Lightness runs from 0 to 255: a window colour at 32 counts as dark, one at 240 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void PortalBrightness::setPortalScheme(std::optional<uint> scheme) {
    m_portalScheme = scheme;
    const bool dark = isDark();
    if (dark == m_lastDark) return;
    m_lastDark = dark;
    Q_EMIT changed();
}

void PortalBrightness::onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey) return;
    setPortalScheme(schemeFrom(value.variant()));
}

bool PortalBrightness::eventFilter(QObject* watched, QEvent* event) {
    // Passing the same scheme again re-evaluates isDark(), which matters only while the palette
    // decides.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) setPortalScheme(m_portalScheme);
    return QObject::eventFilter(watched, event);
}

} // namespace corvana
