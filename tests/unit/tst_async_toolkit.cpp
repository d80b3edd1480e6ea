/*
 * Checks the helpers for coroutine tasks: detached work, messages for users, a serial queue, time
 * limits, shared runs and lifetime tokens. Short sleeps force tasks to suspend, so the tests can
 * look at the state between start and finish and see in which order things end. Failures get as
 * much attention as results, since an exception has to reach whoever awaits the task, or the log
 * when nobody does. Work given up after a time limit keeps running, so some tests wait for its
 * end.
 */
#include "platform/async/alive_guard.h"
#include "platform/async/detach.h"
#include "platform/async/serial_queue.h"
#include "platform/async/shared_operation.h"
#include "platform/async/user_message.h"
#include "platform/async/with_timeout.h"
#include "task_runner.h"

#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;
using corvana::testing::runTask;

using corvana::testing::sleep;

class TestAsyncToolkit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detachedFailuresAreLoggedNotLost() {
        QLoggingCategory category("corvana.test");
        // Enables warnings for this category whatever the logging rules in force, since a filtered
        // message would never arrive.
        category.setEnabled(QtWarningMsg, true);
        const auto failing = []() -> QCoro::Task<int> {
            co_await corvana::testing::sleep(std::chrono::milliseconds(5));
            throw std::runtime_error("disk full");
        };
        // Has to be registered before the message appears. Qt Test fails the test if the message
        // doesn't come.
        QTest::ignoreMessage(QtWarningMsg, "Saving the entry failed: disk full");
        corvana::detach(failing(), category, "Saving the entry");
        // Runs the event loop well past the 5 ms sleep, so the task can resume and throw.
        QTest::qWait(50);
    }

    void userMessageKeepsOnlyUserSentences() {
        const QString fallback = QStringLiteral("The change could not be saved. Check local storage and try again.");
        QCOMPARE(corvana::userMessage(std::make_exception_ptr(corvana::UserError(QStringLiteral("Wait a moment."))),
                                      fallback),
                 QStringLiteral("Wait a moment."));
        // The text of an ordinary exception may hold paths or error codes, so the fallback
        // replaces it.
        QCOMPARE(corvana::userMessage(std::make_exception_ptr(std::runtime_error("/home/x: EIO")), fallback), fallback);
        // An int isn't a std::exception, so catching that type alone wouldn't be enough. The null
        // pointer below must not be rethrown at all.
        QCOMPARE(corvana::userMessage(std::make_exception_ptr(42), fallback), fallback);
        QCOMPARE(corvana::userMessage(nullptr, fallback), fallback);
    }

    void aTaskOutlivingItsRunLimitFinishesHarmlessly() {
        const auto slow = []() -> QCoro::Task<int> {
            co_await corvana::testing::sleep(std::chrono::milliseconds(60));
            co_return 5;
        };
        // The runner gives up after 5 ms while the task needs 60, so the task resumes after its
        // caller has gone.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(slow(), std::chrono::milliseconds(5)));
        QTest::qWait(120); // the abandoned task completes into state it still owns
        QCOMPARE(runTask(slow()), 5);
    }

    void serialQueueRunsStepsInOrderAndSurvivesFailures() {
        corvana::SerialQueue queue;
        QStringList log;
        auto step = [&](QString name, std::chrono::milliseconds delay, bool fail) {
            // The coroutine reads these captures after its sleep, and they live in the closure,
            // not in the coroutine frame. The queue must therefore keep the closure until the step
            // has finished.
            return [&log, name, delay, fail]() -> QCoro::Task<int> {
                log << name + QStringLiteral(" start");
                co_await sleep(delay);
                log << name + QStringLiteral(" end");
                if (fail) throw std::runtime_error("boom");
                co_return static_cast<int>(name.size());
            };
        };
        // The first step is the slowest, so running the steps side by side would put "bb end"
        // before "a end" in the log.
        auto a = queue.enqueue(step(QStringLiteral("a"), 30ms, false));
        auto b = queue.enqueue(step(QStringLiteral("bb"), 1ms, true));
        auto c = queue.enqueue(step(QStringLiteral("ccc"), 1ms, false));
        QVERIFY(!queue.isIdle());
        QCOMPARE(runTask(std::move(a)), 1);
        // The failure goes to the one who awaits b, and c still runs afterwards.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(std::move(b)));
        QCOMPARE(runTask(std::move(c)), 3);
        QCOMPARE(log, (QStringList{"a start", "a end", "bb start", "bb end", "ccc start", "ccc end"}));
        QVERIFY(queue.isIdle());
    }

    void serialQueueStepNotCalledBeforeItsTurn() {
        corvana::SerialQueue queue;
        bool secondCalled = false;
        auto first = queue.enqueue([]() -> QCoro::Task<> { co_await sleep(20ms); });
        auto second = queue.enqueue([&]() -> QCoro::Task<> {
            secondCalled = true;
            co_return;
        });
        QVERIFY(!secondCalled);
        // Only the second task is awaited, yet the first must finish before it. The queue advances
        // without anyone awaiting the earlier step.
        runTask(std::move(second));
        QVERIFY(secondCalled);
    }

    void withTimeoutPassesValueAndFailure() {
        auto quick = []() -> QCoro::Task<int> {
            co_await sleep(5ms);
            co_return 7;
        };
        QCOMPARE(runTask(corvana::withTimeout(quick(), 1s)), 7);
        auto failing = []() -> QCoro::Task<int> {
            co_await sleep(5ms);
            throw std::logic_error("bad");
        };
        // The original exception type must come through, not a TimeoutError.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, runTask(corvana::withTimeout(failing(), 1s)));
    }

    void withTimeoutThrowsWhenTheLimitPasses() {
        bool finishedLate = false;
        auto slow = [&]() -> QCoro::Task<> {
            co_await sleep(200ms);
            finishedLate = true;
        };
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(corvana::TimeoutError, runTask(corvana::withTimeout(slow(), 30ms)));
        QVERIFY(!finishedLate);
        // The abandoned work still runs to its end without harm.
        QVERIFY(corvana::testing::waitUntil([&] { return finishedLate; }));
    }

    void sharedOperationSharesOneRun() {
        corvana::SharedOperation<int> op;
        int starts = 0;
        auto start = [&]() -> QCoro::Task<int> {
            ++starts;
            co_await sleep(20ms);
            // Reads the counter after the sleep, so a second start in the meantime would make both
            // callers get 2 instead of 1.
            co_return starts;
        };
        auto a = op.run(start);
        auto b = op.run(start);
        QVERIFY(op.isRunning());
        QCOMPARE(runTask(std::move(a)), 1);
        QCOMPARE(runTask(std::move(b)), 1);
        QVERIFY(!op.isRunning());
        // Sharing ends with the run: a later call starts afresh and doesn't get the old result.
        QCOMPARE(runTask(op.run(start)), 2);
    }

    void sharedOperationSharesFailureAndSynchronousFinish() {
        corvana::SharedOperation<void> op;
        auto failing = []() -> QCoro::Task<> {
            co_await sleep(5ms);
            throw std::runtime_error("release failed");
        };
        auto a = op.run(failing);
        auto b = op.run(failing);
        // Both callers receive the one failure; the first to take it must not use it up.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(std::move(a)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(std::move(b)));
        int runs = 0;
        auto immediate = [&]() -> QCoro::Task<> {
            ++runs;
            co_return;
        };
        // This operation finishes before run() returns. If the running state were then left set,
        // the second call would join a finished run and the count would stay at 1.
        runTask(op.run(immediate));
        runTask(op.run(immediate));
        QCOMPARE(runs, 2);
    }

    void aliveGuardTokenSeesOwnerDeath() {
        auto guard = std::make_unique<corvana::AliveGuard>();
        // The token outlives its guard, so it can't depend on memory that the guard frees.
        auto token = guard->token();
        QVERIFY(static_cast<bool>(token));
        guard.reset();
        QVERIFY(!static_cast<bool>(token));
    }
};

QTEST_GUILESS_MAIN(TestAsyncToolkit)
#include "tst_async_toolkit.moc"
