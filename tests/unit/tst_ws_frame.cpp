// The server's WebSocket frame reader and writer: what a client may send, what it gets back.
#include "ws_frame.h"

#include <QTest>

#include <string>

using namespace corvana::signal::ws;
using Kind = FrameEvent::Kind;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr std::size_t kMax = 262144;

// A client frame as the wire carries it: masked with `key` unless `masked` is false.
std::string clientFrame(int firstByte, const std::string& payload, bool masked = true, quint32 key = 0x37fa213d) {
    std::string frame;
    frame.push_back(char(firstByte));
    const std::size_t size = payload.size();
    const char maskBit = masked ? char(0x80) : char(0);
    if (size < 126) {
        frame.push_back(char(maskBit | char(size)));
    } else if (size < 65536) {
        frame.push_back(char(maskBit | 126));
        frame.push_back(char(size >> 8));
        frame.push_back(char(size & 0xff));
    } else {
        frame.push_back(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(char((quint64(size) >> shift) & 0xff));
    }
    const char mask[4] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
    if (masked) frame.append(mask, 4);
    for (std::size_t i = 0; i < size; ++i) frame.push_back(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
    return frame;
}

// Feeds `stream` through one reader and lists what came out, "kind:payload" or "kind:code".
QStringList readAll(const std::string& stream) {
    FrameReader reader(kMax);
    QStringList events;
    std::string_view rest = stream;
    for (;;) {
        std::size_t used = 0;
        const FrameEvent event = reader.next(rest, used);
        rest.remove_prefix(used);
        switch (event.kind) {
        case Kind::NeedMore:
            if (!rest.empty()) events << QStringLiteral("incomplete");
            return events;
        case Kind::Consumed:
            break;
        case Kind::Text:
            events << QStringLiteral("text:") + QString::fromStdString(std::string(event.payload));
            break;
        case Kind::Binary:
            events << QStringLiteral("binary:%1").arg(event.payload.size());
            break;
        case Kind::Close:
            events << QStringLiteral("close:%1").arg(event.code);
            break;
        case Kind::Ping:
            events << QStringLiteral("ping:") + QString::fromStdString(std::string(event.payload));
            break;
        case Kind::Pong:
            events << QStringLiteral("pong:") + QString::fromStdString(std::string(event.payload));
            break;
        case Kind::Failed:
            events << QStringLiteral("failed:%1").arg(event.code);
            return events;
        }
    }
}

} // namespace

class TestWsFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clientStreams_data() {
        QTest::addColumn<std::string>("stream");
        QTest::addColumn<QStringList>("events");
        const std::string hello = "{\"type\":\"register\"}";
        QTest::newRow("one text message") << clientFrame(0x81, hello) << QStringList{QStringLiteral("text:") + QString::fromStdString(hello)};
        QTest::newRow("two messages back to back")
            << clientFrame(0x81, "a") + clientFrame(0x81, "b") << QStringList{"text:a", "text:b"};
        QTest::newRow("fragments joined, a ping between them")
            << clientFrame(0x01, "ab") + clientFrame(0x89, "p") + clientFrame(0x80, "cd")
            << QStringList{"ping:p", "text:abcd"};
        QTest::newRow("16-bit length") << clientFrame(0x82, std::string(300, 'x')) << QStringList{"binary:300"};
        QTest::newRow("64-bit length") << clientFrame(0x82, std::string(70000, 'x')) << QStringList{"binary:70000"};
        QTest::newRow("exactly the largest message") << clientFrame(0x82, std::string(kMax, 'x'))
                                                      << QStringList{QStringLiteral("binary:%1").arg(kMax)};
        QTest::newRow("one byte over, refused on the header")
            << clientFrame(0x82, std::string(kMax + 1, 'x')).substr(0, 14) << QStringList{"failed:1009"};
        QTest::newRow("fragments adding up to too much")
            << clientFrame(0x02, std::string(kMax, 'x')) + clientFrame(0x80, "y") << QStringList{"failed:1009"};
        QTest::newRow("pong with payload") << clientFrame(0x8a, "12345678") << QStringList{"pong:12345678"};
        QTest::newRow("close with code") << clientFrame(0x88, std::string("\x03\xe9", 2)) << QStringList{"close:1001"};
        QTest::newRow("close without code") << clientFrame(0x88, "") << QStringList{"close:0"};
        QTest::newRow("close with one byte") << clientFrame(0x88, "x") << QStringList{"failed:1002"};
        QTest::newRow("unmasked") << clientFrame(0x81, "a", false) << QStringList{"failed:1002"};
        QTest::newRow("reserved bit") << clientFrame(0xc1, "a") << QStringList{"failed:1002"};
        QTest::newRow("unknown opcode") << clientFrame(0x83, "a") << QStringList{"failed:1002"};
        QTest::newRow("continuation without a start") << clientFrame(0x80, "a") << QStringList{"failed:1002"};
        QTest::newRow("new message inside a fragmented one")
            << clientFrame(0x01, "a") + clientFrame(0x81, "b") << QStringList{"failed:1002"};
        QTest::newRow("fragmented ping") << clientFrame(0x09, "a") << QStringList{"failed:1002"};
        QTest::newRow("ping over 125 bytes") << clientFrame(0x89, std::string(126, 'p')) << QStringList{"failed:1002"};
        QTest::newRow("text not UTF-8") << clientFrame(0x81, "\xc3\x28") << QStringList{"failed:1007"};
        QTest::newRow("overlong UTF-8") << clientFrame(0x81, "\xc0\xaf") << QStringList{"failed:1007"};
        QTest::newRow("UTF-8 surrogate") << clientFrame(0x81, "\xed\xa0\x80") << QStringList{"failed:1007"};
        QTest::newRow("UTF-8 text") << clientFrame(0x81, "gr\xc3\xbc\xc3\x9f \xe2\x80\x99 \xf0\x9f\x98\x80")
                                    << QStringList{QStringLiteral("text:gr\u00fc\u00df \u2019 \U0001F600")};
        QTest::newRow("a frame cut short") << clientFrame(0x81, "abcdef").substr(0, 8) << QStringList{"incomplete"};
    }
    void clientStreams() {
        QFETCH(std::string, stream);
        QFETCH(QStringList, events);
        QCOMPARE(readAll(stream), events);
    }

    // A frame arriving a byte at a time comes out once, whole.
    void frameSplitAcrossReads() {
        const std::string frame = clientFrame(0x81, std::string(200, 'z'));
        FrameReader reader(kMax);
        std::string buffered;
        int messages = 0;
        for (char byte : frame) {
            buffered.push_back(byte);
            std::size_t used = 0;
            const FrameEvent event = reader.next(buffered, used);
            buffered.erase(0, used);
            if (event.kind == Kind::Text) {
                ++messages;
                QVERIFY(event.payload == std::string(200, 'z'));
            } else {
                QVERIFY(event.kind == Kind::NeedMore);
            }
        }
        QCOMPARE(messages, 1);
        QVERIFY(buffered.empty());
    }

    // What the server writes: unmasked, the shortest length form, FIN set.
    void serverFrames_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("headerBytes");
        QTest::newRow("short") << 125 << 2;
        QTest::newRow("16-bit") << 126 << 4;
        QTest::newRow("16-bit largest") << 65535 << 4;
        QTest::newRow("64-bit") << 65536 << 10;
    }
    void serverFrames() {
        QFETCH(int, size);
        QFETCH(int, headerBytes);
        const std::string payload(std::size_t(size), 'q');
        const std::string frame = encodeFrame(Opcode::Text, payload);
        QCOMPARE(int(frame.size()), size + headerBytes);
        QCOMPARE(quint8(frame[0]), quint8(0x81));
        QCOMPARE(quint8(frame[1]) & 0x80, 0);
        QVERIFY(frame.substr(std::size_t(headerBytes)) == payload);
    }

    void closePayloadCarriesTheCode() {
        QVERIFY(closePayload(CloseCode::TryAgainLater) == std::string("\x03\xf5", 2));
    }
};

QTEST_GUILESS_MAIN(TestWsFrame)
#include "tst_ws_frame.moc"
