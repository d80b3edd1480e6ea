#pragma once

#include "device_list_rules.h"
#include "platform/async/alive_guard.h"
#include "saved_device_list_model.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvana {

class ConnectionGate;
class DeviceEditorViewModel;
class RecordsEntries;

// The Address Book screen: the current scope's saved devices filtered by the search text and
// sorted, the list's loading/error/empty states, and one operation per user action. Notices go
// out through notice(); confirmations are the view's, which calls the operation afterwards
// (the import asks in the middle of its flow, so it is split in two).
class AddressBookViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString sort READ sort WRITE setSort NOTIFY sortChanged)
    // "loading", "error" or "data".
    Q_PROPERTY(QString status READ status NOTIFY listChanged)
    // "" while cards are shown, "noDevices" for an empty scope, "noMatches" when the search
    // hides every device.
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(QString emptyAction READ emptyAction NOTIFY listChanged)
    Q_PROPERTY(QObject* devices READ devices CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY canConnectChanged)
public:
    static inline const QString loadError =
        QStringLiteral("Address Book could not be loaded. Check local storage and try again.");
    static inline const QString noDevicesText = QStringLiteral("Save a device to keep it close at hand.");
    static inline const QString noMatchesText = QStringLiteral("No devices match your search.");
    static inline const QString importTitle = QStringLiteral("Import JSON");
    static inline const QString importMessage =
        QStringLiteral("Import devices into the current server’s Address Book? Matching IDs will be replaced.");
    static inline const QString deleteTitle = QStringLiteral("Delete device");
    static inline const QString deleteMessage = QStringLiteral("Remove this saved device from Address Book?");
    static inline const QString deleteConfirmLabel = QStringLiteral("Remove");

    AddressBookViewModel(RecordsEntries& records, std::function<QString()> serverScope, ConnectionGate* gate,
                         QObject* parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString sort() const { return deviceSortName(m_sort); }
    // An unknown name (a drop-down without a selection) changes nothing.
    void setSort(const QString& name);
    QString status() const;
    QString emptyState() const;
    QString emptyText() const;
    QString emptyAction() const;
    QObject* devices() { return &m_devices; }
    const SavedDeviceListModel& deviceRows() const { return m_devices; }
    bool busy() const { return m_busy; }
    bool canConnect() const;

    // "Reset filters": clears the search; the sort stays.
    Q_INVOKABLE void resetFilters();
    // "Retry now": reopens the database so the list is read again.
    Q_INVOKABLE void retry();
    // The star of the card with `key`.
    Q_INVOKABLE void toggleFavorite(const QString& key);
    // "Remove" in the delete confirmation.
    Q_INVOKABLE void removeDevice(const QString& key);
    // "Add device" (empty key) or "Edit": an editor over the current list, owned by the caller
    // (the dialog). Its accepted device is saved here.
    Q_INVOKABLE corvana::DeviceEditorViewModel* openEditor(const QString& key = QString());
    Q_INVOKABLE void exportFile();
    // Picks the file and, unless cancelled, asks importConfirmationRequested(); the view answers
    // with confirmImport(). The busy flag stays set all along.
    Q_INVOKABLE void importFile();
    Q_INVOKABLE void confirmImport(bool confirmed);

Q_SIGNALS:
    void searchTextChanged();
    void sortChanged();
    void listChanged();
    void busyChanged();
    void canConnectChanged();
    void notice(const QString& text);
    void importConfirmationRequested(const QString& title, const QString& message, const QString& confirmLabel);

private:
    std::optional<SavedDevice> findDevice(const QString& key) const;
    std::vector<SavedDevice> currentDevices() const;
    void rebuild();
    void setBusy(bool busy);
    void runSave(QCoro::Task<> step, const char* what);
    QCoro::Task<> saveStep(SavedDevice device);
    QCoro::Task<> removeStep(SavedDevice device);
    QCoro::Task<> exportStep();
    QCoro::Task<> selectImportStep();
    QCoro::Task<> importStep(QString text);

    RecordsEntries& m_records;
    std::function<QString()> m_serverScope;
    ConnectionGate* m_gate;
    QString m_searchText;
    DeviceSort m_sort = DeviceSort::favorites;
    bool m_busy = false;
    std::optional<QString> m_pendingImport;
    SavedDeviceListModel m_devices;
    AliveGuard m_alive;
};

} // namespace corvana
