// Launch at login: the XDG autostart entry in a temporary config folder, and the Run-key rules
// over a fake registry that records every key it hands out.
#include "services/desktop/registry_startup.h"
#include "services/desktop/startup_enabled_controller.h"
#include "services/desktop/xdg_autostart_startup.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

using namespace corvana;
using namespace corvana::testing;

namespace {

// A registry of one user: keys by path, values by name. Records opened keys and their access,
// and can fail any one call by name.
class FakeRegistry final : public WindowsRegistry {
public:
    // The Run key exists and is empty from the start, so a read finds no value instead of failing.
    // Only a test that clears this map meets a missing key.
    std::map<std::wstring, std::map<std::wstring, RegistryValue>> keys{
        {L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}}};
    // Handles given out and not yet closed. A test that ends with this set empty shows that the
    // service closed everything it opened.
    std::set<Key> open;
    // Path and access mask of each successful open or create, in call order. Calls that throw
    // leave no trace here, because they fail before remember() runs.
    std::vector<std::pair<std::wstring, std::uint32_t>> accesses;
    // Name of the method that should throw, spelled exactly as in its maybeFail() call. While it
    // is empty no call fails; once set, every call of that method fails until it changes.
    std::string failing;
    int closes = 0;

    Key openCurrentUser(std::uint32_t access) override {
        maybeFail("openCurrentUser");
        return remember(L"HKCU", access);
    }
    // The full path is the parent's path plus a backslash and the child path. The map lookup is
    // case-sensitive, unlike the Windows registry, so the spelling must match the stored key
    // exactly.
    Key openKey(Key parent, const std::wstring& path, std::uint32_t access) override {
        maybeFail("openKey");
        const std::wstring full = pathOf(parent) + L"\\" + path;
        if (!keys.count(full)) throw RegistryError(2); // ERROR_FILE_NOT_FOUND
        return remember(full, access);
    }
    Key createKey(Key parent, const std::wstring& path, std::uint32_t access) override {
        maybeFail("createKey");
        const std::wstring full = pathOf(parent) + L"\\" + path;
        // Indexing adds an empty key if there is none and leaves the values of an existing key
        // alone, so creating the Run key again loses nothing.
        keys[full];
        return remember(full, access);
    }
    // A missing value is a normal answer, given as nullopt. Only a missing key or a planned
    // failure throws.
    std::optional<RegistryValue> queryValue(Key key, const std::wstring& name) override {
        maybeFail("queryValue");
        auto& values = keys.at(pathOf(key));
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void setString(Key key, const std::wstring& name, const std::wstring& data) override {
        maybeFail("setString");
        // Replaces the type as well as the text of a value with the same name, so a second write
        // cannot add a second entry.
        keys.at(pathOf(key))[name] = RegistryValue{stringType, data};
    }
    void deleteValue(Key key, const std::wstring& name) override {
        maybeFail("deleteValue");
        keys.at(pathOf(key)).erase(name);
    }
    void closeKey(Key key) override {
        ++closes;
        // Handles are not reused, so a second close of the same key is caught here. The exception
        // is a logic_error, to set it apart from the registry errors the tests expect.
        if (!open.erase(key)) throw std::logic_error("closed a key that was not open");
    }

    // Indexing creates the Run key when it is missing. Calling this after keys.clear() would bring
    // the key back, so a test of the missing key must not use it first.
    std::map<std::wstring, RegistryValue>& run() { return keys[L"HKCU\\" + std::wstring(RegistryStartup::runKeyPath)]; }

private:
    // Single way to hand out a handle: it gets a new number, from 101 up, and its path, open state
    // and access are noted together. Call it only after every check that may throw, or a failed
    // call would look like a leaked key.
    Key remember(const std::wstring& path, std::uint32_t access) {
        const Key key = ++m_next;
        m_paths[key] = path;
        open.insert(key);
        accesses.emplace_back(path, access);
        return key;
    }
    std::wstring pathOf(Key key) const { return m_paths.at(key); }
    // Compares the text of the name, not the pointer. Each fake method calls this first, so a
    // planned failure changes neither the keys nor the open handles.
    void maybeFail(const char* call) {
        if (failing == call) throw RegistryError(5); // ERROR_ACCESS_DENIED
    }
    Key m_next = 100;
    std::map<Key, std::wstring> m_paths;
};

// The path holds a space on purpose: without quotes around it, Windows could split the command at
// "Program".
const std::wstring exe = L"C:\\Program Files\\Corvana\\corvana.exe";

// Gives a null string if the file cannot be opened, so a missing entry shows up as a failed text
// check in the test.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Each test builds its own temporary folder or fake registry, so no test depends on another's
// leftovers and the user's real login settings stay untouched. A slot ending in _data supplies the
// rows for the slot of the same name.
class TestStartupService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- XDG autostart ----

    void autostartEnableTwiceKeepsOneEntryWithTheCurrentPath() {
        // Two services share one config folder to act out a program that moved. The second must
        // see the first one's entry as enabled, then replace its path when enabling again.
        QTemporaryDir config;
        XdgAutostartStartup startup(QStringLiteral("/opt/old place/corvana"), config.path());
        QVERIFY(!runTask(startup.isEnabled()));
        runTask(startup.setEnabled(true));
        XdgAutostartStartup moved(QStringLiteral("/opt/corvana/corvana"), config.path());
        QVERIFY(runTask(moved.isEnabled())); // the stored path is not compared
        runTask(moved.setEnabled(true));
        runTask(moved.setEnabled(true));
        const QDir autostart(config.path() + QStringLiteral("/autostart"));
        // One exact file name is expected, so a second entry under another name or a visible
        // leftover from writing would fail here.
        QCOMPARE(autostart.entryList(QDir::Files), QStringList{QStringLiteral("corvana.desktop")});
        const QString text = readFile(autostart.filePath(QStringLiteral("corvana.desktop")));
        // The count is by substring, so a TryExec= line would be counted too. The entry has to
        // hold exactly one match, even after three writes.
        QCOMPARE(text.count(QStringLiteral("Exec=")), 1);
        // execOf() returns the value as stored, with its quotes still on.
        QCOMPARE(XdgAutostartStartup::execOf(text), QStringLiteral("\"/opt/corvana/corvana\""));
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        QVERIFY(runTask(moved.isEnabled()));
    }

    void autostartDisable() {
        QTemporaryDir config;
        XdgAutostartStartup startup(QStringLiteral("/usr/bin/corvana"), config.path());
        runTask(startup.setEnabled(false)); // nothing there: succeeds, creates nothing
        QVERIFY(!QFile::exists(startup.entryPath()));
        // Checks the folder as well as the file: disabling must not create the autostart folder as
        // a side effect.
        QVERIFY(!QDir(config.path() + QStringLiteral("/autostart")).exists());
        runTask(startup.setEnabled(true));
        QVERIFY(QFile::exists(startup.entryPath()));
        runTask(startup.setEnabled(false));
        QVERIFY(!QFile::exists(startup.entryPath()));
        QVERIFY(!runTask(startup.isEnabled()));
    }

    // An entry counts as enabled when the [Desktop Entry] group has an Exec value that is not
    // blank. Whose path it holds makes no difference.
    void autostartReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty Exec") << QStringLiteral("[Desktop Entry]\nType=Application\nExec=\n") << false;
        QTest::newRow("blank Exec") << QStringLiteral("[Desktop Entry]\nExec=   \n") << false;
        QTest::newRow("no Exec") << QStringLiteral("[Desktop Entry]\nType=Application\n") << false;
        // The Exec line stands before the right group, so a plain search through the text would
        // wrongly find it. The reader has to keep track of the current group.
        QTest::newRow("Exec in another group")
            << QStringLiteral("[Desktop Action x]\nExec=/bin/true\n[Desktop Entry]\nType=Application\n") << false;
        QTest::newRow("someone else's path") << QStringLiteral("[Desktop Entry]\nExec=\"/elsewhere/corvana\"\n")
                                             << true;
        QTest::newRow("empty file") << QString() << false;
    }
    void autostartReading() {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QTemporaryDir config;
        XdgAutostartStartup startup(QStringLiteral("/usr/bin/corvana"), config.path());
        // QFile does not create parent folders, so without this the open below would fail.
        QDir().mkpath(config.path() + QStringLiteral("/autostart"));
        QFile file(startup.entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // Flushes the buffered text to disk; the service reads the file through its own handle and
        // could otherwise find it empty.
        file.close();
        QCOMPARE(runTask(startup.isEnabled()), enabled);
    }

    // One service object is asked twice with different environments, so entryPath() has to read
    // the variable on each call and not keep the first answer. A relative value is ignored in
    // favour of ~/.config, as the XDG base directory rules require.
    void autostartFollowsXdgConfigHome() {
        QTemporaryDir config;
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        XdgAutostartStartup startup(QStringLiteral("/usr/bin/corvana"));
        QCOMPARE(startup.entryPath(), config.path() + QStringLiteral("/autostart/corvana.desktop"));
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        QCOMPARE(startup.entryPath(), QDir::homePath() + QStringLiteral("/.config/autostart/corvana.desktop"));
        // The environment belongs to the whole process, so the tests that run later need the old
        // value back.
        qputenv("XDG_CONFIG_HOME", previous);
    }

    // Two layers of escaping apply. Quoting inside Exec puts a backslash before a dollar sign, a
    // double quote or a backslash; the desktop file's string format then doubles every backslash.
    // Read the expected values with the C++ escapes removed first.
    void execQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/corvana") << QStringLiteral("\"/usr/bin/corvana\"");
        QTest::newRow("space") << QStringLiteral("/opt/my apps/corvana") << QStringLiteral("\"/opt/my apps/corvana\"");
        // The dollar sign becomes \$ by quoting, then \\$ in the file. The double quote likewise
        // ends up with two backslashes before it.
        QTest::newRow("dollar and quote") << QStringLiteral("/opt/a$b\"c/corvana")
                                          << QStringLiteral("\"/opt/a\\\\$b\\\\\"c/corvana\"");
        // One backslash becomes two by quoting and four in the file, which takes eight in the C++
        // literal.
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/corvana")
                                   << QStringLiteral("\"/opt/a\\\\\\\\b/corvana\"");
        // A single percent sign starts a field code such as %f in an Exec line, so a literal one
        // is written twice.
        QTest::newRow("percent") << QStringLiteral("/opt/100%/corvana") << QStringLiteral("\"/opt/100%%/corvana\"");
    }
    void execQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(XdgAutostartStartup::execValue(path), exec);
    }

    // The write goes straight to the service, past the controller, which therefore has to be told
    // to read again by invalidate().
    void enabledValueReadsAgainWhenInvalidated() {
        QTemporaryDir config;
        XdgAutostartStartup startup(QStringLiteral("/usr/bin/corvana"), config.path());
        StartupEnabledController controller(startup);
        QVERIFY(waitUntil([&] { return !controller.isLoading(); }));
        QVERIFY(!controller.isEnabled());
        runTask(startup.setEnabled(true));
        controller.invalidate();
        // Relies on invalidate() marking the controller as loading before it returns. Otherwise
        // this wait could end at once and the check below would see the old value.
        QVERIFY(waitUntil([&] { return !controller.isLoading(); }));
        QVERIFY(controller.isEnabled());
    }

    // ---- Windows Run key ----

    void runKeyEnableTwiceLeavesOneValue() {
        FakeRegistry registry;
        RegistryStartup startup(registry, exe);
        QVERIFY(!startup.readEnabled());
        startup.writeEnabled(true);
        startup.writeEnabled(true);
        // The second write must replace the first value, not add another under a different name.
        QCOMPARE(registry.run().size(), size_t(1));
        const RegistryValue value = registry.run().at(L"Corvana");
        QCOMPARE(value.type, WindowsRegistry::stringType);
        QVERIFY(value.text == L"\"" + exe + L"\"");
        QVERIFY(startup.readEnabled());
        QVERIFY(registry.open.empty());
    }

    // Reading and writing each open two keys, the user root and the Run key, with the same mask
    // for both. The write mask is the read mask plus the bits 0x6, so a read must not ask for the
    // right to write.
    void runKeyAccessRights() {
        FakeRegistry registry;
        RegistryStartup startup(registry, exe);
        startup.readEnabled();
        QCOMPARE(registry.accesses.size(), size_t(2));
        for (const auto& access : registry.accesses) QCOMPARE(access.second, 0x20019u);
        // Forgets the two opens of the read, so the count below covers the write alone.
        registry.accesses.clear();
        startup.writeEnabled(true);
        QCOMPARE(registry.accesses.size(), size_t(2));
        for (const auto& access : registry.accesses) QCOMPARE(access.second, 0x2001Fu);
    }

    // Types 1, 2 and 6 count as text, and any text that is not empty means enabled, even an old
    // path. Types 3 and 4 mean disabled.
    void runKeyReading_data() {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("string") << 1u << QStringLiteral("\"C:\\old\\corvana.exe\"") << true;
        QTest::newRow("expandable string") << 2u << QStringLiteral("%LOCALAPPDATA%\\corvana.exe") << true;
        QTest::newRow("link") << 6u << QStringLiteral("x") << true;
        QTest::newRow("empty string") << 1u << QString() << false;
        QTest::newRow("number") << 4u << QString() << false;
        QTest::newRow("binary") << 3u << QString() << false;
    }
    void runKeyReading() {
        QFETCH(quint32, type);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        FakeRegistry registry;
        // Planted directly in the map without opening a handle, so the check on open keys below
        // sees only what the service did.
        registry.run()[L"Corvana"] = RegistryValue{type, text.toStdWString()};
        RegistryStartup startup(registry, exe);
        QCOMPARE(startup.readEnabled(), enabled);
        QVERIFY(registry.open.empty());
    }

    // Disabling removes the value only if it holds text. A value of another type under the same
    // name is left in place and raises no error.
    void runKeyDisabling_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<bool>("keptAfter");
        QTest::newRow("absent: nothing to do") << false << 1u << false;
        QTest::newRow("text value removed") << true << 1u << false;
        QTest::newRow("expandable value removed") << true << 2u << false;
        QTest::newRow("number left alone") << true << 4u << true;
    }
    void runKeyDisabling() {
        QFETCH(bool, present);
        QFETCH(quint32, type);
        QFETCH(bool, keptAfter);
        FakeRegistry registry;
        // Even the number row carries the text "x", so it is the type, not an empty text, that
        // decides whether the value stays.
        if (present) registry.run()[L"Corvana"] = RegistryValue{type, L"x"};
        RegistryStartup startup(registry, exe);
        startup.writeEnabled(false);
        QCOMPARE(registry.run().count(L"Corvana") == 1, keptAfter);
        QVERIFY(registry.open.empty());
    }

    void runKeyCreatedWhenMissing() {
        FakeRegistry registry;
        // Drops the Run key itself, not just its values. Reading then throws instead of answering
        // "disabled", while enabling creates the key.
        registry.keys.clear();
        RegistryStartup startup(registry, exe);
        // Has to run before the write below, which creates the key for good. The user root was
        // already open when this read failed, so the last check also covers closing on that path.
        QVERIFY_THROWS_EXCEPTION(RegistryError, startup.readEnabled());
        startup.writeEnabled(true);
        QVERIFY(startup.readEnabled());
        QVERIFY(registry.open.empty());
    }

    // Each row names the call that fails and the operation that reaches it. For the rows with
    // enabling set to false, the test body works out from the call name whether to read or to
    // disable.
    void runKeyErrorsReachTheCallerAndCloseEveryKey_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("enabling");
        for (const char* call : {"openCurrentUser", "openKey", "queryValue"})
            QTest::newRow((std::string("read, ") + call).c_str()) << QString::fromLatin1(call) << false;
        for (const char* call : {"openCurrentUser", "createKey", "setString"})
            QTest::newRow((std::string("enable, ") + call).c_str()) << QString::fromLatin1(call) << true;
        QTest::newRow("disable, deleteValue") << QStringLiteral("deleteValue") << false;
    }
    void runKeyErrorsReachTheCallerAndCloseEveryKey() {
        QFETCH(QString, call);
        QFETCH(bool, enabling);
        FakeRegistry registry;
        // The value must be there and hold text: disabling an absent value deletes nothing, so the
        // deleteValue row would never reach its error.
        registry.run()[L"Corvana"] = RegistryValue{1, L"\"x\""};
        registry.failing = call.toStdString();
        RegistryStartup startup(registry, exe);
        // openKey and queryValue always mean a read, and openCurrentUser means one only when not
        // enabling. The deleteValue row matches none of these and so runs setEnabled(false).
        const bool reading = call == QStringLiteral("openKey") || call == QStringLiteral("queryValue") ||
                             (call == QStringLiteral("openCurrentUser") && !enabling);
        // Uses the task versions, not readEnabled() and writeEnabled(), so the exception also has
        // to travel through the task to whoever waits for it.
        try {
            if (reading)
                runTask(startup.isEnabled());
            else
                runTask(startup.setEnabled(enabling));
            QFAIL("the registry error did not reach the caller");
        } catch (const RegistryError& e) {
            // Code 5 comes from maybeFail() alone; a missing key would give 2, so this shows that
            // the planned error arrived.
            QCOMPARE(e.code(), 5L);
        }
        QVERIFY(registry.open.empty());
    }
};

// Creates a QCoreApplication, so tasks have an event loop without needing a display. The moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStartupService)
#include "tst_startup_service.moc"
