#include "models/remote_input.h"
#include "platform/async/user_error.h"
#include "services/input/host_capabilities_service.h"
#include "services/input/macos_input_injector.h"
#include "services/input/method_channel.h"
#include "services/input/unsupported_input_injector.h"
#include "task_runner.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvana;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

// Scripted stand-in for the native macOS bridge.
class FakeBridge final : public MethodChannel {
public:
    ordered_json capabilities = ordered_json::object();
    bool failCapabilities = false;
    bool failSettings = false;
    std::chrono::milliseconds delay{0};
    QStringList calls;
    std::vector<ordered_json> arguments;

    QString name() const override { return MacOsInputInjector::channelName; }
    QCoro::Task<ordered_json> invokeMethod(QString method, ordered_json args) override {
        calls << method;
        arguments.push_back(args);
        if (delay.count() > 0) co_await testing::sleep(delay);
        if (method == u"capabilities") {
            if (failCapabilities) throw std::runtime_error("channel missing");
            co_return capabilities;
        }
        if (method == u"openPermissionSettings" && failSettings) throw std::runtime_error("no settings");
        co_return ordered_json();
    }
};

} // namespace

class TestHostCapabilities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unsupportedPlatform() {
        auto injector = std::make_shared<UnsupportedInputInjector>();
        HostCapabilitiesService service(injector);
        QVERIFY(testing::waitUntil([&] { return !service.busy(); }));
        QVERIFY(!injector->canControl());
        QVERIFY(injector->canCapture());
        QCOMPARE(service.capabilityMessage(), QStringLiteral("View only: remote control is unavailable on this platform."));
        QVERIFY(service.permissions().isEmpty());
        try {
            testing::runTask(injector->inject(RemoteInput::release()));
            QFAIL("inject succeeded");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), UnsupportedInputInjector::message);
        }
    }

    void macCapabilityTable_data() {
        QTest::addColumn<QString>("answer"); // "" = channel failure
        QTest::addColumn<bool>("canControl");
        QTest::addColumn<QString>("message");
        QTest::newRow("only available") << "{\"available\":true}" << false
                                        << "Screen Recording permission is required before this Mac can host. "
                                           "Connecting to another device is still available.";
        QTest::newRow("all granted")
            << "{\"available\":true,\"accessibility\":true,\"screenRecording\":true}" << true
            << "Screen sharing and remote control are available. Every session starts view-only.";
        QTest::newRow("no accessibility") << "{\"available\":true,\"accessibility\":false,\"screenRecording\":true}"
                                          << false
                                          << "View only: grant Corvana Accessibility access in System Settings, "
                                             "then return and check permissions.";
        QTest::newRow("truthy but not true") << "{\"available\":1,\"accessibility\":true,\"screenRecording\":true}"
                                             << false
                                             << "View only: the macOS input bridge is unavailable. Use a "
                                                "non-sandboxed Corvana build.";
        QTest::newRow("absent map") << "null" << false
                                    << "View only: the macOS input bridge is unavailable. Use a non-sandboxed "
                                       "Corvana build.";
        QTest::newRow("channel fails") << "" << false
                                       << "View only: the macOS permission service could not be opened. Restart "
                                          "Corvana and try again.";
    }
    void macCapabilityTable() {
        QFETCH(QString, answer);
        QFETCH(bool, canControl);
        QFETCH(QString, message);
        auto bridge = std::make_shared<FakeBridge>();
        bridge->failCapabilities = answer.isEmpty();
        if (!answer.isEmpty()) bridge->capabilities = ordered_json::parse(answer.toStdString());
        auto injector = std::make_shared<MacOsInputInjector>(bridge);
        HostCapabilitiesService service(injector);
        QVERIFY(testing::waitUntil([&] { return !service.busy(); }));
        QCOMPARE(injector->canControl(), canControl);
        QCOMPARE(service.capabilityMessage(), message);
        QCOMPARE(service.permissions().size(), 2);
        QCOMPARE(service.permissions().first().permission, HostPermission::screenRecording);
    }

    void concurrentRefreshesShareOne() {
        auto bridge = std::make_shared<FakeBridge>();
        bridge->delay = 30ms;
        auto injector = std::make_shared<MacOsInputInjector>(bridge);
        HostCapabilitiesService service(injector); // starts the first refresh
        auto second = service.refresh();
        auto third = service.refresh();
        testing::runTask(std::move(second));
        testing::runTask(std::move(third));
        QCOMPARE(bridge->calls, QStringList{"capabilities"});
        QVERIFY(!service.busy());
        service.onApplicationResumed();
        QVERIFY(testing::waitUntil([&] { return bridge->calls.size() == 2; }));
    }

    void requestOpensSettingsOrReportsFailure() {
        auto bridge = std::make_shared<FakeBridge>();
        bridge->capabilities = {{"available", true}};
        auto injector = std::make_shared<MacOsInputInjector>(bridge);
        HostCapabilitiesService service(injector);
        QVERIFY(testing::waitUntil([&] { return !service.busy(); }));
        testing::runTask(service.request(HostPermission::accessibility, true));
        QCOMPARE(bridge->calls.mid(1), (QStringList{"openPermissionSettings", "capabilities"}));
        QCOMPARE(QString::fromStdString(bridge->arguments[1].dump()), QStringLiteral("{\"permission\":\"accessibility\"}"));
        QVERIFY(!service.error().has_value());

        bridge->failSettings = true;
        QSignalSpy spy(&service, &HostCapabilitiesService::changed);
        testing::runTask(service.request(HostPermission::screenRecording, true));
        QCOMPARE(bridge->calls.last(), QStringLiteral("openPermissionSettings")); // refresh skipped
        QCOMPARE(service.capabilityMessage(), HostCapabilitiesService::requestError);
        QVERIFY(!service.busy());
        QCOMPARE(spy.count(), 2);
    }

    void injectSendsEventThenFieldsWithoutToken() {
        auto bridge = std::make_shared<FakeBridge>();
        MacOsInputInjector injector(bridge);
        testing::runTask(injector.inject(RemoteInput::button(1, true, 0.5, 0.25)));
        QCOMPARE(bridge->calls, QStringList{"inject"});
        QCOMPARE(QString::fromStdString(bridge->arguments[0].dump()),
                 QStringLiteral("{\"event\":\"button\",\"button\":1,\"down\":true,\"x\":0.5,\"y\":0.25}"));
        testing::runTask(injector.inject(RemoteInput::release()));
        QCOMPARE(QString::fromStdString(bridge->arguments[1].dump()), QStringLiteral("{\"event\":\"release\"}"));
    }

    void disposedServiceStaysQuiet() {
        auto bridge = std::make_shared<FakeBridge>();
        auto injector = std::make_shared<MacOsInputInjector>(bridge);
        HostCapabilitiesService service(injector);
        QVERIFY(testing::waitUntil([&] { return !service.busy(); }));
        service.dispose();
        QSignalSpy spy(&service, &HostCapabilitiesService::changed);
        testing::runTask(service.refresh());
        service.onApplicationResumed();
        QTest::qWait(10);
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostCapabilities)
#include "tst_host_capabilities.moc"
