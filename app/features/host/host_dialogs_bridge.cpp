#include "host_dialogs_bridge.h"

#include "approval_dialog_view_model.h"
#include "platform/async/with_timeout.h"
#include "screen_source_list_model.h"

namespace corvana {

HostDialogsBridge::HostDialogsBridge(AddressBookList& devices, HistoryList& history, QObject* parent,
                                     std::chrono::milliseconds closingLimit)
    : QObject(parent), m_devices(devices), m_history(history), m_closingLimit(closingLimit) {}

QCoro::Task<std::optional<HostApproval>> HostDialogsBridge::askApproval(QString requesterId) {
    if (m_approvalModel) m_approvalModel->deleteLater();
    auto* model = new ApprovalDialogViewModel(requesterId, m_devices, m_history, this);
    m_approvalModel = model;
    Completion<std::optional<HostApproval>> done;
    m_approval = done;
    connect(model, &ApprovalDialogViewModel::finished, this, [this, model, done]() mutable {
        if (m_approvalModel != model) return;
        startClosing();
        done.resolve(model->result());
    });
    Q_EMIT approvalRequested(model);
    return awaitApproval(done);
}

void HostDialogsBridge::closeApproval() {
    if (!m_approval || m_approval->isSettled()) return;
    startClosing();
    m_approval->resolve(std::nullopt);
    Q_EMIT approvalCloseRequested();
}

QCoro::Task<std::optional<ScreenSource>> HostDialogsBridge::pickScreen(std::vector<ScreenSource> sources) {
    if (m_sourcesModel) m_sourcesModel->deleteLater();
    auto* model = new ScreenSourceListModel(std::move(sources), this);
    m_sourcesModel = model;
    Completion<std::optional<ScreenSource>> done;
    m_picker = done;
    Q_EMIT pickerRequested(model);
    return awaitSource(done);
}

void HostDialogsBridge::closePicker() {
    if (!m_picker || m_picker->isSettled()) return;
    startClosing();
    m_picker->resolve(std::nullopt);
    Q_EMIT pickerCloseRequested();
}

void HostDialogsBridge::choose(int row) {
    if (!m_picker || m_picker->isSettled() || !m_sourcesModel) return;
    std::optional<ScreenSource> chosen;
    if (row >= 0 && row < int(m_sourcesModel->sources().size())) chosen = m_sourcesModel->sources()[std::size_t(row)];
    startClosing();
    m_picker->resolve(chosen);
}

void HostDialogsBridge::startClosing() { m_closing.emplace(); }

void HostDialogsBridge::closeAnimationFinished() {
    if (m_closing) m_closing->resolve();
}

// The closing stays known until the view reports its end (which usually comes after the flow
// started waiting) or the next dialog closes.
QCoro::Task<> HostDialogsBridge::closingFinished() { return awaitClosing(m_closing, m_closingLimit); }

QCoro::Task<std::optional<HostApproval>> HostDialogsBridge::awaitApproval(Completion<std::optional<HostApproval>> done) {
    std::optional<HostApproval> result = co_await done;
    co_return result;
}

QCoro::Task<std::optional<ScreenSource>> HostDialogsBridge::awaitSource(Completion<std::optional<ScreenSource>> done) {
    std::optional<ScreenSource> result = co_await done;
    co_return result;
}

QCoro::Task<> HostDialogsBridge::awaitCompletion(Completion<void> done) { co_await done; }

QCoro::Task<> HostDialogsBridge::awaitClosing(std::optional<Completion<void>> done, std::chrono::milliseconds limit) {
    if (!done || done->isSettled()) co_return;
    try {
        co_await withTimeout(awaitCompletion(*done), limit);
    } catch (const TimeoutError&) {
        // The view never said its animation ended; the flow goes on regardless, and later
        // waits do not wait for it again.
        done->resolve();
    }
}

} // namespace corvana
