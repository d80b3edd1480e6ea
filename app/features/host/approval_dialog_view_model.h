#pragma once

#include "host_approval.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvana {

class AddressBookList;
class HistoryList;

// The approval dialog for one incoming request: who is asking (the alias when the device is
// saved, the ID as received, read out in groups of three), how often it connected before, and
// the access level, which starts at view-only. It never counts down.
class ApprovalDialogViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString alias READ alias NOTIFY recordsChanged)
    Q_PROPERTY(QString requesterId READ requesterId CONSTANT)
    Q_PROPERTY(QString requesterAccessibleName READ requesterAccessibleName CONSTANT)
    Q_PROPERTY(QString previousConnections READ previousConnections NOTIFY recordsChanged)
    Q_PROPERTY(QString footnote READ footnote CONSTANT)
    Q_PROPERTY(bool allowControl READ allowControl WRITE setAllowControl NOTIFY allowControlChanged)
public:
    ApprovalDialogViewModel(QString requesterId, AddressBookList& devices, HistoryList& history,
                            QObject* parent = nullptr);

    static QString title() { return QStringLiteral("Incoming connection"); }
    static QString intro() { return QStringLiteral("Password verified. A device is asking to connect:"); }
    static QString footnote() { return QStringLiteral("You will choose the monitor after accepting. Audio is not shared."); }
    QString alias() const;
    QString requesterId() const { return m_requesterId; }
    QString requesterAccessibleName() const;
    QString previousConnections() const;
    bool allowControl() const { return m_allowControl; }
    void setAllowControl(bool allow);

    // "Accept" with the current choice; "Reject" (and Esc).
    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();

    // The first answer, none until the user has answered.
    const std::optional<HostApproval>& result() const { return m_result; }

Q_SIGNALS:
    void recordsChanged();
    void allowControlChanged();
    void finished();

private:
    void finish(HostApproval approval);

    QString m_requesterId;
    AddressBookList& m_devices;
    HistoryList& m_history;
    bool m_allowControl = false;
    std::optional<HostApproval> m_result;
};

} // namespace corvana
