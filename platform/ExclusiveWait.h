#pragma once
// A wait that serves events inside an exchange nothing may re-enter (a card
// transaction driving a vendor library or exchange files). While a guard
// lives, the rest of the program stays out of the exchange:
// - a kv::Timer armed before the outermost guard began that falls due is
//   held and fires once, in due order, after the last guard ends (nothing if
//   it was stopped, restarted or destroyed meanwhile). Timers the exchange
//   arms itself (a dialog's countdown) fire as usual, and so do the ones
//   marked external;
// - user input (mouse, keys, wheel, shortcuts, context menus, touch, drops,
//   the window system's close requests) is dropped unless a live guard lets
//   it through.
// Paints, exposes, resizes, layouts, queued calls and socket notifiers pass,
// so windows repaint and work handed over by other threads is not lost.
#include <QtGlobal>
#include <functional>

class QEvent;
class QObject;

namespace kv {

class Timer;

class ExclusiveWait {
public:
    // Input a guard lets through: true delivers the event as usual. It may
    // act on the event itself and answer false (a key taken as a command).
    using Allow = std::function<bool(QObject* receiver, QEvent* e)>;

    explicit ExclusiveWait(Allow allow = {});
    ~ExclusiveWait();
    ExclusiveWait(const ExclusiveWait&) = delete;
    ExclusiveWait& operator=(const ExclusiveWait&) = delete;

    static bool active();
    // The kinds of event the guard stops.
    static bool isUserInput(const QEvent* e);

    // The timer stands for something outside the program (a simulated
    // device, client program or server): no guard holds it.
    static void setExternal(Timer& t, bool external = true);

    // Clocks call this when a kv::Timer falls due: it emits the timeout, or
    // holds it while a guard lives.
    static void fire(Timer& t);

private:
    friend class Timer;
    // Timer's own bookkeeping: a held timeout of an older run is void.
    static void armed(const Timer& t);
    static void stopped(const Timer& t);
    static void destroyed(const Timer& t);
    static bool hold(Timer& t);
    static void deliver();

    Allow allow_;
};

// sleepProcessing under a guard of its own.
void sleepExclusive(int ms);

} // namespace kv
