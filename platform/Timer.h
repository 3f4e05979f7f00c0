#pragma once
// kv::Timer apart from the clock: most units want one or the other, and a
// header holding a timer need not pull in the clock.
#include <QObject>

class QTimer;

namespace kv {

class Clock;

// A timer that follows the clock installed when it is started: a QTimer
// under the system clock, fired by the test's clock under a fake one. Tests
// install their clock before starting timers.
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
    friend class Clock;
    friend class SystemClock;
    int interval_ = 0;
    bool singleShot_ = false;
    Clock* armedBy_ = nullptr;
    QTimer* qt_ = nullptr; // under the system clock
};

} // namespace kv
