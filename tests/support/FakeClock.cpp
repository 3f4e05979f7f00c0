#include "support/FakeClock.h"

#include <QCoreApplication>
#include <algorithm>

namespace kvtest {

FakeClock::FakeClock(const QDateTime& start, bool install)
    : now_(start)
{
    if (install)
        this->install();
}

FakeClock::~FakeClock()
{
    for (auto& [t, due] : timers_)
        release(*t);
    timers_.clear();
    if (installed_ && &kv::clock() == this)
        kv::setClock(previous_);
}

void FakeClock::install()
{
    if (installed_ && &kv::clock() == this)
        return;
    kv::Clock* before = &kv::clock();
    // The system clock is what nullptr restores.
    kv::setClock(nullptr);
    previous_ = &kv::clock() == before ? nullptr : before;
    kv::setClock(this);
    installed_ = true;
}

QDateTime FakeClock::now() const { return now_; }
qint64 FakeClock::elapsedMs() const { return elapsed_; }
void FakeClock::setNow(const QDateTime& t) { now_ = t; }

void FakeClock::sleep(int ms, Wait how)
{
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

void FakeClock::advance(qint64 ms)
{
    const qint64 target = elapsed_ + std::max<qint64>(ms, 0);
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
        if (t->isSingleShot()) {
            timers_.erase(next);
            release(*t);
        } else {
            // A zero interval still moves on, or advance would never end.
            next->second = {elapsed_ + std::max(t->interval(), 1), ++armSeq_};
        }
        // Slots may start, stop or delete timers, or advance the clock again.
        emit t->timeout();
    }
    if (target > elapsed_) {
        now_ = now_.addMSecs(target - elapsed_);
        elapsed_ = target;
    }
}

void FakeClock::arm(kv::Timer& t) { timers_[&t] = {elapsed_ + t.interval(), ++armSeq_}; }

void FakeClock::disarm(kv::Timer& t) { timers_.erase(&t); }

bool FakeClock::armed(const kv::Timer& t) const { return timers_.count(const_cast<kv::Timer*>(&t)) > 0; }

} // namespace kvtest
