#include "models/remote_input.h"
#include "models/screen_source.h"
#include "platform/async/user_error.h"
#include "services/input/monitor_geometry.h"
#include "services/input/windows_input_injector.h"
#include "services/input/windows_key_map.h"
#include "task_runner.h"

#include <QTest>

using namespace corvana;
using testing::runTask;

namespace {

// One display device per number; the test changes them to simulate layout changes.
class FakeDisplayApi final : public WindowsDisplayApi {
public:
    struct Monitor {
        DisplayDevice device;
        std::optional<DisplayMode> mode;
    };
    std::map<std::uint32_t, Monitor> monitors;
    int metrics[4] = {0, 0, 3840, 1080};
    int dpiDepth = 0;

    std::uintptr_t enterPerMonitorDpiContext() override {
        ++dpiDepth;
        return 42;
    }
    void restoreDpiContext(std::uintptr_t previous) override {
        QCOMPARE(previous, std::uintptr_t(42));
        --dpiDepth;
    }
    std::optional<DisplayDevice> enumDisplayDevice(std::uint32_t number) override {
        const auto it = monitors.find(number);
        if (it == monitors.end()) return std::nullopt;
        return it->second.device;
    }
    std::optional<DisplayMode> currentDisplayMode(const std::wstring& name) override {
        for (auto& [number, monitor] : monitors) {
            if (monitor.device.deviceName == name) return monitor.mode;
        }
        return std::nullopt;
    }
    int systemMetric(int index) override { return metrics[index - 76]; }
};

struct Rig {
    std::shared_ptr<FakeDisplayApi> display = std::make_shared<FakeDisplayApi>();
    std::vector<WindowsInputRecord> sent;
    int refuseAfter = -1; // number of records accepted before SendInput starts refusing
    std::unique_ptr<WindowsInputInjector> injector;

    Rig() {
        display->monitors[0] = {{L"\\\\.\\DISPLAY1", L"KEY-A", 0x1}, FakeDisplayApi::DisplayMode{0, 0, 1920, 1080}};
        display->monitors[1] = {{L"\\\\.\\DISPLAY2", L"KEY-B", 0x1}, FakeDisplayApi::DisplayMode{-1920, 0, 1920, 1080}};
        display->metrics[0] = -1920;
        injector = std::make_unique<WindowsInputInjector>(display, [this](const WindowsInputRecord* r, unsigned n) {
            if (refuseAfter == 0) return 0u;
            if (refuseAfter > 0) --refuseAfter;
            sent.insert(sent.end(), r, r + n);
            return n;
        });
    }
    void configure(const QString& id) { runTask(injector->configure(ScreenSource(id, QStringLiteral("Display")))); }
    void inject(const RemoteInput& input) { runTask(injector->inject(input)); }
};

WindowsInputRecord key(std::uint16_t scan, std::uint32_t flags) {
    WindowsInputRecord r;
    r.type = WindowsInputRecord::keyboard;
    r.scan = scan;
    r.flags = flags;
    return r;
}
WindowsInputRecord mouse(std::uint32_t flags, std::int32_t data = 0, std::int32_t dx = 0, std::int32_t dy = 0) {
    WindowsInputRecord r;
    r.flags = flags;
    r.mouseData = data;
    r.dx = dx;
    r.dy = dy;
    return r;
}

QString messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& e) {
        return e.message();
    }
    return {};
}

} // namespace

namespace QTest {
template <>
char* toString(const WindowsInputRecord& r) {
    return qstrdup(QStringLiteral("{type %1 dx %2 dy %3 data %4 flags 0x%5 vk %6 scan 0x%7}")
                       .arg(r.type)
                       .arg(r.dx)
                       .arg(r.dy)
                       .arg(r.mouseData)
                       .arg(r.flags, 0, 16)
                       .arg(r.vk)
                       .arg(r.scan, 0, 16)
                       .toUtf8());
}
} // namespace QTest

class TestWindowsInjector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyMapHasEveryEntry() {
        // id → scan code; "E0 xx" written as 0xE0xx.
        const QList<QPair<int, int>> table = {
            {0x04, 0x1E}, {0x05, 0x30}, {0x06, 0x2E}, {0x07, 0x20}, {0x08, 0x12}, {0x09, 0x21}, {0x0A, 0x22},
            {0x0B, 0x23}, {0x0C, 0x17}, {0x0D, 0x24}, {0x0E, 0x25}, {0x0F, 0x26}, {0x10, 0x32}, {0x11, 0x31},
            {0x12, 0x18}, {0x13, 0x19}, {0x14, 0x10}, {0x15, 0x13}, {0x16, 0x1F}, {0x17, 0x14}, {0x18, 0x16},
            {0x19, 0x2F}, {0x1A, 0x11}, {0x1B, 0x2D}, {0x1C, 0x15}, {0x1D, 0x2C}, {0x1E, 0x02}, {0x1F, 0x03},
            {0x20, 0x04}, {0x21, 0x05}, {0x22, 0x06}, {0x23, 0x07}, {0x24, 0x08}, {0x25, 0x09}, {0x26, 0x0A},
            {0x27, 0x0B}, {0x28, 0x1C}, {0x29, 0x01}, {0x2A, 0x0E}, {0x2B, 0x0F}, {0x2C, 0x39}, {0x2D, 0x0C},
            {0x2E, 0x0D}, {0x2F, 0x1A}, {0x30, 0x1B}, {0x31, 0x2B}, {0x32, 0x2B}, {0x33, 0x27}, {0x34, 0x28},
            {0x35, 0x29}, {0x36, 0x33}, {0x37, 0x34}, {0x38, 0x35}, {0x39, 0x3A}, {0x3A, 0x3B}, {0x3B, 0x3C},
            {0x3C, 0x3D}, {0x3D, 0x3E}, {0x3E, 0x3F}, {0x3F, 0x40}, {0x40, 0x41}, {0x41, 0x42}, {0x42, 0x43},
            {0x43, 0x44}, {0x44, 0x57}, {0x45, 0x58}, {0x46, 0xE037}, {0x47, 0x46}, {0x49, 0xE052},
            {0x4A, 0xE047}, {0x4B, 0xE049}, {0x4C, 0xE053}, {0x4D, 0xE04F}, {0x4E, 0xE051}, {0x4F, 0xE04D},
            {0x50, 0xE04B}, {0x51, 0xE050}, {0x52, 0xE048}, {0x53, 0xE045}, {0x54, 0xE035}, {0x55, 0x37},
            {0x56, 0x4A}, {0x57, 0x4E}, {0x58, 0xE01C}, {0x59, 0x4F}, {0x5A, 0x50}, {0x5B, 0x51}, {0x5C, 0x4B},
            {0x5D, 0x4C}, {0x5E, 0x4D}, {0x5F, 0x47}, {0x60, 0x48}, {0x61, 0x49}, {0x62, 0x52}, {0x63, 0x53},
            {0x64, 0x56}, {0x65, 0xE05D}, {0x67, 0x59}, {0x68, 0x64}, {0x69, 0x65}, {0x6A, 0x66}, {0x6B, 0x67},
            {0x6C, 0x68}, {0x6D, 0x69}, {0x6E, 0x6A}, {0x6F, 0x6B}, {0x70, 0x6C}, {0x71, 0x6D}, {0x72, 0x6E},
            {0x73, 0x76}, {0x87, 0x73}, {0x88, 0x70}, {0x89, 0x7D}, {0x8A, 0x79}, {0x8B, 0x7B}, {0xE0, 0x1D},
            {0xE1, 0x2A}, {0xE2, 0x38}, {0xE3, 0xE05B}, {0xE4, 0xE01D}, {0xE5, 0x36}, {0xE6, 0xE038},
            {0xE7, 0xE05C}};
        QCOMPARE(table.size(), windowsKeyMapSize);
        for (const auto& [id, scan] : table) {
            QCOMPARE(windowsScanCode(0x70000 | id).value_or(0), scan);
            QVERIFY(supportsWindowsKey(0x70000 | id));
        }
        for (int id : {0x48, 0x66, 0x74, 0x86, 0x8C, 0xDF}) QVERIFY(!windowsScanCode(0x70000 | id).has_value());
        QVERIFY(supportsWindowsKey(0x70048));
        QVERIFY(!supportsWindowsKey(0x70066));
        QVERIFY(!supportsWindowsKey(0x80004)); // another usage page
    }

    void keysAsScanCodes() {
        Rig rig;
        rig.configure(QStringLiteral("0"));
        rig.inject(RemoteInput::key(0x70004, true));   // A
        rig.inject(RemoteInput::key(0x70052, true));   // Up (extended)
        rig.inject(RemoteInput::key(0x70052, false));
        rig.inject(RemoteInput::key(0x70048, true));   // Pause
        rig.inject(RemoteInput::key(0x70048, false));
        rig.inject(RemoteInput::key(0x70066, true));   // Power: unsupported, ignored
        rig.inject(RemoteInput::key(0x70005, false));  // up never pressed
        WindowsInputRecord pauseDown;
        pauseDown.type = WindowsInputRecord::keyboard;
        pauseDown.vk = 0x13;
        WindowsInputRecord pauseUp = pauseDown;
        pauseUp.flags = 0x2;
        QCOMPARE(rig.sent, (std::vector<WindowsInputRecord>{key(0x1E, 0x8), key(0x48, 0x9), key(0x48, 0xB),
                                                             pauseDown, pauseUp}));
        QCOMPARE(rig.injector->heldKeys(), QList<int>{0x70004});
        QCOMPARE(rig.display->dpiDepth, 0);
    }

    void absoluteCoordinates_data() {
        QTest::addColumn<MonitorGeometry>("geometry");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("ax");
        QTest::addColumn<int>("ay");
        const MonitorGeometry primary{0, 0, 1920, 1080, 0, 0, 3840, 1080};
        const MonitorGeometry leftOfPrimary{-1920, 0, 1920, 1080, -1920, 0, 3840, 1080};
        QTest::newRow("middle of primary") << primary << 0.5 << 0.5 << 16392 << 32798;
        QTest::newRow("origin") << primary << 0.0 << 0.0 << 8 << 30;
        QTest::newRow("last column stays on monitor") << primary << 1.0 << 1.0 << 32759 << 65505;
        QTest::newRow("negative left origin") << leftOfPrimary << 0.0 << 0.0 << 8 << 30;
        QTest::newRow("negative left end") << leftOfPrimary << 1.0 << 0.0 << 32759 << 30;
        QTest::newRow("single monitor end") << MonitorGeometry{0, 0, 1920, 1080, 0, 0, 1920, 1080} << 1.0 << 1.0
                                            << 65518 << 65505;
    }
    void absoluteCoordinates() {
        QFETCH(MonitorGeometry, geometry);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, ax);
        QFETCH(int, ay);
        const auto [gx, gy] = geometry.absolute(x, y);
        QCOMPARE(gx, ax);
        QCOMPARE(gy, ay);
        QVERIFY(gx >= 0 && gx <= 65535 && gy >= 0 && gy <= 65535);
    }

    void signature() {
        QCOMPARE((MonitorGeometry{1920, 0, 2560, 1440, 0, 0, 4480, 1440}.signature()),
                 QStringLiteral("1920,0,2560,1440,0,0,4480,1440"));
    }

    void moveAndButtons() {
        Rig rig;
        rig.configure(QStringLiteral("1")); // the monitor left of the primary
        rig.inject(RemoteInput::button(1, true, 0, 0));
        rig.inject(RemoteInput::button(1, true, 0, 0)); // already held: move only
        rig.inject(RemoteInput::button(4, true, 1, 0));
        rig.inject(RemoteInput::button(2, false, 0, 0)); // not held: move only
        const WindowsInputRecord origin = mouse(0xC001, 0, 8, 30);
        const WindowsInputRecord end = mouse(0xC001, 0, 32759, 30);
        QCOMPARE(rig.sent, (std::vector<WindowsInputRecord>{origin, mouse(0x2), origin, end, mouse(0x80, 1), origin}));
        QCOMPARE(rig.injector->heldButtons(), (QList<int>{1, 4}));
    }

    void scrollSequence() {
        Rig rig;
        rig.configure(QStringLiteral("0"));
        rig.inject(RemoteInput::scroll(0, 20, 0.5, 0.5));
        QCOMPARE(rig.sent.back(), mouse(0x800, -120));
        rig.sent.clear();
        for (int i = 0; i < 3; ++i) rig.inject(RemoteInput::scroll(0, 0.05, 0.5, 0.5));
        QCOMPARE(rig.sent.size(), size_t(3)); // moves only
        QVERIFY(qFuzzyCompare(rig.injector->verticalRemainder(), -0.9));
        rig.inject(RemoteInput::scroll(0, 0.05, 0.5, 0.5));
        QCOMPARE(rig.sent.back(), mouse(0x800, -1));
        QVERIFY(qAbs(rig.injector->verticalRemainder() + 0.2) < 1e-9);
        rig.sent.clear();
        rig.inject(RemoteInput::scroll(-1, 1, 0.5, 0.5)); // horizontal first
        QCOMPARE(rig.sent.size(), size_t(3));
        QCOMPARE(rig.sent[1], mouse(0x1000, -6));
        QCOMPARE(rig.sent[2], mouse(0x800, -6));
    }

    void layoutChecksOnEveryEvent_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("message");
        const QString changed = QStringLiteral("Monitor layout changed. Reconnect to enable control.");
        QTest::newRow("resolution") << 0 << changed;
        QTest::newRow("device key") << 1 << changed;
        QTest::newRow("virtual desktop") << 2 << changed;
        QTest::newRow("detached") << 3 << "The shared monitor was disconnected.";
        QTest::newRow("gone") << 4 << "The shared monitor was disconnected.";
        QTest::newRow("mode unreadable") << 5 << "The shared monitor settings are unavailable.";
        QTest::newRow("zero width") << 6 << "The shared monitor has no usable display area.";
    }
    void layoutChecksOnEveryEvent() {
        QFETCH(int, change);
        QFETCH(QString, message);
        Rig rig;
        rig.configure(QStringLiteral("0"));
        auto& monitor = rig.display->monitors[0];
        switch (change) {
        case 0: monitor.mode->width = 2560; break;
        case 1: monitor.device.deviceKey = L"KEY-Z"; break;
        case 2: rig.display->metrics[2] = 5760; break;
        case 3: monitor.device.stateFlags = 0; break;
        case 4: rig.display->monitors.erase(0); break;
        case 5: monitor.mode.reset(); break;
        default: monitor.mode->width = 0; break;
        }
        QCOMPARE(messageOf([&] { rig.inject(RemoteInput::key(0x70004, true)); }), message);
        QVERIFY(rig.sent.empty());
        QCOMPARE(rig.display->dpiDepth, 0);
    }

    void configureRules() {
        Rig rig;
        const QString unprepared = QStringLiteral("View only: Windows could not prepare the selected monitor for control.");
        for (const QString& id : {QStringLiteral("-1"), QStringLiteral("abc"), QStringLiteral(""), QStringLiteral("1.5")})
            QCOMPARE(messageOf([&] { rig.configure(id); }), unprepared);
        QCOMPARE(messageOf([&] { rig.configure(QStringLiteral("7")); }), QStringLiteral("The shared monitor was disconnected."));
        QCOMPARE(messageOf([&] { rig.inject(RemoteInput::move(0.5, 0.5)); }), unprepared);
        rig.inject(RemoteInput::release()); // no monitor check for release
    }

    void releaseAllOrderAndFailures() {
        Rig rig;
        rig.configure(QStringLiteral("0"));
        rig.inject(RemoteInput::key(0x700E1, true)); // Left Shift
        rig.inject(RemoteInput::key(0x70004, true)); // A
        rig.inject(RemoteInput::button(3, true, 0.5, 0.5));
        rig.inject(RemoteInput::button(5, true, 0.5, 0.5));
        rig.inject(RemoteInput::scroll(0, 0.1, 0.5, 0.5));
        rig.sent.clear();
        rig.refuseAfter = 1; // the letter's release goes through, then Windows refuses
        QCOMPARE(messageOf([&] { runTask(rig.injector->releaseAll()); }),
                 QStringLiteral("Windows could not release remote input."));
        QCOMPARE(rig.sent, (std::vector<WindowsInputRecord>{key(0x1E, 0xA)}));
        QCOMPARE(rig.injector->heldKeys(), QList<int>{0x700E1});
        QCOMPARE(rig.injector->heldButtons(), (QList<int>{3, 5}));
        QCOMPARE(rig.injector->verticalRemainder(), 0.0);
        rig.refuseAfter = -1;
        rig.sent.clear();
        rig.inject(RemoteInput::release());
        QCOMPARE(rig.sent, (std::vector<WindowsInputRecord>{key(0x2A, 0xA), mouse(0x40), mouse(0x100, 2)}));
        QVERIFY(rig.injector->heldKeys().isEmpty());
        QVERIFY(rig.injector->heldButtons().isEmpty());
    }

    void blockedInputKeepsHeldState() {
        Rig rig;
        rig.configure(QStringLiteral("0"));
        rig.refuseAfter = 0;
        QCOMPARE(messageOf([&] { rig.inject(RemoteInput::key(0x70004, true)); }),
                 QStringLiteral("Windows blocked remote input."));
        // The key was recorded before sending so a later releaseAll retries its release.
        QCOMPARE(rig.injector->heldKeys(), QList<int>{0x70004});
    }
};

QTEST_GUILESS_MAIN(TestWindowsInjector)
#include "tst_windows_injector.moc"
