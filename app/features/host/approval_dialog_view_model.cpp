#include "approval_dialog_view_model.h"

#include "models/device_id.h"
#include "requester_summary.h"
#include "services/records/record_lists.h"

namespace corvana {

ApprovalDialogViewModel::ApprovalDialogViewModel(QString requesterId, AddressBookList& devices, HistoryList& history,
                                                 QObject* parent)
    : QObject(parent), m_requesterId(std::move(requesterId)), m_devices(devices), m_history(history) {
    connect(&m_devices, &AddressBookList::changed, this, &ApprovalDialogViewModel::recordsChanged);
    connect(&m_history, &HistoryList::changed, this, &ApprovalDialogViewModel::recordsChanged);
}

QString ApprovalDialogViewModel::alias() const { return RequesterSummary::savedAlias(m_devices.state(), m_requesterId); }

QString ApprovalDialogViewModel::requesterAccessibleName() const { return DeviceId::format(m_requesterId); }

QString ApprovalDialogViewModel::previousConnections() const {
    return RequesterSummary::previousConnectionLine(m_history.state(), m_requesterId);
}

void ApprovalDialogViewModel::setAllowControl(bool allow) {
    if (allow == m_allowControl) return;
    m_allowControl = allow;
    Q_EMIT allowControlChanged();
}

void ApprovalDialogViewModel::accept() { finish(HostApproval::accept(m_allowControl)); }

void ApprovalDialogViewModel::reject() { finish(HostApproval::rejection()); }

void ApprovalDialogViewModel::finish(HostApproval approval) {
    if (m_result) return;
    m_result = approval;
    Q_EMIT finished();
}

} // namespace corvana
