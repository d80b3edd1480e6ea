#include "models/video_quality.h"
#include "platform/rtc/ice_urls.h"
#include "services/media/media_stats_projection.h"
#include "services/media/screen_capture_service.h"
#include "services/media/video_renderer_lease.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using nlohmann::json;

class TstWebRtcConfiguration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void configurationWithoutTurn() {
        ScreenCaptureService capture;
        WebRtcService service(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:stun.example.org:3478"));
        const auto config = service.configuration(std::nullopt);
        QCOMPARE(QString::fromStdString(config.dump()),
                 QStringLiteral(R"({"sdpSemantics":"unified-plan","iceTransportPolicy":"all","iceServers":[{"urls":["stun:stun.example.org:3478"]}]})"));
    }

    void configurationWithTurnComesAfterStun() {
        ScreenCaptureService capture;
        WebRtcService service(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:stun.example.org:3478"));
        const auto turn = TurnCredentials::fromJson(json::parse(
            R"({"urls":["turn:relay.example.org:3478?transport=udp"],"username":"1700000000:alice","credential":"a+b/c=","ttl":600})"));
        const auto config = service.configuration(turn);
        QCOMPARE(config["iceServers"].size(), size_t(2));
        QCOMPARE(config["iceServers"][0]["urls"][0].get<std::string>(), std::string("stun:stun.example.org:3478"));
        QCOMPARE(config["iceServers"][1]["username"].get<std::string>(), std::string("1700000000:alice"));
        QCOMPARE(config["iceServers"][1]["credential"].get<std::string>(), std::string("a+b/c="));
    }

    void defaultStunIsBuiltIn() {
        ScreenCaptureService capture;
        WebRtcService service(capture, rtc::gstreamerPeerConnections());
        const auto url = service.configuration(std::nullopt)["iceServers"][0]["urls"][0].get<std::string>();
        QVERIFY(QString::fromStdString(url).startsWith(QLatin1String("stun:")));
    }

    void iceServerUris_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stun with port") << QStringLiteral("stun:stun.example.org:19302") << QStringLiteral("stun://stun.example.org:19302");
        QTest::newRow("stun default port") << QStringLiteral("stun:stun.example.org") << QStringLiteral("stun://stun.example.org:3478");
        QTest::newRow("turn with transport") << QStringLiteral("turn:relay.example.org:3478?transport=tcp")
                                             << QStringLiteral("turn://1700000000%3Aalice:a%2Bb%2Fc%3D@relay.example.org:3478?transport=tcp");
        QTest::newRow("turns default port") << QStringLiteral("turns:relay.example.org")
                                            << QStringLiteral("turns://1700000000%3Aalice:a%2Bb%2Fc%3D@relay.example.org:5349");
        QTest::newRow("ipv6 turn") << QStringLiteral("turn:[::1]:3478")
                                   << QStringLiteral("turn://1700000000%3Aalice:a%2Bb%2Fc%3D@[::1]:3478");
        QTest::newRow("not an ice url") << QStringLiteral("https://example.org") << QString();
    }

    void iceServerUris() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const auto stun = rtc::stunServerUri(url);
        const auto turn = rtc::turnServerUri(url, QStringLiteral("1700000000:alice"), QStringLiteral("a+b/c="));
        const QString actual = stun ? *stun : turn ? *turn : QString();
        QCOMPARE(actual, expected);
    }

    void qualityPresets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<double>("framerate");
        QTest::addColumn<double>("scale");
        QTest::newRow("low") << QStringLiteral("low") << qint64(600000) << 10.0 << 2.0;
        QTest::newRow("medium") << QStringLiteral("medium") << qint64(2500000) << 20.0 << 1.5;
        QTest::newRow("high") << QStringLiteral("high") << qint64(6000000) << 30.0 << 1.0;
    }

    void qualityPresets() {
        QFETCH(QString, name);
        QFETCH(qint64, bitrate);
        QFETCH(double, framerate);
        QFETCH(double, scale);
        const auto quality = videoquality::parse(name);
        QVERIFY(quality);
        QCOMPARE(videoquality::name(*quality), name);
        const auto& preset = videoquality::preset(*quality);
        QCOMPARE(preset.maxBitrate, bitrate);
        QCOMPARE(preset.maxFramerate, framerate);
        QCOMPARE(preset.scaleResolutionDownBy, scale);
        QVERIFY(!preset.label.isEmpty());
    }

    void qualityParseRejectsOtherText() {
        QVERIFY(!videoquality::parse(QStringLiteral("Low")));
        QVERIFY(!videoquality::parse(QStringLiteral("")));
        QVERIFY(!videoquality::parse(QStringLiteral("ultra")));
        QCOMPARE(videoquality::initial, VideoQuality::medium);
    }

    void idleServiceState() {
        ScreenCaptureService capture;
        WebRtcService service(capture, rtc::gstreamerPeerConnections());
        QCOMPARE(service.status(), WebRtcStatus::idle);
        QVERIFY(!service.error());
        QVERIFY(service.stats().isEmpty());
        // Statistics polls are skipped while not connected.
        runTask(service.refreshStats());
        QVERIFY(service.stats().isEmpty());
        // A signal without a peer connection does nothing.
        runTask(service.handleSignal(json{{"type", "offer"}, {"sdp", "v=0"}}));
        QCOMPARE(service.status(), WebRtcStatus::idle);
    }

    void hostWithoutScreenFails() {
        ScreenCaptureService capture;
        WebRtcService service(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:127.0.0.1:3478"));
        runTask(service.start(false, QStringLiteral("0123456789abcdef0123456789abcdef"), std::nullopt));
        QCOMPARE(service.status(), WebRtcStatus::failed);
        QCOMPARE(service.error(),
                 std::optional<QString>(QStringLiteral(
                     "Screen capture could not start. Check screen-recording permission and try again.")));
        runTask(service.close());
        QCOMPARE(service.status(), WebRtcStatus::idle);
        QVERIFY(!service.error());
    }

    void projectionFollowsTheTransportOneTurnLater() {
        ScreenCaptureService capture;
        WebRtcService service(capture, rtc::gstreamerPeerConnections());
        MediaStatsProjection projection(service);
        QSignalSpy spy(&projection, &MediaStatsProjection::changed);
        QVERIFY(projection.value().isEmpty());
        Q_EMIT service.changed();
        QCOMPARE(spy.count(), 0); // not synchronously
        projection.dispose();
        QTest::qWait(20);
        QCOMPARE(spy.count(), 0); // disposed before the turn came
    }

    void rendererLeaseDisposesOnce() {
        auto renderer = std::make_shared<rtc::VideoRenderer>();
        VideoRendererLease lease(renderer);
        runTask(lease.initialized());
        QVERIFY(renderer->isInitialized());
        auto first = lease.dispose();
        auto second = lease.dispose();
        runTask(std::move(first));
        runTask(std::move(second));
        QVERIFY(renderer->isDisposed());
    }

    void deadDisplayGivesNoSources() {
        ScreenCaptureService capture(QStringLiteral(":9999"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(capture.sources()));
    }
};

QTEST_GUILESS_MAIN(TstWebRtcConfiguration)
#include "tst_webrtc_configuration.moc"
