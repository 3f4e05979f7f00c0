/*
 * Arms a timer on whichever clock is installed at start, keeps that clock in armedBy_, and disarms
 * on the same one even if another has been installed since.
 */
#include "platform/Timer.h"
#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"

#include <QTimer>
#include <algorithm>

namespace kv {

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::~Timer()
{
    stop();
    ExclusiveWait::destroyed(*this);
}

void Timer::setInterval(int ms)
{
    interval_ = std::max(ms, 0);
    if (isActive())
        start(); // like QTimer: a running timer restarts with the new interval
}

int Timer::interval() const
{
    return interval_;
}

void Timer::setSingleShot(bool s)
{
    singleShot_ = s;
    if (qt_)
        qt_->setSingleShot(s);
}

bool Timer::isSingleShot() const
{
    return singleShot_;
}

void Timer::start()
{
    // A restart leaves the old clock first, so no two clocks hold this timer.
    stop();
    Clock& c = clock();
    armedBy_ = &c;
    ExclusiveWait::armed(*this);
    c.arm(*this);
}

void Timer::start(int ms)
{
    interval_ = std::max(ms, 0);
    start();
}

void Timer::stop()
{
    ExclusiveWait::stopped(*this);
    if (armedBy_) {
        Clock* c = armedBy_;
        // Cleared before the call, so isActive() is already false during disarm().
        armedBy_ = nullptr;
        c->disarm(*this);
    }
}

bool Timer::isActive() const
{
    return armedBy_ && armedBy_->armed(*this);
}

} // namespace kv
