#pragma once

#include "host_dialogs.h"
#include "platform/async/completion.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace corvana {

class AddressBookList;
class ApprovalDialogViewModel;
class HistoryList;
class ScreenSourceListModel;

// HostDialogs for the QML window: each request to open a dialog becomes a signal carrying the
// dialog's view model, and the view reports back through one call per user action.
class HostDialogsBridge : public QObject, public HostDialogs {
    Q_OBJECT
public:
    // How long a closing animation is waited for at most, so a view that never reports the
    // end of one cannot stall the approval flow.
    static constexpr std::chrono::milliseconds defaultClosingLimit{1000};

    HostDialogsBridge(AddressBookList& devices, HistoryList& history, QObject* parent = nullptr,
                      std::chrono::milliseconds closingLimit = defaultClosingLimit);

    QCoro::Task<std::optional<HostApproval>> askApproval(QString requesterId) override;
    void closeApproval() override;
    QCoro::Task<std::optional<ScreenSource>> pickScreen(std::vector<ScreenSource> sources) override;
    void closePicker() override;
    QCoro::Task<> closingFinished() override;

    // The picker's answer: the row pressed, or -1 for "Cancel sharing".
    Q_INVOKABLE void choose(int row);
    // The dialog that closed last has finished its closing animation.
    Q_INVOKABLE void closeAnimationFinished();

Q_SIGNALS:
    // Open the approval dialog for this model (modal, not dismissed by a click outside).
    void approvalRequested(corvana::ApprovalDialogViewModel* dialog);
    void approvalCloseRequested();
    void pickerRequested(corvana::ScreenSourceListModel* sources);
    void pickerCloseRequested();

private:
    void startClosing();
    static QCoro::Task<std::optional<HostApproval>> awaitApproval(Completion<std::optional<HostApproval>> done);
    static QCoro::Task<std::optional<ScreenSource>> awaitSource(Completion<std::optional<ScreenSource>> done);
    static QCoro::Task<> awaitCompletion(Completion<void> done);
    static QCoro::Task<> awaitClosing(std::optional<Completion<void>> done, std::chrono::milliseconds limit);

    AddressBookList& m_devices;
    HistoryList& m_history;
    QPointer<ApprovalDialogViewModel> m_approvalModel;
    std::optional<Completion<std::optional<HostApproval>>> m_approval;
    QPointer<ScreenSourceListModel> m_sourcesModel;
    std::optional<Completion<std::optional<ScreenSource>>> m_picker;
    std::optional<Completion<void>> m_closing;
    std::chrono::milliseconds m_closingLimit;
};

} // namespace corvana
