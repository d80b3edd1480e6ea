#pragma once

#include "sharing_controls.h"

#include <QObject>
#include <QString>

namespace corvana {

class HistoryRecorder;
class HostCapabilitiesService;
class SessionService;
class SharingWindow;

// The host's sharing strip: every value of SharingControls as a property, redrawn whenever the
// session, the permissions or the banner window change, and one operation per control.
class SharingBannerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString titleTooltip READ titleTooltip NOTIFY changed)
    // The error replaces the peer and timer line; its tooltip is the same full text.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString peerPrefix READ peerPrefix NOTIFY changed)
    Q_PROPERTY(bool controlAllowed READ controlAllowed NOTIFY changed)
    Q_PROPERTY(bool controlSwitchEnabled READ controlSwitchEnabled NOTIFY changed)
    Q_PROPERTY(QString controlLabel READ controlLabel NOTIFY changed)
    Q_PROPERTY(QString controlTooltip READ controlTooltip NOTIFY changed)
    Q_PROPERTY(bool captureExcluded READ captureExcluded NOTIFY changed)
    Q_PROPERTY(QString indicatorTooltip READ indicatorTooltip NOTIFY changed)
    Q_PROPERTY(bool permissionButtonVisible READ permissionButtonVisible NOTIFY changed)
    Q_PROPERTY(QString collapseTooltip READ collapseTooltip NOTIFY changed)
public:
    // `window` may be null until the desktop service provides one: the strip is then expanded
    // and not known to be excluded from captures.
    SharingBannerViewModel(SessionService& session, HostCapabilitiesService& capabilities, HistoryRecorder& recorder,
                           SharingWindow* window, QObject* parent = nullptr);

    const SharingControls& controls() const { return m_controls; }
    bool collapsed() const { return m_controls.collapsed(); }
    QString title() const { return m_controls.title(); }
    QString titleTooltip() const { return m_controls.titleTooltip(); }
    QString errorMessage() const { return m_controls.errorMessage().value_or(QString()); }
    QString peerPrefix() const { return m_controls.peerPrefix(); }
    bool controlAllowed() const { return m_controls.controlAllowed(); }
    bool controlSwitchEnabled() const { return m_controls.controlSwitchEnabled(); }
    QString controlLabel() const { return m_controls.controlLabel(); }
    QString controlTooltip() const { return m_controls.controlMessage(); }
    bool captureExcluded() const { return m_controls.captureExcluded(); }
    QString indicatorTooltip() const { return m_controls.indicatorTooltip(); }
    bool permissionButtonVisible() const { return m_controls.permissionToOpen().has_value(); }
    QString collapseTooltip() const { return m_controls.collapseTooltip(); }

    // The session timer's operation: the connected time, read on demand.
    Q_INVOKABLE qint64 elapsedSeconds() const;
    Q_INVOKABLE QString elapsedText() const;

    // The switch, flipped to `allowed`; ignored while it is disabled.
    Q_INVOKABLE void setAllowControl(bool allowed);
    Q_INVOKABLE void toggleCollapsed();
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void openPermissionSettings();

Q_SIGNALS:
    void changed();

private:
    void refresh();

    SessionService& m_session;
    HostCapabilitiesService& m_capabilities;
    HistoryRecorder& m_recorder;
    SharingWindow* m_window;
    SharingControls m_controls;
};

} // namespace corvana
