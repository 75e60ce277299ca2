#include "async/CancelToken.h"
#include "async/Error.h"
#include "async/LongWorkPool.h"
#include "async/Retry.h"
#include "async/Spawn.h"
#include "async/SteadyClock.h"
#include "async/VirtualClock.h"
#include "async/WorkerPool.h"
#include "log/LogCapture.h"
#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace lumvar;
using namespace std::chrono_literals;

namespace {

class Flaky : public std::runtime_error
{
public:
    explicit Flaky(int code)
        : std::runtime_error("flaky")
        , code(code)
    {
    }
    int code;
};

} // namespace

TEST(VirtualClock, WakesSleepersInDeadlineOrderAndReadsTheirDeadline)
{
    VirtualClock clock;
    std::vector<std::pair<int, qint64>> woke;
    auto sleeper = [&](int id, Clock::Duration d) -> QCoro::Task<void> {
        co_await clock.sleep(d);
        woke.emplace_back(id, clock.now().count());
    };
    auto a = sleeper(1, 3000ms);
    auto b = sleeper(2, 1000ms);
    auto c = sleeper(3, 3000ms);
    EXPECT_EQ(clock.sleeperCount(), 3);
    clock.advance(2000ms);
    ASSERT_EQ(woke.size(), 1u);
    EXPECT_EQ(woke[0], std::make_pair(2, qint64(1000)));
    clock.advance(1000ms);
    ASSERT_EQ(woke.size(), 3u);
    EXPECT_EQ(woke[1], std::make_pair(1, qint64(3000)));
    EXPECT_EQ(woke[2], std::make_pair(3, qint64(3000)));
    EXPECT_EQ(clock.now(), 3000ms);
}

TEST(VirtualClock, ARepeatingSleeperRunsEveryPeriodWithinOneAdvance)
{
    VirtualClock clock;
    int ticks = 0;
    auto poller = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 100; ++i) {
            co_await clock.sleep(3s);
            ++ticks;
        }
    };
    auto task = poller();
    clock.advance(1200s);
    EXPECT_EQ(ticks, 100);
    EXPECT_TRUE(task.isReady());
}

TEST(VirtualClock, AutoAdvanceMakesLongSleepsInstant)
{
    VirtualClock clock;
    clock.setAutoAdvance(true);
    QElapsedTimer wall;
    wall.start();
    test::awaitTask([&]() -> QCoro::Task<void> {
        for (int i = 0; i < 400; ++i)
            co_await clock.sleep(3s);
    }());
    EXPECT_EQ(clock.now(), 1200s);
    EXPECT_LT(wall.elapsed(), 5000);
}

TEST(Clocks, CancellingASleepThrowsCancelledForBothClocks)
{
    VirtualClock virtualClock;
    SteadyClock steadyClock;
    for (Clock *clock : std::vector<Clock *>{&virtualClock, &steadyClock}) {
        CancelToken token;
        QTimer::singleShot(20, [token] { token.cancel(); });
        EXPECT_THROW(test::awaitTask(clock->sleep(3600s, token)), Cancelled);
        EXPECT_THROW(test::awaitTask(clock->sleep(1ms, token)), Cancelled) << "an already cancelled token";
    }
    EXPECT_EQ(virtualClock.sleeperCount(), 0);
}

TEST(SteadyClock, SleepsWithoutBlockingTheEventLoop)
{
    int loopTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++loopTicks; });
    ticker.start(5);
    QElapsedTimer wall;
    wall.start();
    test::awaitTask(Clock::steady().sleep(150ms));
    EXPECT_GE(wall.elapsed(), 140);
    // A sleep that held the thread would let no tick through; a starved machine may let few.
    EXPECT_GT(loopTicks, 0);
}

struct RetryRow
{
    const char *name;
    std::vector<int> failures; // error codes of the failing attempts before success (0 = success)
    int expectedCalls;
    bool expectSuccess;
};

TEST(Retry, StopsOnSuccessOnRethrowDecisionOrAfterTheLastAttempt)
{
    const std::vector<RetryRow> rows = {
        {"succeeds at once", {}, 1, true},
        {"succeeds on the third attempt", {500, 503}, 3, true},
        {"non-retryable error rethrown at once", {404}, 1, false},
        {"five failures exhaust the attempts", {500, 500, 500, 500, 500, 500}, 5, false},
    };
    for (const RetryRow &row : rows) {
        SCOPED_TRACE(row.name);
        VirtualClock clock;
        clock.setAutoAdvance(true);
        int calls = 0;
        std::vector<std::chrono::milliseconds> bounds;
        auto operation = [&]() -> QCoro::Task<int> {
            const int index = calls++;
            if (index < static_cast<int>(row.failures.size()))
                throw Flaky(row.failures[static_cast<size_t>(index)]);
            co_return 42;
        };
        auto decide = [](const std::exception_ptr &error) {
            try {
                std::rethrow_exception(error);
            } catch (const Flaky &flaky) {
                return flaky.code >= 500;
            } catch (...) {
                return false;
            }
        };
        auto jitter = [&](std::chrono::milliseconds bound) {
            bounds.push_back(bound);
            return bound;
        };
        const RetryPolicy policy{5, 1000ms, 20000ms};
        bool succeeded = false;
        try {
            EXPECT_EQ(test::awaitTask(retry<int>(operation, policy, decide, clock, CancelToken(), jitter)), 42);
            succeeded = true;
        } catch (const Flaky &) {
        }
        EXPECT_EQ(succeeded, row.expectSuccess);
        EXPECT_EQ(calls, row.expectedCalls);
        // Bounds double from one second: 1, 2, 4, 8 seconds for the four waits of five attempts.
        for (size_t i = 0; i < bounds.size(); ++i)
            EXPECT_EQ(bounds[i], std::chrono::milliseconds(1000 << i));
    }
}

TEST(Retry, BackoffBoundIsCappedAndJitterStaysWithinIt)
{
    VirtualClock clock;
    clock.setAutoAdvance(true);
    std::vector<std::chrono::milliseconds> bounds;
    auto operation = []() -> QCoro::Task<void> {
        throw Flaky(500);
        co_return;
    };
    auto jitter = [&](std::chrono::milliseconds bound) {
        bounds.push_back(bound);
        const auto wait = fullJitter(bound);
        EXPECT_GE(wait.count(), 0);
        EXPECT_LE(wait, bound);
        return wait;
    };
    EXPECT_THROW(test::awaitTask(retry<void>(operation, RetryPolicy{8, 1000ms, 20000ms},
                                             [](const std::exception_ptr &) { return true; }, clock,
                                             CancelToken(), jitter)),
                 Flaky);
    const std::vector<std::chrono::milliseconds> expected = {1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 20000ms, 20000ms};
    EXPECT_EQ(bounds, expected);
}

TEST(Spawn, StartsLaterFromTheEventLoopAndSwallowsOnlyAfterLogging)
{
    log::LogCapture capture;
    QObject context;
    bool started = false;
    spawn(&context, [&]() -> QCoro::Task<void> {
        started = true;
        throw Error(QStringLiteral("boom"));
        co_return;
    });
    EXPECT_FALSE(started) << "the task must not run inside the caller";
    ASSERT_TRUE(test::waitUntil([&] { return !capture.lines().isEmpty(); }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(capture.lines().first().contains(QStringLiteral("boom")));

    capture.clear();
    bool cancelledRan = false;
    spawn(&context, [&]() -> QCoro::Task<void> {
        cancelledRan = true;
        throw Cancelled();
        co_return;
    });
    ASSERT_TRUE(test::waitUntil([&] { return cancelledRan; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(capture.lines().isEmpty()) << "cancellation is never logged as a failure";
}

TEST(Spawn, DoesNotRunWhenItsContextIsGone)
{
    bool started = false;
    {
        QObject context;
        spawn(&context, [&]() -> QCoro::Task<void> {
            started = true;
            co_return;
        });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(started);
}

// A token captured by pool work that ends after its coroutine goes last on the pool's thread; one
// made on a worker is cancelled and goes on the main thread after that worker has ended.
TEST(CancelTokenTest, ATokenMayBeMadeAndLetGoOnAnyThread)
{
    // Callbacks see the token's shared state as their sender.
    struct Context : QObject
    {
        using QObject::sender;
    };
    Context context;
    int called = 0;
    std::atomic<bool> mainCopyGone{false};
    QThreadPool pool;
    {
        CancelToken token;
        token.onCancelled(&context, [&called] { ++called; });
        pool.start([copy = token, &mainCopyGone] {
            while (!mainCopyGone.load())
                QThread::msleep(1);
            EXPECT_FALSE(copy.isCancelled());
        });
    }
    mainCopyGone.store(true);
    pool.waitForDone();
    EXPECT_EQ(called, 0);

    // Made on a worker that has ended but whose QThread is still around: the state must not
    // belong to that thread (nor to any other, since its last copy may go anywhere).
    std::optional<CancelToken> made;
    const std::unique_ptr<QThread> maker(QThread::create([&made] { made.emplace(); }));
    maker->start();
    maker->wait();
    ASSERT_TRUE(made);
    const QObject *state = nullptr;
    made->onCancelled(&context, [&] {
        ++called;
        state = context.sender();
    });
    made->cancel();
    EXPECT_EQ(called, 1);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->thread(), nullptr);
    EXPECT_THROW(made->throwIfCancelled(), Cancelled);
    made.reset();
}

TEST(WorkerPool, RunsOffTheMainThreadAndRethrowsTheOriginalError)
{
    QThread *mainThread = QThread::currentThread();
    const QThread *ranOn = test::awaitTask(runInWorker([] { return QThread::currentThread(); }));
    EXPECT_NE(ranOn, mainThread);
    EXPECT_THROW(test::awaitTask(runInWorker([]() -> int { throw Flaky(7); })), Flaky);
    try {
        test::awaitTask(runInWorker([] { throw Error(QStringLiteral("typed")); }));
        FAIL() << "no error";
    } catch (const Error &error) {
        EXPECT_EQ(error.description(), QStringLiteral("typed"));
    }
}

TEST(LongWorkPool, ItsThreadsYieldAndQuittingStopsAndJoinsItsWork)
{
    QThreadPool &pool = LongWorkPool::instance();
    EXPECT_NE(&pool, &workerPool());
    EXPECT_GE(pool.maxThreadCount(), 3) << "room for the newest run beside superseded ones";

    const CancelToken quitting = LongWorkPool::quitting();
    std::atomic<bool> running{false};
    auto run = runInPool(pool, [quitting, &running] {
        running = true;
        // Long work watches the quit and stops at it.
        while (!quitting.isCancelled())
            QThread::msleep(1);
        return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    });
    ASSERT_TRUE(test::waitUntil([&] { return running.load(); }));

    // What the application does as its event loop ends.
    QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance(), Qt::DirectConnection);
    EXPECT_TRUE(quitting.isCancelled());
    EXPECT_EQ(pool.activeThreadCount(), 0) << "joined before the quit goes on";
    EXPECT_GE(test::awaitTask(std::move(run)), 10) << "below the panel's threads, like the worker pool's";
    EXPECT_FALSE(LongWorkPool::quitting().isCancelled()) << "work started after a quit runs normally";
}
