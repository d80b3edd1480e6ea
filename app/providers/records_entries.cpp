#include "records_entries.h"

#include "app_container.h"

#include "platform/storage/file_dialogs.h"
#include "platform/storage/preferences_store.h"
#include "platform/storage/private_files.h"
#include "services/media/media_stats_projection.h"
#include "services/records/address_book_files.h"
#include "services/records/address_book_repository.h"
#include "services/records/diagnostics_service.h"
#include "services/records/history_recorder.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "services/records/record_lists.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/records/ui_preferences_store.h"
#include "services/session/session_controller.h"
#include "services/signaling/signaling_controller.h"

#include <QDir>

#include <stdexcept>
#include <vector>

namespace corvana {

namespace {

// Stands in until the screens install the platform's dialogs.
class UnavailableFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveLocation(QString, std::vector<FileTypeGroup>) override { return fail(); }
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup>) override { return fail(); }

private:
    static QCoro::Task<std::optional<QString>> fail() {
        throw std::runtime_error("file dialogs are not available");
        co_return std::nullopt;
    }
};

// Forwards to whatever dialogs are installed at the time of the call.
class ForwardingFileDialogs final : public FileDialogs {
public:
    explicit ForwardingFileDialogs(std::function<std::shared_ptr<FileDialogs>()> current)
        : m_current(std::move(current)) {}
    QCoro::Task<std::optional<QString>> saveLocation(QString name, std::vector<FileTypeGroup> types) override {
        return m_current()->saveLocation(name, types);
    }
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup> types) override {
        return m_current()->openFile(types);
    }

private:
    std::function<std::shared_ptr<FileDialogs>()> m_current;
};

} // namespace

struct RecordsEntries::DatabaseSlot {
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<AddressBookRepository> addressBook;
    std::unique_ptr<HistoryRepository> history;
    Completion<LocalDatabase*> ready;
};

RecordsEntries::RecordsEntries(PlatformServices platform, std::function<QString()> serverScope, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_serverScope(std::move(serverScope)),
      m_fileDialogs(std::make_shared<UnavailableFileDialogs>()) {}

RecordsEntries::~RecordsEntries() {
    // Repositories and lists refer to the database: they go first.
    delete m_addressBookList;
    m_addressBookList = nullptr;
    delete m_historyList;
    m_historyList = nullptr;
}

std::shared_ptr<RecordsEntries::DatabaseSlot> RecordsEntries::openDatabase() {
    if (m_database) return m_database;
    auto slot = std::make_shared<DatabaseSlot>();
    m_database = slot;
    try {
        const QString directory =
            m_platform.applicationDataDirectory ? m_platform.applicationDataDirectory() : QString();
        if (directory.isEmpty()) throw std::runtime_error("no application data directory");
        if (!makePrivateDirectory(directory)) throw std::runtime_error("could not create the application data directory");
        slot->db = LocalDatabase::openNow(directory);
        slot->addressBook = std::make_unique<AddressBookRepository>(*slot->db);
        slot->history = std::make_unique<HistoryRepository>(*slot->db);
        slot->ready.resolve(slot->db.get());
    } catch (...) {
        slot->ready.reject(std::current_exception());
    }
    return slot;
}

QCoro::Task<LocalDatabase*> RecordsEntries::localDatabase() {
    auto alive = m_alive.token();
    if (m_closing) {
        const Completion<void> closing = *m_closing;
        co_await closing;
        if (!alive) throw std::runtime_error("the container is gone");
    }
    const std::shared_ptr<DatabaseSlot> slot = openDatabase();
    co_return co_await slot->ready;
}

QCoro::Task<AddressBookRepository*> RecordsEntries::addressBookRepository() {
    co_await localDatabase();
    if (!m_database || !m_database->addressBook) throw std::runtime_error("the local database is not open");
    co_return m_database->addressBook.get();
}

QCoro::Task<HistoryRepository*> RecordsEntries::historyRepository() {
    co_await localDatabase();
    if (!m_database || !m_database->history) throw std::runtime_error("the local database is not open");
    co_return m_database->history.get();
}

QCoro::Task<> RecordsEntries::invalidateLocalDatabase() {
    auto alive = m_alive.token();
    if (m_closing) {
        const Completion<void> closing = *m_closing;
        co_await closing;
        if (!alive) co_return;
    }
    std::shared_ptr<DatabaseSlot> slot = std::move(m_database);
    m_database.reset();
    Completion<void> closing;
    m_closing = closing;
    if (m_addressBookList) m_addressBookList->setLoading();
    if (m_historyList) m_historyList->setLoading();
    co_await closeSlot(slot);
    if (!alive) co_return;
    m_closing.reset();
    closing.resolve();
    Q_EMIT localDatabaseInvalidated();
    followLists();
}

QCoro::Task<> RecordsEntries::closeSlot(std::shared_ptr<DatabaseSlot> slot) {
    if (!slot || !slot->db) co_return;
    co_await slot->db->close();
    // A step queued on the old database just before it closed may still hold its repositories:
    // the closed slot stays allocated (without file or lock) rather than leave them dangling.
    m_retired.push_back(std::move(slot));
}

AddressBookList& RecordsEntries::addressBookList() {
    if (!m_addressBookList) {
        m_addressBookList = new AddressBookList(this);
        followLists();
    }
    return *m_addressBookList;
}

HistoryList& RecordsEntries::historyList() {
    if (!m_historyList) {
        m_historyList = new HistoryList(this);
        followLists();
    }
    return *m_historyList;
}

QCoro::Task<> RecordsEntries::followLists() {
    auto alive = m_alive.token();
    try {
        co_await localDatabase();
        if (!alive || !m_database) co_return;
        const QString scope = m_serverScope();
        if (m_addressBookList) m_addressBookList->follow(*m_database->addressBook, scope);
        if (m_historyList) m_historyList->follow(*m_database->history, scope);
    } catch (const std::exception& e) {
        if (!alive) co_return;
        if (m_addressBookList) m_addressBookList->setFailed(QString::fromUtf8(e.what()));
        if (m_historyList) m_historyList->setFailed(QString::fromUtf8(e.what()));
    }
}

AddressBookFiles& RecordsEntries::addressBookFiles() {
    if (!m_addressBookFiles) {
        m_addressBookFiles = std::make_unique<AddressBookFiles>(
            std::make_shared<ForwardingFileDialogs>([this] { return m_fileDialogs; }));
    }
    return *m_addressBookFiles;
}

void RecordsEntries::setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { m_fileDialogs = std::move(dialogs); }

UiPreferencesStore& RecordsEntries::uiPreferencesStore() {
    if (!m_uiPreferencesStore) {
        if (!m_preferencesStore) m_preferencesStore = m_platform.preferencesStore();
        m_uiPreferencesStore = std::make_unique<UiPreferencesStore>(m_preferencesStore);
    }
    return *m_uiPreferencesStore;
}

UiPreferencesController& RecordsEntries::uiPreferences() {
    if (!m_uiPreferences) m_uiPreferences = new UiPreferencesController(uiPreferencesStore(), this);
    return *m_uiPreferences;
}

UiEventLog& RecordsEntries::uiEventLog() {
    if (!m_uiEventLog) {
        m_uiEventLog = new UiEventLog(this);
        UiPreferencesController& preferences = uiPreferences();
        connect(&preferences, &UiPreferencesController::changed, m_uiEventLog, [this] { applyPreferences(); });
        applyPreferences();
    }
    return *m_uiEventLog;
}

void RecordsEntries::applyPreferences() {
    const auto& state = uiPreferences().state();
    if (m_uiEventLog) {
        m_uiEventLog->setLevel(state.isAvailable() ? state.value()->logLevel() : QStringLiteral("warning"));
    }
}

HistoryRecorder& RecordsEntries::historyRecorder() {
    if (!m_historyRecorder) {
        HistoryRecorder::Dependencies deps;
        deps.historyRepository = [this] { return historyRepository(); };
        deps.addressBookRepository = [this] { return addressBookRepository(); };
        deps.retentionDays = [this]() -> std::optional<int> {
            const auto& state = uiPreferences().state();
            return state.isAvailable() ? state.value()->retentionDays() : std::nullopt;
        };
        m_historyRecorder = new HistoryRecorder(std::move(deps), this);
        UiPreferencesController& preferences = uiPreferences();
        auto pruneWhenAvailable = [this, &preferences] {
            if (preferences.state().isAvailable() && m_historyRecorder) m_historyRecorder->prune();
        };
        connect(&preferences, &UiPreferencesController::changed, m_historyRecorder, pruneWhenAvailable);
        pruneWhenAvailable();
    }
    return *m_historyRecorder;
}

QCoro::Task<PackageInfo> RecordsEntries::packageInfo() { co_return currentPackageInfo(); }

void RecordsEntries::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    if (m_historyRecorder) m_historyRecorder->dispose();
    std::shared_ptr<DatabaseSlot> slot = std::move(m_database);
    m_database.reset();
    closeSlot(slot);
}

// The container's records entries, kept here beside the object that builds them.
RecordsEntries& AppContainer::recordsEntries() {
    if (!m_records) {
        m_records = new RecordsEntries(m_platform, [this] { return serverScopeProvider(); }, this);
        onDispose([records = m_records] { records->dispose(); });
    }
    return *m_records;
}

QCoro::Task<LocalDatabase*> AppContainer::localDatabaseProvider() { return recordsEntries().localDatabase(); }
QCoro::Task<> AppContainer::invalidateLocalDatabaseProvider() { return recordsEntries().invalidateLocalDatabase(); }
QCoro::Task<AddressBookRepository*> AppContainer::addressBookRepositoryProvider() {
    return recordsEntries().addressBookRepository();
}
AddressBookList& AppContainer::addressBookListProvider() { return recordsEntries().addressBookList(); }
AddressBookFiles& AppContainer::addressBookFilesProvider() { return recordsEntries().addressBookFiles(); }
QCoro::Task<HistoryRepository*> AppContainer::historyRepositoryProvider() {
    return recordsEntries().historyRepository();
}
HistoryList& AppContainer::historyListProvider() { return recordsEntries().historyList(); }
HistoryRecorder& AppContainer::historyRecorderProvider() {
    RecordsEntries& records = recordsEntries();
    const bool fresh = !records.hasHistoryRecorder();
    HistoryRecorder& recorder = records.historyRecorder();
    if (fresh) {
        SessionController& session = sessionStateProvider();
        MediaStatsProjection& stats = mediaStatsProvider();
        QObject::connect(&session, &SessionController::changed, &recorder,
                         [this, &recorder, &session] { recorder.observe(session.state(), serverScopeProvider()); });
        QObject::connect(&stats, &MediaStatsProjection::changed, &recorder,
                         [&recorder, &stats] { recorder.observeRoute(stats.value().relayed()); });
        recorder.observe(session.state(), serverScopeProvider());
    }
    return recorder;
}
UiPreferencesStore& AppContainer::uiPreferencesStoreProvider() { return recordsEntries().uiPreferencesStore(); }
UiPreferencesController& AppContainer::uiPreferencesProvider() { return recordsEntries().uiPreferences(); }
UiEventLog& AppContainer::uiEventLogProvider() {
    RecordsEntries& records = recordsEntries();
    const bool fresh = !records.hasUiEventLog();
    UiEventLog& log = records.uiEventLog();
    if (fresh) {
        SignalingController& signaling = signalingStateProvider();
        QObject::connect(&signaling, &SignalingController::changed, &log,
                         [&log, &signaling] { log.recordSignaling(signaling.state()); });
        SessionController& session = sessionStateProvider();
        QObject::connect(&session, &SessionController::changed, &log,
                         [&log, &session] { log.recordSession(session.state()); });
    }
    return log;
}
QCoro::Task<PackageInfo> AppContainer::packageInfoProvider() { return recordsEntries().packageInfo(); }

} // namespace corvana
