/*
 * Keeps simulated wall time and elapsed time that move on only when a caller asks. FakeClock
 * forwards to the Relogio it owns, which can stand in as the process-wide clock and later put the
 * earlier one back. Armed timers wait in one map; advance picks them out in due order and fires
 * them on the calling thread, so a test sees their effects as soon as the call returns.
 */
#include "support/FakeClock.h"

#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>

namespace kvtest {

// The clock proper: its sleeps advance it at once.
class FakeClock::Relogio : public kv::Clock {
public:
    Relogio(const QDateTime& start, bool install);
    ~Relogio() override;

    void install();

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    // ServeEvents: posted events are served, then advance(ms). Block: the
    // time moves on but no timer fires until the next advance, as a blocked
    // thread serves none.
    void sleep(int ms, Wait how = Wait::ServeEvents) override;

    void setNow(const QDateTime& t);
    void advance(qint64 ms);

protected:
    void arm(kv::Timer& t) override;
    void disarm(kv::Timer& t) override;
    bool armed(const kv::Timer& t) const override;

private:
    // Due times count on the elapsed_ scale, not the wall clock, so setNow cannot make a timer
    // early or late. The sequence number settles ties.
    struct Due {
        qint64 at = 0;
        quint64 seq = 0;
    };
    QDateTime now_;
    qint64 elapsed_ = 0;
    quint64 armSeq_ = 0;
    std::map<kv::Timer*, Due> timers_;
    kv::Clock* previous_ = nullptr;
    bool installed_ = false;
};

FakeClock::FakeClock(const QDateTime& start, bool install) : d_(std::make_unique<Relogio>(start, install)) {}
FakeClock::~FakeClock() = default;
void FakeClock::install()
{
    d_->install();
}
QDateTime FakeClock::now() const
{
    return d_->now();
}
qint64 FakeClock::elapsedMs() const
{
    return d_->elapsedMs();
}
void FakeClock::sleep(int ms)
{
    d_->sleep(ms);
}
void FakeClock::setNow(const QDateTime& t)
{
    d_->setNow(t);
}
void FakeClock::advance(qint64 ms)
{
    d_->advance(ms);
}
kv::Clock& FakeClock::clock()
{
    return *d_;
}

FakeClock::Relogio::Relogio(const QDateTime& start, bool install) : now_(start)
{
    if (install)
        this->install();
}

FakeClock::Relogio::~Relogio()
{
    for (auto& [t, due] : timers_)
        release(*t);
    timers_.clear();
    // Steps back only while it is still the current clock; one installed later stays in place.
    if (installed_ && &kv::clock() == this)
        kv::setClock(previous_);
}

void FakeClock::Relogio::install()
{
    // A second install would record this clock as its own predecessor, and the destructor would
    // then put back a dying object.
    if (installed_ && &kv::clock() == this)
        return;
    kv::Clock* before = &kv::clock();
    // The system clock is what nullptr restores.
    kv::setClock(nullptr);
    previous_ = &kv::clock() == before ? nullptr : before;
    kv::setClock(this);
    installed_ = true;
}

QDateTime FakeClock::Relogio::now() const
{
    return now_;
}
qint64 FakeClock::Relogio::elapsedMs() const
{
    return elapsed_;
}
void FakeClock::Relogio::setNow(const QDateTime& t)
{
    now_ = t;
}

void FakeClock::Relogio::sleep(int ms, Wait how)
{
    // Timers passed over here stay in the map, overdue. One due at 100 with a block to 250 fires
    // on the next advance, even advance(0), and sees 250.
    if (how == Wait::Block) {
        const qint64 step = std::max(ms, 0);
        now_ = now_.addMSecs(step);
        elapsed_ += step;
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    advance(ms);
}

void FakeClock::Relogio::advance(qint64 ms)
{
    const qint64 target = elapsed_ + std::max<qint64>(ms, 0);
    // The map is searched afresh each round because a slot may have changed it, so no iterator is
    // kept across a firing.
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.at > target)
                continue;
            if (next == timers_.end() || it->second.at < next->second.at
                || (it->second.at == next->second.at && it->second.seq < next->second.seq))
                next = it;
        }
        if (next == timers_.end())
            break;
        kv::Timer* t = next->first;
        if (next->second.at > elapsed_) {
            now_ = now_.addMSecs(next->second.at - elapsed_);
            elapsed_ = next->second.at;
        }
        // The map is updated before the slot runs, so a slot can restart or stop its own timer.
        // With interval 30, advance(100) from 0 fires at 30, 60 and 90 and leaves 120 pending.
        if (t->isSingleShot()) {
            timers_.erase(next);
            release(*t);
        } else {
            // A zero interval still moves on, or advance would never end.
            next->second = {elapsed_ + std::max(t->interval(), 1), ++armSeq_};
        }
        // Slots may start, stop or delete timers, or advance the clock again.
        kv::ExclusiveWait::fire(*t);
    }
    // A slot that advanced the clock itself may already have passed the target; time is never
    // taken back.
    if (target > elapsed_) {
        now_ = now_.addMSecs(target - elapsed_);
        elapsed_ = target;
    }
}

void FakeClock::Relogio::arm(kv::Timer& t)
{
    // Arming again replaces the old entry, so the interval restarts from now and the timer queues
    // behind others due at the same instant.
    timers_[&t] = {elapsed_ + t.interval(), ++armSeq_};
}

void FakeClock::Relogio::disarm(kv::Timer& t)
{
    timers_.erase(&t);
}

bool FakeClock::Relogio::armed(const kv::Timer& t) const
{
    return timers_.count(const_cast<kv::Timer*>(&t)) > 0;
}

} // namespace kvtest
