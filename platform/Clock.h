#pragma once
// Time goes through one seam so tests can drive it. Production code asks
// kv::clock() for the time, uses kv::Timer for periodic work and
// kv::waitProcessing for "wait while processing events". With a FakeClock
// installed, timers fire and waits end when the test advances the clock,
// and nothing ever sleeps.
#include <QDateTime>
#include <QObject>
#include <functional>

namespace kv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds (for time-outs and intervals).
    virtual qint64 elapsedMs() const = 0;
    virtual bool isFake() const { return false; }
};

Clock& clock();
// Installs a clock (tests); nullptr restores the system clock. Not owned.
void setClock(Clock* c);

class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0)));
    ~FakeClock() override; // uninstalls itself when still installed
    QDateTime now() const override;
    qint64 elapsedMs() const override;
    bool isFake() const override { return true; }
    void setNow(const QDateTime& t); // the wall clock only; no timer fires
    // Moves time on and fires, in order, every kv::Timer due in between
    // (repeating ones as often as they fall due; at the same instant the one
    // armed first fires first). Slots may start, stop or delete timers and
    // advance the clock again.
    void advance(qint64 ms);

private:
    QDateTime now_;
    qint64 elapsed_ = 0;
};

// A timer that follows the installed clock: a QTimer under the system clock,
// fired by FakeClock::advance under a fake one. Which of the two is decided
// at start(), so tests install their clock before starting timers.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;
    void setInterval(int ms);
    int interval() const;
    void setSingleShot(bool s);
    bool isSingleShot() const;
    void start();
    void start(int ms);
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    struct Data;
    Data* d;
    friend class FakeClock;
};

// Processes events until done() is true or maxMs pass (checking every
// pollMs); returns done()'s last answer. Under a FakeClock each poll advances
// the clock by pollMs instead of waiting. Never a busy loop: under the
// system clock it sleeps in a local event loop between polls.
bool waitProcessing(int maxMs, const std::function<bool()>& done, int pollMs = 50);
// "Sleep with message processing" for ms milliseconds.
void sleepProcessing(int ms);

} // namespace kv
