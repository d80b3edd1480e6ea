// The Address Book, Recent, Settings pages and the recent strip in the real main window under a
// private Xvfb, over a real data file in a temporary profile and the real signaling server,
// driven by mouse and key events and found by objectName.
#include "features/records/file_dialog_requests.h"
#include "features/records/records_screens.h"
#include "app_window.h"
#include "features/shell/ui_entries.h"
#include "models/connection_history.h"
#include "models/device_id.h"
#include "models/saved_device.h"
#include "models/server_key.h"
#include "models/utc_instant.h"
#include "platform/storage/file_dialogs.h"
#include "providers/app_container.h"
#include "providers/records_entries.h"
#include "quick_items.h"
#include "records_box_file.h"
#include "services/desktop/startup_enabled_controller.h"
#include "services/desktop/xdg_autostart_startup.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "services/records/record_lists.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/session/session_password.h"
#include "services/signaling/signaling_controller.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"
#include "theme/theme_controller.h"
#include "xvfb_screen.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;

namespace {

// Screenshots go under CORVANA_BUILD_DIR, or under the system temp folder when that variable is
// unset. mkpath() creates missing parents and also succeeds on an existing folder, so this can run
// before each save.
QString screenshotDir() {
    const QString dir = qEnvironmentVariable("CORVANA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The three IDs have different roles in the shared data: officeId is a valid record in the seeded
// file, damagedId is a seeded key whose value is not a device, and laptopId enters through the
// editor and leaves through the card menu in later tests.
const QString officeId = QStringLiteral("123456789");
const QString laptopId = QStringLiteral("987654321");
const QString damagedId = QStringLiteral("555555555");

// Builds the map stored for one device. The peer ID and scope are repeated inside the value
// although the record key carries them too, and the default-constructed QVariant stands for a
// device that was never connected.
QVariant deviceRecord(const QString& peerId, const QString& scope, const QString& alias, const QString& notes,
                      const QString& group, bool favorite) {
    return BoxFile::map({{"schemaVersion", QVariant(qint64(1))},
                         {"peerId", peerId},
                         {"serverKey", scope},
                         {"alias", alias},
                         {"notes", notes},
                         {"group", group},
                         {"favorite", favorite},
                         {"lastConnected", QVariant()}});
}

// Stands in for the window's file dialogs where a test picks the file: each call answers with
// the next queued path (none = cancelled).
class ScriptedFileDialogs final : public FileDialogs {
public:
    // The answer is not used up by a call: it stays until a test assigns another path or resets it
    // to mean cancelled.
    std::optional<QString> nextPath;
    // Lets a test prove that the dialog was asked for even when a cancelled choice leaves no
    // visible trace.
    int calls = 0;

    // There is no co_await inside, so the answer is ready as soon as the call is made and no real
    // dialog ever opens.
    QCoro::Task<std::optional<QString>> saveLocation(QString, std::vector<FileTypeGroup>) override {
        ++calls;
        std::optional<QString> path = nextPath;
        co_return path;
    }
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup>) override {
        ++calls;
        std::optional<QString> path = nextPath;
        co_return path;
    }
};

} // namespace

// The slots run in declaration order on one profile, and each begins with the page and data the
// previous one left. Deleting the laptop, for example, works only after the test that adds it, so
// moving or removing a slot can break those below it.
class TstRecordsWindow : public QObject {
    Q_OBJECT

    SignalServerLauncher m_server;
    // Outlives each AppWindow, which is how a second run finds the first run's data. Members are
    // destroyed in reverse order, so the window goes before the profile and the server.
    TempProfile m_profile;
    // Holds the JSON files that tests import and export, apart from the profile's own data file.
    QTemporaryDir m_files;
    // The server key of the launched server, set once its URL is known. Seeded records and history
    // entries must carry it to count as belonging to the server the window is connected to.
    QString m_scope;
    std::unique_ptr<AppWindow> m_app;
    // Borrowed from m_app and valid only between startApp() and stopApp().
    QQuickWindow* m_window = nullptr;

    // Dialogs and menus in Qt Quick Controls are plain objects rather than items, so they have to
    // be looked up with find(); item() serves what has a position and can be clicked.
    QObject* find(const QString& name) { return m_app->find(name); }
    QQuickItem* item(const QString& name) { return m_app->item(name); }
    // Items and popups (dialogs, menus) alike.
    bool shown(const QString& name) {
        // A missing object counts as not shown, so a test can wait for a card that has not been
        // created yet or for one that is being removed.
        QObject* found = find(name);
        return found && found->property("visible").toBool();
    }
    // isEnabled() also takes the parents into account, so a control inside a disabled container
    // reads as disabled, and so does one that does not exist.
    bool enabled(const QString& name) { return item(name) && item(name)->isEnabled(); }
    // The first visible button (of `type`) under `root` whose text is `text`, popups included.
    static QQuickItem* buttonIn(QQuickItem* root, const QString& text, const char* type = "QQuickAbstractButton") {
        // Searches depth first and tests a child before its descendants. inherits() accepts
        // subclasses, so the default type matches every kind of button while "QQuickMenuItem"
        // narrows the search to menu entries.
        for (QQuickItem* child : root->childItems()) {
            if (child->isVisible() && child->inherits(type) && child->property("text").toString() == text) return child;
            if (QQuickItem* found = buttonIn(child, text, type)) return found;
        }
        return nullptr;
    }
    // An open popup is placed in the window's overlay, which hangs under the content item, so
    // starting from there also reaches menu entries and dialog buttons.
    QQuickItem* button(const QString& text, const char* type = "QQuickAbstractButton") {
        return buttonIn(m_window->contentItem(), text, type);
    }

    // The texts of the visible items named `name` under `root`, in visual order.
    static void collectTexts(QQuickItem* root, const QString& name, QStringList& out) {
        for (QQuickItem* child : root->childItems()) {
            // Skips the whole subtree, so texts inside a hidden delegate are not collected either.
            if (!child->isVisible()) continue;
            if (child->objectName() == name) out << child->property("text").toString();
            collectTexts(child, name, out);
        }
    }
    // The event goes to the window at the item's centre, not to the item itself, so whatever lies
    // on top at that point receives it. A 100 by 40 button at (20, 300) is clicked at (70, 320). A
    // failed null check leaves this helper only; the calling test is marked failed but carries on.
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }
    void clickNamed(const QString& name) {
        // Both conditions are waited for, because a control may appear late or stay disabled until
        // a running operation ends. The name is passed as the message so that a failure tells
        // which control was missing.
        QTRY_VERIFY2(shown(name), qPrintable(name));
        QTRY_VERIFY2(enabled(name), qPrintable(name));
        // A card far down the page is scrolled into view first.
        QQuickItem* target = item(name);
        // Scrolling has to come before click(), which works out the scene position at the moment
        // it is called.
        ensureVisible(target);
        click(target);
    }
    // Scrolls the nearest enclosing Flickable, list views included, and then stops; outer ones are
    // left alone. An item that is already fully in view does not move the page.
    void ensureVisible(QQuickItem* target) {
        for (QQuickItem* p = target->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable")) continue;
            // The position is relative to the viewport, with the current scroll offset already
            // applied, so a negative y means the item starts above the visible part.
            const QPointF inFlick = target->mapToItem(p, QPointF(0, 0));
            const qreal y = p->property("contentY").toReal();
            if (inFlick.y() < 0 || inFlick.y() + target->height() > p->height()) {
                // The furthest the content can scroll. The floor of 0 covers content shorter than
                // the viewport and keeps the lower bound of the clamp from exceeding the upper
                // one.
                const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
                // Puts the item 16 pixels below the top edge where the range allows it. With
                // contentY 100, an item at 700 and a maxY of 900 the result is 784; an item at 900
                // would need 984 and is held at 900, which leaves it 100 below the edge.
                p->setProperty("contentY", std::clamp<qreal>(y + inFlick.y() - 16, 0, maxY));
            }
            return;
        }
    }
    // Keys go to whatever has focus in the window, so callers click a field or wait for its focus
    // first. Each character passes through Latin-1, which limits the text to that range.
    void typeKeys(const QString& keys) {
        for (const QChar c : keys) QTest::keyClick(m_window, c.toLatin1());
    }
    // A hidden toast reads as an empty string whatever its message property still holds, so the
    // same call serves to wait for a notice and to check that there is none.
    QString toastMessage() {
        QObject* toast = find(QStringLiteral("toast"));
        return toast && toast->property("visible").toBool() ? toast->property("message").toString() : QString();
    }
    // Waits for the screen after the click, so the caller can use the page's items at once.
    void go(const QString& rail, const QString& screen) {
        clickNamed(QStringLiteral("rail-") + rail);
        QTRY_VERIFY(shown(screen));
    }
    // A drop-down's item chosen with the mouse, as a user would.
    void choose(const QString& dropDown, const QString& label) {
        // The visible control of a drop-down carries the "-box" suffix; callers pass the name
        // without it.
        clickNamed(dropDown + QStringLiteral("-box"));
        QQuickItem* option = nullptr;
        // The assignment sits inside the condition so that each retry searches again and the last
        // hit is kept for the click.
        QTRY_VERIFY((option = button(label, "QQuickMenuItem")) != nullptr);
        // "opened" turns true only once the opening transition has ended. Clicking earlier could
        // miss, because the entry's position would be measured while the list is still moving. A
        // box without a popup passes straight through.
        QTRY_VERIFY(!item(dropDown + QStringLiteral("-box"))->property("popup").value<QObject*>() ||
                    item(dropDown + QStringLiteral("-box"))->property("popup").value<QObject*>()->property("opened").toBool());
        click(option);
        // Confirms that the choice was taken before the caller goes on to check its effect.
        QTRY_COMPARE(item(dropDown + QStringLiteral("-box"))->property("currentText").toString(), label);
    }
    // Returns only after the colour change has finished, so that a screenshot does not catch a
    // colour halfway between two themes.
    void setTheme(ThemeController::Mode mode) {
        m_app->entries().theme().setMode(mode);
        QTRY_VERIFY(!m_app->entries().theme().animating());
    }
    // Looks only at the screen's direct children for a Flickable. The end offset is content height
    // less viewport height, or 0 when everything fits.
    void scrollPage(const QString& screen, bool toEnd) {
        QQuickItem* page = item(screen);
        QVERIFY(page);
        for (QQuickItem* child : page->childItems()) {
            if (!child->inherits("QQuickFlickable")) continue;
            const qreal end = std::max<qreal>(0, child->property("contentHeight").toReal() - child->height());
            child->setProperty("contentY", toEnd ? end : 0);
        }
    }
    // Saves the window once per theme: the name "recent" gives recent-light.png and
    // recent-dark.png. Callers keep an open menu or dialog open across it, so it sends no input of
    // its own.
    void screenshots(const QString& name) {
        // Only the screen itself: no notice left over from an earlier step.
        if (QObject* toast = find(QStringLiteral("toast"))) QMetaObject::invokeMethod(toast, "close");
        for (const bool dark : {false, true}) {
            setTheme(dark ? ThemeController::Mode::Dark : ThemeController::Mode::Light);
            // Let new buttons finish fading their icons in and the scene graph draw the settled colours.
            QTest::qWait(400);
            const QImage shot = m_window->grabWindow();
            QVERIFY(shot.save(screenshotDir() + QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light")));
        }
        // The loop ends in dark, so the window is put in light here, whatever mode it had before
        // the call.
        setTheme(ThemeController::Mode::Light);
    }

    QString dataFile() const { return LocalDatabase::dataFilePath(m_profile.path()); }
    // The repositories are fetched anew on each call because stopApp() destroys the container that
    // supplies them; a reference must not be kept across a restart.
    AddressBookRepository& addressBook() { return *runTask(m_app->container().addressBookRepositoryProvider()); }
    HistoryRepository& history() { return *runTask(m_app->container().historyRepositoryProvider()); }
    // These read through the repository rather than the page, so a test can check what was stored
    // apart from what is drawn.
    std::vector<SavedDevice> savedDevices() { return addressBook().list(); }
    std::vector<HistoryEntry> historyEntries() { return history().list(); }

    // Needs a running server and, for the first run, a data file already in place. It is used
    // again for the second run on the same profile, so nothing here may reset the stored data.
    void startApp() {
        ContainerOptions options;
        options.serverUrl = m_server.url();
        m_app = std::make_unique<AppWindow>();
        // The theme follows the stored preference, as in the program.
        QVERIFY(m_app->load(m_profile.platformServices(), options, std::nullopt));
        // Fits inside the 1600 by 1000 virtual screen, so every point of the window can be reached
        // by the mouse.
        QVERIFY(m_app->show(QSize(1280, 900)));
        m_window = m_app->window();
        // Tests start from a connected window; the diagnostics report, for one, is expected to say
        // so. The longer limit allows for connecting to a separate server.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->container().signalingStateProvider().state().status() == SignalingStatus::connected,
                                 20000);
    }
    void stopApp() {
        // Cleared first so that the pointer never refers to a destroyed window.
        m_window = nullptr;
        m_app.reset();
    }

private Q_SLOTS:
    // The order matters: the server's URL yields the scope, the scope is part of the record keys,
    // and the file must be complete before the window opens it.
    void initTestCase() {
        QVERIFY(m_server.start());
        m_scope = serverKeyFor(m_server.url());
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The data file as an earlier run left it, with one record that is not a device.
        QByteArray file = BoxFile::frame(QStringLiteral("schemaVersion"), QVariant(qint64(1)));
        // A record's key is "device:", the scope, a colon and the peer ID. The ID comes last,
        // which the repair step later relies on to find the damaged record.
        file += BoxFile::frame(QStringLiteral("device:%1:%2").arg(m_scope, officeId),
                               deviceRecord(officeId, m_scope, QStringLiteral("Office PC"),
                                            QStringLiteral("Second floor, next to the printer"), QStringLiteral("Work"),
                                            true));
        // The value is a string where a map is expected. This one record makes the list fail to
        // load, although the office record beside it is valid.
        file += BoxFile::frame(QStringLiteral("device:%1:%2").arg(m_scope, damagedId), QVariant(QStringLiteral("broken")));
        BoxFile::writeFile(dataFile(), file);
        startApp();
    }

    // Closes the window while the application object and the server still exist.
    void cleanupTestCase() { stopApp(); }

    void pageChangesReachTheEventLogAtLevelInformation() {
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        // The settings page has just been opened, so its absence here shows that page changes are
        // not recorded at the starting level.
        QVERIFY(!m_app->container().uiEventLogProvider().events().contains(QStringLiteral("page.settings")));
        choose(QStringLiteral("log-level"), QStringLiteral("Information"));
        // The label "Information" is stored under the short name "info". Waiting for it ensures
        // that the page changes below happen at the new level.
        QTRY_COMPARE(m_app->container().uiEventLogProvider().level(), QStringLiteral("info"));
        // The window is already on Settings, so it has to leave and come back to produce a new
        // event for that page.
        go(QStringLiteral("recent"), QStringLiteral("recent-screen"));
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        // The events are kept in order: Recent was visited first, so the last one must be
        // Settings.
        const QStringList events = m_app->container().uiEventLogProvider().events();
        QVERIFY2(events.endsWith(QStringLiteral("page.settings")), qPrintable(events.join(',')));
        QVERIFY2(events.contains(QStringLiteral("page.recent")), qPrintable(events.join(',')));
    }

    // Runs on the seeded file and leaves it repaired; the tests below need an address book that
    // loads.
    void damagedRecordShowsTheErrorPanelAndRetryShowsTheListAfterRepair() {
        go(QStringLiteral("addressBook"), QStringLiteral("address-book-screen"));
        QTRY_VERIFY(shown("address-book-empty"));
        // The same panel also serves the empty list and a search without matches, so its message
        // is what tells the three apart.
        QQuickItem* panel = item("address-book-empty");
        QCOMPARE(panel->property("message").toString(),
                 QStringLiteral("Address Book could not be loaded. Check local storage and try again."));
        QQuickItem* retry = buttonIn(panel, QStringLiteral("Retry now"));
        QVERIFY(retry);
        // The rest of the screen stays usable.
        QVERIFY(enabled("import-json"));
        QVERIFY(enabled("export-json"));
        QVERIFY(enabled("device-search"));
        screenshots(QStringLiteral("address-book-error"));

        // Retrying before the repair keeps the panel.
        click(retry);
        // The panel is already showing when the button is clicked. Without the pause, the check
        // below would pass before the retry had any time to change something.
        QTest::qWait(300);
        QTRY_VERIFY(shown("address-book-empty"));
        QVERIFY(!shown(QStringLiteral("device-card-") + officeId));

        // The repair: the file without the damaged record.
        const BoxFile::Contents contents = BoxFile::read(BoxFile::readFile(dataFile()));
        // Only a file that was read to its end may be rewritten from its frames; otherwise the
        // repair would drop records.
        QVERIFY(contents.complete);
        QByteArray repaired;
        for (const BoxFile::Frame& frame : contents.frames) {
            if (frame.key.endsWith(damagedId)) continue;
            // A frame marked as deleted is written back without a value, so that it still cancels
            // an earlier frame with the same key.
            repaired += BoxFile::frame(frame.key, frame.deleted ? std::nullopt : std::optional<QVariant>(frame.value));
        }
        // The file changes underneath the running window, so the card can appear only if the retry
        // reads it from disk again.
        BoxFile::writeFile(dataFile(), repaired);
        // The button is looked up again instead of reusing the pointer taken before the first
        // retry.
        click(buttonIn(item("address-book-empty"), QStringLiteral("Retry now")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("device-card-") + officeId), 10000);
        QVERIFY(!shown("address-book-empty"));
    }

    void addingAnAlreadySavedIdIsRefusedAndANewDeviceIsSaved() {
        clickNamed(QStringLiteral("add-device"));
        QTRY_VERIFY(shown("device-editor"));
        QCOMPARE(find("device-editor")->property("heading").toString(), QStringLiteral("Add device"));
        // The editor gives the ID field focus by itself; keys typed before that would go
        // elsewhere.
        QTRY_VERIFY(item("editor-id")->hasActiveFocus());
        // The letter is dropped and the nine remaining digits are grouped in threes, giving the ID
        // of the seeded office device.
        typeKeys(QStringLiteral("12a3456789"));
        QCOMPARE(item("editor-id")->property("text").toString(), QStringLiteral("123 456 789"));
        clickNamed(QStringLiteral("editor-save"));
        // Both messages: the ID is already saved here and the name is empty.
        QTRY_VERIFY(button(QStringLiteral("Save")));
        // The error texts belong to the object behind the dialog, reached through the dialog's
        // "editor" property.
        QObject* editor = find("device-editor")->property("editor").value<QObject*>();
        QVERIFY(editor);
        QCOMPARE(editor->property("idError").toString(),
                 QStringLiteral("This device is already saved. Edit its existing entry."));
        QCOMPARE(editor->property("nameError").toString(), QStringLiteral("Enter a name for this device."));
        screenshots(QStringLiteral("device-editor-errors"));

        // An edit inside the ID leaves the caret there: Backspace on the space between two
        // groups only moves the caret in front of it, and the next key lands in the middle.
        QQuickItem* idField = item("editor-id");
        click(idField);
        QTRY_VERIFY(idField->hasActiveFocus());
        // Set after the click, which places the caret itself. In "123 456 789" position 4 is just
        // behind the first space.
        idField->setProperty("cursorPosition", 4);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QCOMPARE(idField->property("text").toString(), QStringLiteral("123 456 789"));
        QCOMPARE(idField->property("cursorPosition").toInt(), 3);
        // The caret is now behind the 3, so this press removes that digit. The remaining 12456789
        // is regrouped as "124 567 89" and the caret stays behind the 2.
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QCOMPARE(idField->property("text").toString(), QStringLiteral("124 567 89"));
        QCOMPARE(idField->property("cursorPosition").toInt(), 2);

        // Starts over with an empty field; the click below brings the focus back before the new ID
        // is typed.
        idField->setProperty("text", QString());
        click(item("editor-id"));
        typeKeys(laptopId);
        click(item("editor-name"));
        typeKeys(QStringLiteral("Laptop"));
        click(item("editor-group"));
        typeKeys(QStringLiteral("Home"));
        clickNamed(QStringLiteral("editor-save"));
        QTRY_VERIFY(!shown("device-editor"));
        QTRY_VERIFY(shown(QStringLiteral("device-card-") + laptopId));
        const auto devices = savedDevices();
        // The device is searched by ID, so the check does not depend on the order in which the
        // repository lists devices.
        const auto saved = std::find_if(devices.begin(), devices.end(), [](const SavedDevice& d) { return d.peerId() == laptopId; });
        QVERIFY(saved != devices.end());
        QCOMPARE(saved->alias(), QStringLiteral("Laptop"));
        QCOMPARE(saved->group(), QStringLiteral("Home"));
        // The editor asks for no server: the device is filed under the one the window is connected
        // to.
        QCOMPARE(saved->serverKey(), m_scope);
        QVERIFY(!saved->favorite());
    }

    void searchFiltersAndResetKeepsTheSort() {
        // Chosen before filtering so that the end of the test can show that a reset clears the
        // search and leaves the sort alone.
        choose(QStringLiteral("device-sort"), QStringLiteral("Name"));
        QQuickItem* search = item("device-search");
        click(search);
        QTRY_VERIFY(search->hasActiveFocus());
        // The space is part of the query: it matches the laptop's ID as displayed, 987 654 321,
        // and nothing in 123 456 789.
        typeKeys(QStringLiteral("987 6"));
        QTRY_VERIFY(!shown(QStringLiteral("device-card-") + officeId));
        QVERIFY(shown(QStringLiteral("device-card-") + laptopId));
        // Emptying the text through the property keeps the focus, so the next word can be typed
        // without another click.
        search->setProperty("text", QString());
        // The word occurs only in the office device's notes, which shows that notes are searched
        // too.
        typeKeys(QStringLiteral("printer"));
        QTRY_VERIFY(!shown(QStringLiteral("device-card-") + laptopId));
        QVERIFY(shown(QStringLiteral("device-card-") + officeId));
        search->setProperty("text", QString());
        typeKeys(QStringLiteral("nowhere"));
        QTRY_VERIFY(shown("address-book-empty"));
        QCOMPARE(item("address-book-empty")->property("message").toString(), QStringLiteral("No devices match your search."));
        click(buttonIn(item("address-book-empty"), QStringLiteral("Reset filters")));
        QTRY_VERIFY(shown(QStringLiteral("device-card-") + officeId));
        QCOMPARE(search->property("text").toString(), QString());
        QCOMPARE(item("device-sort-box")->property("currentText").toString(), QStringLiteral("Name"));
        screenshots(QStringLiteral("address-book"));
    }

    void importingAOneDeviceFileShowsTheSingularNoticeAndTheDevice() {
        // The test keeps its own handle so that it can set the path and read the call count after
        // handing the object over.
        auto dialogs = std::make_shared<ScriptedFileDialogs>();
        m_app->container().recordsEntries().setFileDialogs(dialogs);
        const QString path = m_files.filePath(QStringLiteral("one-device.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The device carries no server key; as the confirmation text says, it is imported into the
        // current server's address book.
        file.write(R"({"schemaVersion": 1, "devices": [{"schemaVersion": 1, "peerId": "246813579", "alias": "Reception", "notes": "",
                      "group": "Front desk", "favorite": false, "lastConnected": null}]})");
        // Closing flushes the buffered text to disk, so the window reads the complete file.
        file.close();
        dialogs->nextPath = path;

        clickNamed(QStringLiteral("import-json"));
        QTRY_VERIFY(shown("confirm-dialog"));
        QCOMPARE(find("confirm-dialog")->property("message").toString(),
                 QStringLiteral("Import devices into the current server’s Address Book? Matching IDs will be replaced."));
        // Both file buttons wait for the running import, confirmation included.
        QVERIFY(!enabled("import-json"));
        QVERIFY(!enabled("export-json"));
        clickNamed(QStringLiteral("confirm-accept"));
        QTRY_COMPARE(toastMessage(), QStringLiteral("Imported 1 device."));
        QTRY_VERIFY(shown(QStringLiteral("device-card-246813579")));
        // The buttons are released only when the import has finished, so this also marks the point
        // where the next test may start.
        QTRY_VERIFY(enabled("import-json"));
        QCOMPARE(dialogs->calls, 1);
    }

    void exportWritesTheRecordsServiceFile() {
        // Takes the place of the dialogs set by the import test, so the call count starts again
        // from 0.
        auto dialogs = std::make_shared<ScriptedFileDialogs>();
        m_app->container().recordsEntries().setFileDialogs(dialogs);
        const QString path = m_files.filePath(QStringLiteral("export.json"));
        dialogs->nextPath = path;
        clickNamed(QStringLiteral("export-json"));
        QTRY_COMPARE(toastMessage(), QStringLiteral("Address Book exported."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The notice appears after the file is written, so it can be compared now. The bytes must
        // equal what the repository produces for this scope.
        QCOMPARE(file.readAll(), addressBook().exportJson(m_scope).toUtf8());
        QTRY_VERIFY(enabled("export-json"));

        // Cancelling the save dialog writes nothing and says nothing.
        QFile::remove(path);
        dialogs->nextPath.reset();
        // The notice of the first export may still be up, and it would hide whether the cancelled
        // one said something.
        QVERIFY(QMetaObject::invokeMethod(find("toast"), "close"));
        QTRY_COMPARE(toastMessage(), QString());
        clickNamed(QStringLiteral("export-json"));
        // The second call proves that the click reached the dialog. Only then does it mean
        // anything that no file and no notice follow.
        QTRY_COMPARE(dialogs->calls, 2);
        QTRY_VERIFY(enabled("export-json"));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(toastMessage(), QString());
    }

    void theWindowsOwnSaveDialogOpensForExport() {
        // Puts the window's own dialogs back in place of the scripted ones, so this click goes the
        // way it does in the program.
        m_app->container().recordsEntries().setFileDialogs(m_app->entries().records().fileDialogRequests());
        clickNamed(QStringLiteral("export-json"));
        QObject* dialog = find("export-file-dialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        // The export waits for the dialog's answer, and its button stays disabled for as long.
        QVERIFY(!enabled("export-json"));
        QVERIFY(dialog->property("selectedFile").toUrl().toLocalFile().endsWith(QStringLiteral("/corvana-address-book.json")));
        screenshots(QStringLiteral("export-file-dialog"));
        // Rejecting counts as cancelling: it ends the waiting export and enables the button again.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(enabled("export-json"));
    }

    void favoriteAndDeleteGoThroughTheCardMenu() {
        clickNamed(QStringLiteral("favorite-") + laptopId);
        // The lambda is evaluated again on each retry and reads the repository, so the test waits
        // for the stored flag and not just for a change on the card.
        QTRY_VERIFY([&] {
            for (const SavedDevice& d : savedDevices()) {
                if (d.peerId() == laptopId) return d.favorite();
            }
            return false;
        }());
        clickNamed(QStringLiteral("more-") + laptopId);
        QQuickItem* remove = nullptr;
        QTRY_VERIFY((remove = button(QStringLiteral("Delete device"), "QQuickMenuItem")) != nullptr);
        QTest::qWait(250); // the menu's open transition
        screenshots(QStringLiteral("device-menu"));
        click(remove);
        QTRY_VERIFY(shown("confirm-dialog"));
        QCOMPARE(find("confirm-dialog")->property("message").toString(), QStringLiteral("Remove this saved device from Address Book?"));
        clickNamed(QStringLiteral("confirm-accept"));
        // The card disappearing covers the page; the loop below checks that the record itself is
        // gone.
        QTRY_VERIFY(!shown(QStringLiteral("device-card-") + laptopId));
        for (const SavedDevice& d : savedDevices()) QVERIFY(d.peerId() != laptopId);
    }

    void recentShowsDayHeadingsAndTheStripTwoDevices() {
        const QDateTime now = QDateTime::currentDateTime();
        // Fills in what the entries share, the scope, duration and route, so that each call shows
        // only what matters to the test.
        const auto entry = [&](const QString& id, const QString& peer, std::optional<QString> alias, SessionDirection direction,
                               QDateTime at, SessionOutcome outcome) {
            return HistoryEntry(id, peer, m_scope, alias, direction, UtcInstant::fromDateTime(at), 95,
                                ConnectionRoute::direct, outcome);
        };
        // Fixed at 00:05 of the current day, so that entries a minute apart share one date
        // whatever time the test runs.
        const QDateTime today = QDateTime(now.date(), QTime(0, 5));
        // Entries are recorded out of time order. By time, newest first, they run h3 (today
        // 00:06), h2 (today 00:05), h1 (two days ago) and h4 (three days ago).
        runTask(history().record(entry("h1", officeId, QStringLiteral("Office PC"), SessionDirection::outgoing,
                                       today.addDays(-2), SessionOutcome::completed)));
        runTask(history().record(entry("h2", laptopId, std::nullopt, SessionDirection::incoming, today,
                                       SessionOutcome::declined)));
        runTask(history().record(entry("h3", officeId, QStringLiteral("Office PC"), SessionDirection::outgoing,
                                       today.addSecs(60), SessionOutcome::wrongPassword)));
        runTask(history().record(entry("h4", QStringLiteral("111222333"), std::nullopt, SessionDirection::outgoing,
                                       today.addDays(-3), SessionOutcome::completed)));

        go(QStringLiteral("home"), QStringLiteral("home-screen"));
        // The strip shows the two most recent devices, not entries: h3 gives the office and h2 the
        // laptop. The office's older h1 adds nothing, and 111222333 from h4 would be a third
        // device.
        QTRY_VERIFY(shown(QStringLiteral("recent-chip-") + officeId));
        QVERIFY(shown(QStringLiteral("recent-chip-") + laptopId));
        QVERIFY(!shown(QStringLiteral("recent-chip-111222333")));
        QVERIFY(enabled(QStringLiteral("recent-chip-") + officeId));
        // The laptop was deleted from the address book and h2 has no alias, so the chip falls back
        // to the ID in groups of three.
        QCOMPARE(item(QStringLiteral("recent-chip-") + laptopId)->property("text").toString(), DeviceId::format(laptopId));
        ensureVisible(item(QStringLiteral("recent-chip-") + officeId));
        screenshots(QStringLiteral("home-recent-strip"));

        clickNamed(QStringLiteral("view-all-recent"));
        QTRY_VERIFY(shown("recent-screen"));
        QTRY_VERIFY(shown("history-card-h1"));
        QStringList headings;
        collectTexts(item("history-list"), QStringLiteral("day-heading"), headings);
        // h2 and h3 share "Today". h1 and h4 are at least two days old, so both fall under
        // "Earlier" and no heading for yesterday appears.
        QCOMPARE(headings, QStringList({QStringLiteral("Today"), QStringLiteral("Earlier")}));
        screenshots(QStringLiteral("recent"));

        // "Failed" keeps declined and wrong-password entries.
        clickNamed(QStringLiteral("filter-failed"));
        // h1 ended as completed, so its removal shows that the filter has taken effect before the
        // two remaining cards are checked.
        QTRY_VERIFY(!shown("history-card-h1"));
        QVERIFY(shown("history-card-h2"));
        QVERIFY(shown("history-card-h3"));
        // The filter is put back because later tests expect h1 on the page.
        clickNamed(QStringLiteral("filter-all"));
        QTRY_VERIFY(shown("history-card-h1"));
    }

    void renameFromRecentRenamesEveryEntryOfTheDevice() {
        clickNamed(QStringLiteral("history-more-h2"));
        QQuickItem* rename = nullptr;
        QTRY_VERIFY((rename = button(QStringLiteral("Rename"), "QQuickMenuItem")) != nullptr);
        // Lets the menu finish opening, so that the entry is clicked at its final position.
        QTest::qWait(250);
        click(rename);
        QTRY_VERIFY(shown("alias-dialog"));
        QTRY_VERIFY(item("alias-field")->hasActiveFocus());
        typeKeys(QStringLiteral("Lab"));
        // Return accepts the dialog without a click on its button.
        QTest::keyClick(m_window, Qt::Key_Return);
        // h2 was recorded without an alias, so this title can come only from the rename.
        QTRY_COMPARE(item("history-card-h2")->property("title").toString(), QStringLiteral("Lab"));
    }

    void clearingHistoryAsksFirstAndEscapeKeepsEverything() {
        const std::size_t entries = historyEntries().size();
        const std::size_t devices = savedDevices().size();
        // Keeping everything proves something only when there is something to lose.
        QVERIFY(entries > 0);
        clickNamed(QStringLiteral("clear-history"));
        QTRY_VERIFY(shown("confirm-dialog"));
        QCOMPARE(find("confirm-dialog")->property("message").toString(),
                 QStringLiteral("Remove all local connection history for every server? Saved devices will remain."));
        screenshots(QStringLiteral("recent-clear-confirm"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!shown("confirm-dialog"));
        // Gives a deletion started by mistake the time to show up in the counts below.
        QTest::qWait(300);
        QCOMPARE(historyEntries().size(), entries);
        QCOMPARE(savedDevices().size(), devices);
        QVERIFY(shown("history-card-h1"));

        // From Settings, confirmed: the history goes, the saved devices stay.
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        clickNamed(QStringLiteral("settings-clear-history"));
        QTRY_VERIFY(shown("confirm-dialog"));
        clickNamed(QStringLiteral("confirm-accept"));
        // Waits on the repository, since the removal goes on after the dialog has closed. The
        // button on Settings must clear the same history as the one on Recent.
        QTRY_COMPARE(historyEntries().size(), std::size_t(0));
        QCOMPARE(savedDevices().size(), devices);
        go(QStringLiteral("recent"), QStringLiteral("recent-screen"));
        QTRY_VERIFY(shown("recent-empty"));
        QCOMPARE(item("recent-empty")->property("message").toString(), QStringLiteral("Your previous connections will appear here."));
        screenshots(QStringLiteral("recent-empty"));
    }

    void clearingTheAddressBookKeepsTheHistory() {
        // A device of another server counts too: every scope is cleared.
        runTask(addressBook().save(SavedDevice(QStringLiteral("135792468"), serverKeyFor(QStringLiteral("wss://other.example")),
                                               QStringLiteral("Elsewhere"))));
        // The previous test emptied the history, so this is its only entry and the count of 1
        // further down stands for exactly this one.
        const HistoryEntry kept(QStringLiteral("h9"), officeId, m_scope, std::nullopt, SessionDirection::outgoing,
                                UtcInstant::now(), 10, ConnectionRoute::relayed, SessionOutcome::completed);
        runTask(history().record(kept));
        QVERIFY(savedDevices().size() >= 2);
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        clickNamed(QStringLiteral("settings-clear-address-book"));
        QTRY_VERIFY(shown("confirm-dialog"));
        QCOMPARE(find("confirm-dialog")->property("message").toString(),
                 QStringLiteral("Remove every saved device for all servers? Connection history will remain."));
        clickNamed(QStringLiteral("confirm-cancel"));
        QTRY_VERIFY(!shown("confirm-dialog"));
        // Cancelling must leave the office, the imported reception device and the one of the other
        // server untouched.
        QVERIFY(savedDevices().size() >= 2);

        clickNamed(QStringLiteral("settings-clear-address-book"));
        QTRY_VERIFY(shown("confirm-dialog"));
        clickNamed(QStringLiteral("confirm-accept"));
        // The repository lists devices of all servers, so a count of 0 covers the other scope as
        // well.
        QTRY_COMPARE(savedDevices().size(), std::size_t(0));
        QCOMPARE(historyEntries().size(), std::size_t(1));

        go(QStringLiteral("addressBook"), QStringLiteral("address-book-screen"));
        QTRY_VERIFY(shown("address-book-empty"));
        QCOMPARE(item("address-book-empty")->property("message").toString(), QStringLiteral("Save a device to keep it close at hand."));
        screenshots(QStringLiteral("address-book-empty"));
        // The empty page offers its own way into the editor. Cancelling there must not leave a
        // half-filled device behind.
        click(buttonIn(item("address-book-empty"), QStringLiteral("Add device")));
        QTRY_VERIFY(shown("device-editor"));
        clickNamed(QStringLiteral("editor-cancel"));
        QTRY_VERIFY(!shown("device-editor"));
        QCOMPARE(savedDevices().size(), std::size_t(0));
    }

    void launchAtLoginWritesAndRemovesTheAutostartEntry() {
        // main() points XDG_CONFIG_HOME at a temporary folder, so the entry is never written to
        // the real user's autostart folder.
        const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/corvana.desktop");
        QVERIFY(!QFile::exists(entry));
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        QTRY_VERIFY(enabled("launch-at-login-switch"));
        QVERIFY(!item("launch-at-login-switch")->property("checked").toBool());
        clickNamed(QStringLiteral("launch-at-login-switch"));
        QTRY_VERIFY(QFile::exists(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the command read back from the entry with the one built for the running
        // executable, which here is the test program itself.
        QCOMPARE(XdgAutostartStartup::execOf(QString::fromUtf8(file.readAll())),
                 XdgAutostartStartup::execValue(QCoreApplication::applicationFilePath()));
        file.close();
        QTRY_VERIFY(item("launch-at-login-switch")->property("checked").toBool());
        // The switch is disabled while a change is being carried out, so the next click has to
        // wait for it.
        QTRY_VERIFY(enabled("launch-at-login-switch"));
        QVERIFY(m_app->container().startupEnabledProvider().isEnabled());

        clickNamed(QStringLiteral("launch-at-login-switch"));
        QTRY_VERIFY(!QFile::exists(entry));
        QTRY_VERIFY(!item("launch-at-login-switch")->property("checked").toBool());
        QTRY_VERIFY(enabled("launch-at-login-switch"));
    }

    void copyDiagnosticsPutsTheReportOnTheClipboardWithoutSecrets() {
        // Emptied first, so that any text found afterwards must come from this click. The test
        // starts on the Settings page left open by the previous one.
        QGuiApplication::clipboard()->clear();
        clickNamed(QStringLiteral("settings-copy-diagnostics"));
        QTRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty());
        const QString report = QGuiApplication::clipboard()->text();
        QVERIFY2(report.contains(QStringLiteral("Signaling: connected")), qPrintable(report));
        // The event is there because the first test raised the log level and the page was opened
        // since.
        QVERIFY(report.contains(QStringLiteral("page.settings")));
        const QString password = m_app->container().sessionPasswordProvider().value();
        // An empty password would be contained in any text, so the check below needs a real one.
        QVERIFY(!password.isEmpty());
        QVERIFY(!report.contains(password));
        QVERIFY(!report.contains(m_app->container().signalingStateProvider().deviceId()));
        QVERIFY(!report.contains(QUrl(m_server.url()).host()));
        // The port is looked for by its digits alone, so it is found even without the host in
        // front of it.
        QVERIFY(!report.contains(QString::number(QUrl(m_server.url()).port())));
        QTRY_VERIFY(!toastMessage().isEmpty());
    }

    void settingsPersistAcrossTwoRunsOnOneProfile() {
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        scrollPage(QStringLiteral("settings-screen"), false);
        screenshots(QStringLiteral("settings"));
        scrollPage(QStringLiteral("settings-screen"), true);
        screenshots(QStringLiteral("settings-lower"));
        scrollPage(QStringLiteral("settings-screen"), false);
        // The open list draws its own surface on every renderer.
        clickNamed(QStringLiteral("appearance-box"));
        QTRY_VERIFY(item("appearance-box")->property("popup").value<QObject*>()->property("opened").toBool());
        screenshots(QStringLiteral("settings-drop-down"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        // "visible" stays true until the closing transition has ended, so the list is fully out of
        // the way before the next click.
        QTRY_VERIFY(!item("appearance-box")->property("popup").value<QObject*>()->property("visible").toBool());
        choose(QStringLiteral("retention"), QStringLiteral("30 days"));
        choose(QStringLiteral("log-level"), QStringLiteral("Errors"));
        clickNamed(QStringLiteral("start-minimized-switch"));
        choose(QStringLiteral("appearance"), QStringLiteral("Dark"));
        // Belongs to the current container and must not be used after stopApp() below.
        UiPreferencesController& prefs = m_app->container().uiPreferencesProvider();
        // The value is tested first because the state can be without one. The last choice made
        // above is waited for before the others are read.
        QTRY_VERIFY(prefs.state().value() && prefs.state().value()->theme() == ThemeMode::dark);
        QTRY_VERIFY(prefs.state().value()->startMinimized());
        QCOMPARE(prefs.state().value()->retentionDays(), std::optional<int>(30));
        QCOMPARE(prefs.state().value()->logLevel(), QStringLiteral("error"));

        // The first run must be gone before the second opens the same data file. startApp() alone
        // would build the new window while the old one still existed.
        stopApp();
        startApp();
        go(QStringLiteral("settings"), QStringLiteral("settings-screen"));
        QTRY_COMPARE(item("appearance-box")->property("currentText").toString(), QStringLiteral("Dark"));
        QCOMPARE(item("retention-box")->property("currentText").toString(), QStringLiteral("30 days"));
        QCOMPARE(item("log-level-box")->property("currentText").toString(), QStringLiteral("Errors"));
        QVERIFY(item("start-minimized-switch")->property("checked").toBool());
        // No mode was passed to load(), so the dark theme can come only from the stored
        // preference.
        QTRY_VERIFY(m_app->entries().theme().dark());

        // Back to the system setting, and to "Forever".
        choose(QStringLiteral("retention"), QStringLiteral("Forever"));
        choose(QStringLiteral("appearance"), QStringLiteral("Follow system"));
        // "Forever" is stored as no number of days at all, not as a very large or zero one.
        QTRY_VERIFY(!m_app->container().uiPreferencesProvider().state().value()->retentionDays().has_value());
    }
};

int main(int argc, char** argv) {
    // A private X server: real key and mouse events, and the real X clipboard.
    XvfbScreen screen(QSize(1600, 1000));
    // Both variables must be set before the application object is created, since it picks its
    // platform plugin and display at that point. The screen is declared first and so outlives the
    // application.
    qputenv("DISPLAY", screen.displayName().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Launch at login writes into a private configuration folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Has to be chosen before the first window exists. The software renderer needs no graphics
    // hardware, which a virtual screen does not offer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstRecordsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_records_window.moc"
