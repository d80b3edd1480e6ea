#include "platform/rtc/promise_call.h"

#include <QTest>
#include <qcoro/qcorotask.h>

#include <gst/gst.h>

#include <optional>
#include <stdexcept>

using namespace corvana;
using namespace corvana::rtc::detail;

namespace {

// What webrtcbin does with the promise it was handed.
enum class Answer { Replied, RepliedWithError, Interrupted, ReleasedUnanswered };

void act(GstPromise* promise, Answer answer) {
    switch (answer) {
    case Answer::Replied:
        gst_promise_reply(promise, gst_structure_new("reply", "value", G_TYPE_INT, 42, nullptr));
        break;
    case Answer::RepliedWithError: {
        GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "no such transceiver");
        gst_promise_reply(promise, gst_structure_new("reply", "error", G_TYPE_ERROR, error, nullptr));
        g_error_free(error);
        break;
    }
    case Answer::Interrupted:
        gst_promise_interrupt(promise);
        break;
    case Answer::ReleasedUnanswered:
        break; // promiseCall drops its own reference: the promise goes away pending
    }
}

} // namespace

Q_DECLARE_METATYPE(Answer)

class TstPromiseCall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // Whatever becomes of the promise, the caller hears of it: a released promise that was
    // never answered used to leave its waiter waiting for good.
    void everyPromiseSettlesItsCompletion_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("failure"); // empty: resolved with 42
        QTest::newRow("replied") << Answer::Replied << QString();
        QTest::newRow("replied with an error") << Answer::RepliedWithError << QStringLiteral("no such transceiver");
        QTest::newRow("interrupted") << Answer::Interrupted << QStringLiteral("the WebRTC operation was interrupted");
        QTest::newRow("released unanswered")
            << Answer::ReleasedUnanswered << QStringLiteral("the WebRTC operation was dropped unanswered");
    }
    void everyPromiseSettlesItsCompletion() {
        QFETCH(Answer, answer);
        QFETCH(QString, failure);
        // Released unanswered, GStreamer warns that a pending promise was freed; that is the case.
        Completion<int> done = promiseCall<int>(
            [](const GstStructure* reply) {
                int value = 0;
                if (!reply || !gst_structure_get_int(reply, "value", &value)) throw std::runtime_error("no value");
                return value;
            },
            [answer](GstPromise* promise) { act(promise, answer); });
        QTRY_VERIFY_WITH_TIMEOUT(done.isSettled(), 5000);

        std::optional<int> value;
        QString error;
        auto wait = [&]() -> QCoro::Task<> {
            try {
                value = co_await done;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        };
        auto task = wait();
        QTRY_VERIFY_WITH_TIMEOUT(value || !error.isEmpty(), 5000);
        if (failure.isEmpty()) {
            QCOMPARE(value, std::optional<int>(42));
        } else {
            QCOMPARE(error, failure);
        }
    }
};

QTEST_GUILESS_MAIN(TstPromiseCall)
#include "tst_promise_call.moc"
