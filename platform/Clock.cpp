#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kv {

namespace {

class SystemClock : public Clock {
public:
    SystemClock() { timer_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};

SystemClock& systemClock()
{
    static SystemClock c;
    return c;
}

std::atomic<Clock*> g_clock{nullptr};

// Every kv::Timer, so a fake clock can find the ones it must fire.
QMutex g_timersMutex;
std::vector<Timer*> g_timers;
quint64 g_armSeq = 0;

} // namespace

Clock& clock()
{
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

void setClock(Clock* c) { g_clock.store(c); }

struct Timer::Data {
    QTimer* qt = nullptr;
    int interval = 0;
    bool singleShot = false;
    // Under a fake clock: armed, due at this elapsedMs, armed in this order.
    bool fakeActive = false;
    qint64 due = 0;
    quint64 seq = 0;
};

// ---- FakeClock ----

FakeClock::FakeClock(const QDateTime& start)
    : now_(start)
{
}

FakeClock::~FakeClock()
{
    Clock* self = this;
    g_clock.compare_exchange_strong(self, nullptr);
}

QDateTime FakeClock::now() const { return now_; }
qint64 FakeClock::elapsedMs() const { return elapsed_; }
void FakeClock::setNow(const QDateTime& t) { now_ = t; }

void FakeClock::advance(qint64 ms)
{
    const qint64 target = elapsed_ + std::max<qint64>(ms, 0);
    for (;;) {
        Timer* next = nullptr;
        {
            QMutexLocker lock(&g_timersMutex);
            for (Timer* t : g_timers) {
                const Timer::Data& td = *t->d;
                if (!td.fakeActive || td.due > target)
                    continue;
                if (!next || td.due < next->d->due || (td.due == next->d->due && td.seq < next->d->seq))
                    next = t;
            }
            if (!next)
                break;
            Timer::Data& nd = *next->d;
            if (nd.due > elapsed_) {
                now_ = now_.addMSecs(nd.due - elapsed_);
                elapsed_ = nd.due;
            }
            if (nd.singleShot) {
                nd.fakeActive = false;
            } else {
                // A zero interval still moves on, or advance would never end.
                nd.due = elapsed_ + std::max(nd.interval, 1);
                nd.seq = ++g_armSeq;
            }
        }
        // Slots may start, stop or delete timers, or advance the clock again.
        emit next->timeout();
    }
    if (target > elapsed_) {
        now_ = now_.addMSecs(target - elapsed_);
        elapsed_ = target;
    }
}

// ---- Timer ----

Timer::Timer(QObject* parent)
    : QObject(parent)
    , d(new Data)
{
    QMutexLocker lock(&g_timersMutex);
    g_timers.push_back(this);
}

Timer::~Timer()
{
    {
        QMutexLocker lock(&g_timersMutex);
        g_timers.erase(std::remove(g_timers.begin(), g_timers.end(), this), g_timers.end());
    }
    delete d;
}

void Timer::setInterval(int ms)
{
    d->interval = std::max(ms, 0);
    if (d->qt)
        d->qt->setInterval(d->interval);
    if (d->fakeActive)
        start(); // like QTimer: a running timer restarts with the new interval
}

int Timer::interval() const { return d->interval; }

void Timer::setSingleShot(bool s)
{
    d->singleShot = s;
    if (d->qt)
        d->qt->setSingleShot(s);
}

bool Timer::isSingleShot() const { return d->singleShot; }

void Timer::start()
{
    stop();
    if (clock().isFake()) {
        QMutexLocker lock(&g_timersMutex);
        d->fakeActive = true;
        d->due = clock().elapsedMs() + d->interval;
        d->seq = ++g_armSeq;
        return;
    }
    if (!d->qt) {
        d->qt = new QTimer(this);
        connect(d->qt, &QTimer::timeout, this, &Timer::timeout);
    }
    d->qt->setSingleShot(d->singleShot);
    d->qt->start(d->interval);
}

void Timer::start(int ms)
{
    d->interval = std::max(ms, 0);
    start();
}

void Timer::stop()
{
    {
        QMutexLocker lock(&g_timersMutex);
        d->fakeActive = false;
    }
    if (d->qt)
        d->qt->stop();
}

bool Timer::isActive() const
{
    return d->fakeActive || (d->qt && d->qt->isActive());
}

// ---- waiting ----

bool waitProcessing(int maxMs, const std::function<bool()>& done, int pollMs)
{
    pollMs = std::max(pollMs, 1);
    maxMs = std::max(maxMs, 0);
    if (auto* fake = dynamic_cast<FakeClock*>(&clock())) {
        qint64 waited = 0;
        for (;;) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            if (done && done())
                return true;
            if (waited >= maxMs)
                return done && done();
            const qint64 step = std::min<qint64>(pollMs, maxMs - waited);
            fake->advance(step);
            waited += step;
        }
    }

    QElapsedTimer t;
    t.start();
    const bool canLoop = QCoreApplication::instance() != nullptr;
    for (;;) {
        if (canLoop)
            QCoreApplication::processEvents();
        if (done && done())
            return true;
        const qint64 left = maxMs - t.elapsed();
        if (left <= 0)
            return done && done();
        const int step = int(std::min<qint64>(pollMs, left));
        if (canLoop) {
            // Sleeps in the event loop until the step ends, serving events meanwhile.
            QEventLoop loop;
            QTimer::singleShot(step, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
    }
}

void sleepProcessing(int ms)
{
    waitProcessing(ms, {}, std::max(ms, 1));
}

} // namespace kv
