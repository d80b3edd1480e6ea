/*
 * Checks that a preferences file of arbitrary bytes is read or refused, and then written without
 * losing what it held. The bytes become the file, LocalStorage and UiPreferencesStore read it
 * through one shared JsonFilePreferencesStore, and a device ID is saved over it and read back.
 * Whether the first reads succeeded decides the outcome demanded: a readable file stays in place
 * with its UI preferences unchanged, an unreadable one must turn up beside the new file, byte for
 * byte.
 */
#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "platform/storage/json_file_preferences_store.h"
#include "services/records/ui_preferences_store.h"
#include "services/settings/local_storage.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace corvana::fuzz {

namespace {

const QString kServer = QStringLiteral("ws://127.0.0.1:8080");
const QString kDeviceId = QStringLiteral("123456789");

std::optional<UiPreferences> loadUi(UiPreferencesStore& store) {
    try {
        return testing::runTask(store.load());
    } catch (const std::exception&) {
        return std::nullopt; // the screens fall back to the defaults
    }
}

} // namespace

void preferencesFile(std::string_view data) {
    const QString folder = scratchFolder() + QStringLiteral("/preferences");
    // The folder is reused by every input of the process, and a damaged copy left by an earlier
    // one would be counted below.
    QDir(folder).removeRecursively();
    require(QDir().mkpath(folder), "no preferences folder");
    const QString path = folder + QStringLiteral("/preferences.json");
    const QByteArray original(data.data(), qsizetype(data.size()));
    {
        // The inner scope closes the file, so its bytes are flushed before the store opens the
        // path.
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) && file.write(original) == original.size(), "cannot write the file");
    }

    auto preferences = std::make_shared<JsonFilePreferencesStore>(path);
    LocalStorage storage(preferences, nullptr);
    UiPreferencesStore ui(preferences);

    // A throw from either read marks the file unreadable.
    bool readable = true;
    try {
        testing::runTask(storage.loadDeviceId(kServer));
        testing::runTask(preferences->getStringList(QStringLiteral("corvana.recent")));
    } catch (const std::exception&) {
        readable = false;
    }
    // Baseline taken before the first save. An empty result equals another empty one, so UI
    // preferences that fail to load both times still count as unchanged.
    const std::optional<UiPreferences> uiBefore = loadUi(ui);

    // Saving the device ID works whatever the file held before.
    try {
        testing::runTask(storage.saveDeviceId(kServer, kDeviceId));
    } catch (const std::exception&) {
        broken("a device ID could not be saved over this preferences file");
    }
    std::optional<QString> stored;
    try {
        stored = testing::runTask(storage.loadDeviceId(kServer));
    } catch (const std::exception&) {
        broken("a preferences file this program wrote cannot be read");
    }
    // An empty result fails here too, since it differs from any ID.
    require(stored == kDeviceId, "the saved device ID did not read back");

    const QStringList aside = QDir(folder).entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::Files);
    if (readable) {
        require(aside.isEmpty(), "a readable preferences file was moved aside");
        // The other keys are untouched by a write of one key.
        require(loadUi(ui) == uiBefore, "saving the device ID changed the UI preferences");
    } else {
        // Nothing the user had is destroyed: the unreadable file is kept beside the new one.
        require(aside.size() == 1, "an unreadable preferences file was not kept");
        QFile kept(folder + u'/' + aside.front());
        require(kept.open(QIODevice::ReadOnly) && kept.readAll() == original, "the kept file differs");
    }

    // Whatever UI preferences were read save and read back the same.
    if (uiBefore) {
        try {
            // This write goes over the file that already holds the device ID, through the same
            // store.
            testing::runTask(ui.save(*uiBefore));
        } catch (const std::exception&) {
            broken("UI preferences that were read cannot be saved");
        }
        require(loadUi(ui) == uiBefore, "UI preferences changed on a save and a read");
    }
}

} // namespace corvana::fuzz
