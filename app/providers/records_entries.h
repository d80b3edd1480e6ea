#pragma once

#include "platform_services.h"
#include "platform/async/alive_guard.h"
#include "platform/async/completion.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvana {

class AddressBookFiles;
class AddressBookList;
class AddressBookRepository;
class FileDialogs;
class HistoryList;
class HistoryRecorder;
class HistoryRepository;
class LocalDatabase;
class PreferencesStore;
class UiEventLog;
class UiPreferencesController;
class UiPreferencesStore;
struct PackageInfo;

// The container entries of the local records: the database and its repositories, the record
// lists of the current scope, the history recorder, the UI preferences and the event log.
// Each is created on first use, exactly once, and AppContainer owns this object.
class RecordsEntries : public QObject {
    Q_OBJECT
public:
    RecordsEntries(PlatformServices platform, std::function<QString()> serverScope, QObject* parent = nullptr);
    ~RecordsEntries() override;

    // Opens the database in the application data directory on first use; a failed open stays
    // failed until invalidateLocalDatabase().
    QCoro::Task<LocalDatabase*> localDatabase();
    // Closes the database (after its queued writes) so the next use opens it again; the lists
    // start over. This is what "Retry now" does.
    QCoro::Task<> invalidateLocalDatabase();

    QCoro::Task<AddressBookRepository*> addressBookRepository();
    QCoro::Task<HistoryRepository*> historyRepository();
    AddressBookList& addressBookList();
    HistoryList& historyList();
    AddressBookFiles& addressBookFiles();
    // The screens install the platform's file dialogs; until then the dialogs report failure.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs);

    HistoryRecorder& historyRecorder();
    bool hasHistoryRecorder() const { return m_historyRecorder != nullptr; }
    UiPreferencesStore& uiPreferencesStore();
    UiPreferencesController& uiPreferences();
    UiEventLog& uiEventLog();
    bool hasUiEventLog() const { return m_uiEventLog != nullptr; }
    QCoro::Task<PackageInfo> packageInfo();

    // Stops the recorder and closes the database once its queued writes are done. Idempotent.
    void dispose();

Q_SIGNALS:
    // The database was closed by an invalidation; a new one opens on next use.
    void localDatabaseInvalidated();

private:
    struct DatabaseSlot;

    std::shared_ptr<DatabaseSlot> openDatabase();
    QCoro::Task<> followLists();
    QCoro::Task<> closeSlot(std::shared_ptr<DatabaseSlot> slot);
    void applyPreferences();

    PlatformServices m_platform;
    std::function<QString()> m_serverScope;
    std::shared_ptr<PreferencesStore> m_preferencesStore;
    std::shared_ptr<DatabaseSlot> m_database;
    std::optional<Completion<void>> m_closing;
    std::vector<std::shared_ptr<DatabaseSlot>> m_retired;
    std::shared_ptr<FileDialogs> m_fileDialogs;
    std::unique_ptr<AddressBookFiles> m_addressBookFiles;
    AddressBookList* m_addressBookList = nullptr;
    HistoryList* m_historyList = nullptr;
    HistoryRecorder* m_historyRecorder = nullptr;
    std::unique_ptr<UiPreferencesStore> m_uiPreferencesStore;
    UiPreferencesController* m_uiPreferences = nullptr;
    UiEventLog* m_uiEventLog = nullptr;
    bool m_disposed = false;
    AliveGuard m_alive;
};

} // namespace corvana
