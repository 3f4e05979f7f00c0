#pragma once
// A clock whose time moves only when the test says: its sleeps advance it at
// once, and advancing fires the kv::Timers that fall due in between, so no
// test ever waits.
//
//   kvtest::FakeClock clock;        // installed while it lives
//   clock.advance(60000);           // a minute passes; timers fire in order
// Its header stays clear of platform/Clock.h: touching the clock should not
// rebuild every test that merely moves time on.
#include <QDateTime>
#include <memory>

namespace kv {
class Clock;
}

namespace kvtest {

class FakeClock {
public:
    // Installs itself unless install is false; on destruction the clock
    // installed before comes back.
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0)),
                       bool install = true);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void install();

    QDateTime now() const;
    qint64 elapsedMs() const;
    // Posted events are served, then advance(ms), as a sleep serving events.
    void sleep(int ms);

    void setNow(const QDateTime& t); // the wall clock only; no timer fires
    // Moves time on and fires, in order, every kv::Timer due in between
    // (repeating ones as often as they fall due; at the same instant the one
    // armed first fires first). Slots may start, stop or delete timers and
    // advance the clock again.
    void advance(qint64 ms);

    // The clock itself, for code that is handed a kv::Clock.
    kv::Clock& clock();

private:
    class Relogio;
    std::unique_ptr<Relogio> d_;
};

} // namespace kvtest
