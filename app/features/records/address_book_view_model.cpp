/*
 * Shows the saved devices as a searched and sorted list and runs the changes made to them.
 * rebuild() derives the rows from the shared address book list, the search text and the sort
 * order, and runs again whenever one of these changes. Edits do not touch the rows: they go to the
 * repository, and the rows follow when the shared list signals a change. Import and export share
 * one busy flag, so only one of them runs at a time, and each ends by releasing it.
 */
#include "address_book_view_model.h"

#include "connection_gate.h"
#include "device_editor_view_model.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/records_entries.h"
#include "record_texts.h"
#include "reported_change.h"
#include "services/records/address_book_files.h"
#include "services/records/address_book_repository.h"
#include "services/records/record_lists.h"

#include <QSet>

#include <exception>

namespace corvana {

using DeviceListStatus = RecordList<SavedDevice>::Status;

AddressBookViewModel::AddressBookViewModel(RecordsEntries& records, std::function<QString()> serverScope,
                                           ConnectionGate* gate, QObject* parent)
    : QObject(parent), m_records(records), m_serverScope(std::move(serverScope)), m_gate(gate) {
    connect(&m_records.addressBookList(), &AddressBookList::changed, this, &AddressBookViewModel::rebuild);
    // The gate may be null; canConnect() then stays false and there is nothing to follow.
    if (m_gate) connect(m_gate, &ConnectionGate::changed, this, &AddressBookViewModel::canConnectChanged);
    rebuild();
}

void AddressBookViewModel::setSearchText(const QString& text) {
    // Setting the same text again must not signal or rebuild, which also makes resetFilters()
    // harmless when no search is active.
    if (text == m_searchText) return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    rebuild();
}

void AddressBookViewModel::setSort(const QString& name) {
    const std::optional<DeviceSort> sort = deviceSortFromName(name);
    // A name that stands for no known order is ignored and the present order stays.
    if (!sort || *sort == m_sort) return;
    m_sort = *sort;
    Q_EMIT sortChanged();
    rebuild();
}

QString AddressBookViewModel::status() const {
    switch (m_records.addressBookList().state().status()) {
    case DeviceListStatus::loading:
        return QStringLiteral("loading");
    case DeviceListStatus::failed:
        return QStringLiteral("error");
    case DeviceListStatus::available:
        break;
    }
    return QStringLiteral("data");
}

QString AddressBookViewModel::emptyState() const {
    // Having no rows has two causes once the list has loaded. With no saved devices the answer is
    // noDevices; with 5 saved and a search that matches none of them it is noMatches. A list that
    // is loading or has failed gives an empty string.
    if (status() != QStringLiteral("data") || m_devices.rowCount() > 0) return {};
    return currentDevices().empty() ? QStringLiteral("noDevices") : QStringLiteral("noMatches");
}

QString AddressBookViewModel::emptyText() const {
    const QString state = emptyState();
    if (state == QStringLiteral("noDevices")) return noDevicesText;
    if (state == QStringLiteral("noMatches")) return noMatchesText;
    // emptyState() is empty for a failed list, so the error is asked for separately; a list that
    // is loading gets no text.
    if (status() == QStringLiteral("error")) return loadError;
    return {};
}

QString AddressBookViewModel::emptyAction() const {
    const QString state = emptyState();
    if (state == QStringLiteral("noDevices")) return QStringLiteral("Add device");
    if (state == QStringLiteral("noMatches")) return QStringLiteral("Reset filters");
    if (status() == QStringLiteral("error")) return QStringLiteral("Retry now");
    return {};
}

bool AddressBookViewModel::canConnect() const { return m_gate && m_gate->available(); }

std::vector<SavedDevice> AddressBookViewModel::currentDevices() const {
    // A list without a value reads as an empty one, so rebuild() clears the rows and findDevice()
    // finds nothing.
    return m_records.addressBookList().state().value().value_or(std::vector<SavedDevice>());
}

std::optional<SavedDevice> AddressBookViewModel::findDevice(const QString& key) const {
    for (const SavedDevice& device : currentDevices()) {
        if (device.key() == key) return device;
    }
    return std::nullopt;
}

void AddressBookViewModel::rebuild() {
    // The rows are replaced before the signal, because emptyState() reads the row count when the
    // view asks again.
    m_devices.setDevices(DeviceListRules::arrange(currentDevices(), m_searchText, m_sort));
    Q_EMIT listChanged();
}

void AddressBookViewModel::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AddressBookViewModel::resetFilters() { setSearchText(QString()); }

void AddressBookViewModel::retry() {
    detach(m_records.invalidateLocalDatabase(), lcRecords(), "Reopening the local database");
}

void AddressBookViewModel::toggleFavorite(const QString& key) {
    // The key is looked up afresh, so a press on a row whose device has since gone does nothing.
    const std::optional<SavedDevice> device = findDevice(key);
    if (!device) return;
    runSave(saveStep(device->copyWith(!device->favorite())), "Saving a favourite mark");
}

void AddressBookViewModel::removeDevice(const QString& key) {
    const std::optional<SavedDevice> device = findDevice(key);
    if (!device) return;
    runSave(removeStep(*device), "Removing a saved device");
}

DeviceEditorViewModel* AddressBookViewModel::openEditor(const QString& key) {
    std::optional<SavedDevice> edited;
    // An empty key opens the editor for a new device, while a key that is no longer in the list
    // opens none and returns null, which the caller must handle.
    if (!key.isEmpty()) {
        edited = findDevice(key);
        if (!edited) return nullptr;
    }
    QSet<QString> existing;
    // The edited device's own ID is in this set too, next to the device itself.
    for (const SavedDevice& device : currentDevices()) existing.insert(device.peerId());
    auto* editor = new DeviceEditorViewModel(edited, existing, m_serverScope());
    // Tied to this screen: an editor that returns after the screen has gone saves nothing.
    connect(editor, &DeviceEditorViewModel::accepted, this, [this, editor] {
        if (editor->result()) runSave(saveStep(*editor->result()), "Saving a device");
    });
    return editor;
}

// Saves and removals pass through here without the busy flag, so they can overlap each other and a
// running import or export.
void AddressBookViewModel::runSave(QCoro::Task<> step, const char* what) {
    runReportedChange(std::move(step), this, [this](const QString& text) { Q_EMIT notice(text); }, what);
}

// The device is taken by value because the coroutine outlives the caller's copy. Members are read
// only before the first suspension, so unlike the import and export steps this one needs no alive
// token.
QCoro::Task<> AddressBookViewModel::saveStep(SavedDevice device) {
    AddressBookRepository* repository = co_await m_records.addressBookRepository();
    co_await repository->save(device);
}

QCoro::Task<> AddressBookViewModel::removeStep(SavedDevice device) {
    AddressBookRepository* repository = co_await m_records.addressBookRepository();
    co_await repository->remove(device);
}

void AddressBookViewModel::exportFile() {
    if (m_busy) return;
    setBusy(true);
    detach(exportStep(), lcRecords(), "Exporting the Address Book");
}

QCoro::Task<> AddressBookViewModel::exportStep() {
    auto alive = m_alive.token();
    QString outcome;
    try {
        AddressBookRepository* repository = co_await m_records.addressBookRepository();
        // The next line reads members of this object, which may have been destroyed while the
        // repository was awaited.
        if (!alive) co_return;
        const QString text = repository->exportJson(m_serverScope());
        const bool saved = co_await m_records.addressBookFiles().exportText(text);
        // A false result leaves the outcome empty: no notice is shown, but the busy flag is still
        // released below.
        if (saved) outcome = RecordTexts::exported;
    } catch (const std::exception& e) {
        qCWarning(lcRecords) << "Address Book export failed:" << e.what();
        outcome = RecordTexts::exportFailed;
    }
    if (!alive) co_return;
    // An exception was turned into a notice above, so success, failure and a false result all come
    // through here and release the busy flag.
    if (!outcome.isEmpty()) Q_EMIT notice(outcome);
    setBusy(false);
}

void AddressBookViewModel::importFile() {
    if (m_busy) return;
    setBusy(true);
    detach(selectImportStep(), lcRecords(), "Choosing an Address Book file");
}

QCoro::Task<> AddressBookViewModel::selectImportStep() {
    auto alive = m_alive.token();
    std::optional<QString> text;
    bool failed = false;
    try {
        text = co_await m_records.addressBookFiles().selectImport();
    } catch (const std::exception& e) {
        qCWarning(lcRecords) << "Address Book file could not be read:" << e.what();
        failed = true;
    }
    if (!alive) co_return;
    if (failed) Q_EMIT notice(RecordTexts::importFailed);
    // Reached without text both when reading failed and when no file was chosen; only the failure
    // has been announced.
    if (!text) {
        setBusy(false);
        co_return;
    }
    // Busy stays set while the question is open, which keeps exportFile() and importFile() out.
    // The view must therefore call confirmImport() with either answer, or both stay blocked.
    m_pendingImport = text;
    Q_EMIT importConfirmationRequested(importTitle, importMessage, importTitle);
}

void AddressBookViewModel::confirmImport(bool confirmed) {
    if (!m_pendingImport) return;
    const QString text = *m_pendingImport;
    // Cleared before the import starts, so a second confirmation returns at the top and the same
    // text is not imported twice.
    m_pendingImport.reset();
    if (!confirmed) {
        setBusy(false);
        return;
    }
    // The busy flag set by importFile() is handed on to importStep(), which releases it.
    detach(importStep(text), lcRecords(), "Importing an Address Book file");
}

QCoro::Task<> AddressBookViewModel::importStep(QString text) {
    auto alive = m_alive.token();
    QString outcome;
    try {
        AddressBookRepository* repository = co_await m_records.addressBookRepository();
        if (!alive) co_return;
        const int count = co_await repository->importJson(text, m_serverScope());
        // The notice carries the count returned by importJson(); the rows themselves are not
        // updated here.
        outcome = RecordTexts::imported(count);
    } catch (const std::exception& e) {
        qCWarning(lcRecords) << "Address Book import failed:" << e.what();
        outcome = RecordTexts::importFailed;
    }
    // With the object gone there is nobody to notify and no flag to release.
    if (!alive) co_return;
    Q_EMIT notice(outcome);
    setBusy(false);
}

} // namespace corvana
