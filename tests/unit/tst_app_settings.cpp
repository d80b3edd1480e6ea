/*
 * Checks the validation of server URLs, the JSON form of the settings, and the keys derived from a
 * URL. Validation is driven by a table in which an empty expectation means the URL is accepted.
 * The key tests matter because stored data is found again by these strings: a change in trimming,
 * hashing or encoding would give other keys for the same server.
 */
#include "models/app_settings.h"
#include "models/server_key.h"
#include "services/settings/local_storage.h"

#include <QTest>
#include <nlohmann/json.hpp>

using corvana::AppSettings;

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validateServerUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString ok;
        const QString port = QStringLiteral("Use a server port between 1 and 65535.");
        const QString bad = QStringLiteral("Enter a ws:// or wss:// URL, for example ws://127.0.0.1:8080.");
        QTest::newRow("default") << "ws://127.0.0.1:8080" << ok;
        // Surrounding spaces and tabs are ignored, while whitespace inside the URL is refused
        // further down.
        QTest::newRow("surrounding spaces") << "  ws://127.0.0.1:8080 \t" << ok;
        QTest::newRow("wss with path and query") << "wss://signal.example.com/ws/v1?region=eu" << ok;
        QTest::newRow("no port") << "ws://example.com" << ok;
        QTest::newRow("ipv6 host") << "ws://[::1]:9000" << ok;
        QTest::newRow("highest port") << "ws://h:65535" << ok;
        QTest::newRow("port zero") << "ws://127.0.0.1:0" << port;
        QTest::newRow("port above range") << "ws://127.0.0.1:65536" << port;
        // The largest signed 64-bit value: it converts without overflow and must then fail the
        // range check. The next row no longer fits, and a failed conversion must still give the
        // port message.
        QTest::newRow("port 19 digits fits int64") << "ws://h:9223372036854775807" << port;
        QTest::newRow("port 20 digits") << "ws://h:12345678901234567890" << port;
        QTest::newRow("port 25 digits before path") << "ws://h:1234567890123456789012345/x" << port;
        QTest::newRow("long port wins over bad scheme") << "http://h:99999999999999999999" << port;
        // The range check reads the URL's own port, not digits after a "://" in its query.
        QTest::newRow("url with a port in its query") << "ws://h:8080/?next=wss://relay:99999" << ok;
        // The mirror of the row above: a "://" in the query must not hide the bad port of the URL
        // itself.
        QTest::newRow("port zero, url in query") << "ws://h:0/?a=ws://b" << port;
        QTest::newRow("port above range, url in query") << "ws://h:70000/?a=ws://b" << port;
        QTest::newRow("port 20 digits, url in query") << "ws://h:12345678901234567890/?a=ws://b" << port;
        QTest::newRow("http scheme") << "http://127.0.0.1:8080" << bad;
        QTest::newRow("no scheme") << "127.0.0.1:8080" << bad;
        QTest::newRow("user info") << "ws://user:pw@127.0.0.1:8080" << bad;
        // The user name is empty, but the @ alone is enough for refusal. The bare # below is
        // treated the same way.
        QTest::newRow("empty user info") << "ws://@127.0.0.1:8080" << bad;
        QTest::newRow("fragment") << "ws://127.0.0.1:8080/#top" << bad;
        QTest::newRow("empty fragment") << "ws://127.0.0.1:8080#" << bad;
        QTest::newRow("no host") << "ws://:8080" << bad;
        QTest::newRow("no host no port") << "ws://" << bad;
        QTest::newRow("inner whitespace") << "ws://127.0.0.1:8080/a b" << bad;
        QTest::newRow("empty") << "" << bad;
        QTest::newRow("bad port after bad scheme") << "ftp://h:0" << bad;
    }
    void validateServerUrl() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const auto result = AppSettings(url).validateServerUrl();
        // The validator returns no value for a good URL; value_or turns that into the empty text
        // used in the table.
        QCOMPARE(result.value_or(QString()), expected);
    }

    void toJsonHasOnlyServerUrl() {
        const auto json = AppSettings(QStringLiteral("ws://a:1")).toJson();
        // Compares the whole dump, so an extra key would fail as well.
        QCOMPARE(QString::fromStdString(json.dump()), QStringLiteral("{\"serverUrl\":\"ws://a:1\"}"));
    }

    void defaultUrlIsBuildSetting() {
        // The expected URL is a macro set when the test is built. The next line makes sure that
        // whatever was configured also passes validation.
        QCOMPARE(AppSettings().serverUrl(), QStringLiteral(CORVANA_TEST_DEFAULT_URL));
        QVERIFY(!AppSettings().validateServerUrl().has_value());
    }

    void twoUrlsGiveTwoKeys() {
        const QString a = QStringLiteral("ws://127.0.0.1:8080");
        const QString b = QStringLiteral("wss://signal.example.com");
        QVERIFY(corvana::serverKeyFor(a) != corvana::serverKeyFor(b));
        QVERIFY(corvana::LocalStorage::deviceIdKey(a) != corvana::LocalStorage::deviceIdKey(b));
        // Known digest: SHA-256 of "ws://127.0.0.1:8080".
        QCOMPARE(corvana::serverKeyFor(a),
                 QString::fromLatin1(QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256).toHex()));
        // SHA-256 gives 32 bytes, written as two hex digits each.
        QCOMPARE(corvana::serverKeyFor(a).size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(corvana::serverKeyFor(b)).hasMatch());
    }

    void deviceIdKeyIsPaddedBase64UrlOfTrimmedUrl() {
        // Chosen so the encoding needs both padding and the URL-safe characters '-' and '_'.
        QCOMPARE(corvana::LocalStorage::deviceIdKey(QStringLiteral("ws://a/?" "?>")),
                 QStringLiteral("corvana.device_id.d3M6Ly9hLz8_Pg=="));
        // The spaces must not reach the encoding, or the same server would get a second device ID
        // key.
        QCOMPARE(corvana::LocalStorage::deviceIdKey(QStringLiteral("  ws://127.0.0.1:8080 ")),
                 QStringLiteral("corvana.device_id.d3M6Ly8xMjcuMC4wLjE6ODA4MA=="));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
