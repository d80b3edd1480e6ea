/*
 * Checks the JSON form of remote input events in both directions. Inputs built by the factory
 * functions are written with toJson and compared as exact text, while messages written by hand go
 * through parse and must either yield the expected fields or be refused. The functions ending in
 * _data fill tables, and the test of the same name then runs once per row. The last test joins the
 * two directions by parsing what toJson wrote.
 */
#include "models/remote_input.h"

#include <QTest>

using corvana::RemoteInput;
using nlohmann::json;

namespace {
// Takes the text by value because replace changes it in place. Cases can use single quotes only as
// string delimiters, since an apostrophe inside a value would become a quote too. json::parse
// throws on malformed text, so a row must hold valid JSON for its result to come from
// RemoteInput::parse.
json parseQuoted(QString text) { return json::parse(text.replace(u'\'', u'"').toStdString()); }
} // namespace

class TestRemoteInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The number is an index into the array in wireForm, so the rows and that array must keep the
    // same order.
    void wireForm_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        QTest::newRow("move") << 0 << "{'type':'input','event':'move','token':'t','x':0.25,'y':0.5}";
        // Whole numbers must still be written as reals: move(1, 0) gives 1.0 and 0.0, not 1 and 0.
        QTest::newRow("move integral reals") << 1 << "{'type':'input','event':'move','token':'t','x':1.0,'y':0.0}";
        QTest::newRow("button") << 2 << "{'type':'input','event':'button','token':'t','button':2,'down':true,'x':0.5,'y':1.0}";
        QTest::newRow("scroll") << 3 << "{'type':'input','event':'scroll','token':'t','dx':-3.0,'dy':120.0,'x':0.0,'y':0.75}";
        // 458756 is the decimal form of the 0x70004 passed to RemoteInput::key in wireForm.
        QTest::newRow("key") << 4 << "{'type':'input','event':'key','token':'t','usage':458756,'down':false}";
        QTest::newRow("release") << 5 << "{'type':'input','event':'release','token':'t'}";
    }
    void wireForm() {
        QFETCH(int, which);
        QFETCH(QString, expected);
        const RemoteInput inputs[] = {RemoteInput::move(0.25, 0.5), RemoteInput::move(1, 0),
                                      RemoteInput::button(2, true, 0.5, 1), RemoteInput::scroll(-3, 120, 0, 0.75),
                                      RemoteInput::key(0x70004, false), RemoteInput::release()};
        // Compares the dumped text instead of parsed values, so a change in key order or number
        // format fails as well as a wrong value.
        QCOMPARE(QString::fromStdString(inputs[which].toJson(QStringLiteral("t")).dump()),
                 expected.replace(u'\'', u'"'));
    }

    // The expected text is what fields() returns, which leaves out the event name.
    void parseAccepts_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expectedFields"); // fields as written after parsing
        QTest::newRow("release alone") << "{'event':'release'}" << "{}";
        // A release carries no fields, so the out-of-range x is neither checked nor kept.
        QTest::newRow("release ignores junk") << "{'event':'release','x':9}" << "{}";
        QTest::newRow("integer coordinates") << "{'event':'move','x':1,'y':0}" << "{'x':1.0,'y':0.0}";
        QTest::newRow("button") << "{'event':'button','button':5,'down':false,'x':0.1,'y':0.2}"
                                << "{'button':5,'down':false,'x':0.1,'y':0.2}";
        // Both scroll limits are inclusive: -1200 and 1200 pass, while parseRejects_data has 2000
        // refused. The integer -1200 comes back as the real -1200.0.
        QTest::newRow("scroll limits") << "{'event':'scroll','dx':-1200,'dy':1200.0,'x':0,'y':1}"
                                       << "{'dx':-1200.0,'dy':1200.0,'x':0.0,'y':1.0}";
        // This row and the next hold the two ends of the accepted usage range, 458756 to 458983.
        // The values just outside, 458755 and 458984, are rows in parseRejects_data.
        QTest::newRow("key first") << "{'event':'key','usage':458756,'down':true}" << "{'usage':458756,'down':true}";
        QTest::newRow("key last without x") << "{'event':'key','usage':458983,'down':false,'x':'no'}"
                                            << "{'usage':458983,'down':false}";
    }
    void parseAccepts() {
        QFETCH(QString, message);
        QFETCH(QString, expectedFields);
        const auto parsed = RemoteInput::parse(parseQuoted(message));
        // QVERIFY returns from the test on failure, so the dereference below is reached only with
        // a value.
        QVERIFY(parsed.has_value());
        QCOMPARE(QString::fromStdString(parsed->fields().dump()), expectedFields.replace(u'\'', u'"'));
    }

    void parseRejects_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("button 6") << "{'event':'button','button':6,'down':true,'x':0.5,'y':0.5}";
        QTest::newRow("button 0") << "{'event':'button','button':0,'down':true,'x':0.5,'y':0.5}";
        // Conversion goes one way only: coordinates may be integers, but a button number written
        // as a real is refused even when it is whole.
        QTest::newRow("button real") << "{'event':'button','button':1.0,'down':true,'x':0.5,'y':0.5}";
        QTest::newRow("button down as number") << "{'event':'button','button':1,'down':1,'x':0.5,'y':0.5}";
        QTest::newRow("x above 1") << "{'event':'move','x':1.5,'y':0.5}";
        QTest::newRow("y negative") << "{'event':'move','x':0.5,'y':-0.001}";
        QTest::newRow("x text") << "{'event':'move','x':'0.5','y':0.5}";
        QTest::newRow("y missing") << "{'event':'move','x':0.5}";
        QTest::newRow("dx too big") << "{'event':'scroll','dx':2000,'dy':0,'x':0.5,'y':0.5}";
        QTest::newRow("dy missing") << "{'event':'scroll','dx':1,'x':0.5,'y':0.5}";
        QTest::newRow("scroll without x") << "{'event':'scroll','dx':1,'dy':1}";
        QTest::newRow("usage one past") << "{'event':'key','usage':458984,'down':true}";
        QTest::newRow("usage one before") << "{'event':'key','usage':458755,'down':true}";
        QTest::newRow("usage real") << "{'event':'key','usage':458756.0,'down':true}";
        // This is the largest unsigned 64-bit value. Converted to a signed type it would turn into
        // -1, so the range check must not depend on a narrowing cast.
        QTest::newRow("usage huge unsigned") << "{'event':'key','usage':18446744073709551615,'down':true}";
        QTest::newRow("key down missing") << "{'event':'key','usage':458756}";
        QTest::newRow("unknown event") << "{'event':'wheel','x':0.5,'y':0.5}";
        QTest::newRow("event missing") << "{'x':0.5,'y':0.5}";
        QTest::newRow("event not text") << "{'event':1}";
        QTest::newRow("not an object") << "[1,2]";
    }
    void parseRejects() {
        QFETCH(QString, message);
        QVERIFY(!RemoteInput::parse(parseQuoted(message)).has_value());
    }

    // JSON text cannot express NaN or infinity, so the message is built in memory. NaN compares
    // false with both bounds, which means a check of the form x < 0 or x > 1 would let it through.
    void nonFiniteRejected() {
        json message = {{"event", "move"}, {"x", std::numeric_limits<double>::quiet_NaN()}, {"y", 0.5}};
        QVERIFY(!RemoteInput::parse(message).has_value());
        message["x"] = std::numeric_limits<double>::infinity();
        QVERIFY(!RemoteInput::parse(message).has_value());
    }

    void roundTrip() {
        // These fractions are exact in binary, so the equality check below does not depend on
        // rounding.
        const RemoteInput input = RemoteInput::scroll(1.5, -2.25, 0.125, 0.875);
        const auto back = RemoteInput::parse(json::parse(input.toJson(QStringLiteral("tok")).dump()));
        QVERIFY(back.has_value());
        QCOMPARE(*back, input);
    }
};

QTEST_GUILESS_MAIN(TestRemoteInput)
#include "tst_remote_input.moc"
