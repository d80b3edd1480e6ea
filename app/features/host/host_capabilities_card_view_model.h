#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace corvana {

class HostCapabilitiesService;

// The host capabilities card on the Settings screen: a view of HostCapabilitiesService that
// redraws whenever the service notifies. It holds no state of its own.
class HostCapabilitiesCardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString checkLabel READ checkLabel NOTIFY changed)
    Q_PROPERTY(bool checkEnabled READ idle NOTIFY changed)
    // The capability summary, or the service's error in its place.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool approvalNoteVisible READ approvalNoteVisible NOTIFY changed)
    Q_PROPERTY(QString approvalNote READ approvalNote CONSTANT)
    // One map per permission, in display order: permission (its name for the calls below),
    // line ("Accessibility: Required"), description, granted, requestLabel, openLabel.
    Q_PROPERTY(QVariantList permissions READ permissions NOTIFY changed)
    Q_PROPERTY(bool permissionButtonsEnabled READ idle NOTIFY changed)
public:
    explicit HostCapabilitiesCardViewModel(HostCapabilitiesService& service, QObject* parent = nullptr);

    static QString title() { return QStringLiteral("Host capabilities"); }
    static QString approvalNote() {
        return QStringLiteral("The host still approves each request and enables Allow control separately.");
    }
    QString checkLabel() const;
    bool idle() const;
    QString summary() const;
    bool approvalNoteVisible() const;
    QVariantList permissions() const;

    Q_INVOKABLE void checkAgain();
    // `permission`: "screenRecording" or "accessibility"; anything else does nothing.
    Q_INVOKABLE void requestPermission(const QString& permission);
    Q_INVOKABLE void openPermissionSettings(const QString& permission);

Q_SIGNALS:
    void changed();

private:
    void request(const QString& permission, bool openSettings);

    HostCapabilitiesService& m_service;
};

} // namespace corvana
