/*
 * Checks which TURN addresses and credential sets TurnCredentials accepts, when a set expires and
 * what it hands on as an ICE server. Valid JSON gives a value and JSON null gives none, while
 * anything malformed throws one FormatError with a fixed message. The rejection rows each change
 * one thing in a set known to be good, and separate tests try the highest values still allowed.
 */
#include "models/format_error.h"
#include "models/turn_credentials.h"

#include <QTest>
#include <nlohmann/json.hpp>

using corvana::TurnCredentials;
using nlohmann::json;

class TestTurnCredentials : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The scheme is turn or turns with no slashes after it, followed by a host, an optional port
    // and at most one transport, udp or tcp in lower case.
    void turnUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("host and port") << "turn:relay.example.com:3478" << true;
        QTest::newRow("turns") << "turns:relay.example.com:5349" << true;
        QTest::newRow("no port") << "turn:relay.example.com" << true;
        QTest::newRow("ip") << "turn:127.0.0.1:3478" << true;
        QTest::newRow("ipv6") << "turn:[::1]:3478" << true;
        QTest::newRow("udp") << "turn:h:3478?transport=udp" << true;
        QTest::newRow("tcp") << "turn:h:3478?transport=tcp" << true;
        QTest::newRow("stun scheme") << "stun:h:3478" << false;
        QTest::newRow("double slash") << "turn://h:3478" << false;
        QTest::newRow("whitespace") << "turn:h :3478" << false;
        QTest::newRow("user info") << "turn:user@h:3478" << false;
        QTest::newRow("path") << "turn:h:3478/x" << false;
        QTest::newRow("fragment") << "turn:h:3478#f" << false;
        // Together with the next row this fixes the port range at 1 to 65535.
        QTest::newRow("port zero") << "turn:h:0" << false;
        QTest::newRow("port too big") << "turn:h:65536" << false;
        QTest::newRow("no host") << "turn::3478" << false;
        QTest::newRow("other query") << "turn:h:3478?x=1" << false;
        // Rejected although both values agree: the parameter may appear only once.
        QTest::newRow("transport twice") << "turn:h?transport=udp&transport=udp" << false;
        QTest::newRow("transport tls") << "turn:h?transport=tls" << false;
        QTest::newRow("transport upper") << "turn:h?transport=UDP" << false;
        QTest::newRow("empty") << "" << false;
    }
    void turnUrl() {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(TurnCredentials::isValidTurnUrl(url), valid);
    }

    void parsesAndExpires() {
        // A fixed clock makes the expiry exact: with a ttl of 600, the set ends 600 seconds after
        // this moment.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        // The unknown member "extra" must be ignored, not refused.
        const auto creds = TurnCredentials::fromJson(
            parse("{'urls':['turn:h:3478?transport=udp','turns:h:5349'],'username':'1700000600:123456789',"
                  "'credential':'a+b/c=','ttl':600,'extra':true}"),
            now);
        QVERIFY(creds.has_value());
        QCOMPARE(creds->urls().size(), 2);
        QCOMPARE(creds->ttl(), 600);
        QCOMPARE(creds->expiresAt(), now.addSecs(600));
        // The limit itself counts as expired: 599 seconds is still good, 600 is not.
        QVERIFY(!creds->isExpired(now.addSecs(599)));
        QVERIFY(creds->isExpired(now.addSecs(600)));
        // Compares the text, so member order matters: urls, username, credential. That is not
        // alphabetical, and a plain nlohmann::json sorts its keys, so the result has to keep
        // insertion order. ttl and the unknown member are left out.
        QCOMPARE(QString::fromStdString(creds->toIceServer().dump()),
                 QStringLiteral("{'urls':['turn:h:3478?transport=udp','turns:h:5349'],"
                                "'username':'1700000600:123456789','credential':'a+b/c='}")
                     .replace(u'\'', u'"'));
    }

    void nullGivesNone() { QVERIFY(!TurnCredentials::fromJson(json(nullptr)).has_value()); }

    // Each row patches a valid set (JSON merge patch) into an invalid one.
    void invalidSets_data() {
        // In a merge patch null removes the member, so the null rows test missing members. An
        // array replaces the old one as a whole.
        QTest::addColumn<QString>("patch");
        QTest::newRow("no urls") << "{'urls':null}";
        QTest::newRow("empty urls") << "{'urls':[]}";
        // One more than the eight that limitsAccepted() lets through.
        QTest::newRow("nine urls") << "{'urls':['turn:a','turn:a','turn:a','turn:a','turn:a','turn:a','turn:a','turn:a','turn:a']}";
        QTest::newRow("url not text") << "{'urls':[5]}";
        QTest::newRow("bad url") << "{'urls':['http://h']}";
        QTest::newRow("urls string") << "{'urls':'turn:h'}";
        QTest::newRow("empty username") << "{'username':''}";
        // 513 characters, one over the limit of 512.
        QTest::newRow("long credential") << QStringLiteral("{'credential':'%1'}").arg(QString(513, u'x'));
        QTest::newRow("username number") << "{'username':1}";
        QTest::newRow("credential missing") << "{'credential':null}";
        QTest::newRow("ttl zero") << "{'ttl':0}";
        QTest::newRow("ttl negative") << "{'ttl':-5}";
        // One above the largest 32-bit signed value.
        QTest::newRow("ttl too big") << "{'ttl':2147483648}";
        // A whole number, but the decimal point makes JSON read it as a real, and only integers
        // are accepted.
        QTest::newRow("ttl real") << "{'ttl':60.0}";
        QTest::newRow("ttl text") << "{'ttl':'60'}";
        QTest::newRow("ttl missing") << "{'ttl':null}";
    }
    void invalidSets() {
        QFETCH(QString, patch);
        json value = parse("{'urls':['turn:h:3478'],'username':'u','credential':'c','ttl':1}");
        // Proves the unpatched set is valid, so the rejection below can only come from the patch.
        QVERIFY(TurnCredentials::fromJson(value).has_value());
        value.merge_patch(parse(patch));
        expectInvalid(value);
    }

    void nonObjects() {
        expectInvalid(json::array({1}));
        // This is a JSON string holding an address, not text to be parsed.
        expectInvalid(json("turn:h"));
        expectInvalid(json(5));
    }

    // Every limit at once, at its highest allowed value: eight urls, a username of 512 characters
    // and the largest 32-bit ttl.
    void limitsAccepted() {
        const auto creds = TurnCredentials::fromJson(
            parse(QStringLiteral("{'urls':['turn:a','turn:a','turn:a','turn:a','turn:a','turn:a','turn:a','turn:a'],"
                                 "'username':'%1','credential':'c','ttl':2147483647}")
                      .arg(QString(512, u'x'))));
        QVERIFY(creds.has_value());
        QCOMPARE(creds->ttl(), 2147483647);
    }

private:
    // Lets the tests write JSON with single quotes and no escapes. Every apostrophe is turned into
    // a double quote, so test values cannot contain one. The text is taken by value because
    // replace() changes it.
    static json parse(QString text) { return json::parse(text.replace(u'\'', u'"').toStdString()); }
    static json parse(const char* text) { return parse(QString::fromUtf8(text)); }

    // QFAIL and QCOMPARE return from this helper only, so the caller carries on with its next
    // check after a failure.
    static void expectInvalid(const json& value) {
        try {
            TurnCredentials::fromJson(value);
            QFAIL("accepted");
        } catch (const corvana::FormatError& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid TURN credentials."));
        }
    }
};

QTEST_GUILESS_MAIN(TestTurnCredentials)
#include "tst_turn_credentials.moc"
