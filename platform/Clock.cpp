#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace kv {

// The wall clock, QTimer for timers and a local event loop for sleeps.
class SystemClock : public Clock {
public:
    SystemClock() { started_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return started_.elapsed(); }

    void sleep(int ms, Wait how) override
    {
        ms = std::max(ms, 0);
        // A local loop needs the application's event machinery.
        if (how == Wait::ServeEvents && QCoreApplication::instance()) {
            if (ms == 0) {
                QCoreApplication::processEvents();
                return;
            }
            QEventLoop loop;
            QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit); // never early
            loop.exec();
            return;
        }
        QThread::msleep(ulong(ms));
    }

protected:
    void arm(Timer& t) override
    {
        if (!t.qt_) {
            t.qt_ = new QTimer(&t);
            QObject::connect(t.qt_, &QTimer::timeout, &t, [&t] { ExclusiveWait::fire(t); });
        }
        t.qt_->setSingleShot(t.singleShot_);
        t.qt_->start(t.interval_);
    }
    void disarm(Timer& t) override
    {
        if (t.qt_)
            t.qt_->stop();
    }
    bool armed(const Timer& t) const override { return t.qt_ && t.qt_->isActive(); }

private:
    QElapsedTimer started_;
};

namespace {

SystemClock& systemClock()
{
    static SystemClock c;
    return c;
}

std::atomic<Clock*> g_clock{nullptr};

} // namespace

Clock& clock()
{
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

void setClock(Clock* c) { g_clock.store(c); }

void Clock::release(Timer& t) { t.armedBy_ = nullptr; }

// ---- waiting ----

bool waitProcessing(int maxMs, const std::function<bool()>& done, int pollMs)
{
    Clock& c = clock();
    pollMs = std::max(pollMs, 1);
    maxMs = std::max(maxMs, 0);
    const qint64 start = c.elapsedMs();
    // Counted from the sleeps themselves: the clock's whole milliseconds
    // could end the wait up to one early. The clock still bounds a wait whose
    // event handling takes long.
    qint64 slept = 0;
    for (;;) {
        c.sleep(0, Clock::Wait::ServeEvents); // what is due now is served first
        if (done && done())
            return true;
        if (slept >= maxMs || c.elapsedMs() - start > maxMs)
            return done && done();
        const int step = int(std::min<qint64>(pollMs, maxMs - slept));
        c.sleep(step, Clock::Wait::ServeEvents);
        slept += step;
    }
}

void sleepProcessing(int ms)
{
    waitProcessing(ms, {}, std::max(ms, 1));
}

bool runLoopFor(QEventLoop& loop, int maxMs, int flags)
{
    QTimer guard;
    guard.setSingleShot(true);
    guard.setTimerType(Qt::PreciseTimer); // a coarse one may end the wait early
    bool expired = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    guard.start(std::max(maxMs, 0));
    loop.exec(QEventLoop::ProcessEventsFlags(flags));
    return !expired;
}

} // namespace kv
