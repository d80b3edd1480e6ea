/*
 * Pins down the signaling wire format and the rules around it: frame size and nesting limits,
 * message fields, user-facing reason texts, device keys, state copies and the reconnect and TURN
 * refresh timings. Most tests are tables, where a _data slot fills rows and the slot of the same
 * name runs once for each row. The JSON tables share two helpers that build text of an exact
 * depth, so each limit is tested on both sides. The checks call the protocol functions directly,
 * with no socket or server.
 */
#include "models/bounded_json.h"
#include "models/session_id.h"
#include "models/signaling_protocol.h"
#include "models/signaling_state.h"
#include "services/signaling/reconnect_backoff.h"
#include "services/signaling/turn_refresh_schedule.h"

#include <QSet>
// QCOMPARE on JSON values weighs every qCompare overload, the qfloat16 one included: that needs
// the complete type, which <QTest> alone only declares.
#include <QFloat16>
#include <QTest>

namespace Protocol = corvana::SignalingProtocol;
using corvana::SignalingState;
using corvana::SignalingStatus;
using nlohmann::json;

namespace {

// `levels` arrays inside one another around `core`.
QByteArray nestedArrays(int levels, const QByteArray& core = {}) {
    // With the default empty core the innermost array is empty, so nestedArrays(2) gives [[]] and
    // nestedArrays(2, "1") gives [[1]]. Either way the depth is exactly the number passed in.
    return QByteArray(levels, '[') + core + QByteArray(levels, ']');
}

// `levels` objects inside one another, each under the member "a", the innermost holding `type`.
QByteArray nestedObjects(int levels) {
    QByteArray text;
    // Starts at 1 because the innermost object is itself a level. For levels = 2 the result is
    // {"a":{"type":"bye"}}: one opening from the loop, and one closing brace added at the end,
    // since the inner object brings its own.
    for (int i = 1; i < levels; ++i) text += "{\"a\":";
    text += "{\"type\":\"bye\"}";
    return text + QByteArray(levels - 1, '}');
}

} // namespace

class TestSignalingProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionIdsAreLowerHexAndDistinct() {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = corvana::SessionId::generate();
            QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(id).hasMatch());
            QVERIFY(corvana::SessionId::isValid(id));
            seen.insert(id);
        }
        // The set drops duplicates, so a size of 200 means that no two generated ids were equal.
        QCOMPARE(seen.size(), 200);
        QVERIFY(!corvana::SessionId::isValid(QString(32, u'A')));
        QVERIFY(!corvana::SessionId::isValid(QString(31, u'a')));
    }

    void frameLimits_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("tooLarge");
        // The limit is 262144 bytes of UTF-8, inclusive, and not a count of characters. A euro
        // sign takes one QChar but three bytes, so 87381 of them make 262143 bytes and pass, while
        // 87382 make 262146 and fail although the string is far shorter than the limit.
        QTest::newRow("262144 ascii") << QString(262144, u'a') << false;
        QTest::newRow("262145 ascii") << QString(262145, u'a') << true;
        QTest::newRow("87381 euro signs, 262143 bytes") << QString(87381, QChar(0x20AC)) << false;
        QTest::newRow("87382 euro signs, 262146 bytes") << QString(87382, QChar(0x20AC)) << true;
    }
    void frameLimits() {
        QFETCH(QString, frame);
        QFETCH(bool, tooLarge);
        QCOMPARE(Protocol::frameExceedsLimits(frame), tooLarge);
    }

    void decodeFrame_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("kind"); // 0 too large, 1 unreadable, 2 object
        QTest::newRow("object") << QStringLiteral("{\"type\":\"bye\",\"reason\":\"x\"}") << 2;
        QTest::newRow("array") << QStringLiteral("[1]") << 1;
        QTest::newRow("not json") << QStringLiteral("{oops") << 1;
        QTest::newRow("no type") << QStringLiteral("{\"id\":\"1\"}") << 1;
        QTest::newRow("type not text") << QStringLiteral("{\"type\":5}") << 1;
        // Blanks alone are not valid JSON either, so getting 0 and not 1 shows that the size is
        // judged before any parsing.
        QTest::newRow("too large") << QString(262145, u' ') << 0;
        // The enclosing object counts as a level: 1 + 31 arrays is 32 and still decodes, 1 + 32 is
        // 33 and is reported as unreadable.
        QTest::newRow("nested 32 levels")
            << QString::fromLatin1("{\"type\":\"bye\",\"reason\":" + nestedArrays(31) + "}") << 2;
        QTest::newRow("nested 33 levels")
            << QString::fromLatin1("{\"type\":\"bye\",\"reason\":" + nestedArrays(32) + "}") << 1;
        // 200000 brackets plus 23 other characters stay below the size limit, so only the depth
        // rule can refuse this frame. It must do so without recursing 100000 levels and exhausting
        // the stack.
        QTest::newRow("offer with 100000 nested arrays")
            << QStringLiteral("{\"type\":\"offer\",\"sdp\":%1}").arg(QString::fromLatin1(nestedArrays(100000)))
            << 1;
    }

    void boundedJson_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("scalar") << QByteArray("5") << true;
        QTest::newRow("empty object, one level") << QByteArray("{}") << true;
        QTest::newRow("arrays at the limit") << nestedArrays(32, "1") << true;
        QTest::newRow("arrays one over the limit") << nestedArrays(33, "1") << false;
        QTest::newRow("objects at the limit") << nestedObjects(32) << true;
        QTest::newRow("objects one over the limit") << nestedObjects(33) << false;
        // One object, 31 arrays and the inner {} add up to 33, so both kinds of bracket must feed
        // the same counter.
        QTest::newRow("arrays and objects mixed, one over")
            << QByteArray("{\"a\":") + nestedArrays(31, "{}") + QByteArray("}") << false;
        // 5001 empty arrays in one outer array never go deeper than two. A counter that failed to
        // go down at each closing bracket would refuse this text.
        QTest::newRow("many siblings stay shallow") << QByteArray("[") + QByteArray("[],").repeated(5000) + "[]]"
                                                     << true;
        // Session descriptions are free text, so brackets between quotes must not raise the depth;
        // 100000 of them are accepted here.
        QTest::newRow("brackets inside a string do not count")
            << QByteArray("{\"sdp\":\"") + QByteArray(100000, '[') + QByteArray("\"}") << true;
        // The JSON text is ["\"{{{…"] with 40 braces inside the string. A scan that took the
        // escaped quote for the end of the string would count those braces and wrongly exceed 32.
        QTest::newRow("an escaped quote does not end the string")
            << QByteArray("[\"\\\"") + QByteArray(40, '{') + QByteArray("\"]") << true;
        // The opposite trap: the string holds one escaped backslash, so the quote after it does
        // close the string. The 32 arrays that follow sit inside the outer one, making 33. Taking
        // that quote as escaped would hide them from the count.
        QTest::newRow("an escaped backslash does end it")
            << QByteArray("[\"\\\\\",") + nestedArrays(32) + QByteArray("]") << false;
        QTest::newRow("100000 levels") << nestedArrays(100000) << false;
        QTest::newRow("not json") << QByteArray("{oops") << false;
        // Each half is valid by itself, but a text must hold exactly one value.
        QTest::newRow("trailing text") << QByteArray("{} {}") << false;
    }
    void boundedJson() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const std::string_view view(text.constData(), size_t(text.size()));
        const std::optional<json> value = corvana::BoundedJson::parse(view);
        QCOMPARE(value.has_value(), accepted);
        if (accepted) QCOMPARE(*value, json::parse(view)); // the same value the plain parser gives
    }
    void decodeFrame() {
        QFETCH(QString, frame);
        QFETCH(int, kind);
        // The expected number is the position of the alternative in the result type, so reordering
        // those alternatives breaks this table even if decoding is unchanged.
        QCOMPARE(int(Protocol::decodeFrame(frame).index()), kind);
    }

    // The UTF-8 form (a server reading the wire) decides every frame as the QString form does.
    void decodeFrameUtf8_data() { decodeFrame_data(); }
    void decodeFrameUtf8() {
        QFETCH(QString, frame);
        QFETCH(int, kind);
        QCOMPARE(int(Protocol::decodeFrameUtf8(frame.toStdString()).index()), kind);
    }

    void encodeUtf8IsTheTextOfEncode_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("{\"type\":\"bye\",\"reason\":\"x\"}");
        // Covers characters of two and three UTF-8 bytes, where a wrong conversion between the two
        // encoders would show up as different text.
        QTest::newRow("non-ASCII text") << QByteArray("{\"type\":\"reject\",\"reason\":\"gr\xc3\xbc\xc3\x9f \xe2\x80\x99\"}");
    }
    void encodeUtf8IsTheTextOfEncode() {
        QFETCH(QByteArray, value);
        const json message = json::parse(value.toStdString());
        QCOMPARE(QString::fromStdString(Protocol::encodeUtf8(message)), Protocol::encode(message));
        QCOMPARE(json::parse(Protocol::encodeUtf8(message)), message);
    }
    void encodeUtf8ReplacesInvalidText() {
        // The byte 0xFF never occurs in valid UTF-8, and nlohmann's default dump throws on it.
        // Encoding must instead put U+FFFD (EF BF BD) in its place, so text from elsewhere cannot
        // make sending fail. The expected text has "reason" before "type" because nlohmann's
        // default object sorts its keys.
        const json message{{"type", "bye"}, {"reason", std::string("a\xff")}};
        QCOMPARE(Protocol::encodeUtf8(message), std::string("{\"reason\":\"a\xef\xbf\xbd\",\"type\":\"bye\"}"));
        QCOMPARE(Protocol::encode(message).toStdString(), Protocol::encodeUtf8(message));
    }

    void buildsMessages() {
        // An absent id or key leaves its member out altogether; it is not sent as null.
        QCOMPARE(Protocol::registerMessage(std::nullopt, std::nullopt), json({{"type", "register"}}));
        QCOMPARE(Protocol::registerMessage(QStringLiteral("123456789"), QString(64, u'a')),
                 json({{"type", "register"}, {"id", "123456789"}, {"deviceKey", std::string(64, 'a')}}));
        QCOMPARE(Protocol::registeredMessage(QStringLiteral("123456789"), std::nullopt),
                 json({{"type", "registered"}, {"id", "123456789"}}));
        // All five values are strings given by position, in the order code, requestType, message,
        // sessionId, targetId. The compiler cannot notice two of them swapped, so each has its own
        // value here.
        const json error = Protocol::errorMessage({QStringLiteral("TARGET_OFFLINE"), QStringLiteral("offer"),
                                                   QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("t")});
        QCOMPARE(error, json({{"type", "error"},
                              {"code", "TARGET_OFFLINE"},
                              {"requestType", "offer"},
                              {"message", "m"},
                              {"sessionId", "s"},
                              {"targetId", "t"}}));
        // The target comes first and the sender third, after the session id. "1" and "2" differ so
        // that exchanging them fails the comparison.
        QCOMPARE(Protocol::byeMessage(QStringLiteral("1"), QStringLiteral("s"), QStringLiteral("2"),
                                      QStringLiteral("peer_disconnected")),
                 json({{"type", "bye"}, {"targetId", "1"}, {"sessionId", "s"}, {"fromId", "2"},
                       {"reason", "peer_disconnected"}}));
        QVERIFY(Protocol::isSessionMessageType("candidate"));
        QVERIFY(!Protocol::isSessionMessageType("register"));
    }

    void rejectReasons_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("invalid_password")
            << "invalid_password" << "The session password is incorrect. Check it with the host and try again.";
        QTest::newRow("locked_out")
            << "locked_out" << "The host is locked after five incorrect passwords. Try again in five minutes.";
        QTest::newRow("busy") << "busy" << "That device is busy with another connection.";
        QTest::newRow("timeout") << "timeout" << "The host did not approve the request in time.";
        QTest::newRow("password_changed")
            << "password_changed" << "The host changed its password. Ask for the new password.";
        QTest::newRow("capture_cancelled") << "capture_cancelled" << "The host cancelled screen sharing.";
        QTest::newRow("capture_permission_required")
            << "capture_permission_required"
            << "The host needs Screen Recording permission. Ask it to review Host capabilities and try again.";
        QTest::newRow("indicator_failed")
            << "indicator_failed"
            << "The host could not display its sharing indicator. Ask it to restart the app and try again.";
        QTest::newRow("capture_failed")
            << "capture_failed" << "The host could not capture its screen. Ask it to check recording permission.";
        // From here on the rows share the general rejection text: a reason that is known but has
        // no wording of its own, and one that nobody has defined, get the same answer as
        // "declined". A newer peer's reason therefore still gives a readable message.
        QTest::newRow("declined") << "declined" << "The host rejected your connection request.";
        QTest::newRow("user_ended") << "user_ended" << "The host rejected your connection request.";
        QTest::newRow("other") << "something_new" << "The host rejected your connection request.";
    }
    void rejectReasons() {
        QFETCH(QString, reason);
        QFETCH(QString, text);
        QCOMPARE(Protocol::rejectReasonMessage(reason), std::optional<QString>(text));
    }

    void invalidRequestIsNeverShown() {
        // An empty optional means that there is nothing to show, unlike an unknown reason, which
        // gets the general text. Callers have to check for it before using the message.
        QCOMPARE(Protocol::rejectReasonMessage(QStringLiteral("invalid_request")), std::optional<QString>());
    }

    void byeReasons_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("peer_disconnected") << "peer_disconnected" << "The other device went offline.";
        QTest::newRow("heartbeat_timeout") << "heartbeat_timeout" << "The other device lost its server connection.";
        QTest::newRow("server_shutdown") << "server_shutdown" << "The signaling server shut down. Please reconnect.";
        // The same reason can read differently by message type: "timeout" in a reject speaks of
        // missing approval, in a bye of the connection attempt. The two tables must not be merged.
        QTest::newRow("timeout") << "timeout" << QString::fromUtf8("The other device\u2019s connection attempt timed out.");
        QTest::newRow("request_timeout") << "request_timeout" << "The connection request expired. Start a new request.";
        QTest::newRow("slow_peer") << "slow_peer" << "The other device could not keep up with the connection.";
        QTest::newRow("rate_limited")
            << "rate_limited" << QString::fromUtf8("The other device was disconnected by the server\u2019s message limit.");
        QTest::newRow("user_ended") << "user_ended" << "The other device disconnected.";
        // Unknown reasons fall back to the plain disconnect text. There is no empty result here,
        // so a bye can be shown without a check, unlike a reject.
        QTest::newRow("other") << "gone_fishing" << "The other device disconnected.";
    }
    void byeReasons() {
        QFETCH(QString, reason);
        QFETCH(QString, text);
        QCOMPARE(Protocol::byeReasonMessage(reason), text);
    }

    void deviceKeys() {
        QVERIFY(Protocol::isValidDeviceKey(QString(64, u'f')));
        // Upper-case digits are refused rather than folded, so a key has just one spelling and can
        // be compared or hashed as it stands.
        QVERIFY(!Protocol::isValidDeviceKey(QString(64, u'F')));
        QVERIFY(!Protocol::isValidDeviceKey(QString(63, u'f')));
        const QString hash = Protocol::deviceKeyHash(QString(64, u'f'));
        // Because a hash passes the same check as a key, isValidDeviceKey cannot tell the two
        // apart; code that handles both has to keep track of which one it holds.
        QVERIFY(Protocol::isValidDeviceKey(hash)); // same form: 64 lower-case hex
        QVERIFY(hash != QString(64, u'f'));
    }

    void deviceKeyOnlyWhereNobodyElseReadsIt_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("keepsPrivate");
        QTest::newRow("built-in local server") << QStringLiteral("ws://127.0.0.1:8080") << true;
        QTest::newRow("anywhere in 127/8") << QStringLiteral("ws://127.20.30.40:9") << true;
        // Surrounding blanks and the case of the host name must not change the answer.
        QTest::newRow("localhost") << QStringLiteral(" ws://LOCALHOST:8080/ ") << true;
        QTest::newRow("IPv6 loopback") << QStringLiteral("ws://[::1]:8080") << true;
        QTest::newRow("wss anywhere") << QStringLiteral("wss://signal.example.com/path?x=1") << true;
        QTest::newRow("ws to a name") << QStringLiteral("ws://signal.example.com:8080") << false;
        QTest::newRow("ws to a LAN address") << QStringLiteral("ws://192.168.1.20:8080") << false;
        QTest::newRow("ws to all interfaces") << QStringLiteral("ws://0.0.0.0:8080") << false;
        // This is an ordinary DNS name that merely begins like a loopback address. Comparing
        // prefixes would accept it, so the host has to be judged as a whole.
        QTest::newRow("ws to a loopback look-alike") << QStringLiteral("ws://127.0.0.1.example.com") << false;
        QTest::newRow("ws to IPv4-mapped outside") << QStringLiteral("ws://[::ffff:192.0.2.1]:8080") << false;
        // A loopback host is not enough by itself; the scheme must be ws or wss as well.
        QTest::newRow("not a ws URL") << QStringLiteral("http://127.0.0.1:8080") << false;
    }
    void deviceKeyOnlyWhereNobodyElseReadsIt() {
        QFETCH(QString, url);
        QFETCH(bool, keepsPrivate);
        QCOMPARE(Protocol::keepsSecretsPrivate(url), keepsPrivate);
    }

    void stateCopyWith() {
        const SignalingState initial = SignalingState::initial();
        QCOMPARE(initial.status(), SignalingStatus::disconnected);
        QCOMPARE(initial.message(), QString::fromUtf8("Loading your connection settings\u2026"));
        QVERIFY(!initial.deviceId() && !initial.isError());
        const SignalingState connected = initial.copyWith(QStringLiteral("a"), SignalingStatus::connected,
                                                          std::optional<QString>(QStringLiteral("123456789")), false);
        // Arguments left out keep the old value, so status and device id carry over and only the
        // message changes.
        const SignalingState messageOnly = connected.copyWith(QStringLiteral("b"));
        QCOMPARE(messageOnly.status(), SignalingStatus::connected);
        QCOMPARE(messageOnly.deviceId(), std::optional<QString>(QStringLiteral("123456789")));
        QCOMPARE(messageOnly.message(), QStringLiteral("b"));
        // The device id is an optional inside an optional, to tell "keep" from "clear". An empty
        // outer one, as for the status here, keeps the old value; a filled outer one holding an
        // empty inner one removes the id. Passing a bare std::nullopt for the id would therefore
        // keep it.
        const SignalingState cleared = connected.copyWith(QStringLiteral("c"), std::nullopt,
                                                          std::make_optional(std::optional<QString>()), true);
        QVERIFY(!cleared.deviceId() && cleared.isError());
        QCOMPARE(corvana::signalingStatusName(SignalingStatus::reconnecting), QStringLiteral("reconnecting"));
    }

    void backoffTable_data() {
        QTest::addColumn<int>("losses");
        QTest::addColumn<int>("baseMs");
        QTest::addColumn<int>("jitterBound");
        // The base delay doubles with each loss, 1000 ms times 2 to the power of losses, and stops
        // at 30000: five losses would give 32000 and are cut. The jitter bound is a quarter of the
        // base after the cut, so 30000 gives 7500. Rows 6 and 7 show that the delay stays at the
        // cap.
        QTest::newRow("0") << 0 << 1000 << 250;
        QTest::newRow("1") << 1 << 2000 << 500;
        QTest::newRow("2") << 2 << 4000 << 1000;
        QTest::newRow("3") << 3 << 8000 << 2000;
        QTest::newRow("4") << 4 << 16000 << 4000;
        QTest::newRow("5") << 5 << 30000 << 7500;
        QTest::newRow("6") << 6 << 30000 << 7500;
        QTest::newRow("7") << 7 << 30000 << 7500;
    }
    void backoffTable() {
        QFETCH(int, losses);
        QFETCH(int, baseMs);
        QFETCH(int, jitterBound);
        QCOMPARE(corvana::ReconnectBackoff::baseDelay(losses).count(), baseMs);
        QCOMPARE(corvana::ReconnectBackoff::jitterBound(losses), jitterBound);
        // The fixed seed gives the same 2000 delays on every run, so the spread check below cannot
        // fail by chance.
        QRandomGenerator random(42);
        qint64 lowest = std::numeric_limits<qint64>::max(), highest = 0;
        for (int i = 0; i < 2000; ++i) {
            const qint64 delay = corvana::ReconnectBackoff::delay(losses, random).count();
            lowest = std::min(lowest, delay);
            highest = std::max(highest, delay);
        }
        // Jitter is only ever added, and its bound is exclusive: with no losses a delay lies from
        // 1000 to 1249 ms. The base is thus a guaranteed minimum wait.
        QVERIFY(lowest >= baseMs);
        QVERIFY(highest < baseMs + jitterBound);
        QVERIFY(highest - lowest > jitterBound / 2); // the jitter really spreads
    }

    void turnSchedule_data() {
        QTest::addColumn<qint64>("ttl");
        QTest::addColumn<int>("leadMs");
        QTest::addColumn<int>("retryMs");
        // The ttl is in seconds, the results in milliseconds. The lead is a tenth of the ttl, at
        // most 60000: 300 s gives 30000, while 3600 s would give 360000 and is cut. The retry
        // delay is also a tenth, but held between 1000 and 30000, so 5 s gives a lead of 500 and a
        // retry raised to 1000.
        QTest::newRow("ttl 5") << qint64(5) << 500 << 1000;
        QTest::newRow("ttl 100") << qint64(100) << 10000 << 10000;
        QTest::newRow("ttl 300") << qint64(300) << 30000 << 30000;
        QTest::newRow("ttl 600") << qint64(600) << 60000 << 30000;
        QTest::newRow("ttl 3600") << qint64(3600) << 60000 << 30000;
        // This many seconds no longer fit in 32 bits once turned into milliseconds, so the
        // arithmetic has to be 64-bit until the cap has been applied.
        QTest::newRow("ttl max") << qint64(2147483647) << 60000 << 30000;
    }
    void turnSchedule() {
        QFETCH(qint64, ttl);
        QFETCH(int, leadMs);
        QFETCH(int, retryMs);
        QCOMPARE(corvana::TurnRefreshSchedule::lead(ttl).count(), leadMs);
        QCOMPARE(corvana::TurnRefreshSchedule::retryDelay(ttl).count(), retryMs);
    }
};

// The guiless main creates a QCoreApplication, so the tests also run on machines without a
// display.
QTEST_GUILESS_MAIN(TestSignalingProtocol)
#include "tst_signaling_protocol.moc"
