/*
 * Connects the settings controls to the stored preferences, the system's sign-in entry, the local
 * records and the clipboard. Preference getters read the controller's current state, and setters
 * check the value, then queue a transform through edit(); the controller's changed signal brings
 * the result back to the view. The launch-at-login switch has its own state, m_startup, plus
 * m_startupChanging, which together decide whether it can be operated. Slow work runs in detached
 * coroutines that can outlast this object, so they take a token from m_alive before suspending and
 * check it before touching members again.
 */
#include "settings_view_model.h"

#include "features/records/record_texts.h"
#include "features/records/reported_change.h"
#include "launch_at_login.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "preference_choices.h"
#include "providers/records_entries.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_repository.h"
#include "services/records/ui_preferences_controller.h"

#include <exception>
#include <stdexcept>

namespace corvana {

SettingsViewModel::SettingsViewModel(RecordsEntries& records, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_records(records), m_deps(std::move(dependencies)) {
    connect(&m_records.uiPreferences(), &UiPreferencesController::changed, this,
            &SettingsViewModel::preferencesChanged);
    // The coroutine runs detached, so construction does not wait for the system; until the answer
    // arrives the switch is disabled.
    detach(readLaunchAtLogin(), lcDesktop(), "Reading the launch-at-login state");
}

UiPreferences SettingsViewModel::shown() const {
    // Goes by the presence of a value, not by the status, so the getters built on this also work
    // before anything has loaded.
    return m_records.uiPreferences().state().value().value_or(UiPreferences());
}

QString SettingsViewModel::preferencesError() const {
    const bool failed = m_records.uiPreferences().state().status() == AsyncValue<UiPreferences>::Status::failed;
    return failed ? preferencesLoadError : QString();
}

QString SettingsViewModel::theme() const { return PreferenceChoices::themeValue(shown()); }
QString SettingsViewModel::retention() const { return PreferenceChoices::retentionValue(shown()); }
QVariantList SettingsViewModel::themeOptions() { return PreferenceChoices::themeOptions(); }
QVariantList SettingsViewModel::retentionOptions() { return PreferenceChoices::retentionOptions(); }
QVariantList SettingsViewModel::logLevelOptions() { return PreferenceChoices::logLevelOptions(); }

void SettingsViewModel::selectTheme(const QString& value) {
    // Whether a value is accepted depends on the value alone, so trying it on default preferences
    // is enough. It also guarantees that the dereference in the transform below, which may run
    // later, finds a result.
    if (!PreferenceChoices::withTheme(UiPreferences(), value)) return;
    // The string is captured by copy because the transform can run after this call has returned.
    edit([value](const UiPreferences& current) { return *PreferenceChoices::withTheme(current, value); });
}

void SettingsViewModel::changeStartMinimized(bool on) {
    // The second copyWith argument is the start-minimized flag; the nullopt before it leaves the
    // theme as it is.
    edit([on](const UiPreferences& current) { return current.copyWith(std::nullopt, on); });
}

void SettingsViewModel::selectRetention(const QString& value) {
    if (!PreferenceChoices::withRetention(UiPreferences(), value)) return;
    edit([value](const UiPreferences& current) { return *PreferenceChoices::withRetention(current, value); });
}

void SettingsViewModel::selectLogLevel(const QString& value) {
    if (!PreferenceChoices::withLogLevel(UiPreferences(), value)) return;
    edit([value](const UiPreferences& current) { return *PreferenceChoices::withLogLevel(current, value); });
}

void SettingsViewModel::edit(std::function<UiPreferences(const UiPreferences&)> transform) {
    // The controller applies the change to the value current when its turn comes, so quick
    // successive changes of different fields all survive.
    detach(reportEdit(m_records.uiPreferences().editPreferences(std::move(transform))), lcRecords(),
           "Saving preferences");
}

QCoro::Task<> SettingsViewModel::reportEdit(QCoro::Task<> edit) {
    // The token must be taken before the first suspension, while this object is certain to exist.
    auto alive = m_alive.token();
    bool failed = false;
    try {
        co_await std::move(edit);
    } catch (const std::exception& e) {
        // Logging touches no member, so a failure is recorded even if the screen has been closed
        // meanwhile.
        qCWarning(lcRecords) << "Preferences could not be saved:" << e.what();
        failed = true;
    }
    // Success needs no signal from here, since the constructor already forwards the controller's
    // changed signal.
    if (!alive || !failed) co_return;
    Q_EMIT notice(RecordTexts::preferencesSaveFailed);
    // The control shows what it was set to; the stored value did not change, so redraw it.
    Q_EMIT preferencesChanged();
}

// Reads as off while loading and after a failure; the availability check also protects the
// dereference.
bool SettingsViewModel::launchAtLogin() const { return m_startup.isAvailable() && *m_startup.value(); }

bool SettingsViewModel::launchAtLoginEnabled() const {
    // A failed state still leaves the switch operable, so the user can try again after an error.
    return m_startup.status() != AsyncValue<bool>::Status::loading && !m_startupChanging;
}

QString SettingsViewModel::launchAtLoginDetail() const {
    return m_startup.status() == AsyncValue<bool>::Status::failed ? RecordTexts::launchAtLoginFailed
                                                                   : launchAtLoginLine;
}

// A plain function: coroutine bodies build no AsyncValue temporaries (see coroutine-pitfalls).
void SettingsViewModel::setStartupResult(std::optional<bool> enabled, const QString& error) {
    // The error is tested first because a failed read passes both false and an error text; testing
    // the value first would show such a failure as "off".
    if (!error.isEmpty()) {
        m_startup = AsyncValue<bool>::failed(error);
    } else if (enabled) {
        m_startup = AsyncValue<bool>::available(*enabled);
    } else {
        m_startup = AsyncValue<bool>::loading();
    }
    Q_EMIT launchAtLoginChanged();
}

QCoro::Task<> SettingsViewModel::readLaunchAtLogin() {
    auto alive = m_alive.token();
    // Going back to loading disables the switch for the length of the read, also when this is a
    // re-read after a change.
    setStartupResult(std::nullopt, QString());
    if (!m_deps.launchAtLogin) {
        // The non-empty text makes this a failed state, so the false passed with it is ignored.
        setStartupResult(false, QStringLiteral("Launch at login is not available on this system."));
        co_return;
    }
    bool enabled = false;
    QString error;
    try {
        enabled = co_await m_deps.launchAtLogin->isEnabled();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // An empty text would count as success in setStartupResult(), and the failed read would
        // then appear as "off".
        if (error.isEmpty()) error = QStringLiteral("failed");
    }
    if (!alive) co_return;
    setStartupResult(enabled, error);
}

void SettingsViewModel::changeLaunchAtLogin(bool on) {
    if (!launchAtLoginEnabled()) return;
    // Set before the coroutine starts, so a second call made while the first is running stops at
    // the check above.
    m_startupChanging = true;
    Q_EMIT launchAtLoginChanged();
    detach(switchLaunchAtLogin(on), lcDesktop(), "Changing launch at login");
}

QCoro::Task<> SettingsViewModel::switchLaunchAtLogin(bool on) {
    auto alive = m_alive.token();
    bool failed = false;
    try {
        // Thrown inside the try block so that a missing implementation takes the same path as a
        // failed switch: logged, state read again, notice sent.
        if (!m_deps.launchAtLogin) throw std::runtime_error("Launch at login is not available on this system.");
        co_await m_deps.launchAtLogin->setEnabled(on);
    } catch (const std::exception& e) {
        qCWarning(lcDesktop) << "Launch at login could not be changed:" << e.what();
        failed = true;
    }
    if (!alive) co_return;
    // Whatever happened, the switch shows what the system now holds.
    co_await readLaunchAtLogin();
    // The read can suspend as well, and it returns normally if this object was destroyed
    // meanwhile, so the token has to be checked a second time.
    if (!alive) co_return;
    if (failed) Q_EMIT notice(RecordTexts::launchAtLoginFailed);
    // Cleared after the re-read, whose own signals still reported the switch as disabled; the
    // signal below is what enables it again.
    m_startupChanging = false;
    Q_EMIT launchAtLoginChanged();
}

void SettingsViewModel::clearHistory() {
    runReportedChange(clearHistoryStep(), this, [this](const QString& text) { Q_EMIT notice(text); },
                      "Clearing the history");
}

void SettingsViewModel::clearAddressBook() {
    runReportedChange(clearAddressBookStep(), this, [this](const QString& text) { Q_EMIT notice(text); },
                      "Clearing the Address Book");
}

// Exceptions from either await are not caught here; they pass on to runReportedChange(), which was
// given this task.
QCoro::Task<> SettingsViewModel::clearHistoryStep() {
    HistoryRepository* repository = co_await m_records.historyRepository();
    co_await repository->clear();
}

QCoro::Task<> SettingsViewModel::clearAddressBookStep() {
    AddressBookRepository* repository = co_await m_records.addressBookRepository();
    co_await repository->clear();
}

void SettingsViewModel::copyDiagnostics() { detach(copyStep(), lcRecords(), "Copying diagnostics"); }

QCoro::Task<> SettingsViewModel::copyStep() {
    auto alive = m_alive.token();
    // Starting from the failure text means that a missing diagnostics source or clipboard is
    // reported as a failed copy.
    QString outcome = DiagnosticsNotice::failed;
    if (m_deps.diagnostics && m_deps.clipboard) {
        const DiagnosticsSources sources = m_deps.diagnostics();
        // The qualified name is required: the member copyDiagnostics() hides the free function of
        // the same name.
        outcome = co_await corvana::copyDiagnostics(sources, *m_deps.clipboard);
    }
    if (alive) Q_EMIT notice(outcome);
}

} // namespace corvana
