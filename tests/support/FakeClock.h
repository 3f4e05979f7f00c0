#pragma once
// A clock whose time moves only when the test says: its sleeps advance it at
// once, and advancing fires the kv::Timers that fall due in between, so no
// test ever waits.
//
//   kvtest::FakeClock clock;        // installed while it lives
//   clock.advance(60000);           // a minute passes; timers fire in order
#include "platform/Clock.h"

#include <QDateTime>
#include <map>

namespace kvtest {

class FakeClock : public kv::Clock {
public:
    // Installs itself unless install is false; on destruction the clock
    // installed before comes back.
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0)),
                       bool install = true);
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void install();

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    // ServeEvents: posted events are served, then advance(ms). Block: the
    // time moves on but no timer fires until the next advance, as a blocked
    // thread serves none.
    void sleep(int ms, Wait how = Wait::ServeEvents) override;

    void setNow(const QDateTime& t); // the wall clock only; no timer fires
    // Moves time on and fires, in order, every kv::Timer due in between
    // (repeating ones as often as they fall due; at the same instant the one
    // armed first fires first). Slots may start, stop or delete timers and
    // advance the clock again.
    void advance(qint64 ms);

protected:
    void arm(kv::Timer& t) override;
    void disarm(kv::Timer& t) override;
    bool armed(const kv::Timer& t) const override;

private:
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

} // namespace kvtest
