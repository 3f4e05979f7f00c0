#include "platform/Clock.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Installs a fake clock for one test.
struct FakeTime {
    kv::FakeClock clock;
    FakeTime() { kv::setClock(&clock); }
    ~FakeTime() { kv::setClock(nullptr); }
};

qint64 cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

TEST(Clock, FakeAdvanceFiresTimersInTimeOrder)
{
    FakeTime ft;
    const QDateTime start = kv::clock().now();
    QStringList log;
    kv::Timer clockTick, nfce, once;
    clockTick.setInterval(1000);
    nfce.setInterval(2500);
    once.setSingleShot(true);
    once.setInterval(1500);
    QObject::connect(&clockTick, &kv::Timer::timeout, [&] { log << QStringLiteral("tick@%1").arg(kv::clock().elapsedMs()); });
    QObject::connect(&nfce, &kv::Timer::timeout, [&] { log << QStringLiteral("nfce@%1").arg(kv::clock().elapsedMs()); });
    QObject::connect(&once, &kv::Timer::timeout, [&] { log << QStringLiteral("once@%1").arg(kv::clock().elapsedMs()); });
    clockTick.start();
    nfce.start();
    once.start();
    EXPECT_TRUE(once.isActive());

    ft.clock.advance(5000);
    EXPECT_EQ(log, QStringList({"tick@1000", "once@1500", "tick@2000", "nfce@2500", "tick@3000",
                                "tick@4000", "nfce@5000", "tick@5000"})); // same time: armed first, fires first
    EXPECT_FALSE(once.isActive());
    EXPECT_TRUE(clockTick.isActive());
    EXPECT_EQ(kv::clock().now(), start.addSecs(5));

    // Stopped timers stay quiet; the wall clock can jump without firing anything.
    log.clear();
    clockTick.stop();
    ft.clock.setNow(start.addDays(1));
    ft.clock.advance(999);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(kv::clock().elapsedMs(), 5999);
    EXPECT_EQ(kv::clock().now(), start.addDays(1).addMSecs(999));
}

TEST(Clock, TimerSlotsMayRestartStopAndDeleteTimers)
{
    FakeTime ft;
    QStringList log;
    kv::Timer fuel, status;
    auto doomed = std::make_unique<kv::Timer>();
    fuel.setInterval(20000);
    status.setInterval(300);
    doomed->setInterval(100);
    // The fuel timer stops the status timer while its dialog runs and restarts it after.
    QObject::connect(&fuel, &kv::Timer::timeout, [&] {
        log << QStringLiteral("fuel@%1").arg(kv::clock().elapsedMs());
        status.stop();
        kv::sleepProcessing(1000); // a dialog that waits with message processing
        status.start(300);
    });
    int statusCount = 0;
    QObject::connect(&status, &kv::Timer::timeout, [&] { ++statusCount; });
    QObject::connect(doomed.get(), &kv::Timer::timeout, [&] {
        log << QStringLiteral("doomed@%1").arg(kv::clock().elapsedMs());
        doomed.reset();
    });
    fuel.start();
    status.start();
    doomed->start();

    ft.clock.advance(20000);
    EXPECT_EQ(log, QStringList({"doomed@100", "fuel@20000"}));
    EXPECT_FALSE(doomed);
    EXPECT_EQ(statusCount, 66);               // none while the dialog ran
    EXPECT_EQ(kv::clock().elapsedMs(), 21000); // the nested wait moved time on
    ft.clock.advance(300);
    EXPECT_EQ(statusCount, 67);
}

TEST(Clock, WaitProcessingUnderFakeClockAdvancesInsteadOfWaiting)
{
    FakeTime ft;
    kv::Timer answer;
    answer.setSingleShot(true);
    bool answered = false;
    QObject::connect(&answer, &kv::Timer::timeout, [&] { answered = true; });
    answer.start(730);

    EXPECT_TRUE(kv::waitProcessing(5000, [&] { return answered; }, 100));
    EXPECT_EQ(kv::clock().elapsedMs(), 800); // the poll that saw it

    const qint64 before = kv::clock().elapsedMs();
    EXPECT_FALSE(kv::waitProcessing(1234, [] { return false; }, 500));
    EXPECT_EQ(kv::clock().elapsedMs() - before, 1234);

    // Posted events are served while waiting.
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    EXPECT_TRUE(kv::waitProcessing(0, [&] { return posted; }));
}

TEST(Clock, RealClockWaitsAreBoundedAndDoNotSpin)
{
    kv::setClock(nullptr);
    EXPECT_FALSE(kv::clock().isFake());
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_LE(qAbs(kv::clock().now().msecsTo(before)), 1000);

    kv::Timer t;
    int fired = 0;
    QObject::connect(&t, &kv::Timer::timeout, [&] { ++fired; });
    t.start(1);
    EXPECT_TRUE(t.isActive());
    EXPECT_TRUE(kv::waitProcessing(5000, [&] { return fired >= 2; }, 1));
    t.stop();
    EXPECT_FALSE(t.isActive());

    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = cpuMs();
    EXPECT_FALSE(kv::waitProcessing(60, [] { return false; }, 20));
    const qint64 took = wall.elapsed();
    EXPECT_GE(took, 60);
    EXPECT_LT(took, 1000);
    EXPECT_LT(cpuMs() - cpu0, 30); // it slept in the event loop
}
