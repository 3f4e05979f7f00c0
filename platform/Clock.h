#pragma once
// Time goes through one seam so tests can drive it. Production code asks
// kv::clock() for the time, lets time pass with clock().sleep() (or the
// waitProcessing/sleepProcessing helpers built on it) and uses kv::Timer
// (platform/Timer.h) for periodic work. A test installs a clock of its own
// (tests/support has one whose time moves only when the test says), so
// timers fire and waits end without anything ever sleeping.
#include <QDateTime>
#include <QObject>
#include <functional>

class QEventLoop;
class QTimer;

namespace kv {

class Timer;

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds (for time-outs and intervals).
    virtual qint64 elapsedMs() const = 0;

    enum class Wait {
        ServeEvents, // a local event loop: the thread's timers, sockets and windows are served
        Block,       // the thread is held and serves nothing (a device exchange in progress)
    };
    // Lets ms milliseconds pass on this clock. Never a busy loop.
    virtual void sleep(int ms, Wait how = Wait::ServeEvents) = 0;

protected:
    friend class Timer;
    // How a kv::Timer runs under this clock. arm() is called with the timer
    // stopped, its interval and single-shot flag set; the clock emits
    // Timer::timeout() when it falls due.
    virtual void arm(Timer& t) = 0;
    virtual void disarm(Timer& t) = 0;
    virtual bool armed(const Timer& t) const = 0;
    // For a clock that goes away with timers still armed on it.
    static void release(Timer& t);
};

Clock& clock();
// Installs a clock (tests); nullptr restores the system clock. Not owned.
void setClock(Clock* c);

// Processes events until done() is true or maxMs pass on the clock (checking
// every pollMs); returns done()'s last answer. Between polls the clock
// sleeps serving events.
bool waitProcessing(int maxMs, const std::function<bool()>& done, int pollMs = 50);
// "Sleep with message processing" for ms milliseconds.
void sleepProcessing(int ms);

// Serves events in 'loop' until something quits it or maxMs pass; false on
// the time-out. The bound is real time under any clock: what such a loop
// waits for is a real peer's answer (a network reply), which no test clock
// can hurry.
bool runLoopFor(QEventLoop& loop, int maxMs, int flags = 0);

} // namespace kv
