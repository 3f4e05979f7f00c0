/*
 * Checks timers, waits and sleeps on a fake clock, where time moves only when the test or a wait
 * advances it, and on the real clock, where waits are measured. A timer belongs to the clock it
 * was started on, so a FakeClock is created before the timers are started. The last test covers
 * pinning the local time zone, which works on the process environment and therefore puts it back
 * at the end.
 */
#include "platform/Clock.h"
#include "platform/LocalTimeZone.h"
#include "support/FakeClock.h"
#include "QtPrinters.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Processor time used by the whole process, in milliseconds: 2 s and 345678901 ns give 2345. Time
// spent sleeping does not count, which is how a busy wait shows.
qint64 cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

TEST(Clock, FakeAdvanceFiresTimersInTimeOrder)
{
    kvtest::FakeClock fake;
    const QDateTime start = kv::clock().now();
    QStringList log;
    kv::Timer clockTick, nfce, once;
    clockTick.setInterval(1000);
    nfce.setInterval(2500);
    once.setSingleShot(true);
    once.setInterval(1500);
    // Logging the elapsed time shows that the clock stands at each timer's own due time while its
    // slot runs, not at the end of the advance.
    QObject::connect(&clockTick, &kv::Timer::timeout, [&] { log << QStringLiteral("tick@%1").arg(kv::clock().elapsedMs()); });
    QObject::connect(&nfce, &kv::Timer::timeout, [&] { log << QStringLiteral("nfce@%1").arg(kv::clock().elapsedMs()); });
    QObject::connect(&once, &kv::Timer::timeout, [&] { log << QStringLiteral("once@%1").arg(kv::clock().elapsedMs()); });
    clockTick.start();
    nfce.start();
    once.start();
    EXPECT_TRUE(once.isActive());

    // At 5000 two timers are due: nfce was last armed at 2500 and clockTick at 4000, so nfce goes
    // first.
    fake.advance(5000);
    EXPECT_EQ(log, QStringList({"tick@1000", "once@1500", "tick@2000", "nfce@2500", "tick@3000",
                                "tick@4000", "nfce@5000", "tick@5000"})); // same time: armed first, fires first
    EXPECT_FALSE(once.isActive());
    EXPECT_TRUE(clockTick.isActive());
    EXPECT_EQ(kv::clock().now(), start.addSecs(5));

    // Stopped timers stay quiet; the wall clock can jump without firing anything.
    log.clear();
    clockTick.stop();
    // Moves the date alone; the elapsed time that drives the timers stays at 5000.
    fake.setNow(start.addDays(1));
    // The nfce timer is still running, but its next turn is at 7500, so nothing is due up to 5999.
    fake.advance(999);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(kv::clock().elapsedMs(), 5999);
    EXPECT_EQ(kv::clock().now(), start.addDays(1).addMSecs(999));
}

TEST(Clock, TimerSlotsMayRestartStopAndDeleteTimers)
{
    kvtest::FakeClock fake;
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
        // This wait advances the fake clock again from inside the outer advance, so the clock must
        // bear nested calls.
        kv::sleepProcessing(1000); // a dialog that waits with message processing
        status.start(300);
    });
    int statusCount = 0;
    QObject::connect(&status, &kv::Timer::timeout, [&] { ++statusCount; });
    QObject::connect(doomed.get(), &kv::Timer::timeout, [&] {
        log << QStringLiteral("doomed@%1").arg(kv::clock().elapsedMs());
        // Last step of the slot, because it destroys the timer that is calling it.
        doomed.reset();
    });
    fuel.start();
    status.start();
    doomed->start();

    fake.advance(20000);
    EXPECT_EQ(log, QStringList({"doomed@100", "fuel@20000"}));
    EXPECT_FALSE(doomed);
    // 20000 / 300 gives 66 whole turns, the last at 19800.
    EXPECT_EQ(statusCount, 66);               // none while the dialog ran
    EXPECT_EQ(kv::clock().elapsedMs(), 21000); // the nested wait moved time on
    // The status timer was restarted at 21000, so its next turn is at 21300.
    fake.advance(300);
    EXPECT_EQ(statusCount, 67);
}

TEST(Clock, WaitProcessingUnderFakeClockAdvancesInsteadOfWaiting)
{
    kvtest::FakeClock fake;
    kv::Timer answer;
    answer.setSingleShot(true);
    bool answered = false;
    QObject::connect(&answer, &kv::Timer::timeout, [&] { answered = true; });
    // Polls fall on multiples of 100, so the answer at 730 is seen at 800.
    answer.start(730);

    EXPECT_TRUE(kv::waitProcessing(5000, [&] { return answered; }, 100));
    EXPECT_EQ(kv::clock().elapsedMs(), 800); // the poll that saw it

    const qint64 before = kv::clock().elapsedMs();
    // The steps are 500, 500 and 234: the last is cut so that the wait ends exactly on its limit.
    EXPECT_FALSE(kv::waitProcessing(1234, [] { return false; }, 500));
    EXPECT_EQ(kv::clock().elapsedMs() - before, 1234);

    // Posted events are served while waiting.
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    // Even with no time to wait, pending events are served before giving up.
    EXPECT_TRUE(kv::waitProcessing(0, [&] { return posted; }));
}

TEST(Clock, RealClockWaitsAreBoundedAndDoNotSpin)
{
    // A null clock brings back the real one.
    kv::setClock(nullptr);
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_LE(qAbs(kv::clock().now().msecsTo(before)), 1000);

    kv::Timer t;
    int fired = 0;
    QObject::connect(&t, &kv::Timer::timeout, [&] { ++fired; });
    t.start(1);
    EXPECT_TRUE(t.isActive());
    // Ends at the second firing; the 5 seconds are a ceiling for a slow machine.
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
    // A busy loop would use about 60 ms of processor time here.
    EXPECT_LT(cpuMs() - cpu0, 30); // it slept in the event loop
}

TEST(Clock, BlockingSleepMovesTimeButFiresNothingUntilEventsAreServed)
{
    kvtest::FakeClock fake;
    QStringList log;
    kv::Timer tick, once;
    tick.setInterval(100);
    once.setSingleShot(true);
    QObject::connect(&tick, &kv::Timer::timeout, [&] { log << QStringLiteral("tick@%1").arg(kv::clock().elapsedMs()); });
    QObject::connect(&once, &kv::Timer::timeout, [&] { log << QStringLiteral("once@%1").arg(kv::clock().elapsedMs()); });
    tick.start();
    once.start(150);

    // A device exchange holds the thread: no timer may start a second one meanwhile.
    kv::clock().sleep(350, kv::Clock::Wait::Block);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(kv::clock().elapsedMs(), 350);

    // Served afterwards, in due order, each late one once, as a real loop would.
    kv::clock().sleep(0);
    EXPECT_EQ(log, QStringList({"tick@350", "once@350"}));
    log.clear();
    // The next tick counts from the late firing at 350, hence 450.
    kv::clock().sleep(100);
    EXPECT_EQ(log, QStringList({"tick@450"}));
}

TEST(Clock, FakeClocksNestAndReleaseTheirTimers)
{
    // Kept to prove that the same clock object is back once both fakes are gone.
    kv::Clock* system = &kv::clock();
    kv::Timer t;
    int fired = 0;
    QObject::connect(&t, &kv::Timer::timeout, [&] { ++fired; });
    {
        kvtest::FakeClock outer;
        EXPECT_EQ(&kv::clock(), &outer.clock());
        {
            kvtest::FakeClock inner(QDateTime(QDate(2030, 5, 1), QTime(8, 0)));
            EXPECT_EQ(kv::clock().now(), QDateTime(QDate(2030, 5, 1), QTime(8, 0)));
            t.start(1000);
            // The timer was armed on the inner clock, so advancing the outer one must not reach
            // it.
            outer.advance(5000);
            EXPECT_EQ(fired, 0) << "armed on the inner clock";
        }
        EXPECT_EQ(&kv::clock(), &outer.clock());
        EXPECT_FALSE(t.isActive()) << "its clock is gone";
        // The same timer object can be started again, now on the clock that is current.
        t.start(1000);
        outer.advance(1000);
        EXPECT_EQ(fired, 1);
    }
    EXPECT_EQ(&kv::clock(), system);
    EXPECT_FALSE(t.isActive());
}

TEST(Clock, LoopForARealPeerIsBoundedInRealTimeUnderAnyClock)
{
    kvtest::FakeClock fake;
    {
        QEventLoop loop;
        // The quit is queued before the loop runs and is delivered inside it, so the wait ends
        // well before its limit.
        QTimer::singleShot(0, &loop, &QEventLoop::quit); // the answer is already there
        EXPECT_TRUE(kv::runLoopFor(loop, 5000));
    }
    QEventLoop silent;
    QElapsedTimer wall;
    wall.start();
    // Nobody quits this loop, so the real-time limit ends it and the result is false.
    EXPECT_FALSE(kv::runLoopFor(silent, 30));
    EXPECT_GE(wall.elapsed(), 30);
    EXPECT_LT(wall.elapsed(), 1000);
    EXPECT_EQ(fake.elapsedMs(), 0) << "the test's time is not touched";
}

// The station pins the system's zone at start: local times and the zone Qt
// reports stay what they are with TZ unset, and a TZ the operator set wins.
TEST(LocalTimeZone, PinningKeepsTheSystemZoneAndLeavesASetOneAlone)
{
    const QByteArray saved = qgetenv("TZ");
    // An unset TZ and an empty one read alike, so this flag is needed to restore the right state.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    // The text names no zone, so it is read as local time and its instant shows which zone is in
    // force.
    const auto localMs = [] {
        return QDateTime::fromString(QStringLiteral("2026-07-01T12:00:00"), Qt::ISODate).toMSecsSinceEpoch();
    };

    qunsetenv("TZ");
    // The C library keeps the zone it read before, so it must be told after each change of TZ.
    tzset();
    const qint64 unsetMs = localMs();
    const QByteArray unsetId = QTimeZone::systemTimeZoneId();
    kv::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(localMs(), unsetMs);
    EXPECT_EQ(QTimeZone::systemTimeZoneId(), unsetId);

    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    kv::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("America/Sao_Paulo"));
    // 12:00 in São Paulo on that date is three hours behind UTC, or -10800 seconds.
    EXPECT_EQ(QDateTime::fromString(QStringLiteral("2026-07-01T12:00:00"), Qt::ISODate).offsetFromUtc(), -3 * 3600);

    // TZ belongs to the whole process, so later tests would inherit the change. The checks above
    // do not stop the test on failure, so this part is still reached.
    if (wasSet)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}
