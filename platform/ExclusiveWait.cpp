#include "platform/ExclusiveWait.h"
#include "platform/Clock.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kv {

namespace {

struct Held {
    QPointer<Timer> timer;
    quint64 serial = 0;
};

class InputFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override;
};

// What a guard needs to know of a timer.
struct Run {
    quint64 serial = 0; // moves on at every start and stop
    quint64 span = 0;   // the guard it was armed under (0: none)
    bool external = false;
};

struct State {
    int depth = 0;
    quint64 span = 0;
    std::unordered_map<const Timer*, Run> runs;
    std::vector<const ExclusiveWait::Allow*> allows;
    std::vector<Held> held;
    QPointer<QCoreApplication> filtered;
    bool posted = false;
};

State& state()
{
    static State* s = new State; // outlives every static timer
    return *s;
}

InputFilter& inputFilter()
{
    static InputFilter f;
    return f;
}

// The guard belongs to the GUI thread; timers of other threads are not held.
bool otherThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

bool InputFilter::eventFilter(QObject* o, QEvent* e)
{
    // A window hands the event on to its widget, where it is judged.
    if (!ExclusiveWait::isUserInput(e) || o->isWindowType())
        return false;
    const std::vector<const ExclusiveWait::Allow*> allows = state().allows; // an Allow may run code
    for (auto it = allows.rbegin(); it != allows.rend(); ++it)
        if (**it && (**it)(o, e))
            return false;
    return true;
}

} // namespace

ExclusiveWait::ExclusiveWait(Allow allow) : allow_(std::move(allow))
{
    State& s = state();
    if (s.depth++ == 0) {
        ++s.span;
        s.filtered = QCoreApplication::instance();
        if (s.filtered)
            s.filtered->installEventFilter(&inputFilter());
    }
    s.allows.push_back(&allow_);
}

ExclusiveWait::~ExclusiveWait()
{
    State& s = state();
    s.allows.erase(std::find(s.allows.begin(), s.allows.end(), &allow_));
    if (--s.depth > 0)
        return;
    if (s.filtered)
        s.filtered->removeEventFilter(&inputFilter());
    if (s.held.empty() || s.posted)
        return;
    // Delivered from the event loop that runs next, not from inside the
    // code that ends the wait.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        s.posted = true;
        QMetaObject::invokeMethod(
            app, [] { deliver(); }, Qt::QueuedConnection);
    } else {
        deliver();
    }
}

bool ExclusiveWait::active()
{
    return state().depth > 0;
}

bool ExclusiveWait::isUserInput(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod: return true;
    case QEvent::Close:
        // The window system's request; a close the program itself sends passes.
        return e->spontaneous();
    default: return false;
    }
}

void ExclusiveWait::setExternal(Timer& t, bool external)
{
    if (!otherThread())
        state().runs[&t].external = external;
}

void ExclusiveWait::fire(Timer& t)
{
    if (!hold(t))
        emit t.timeout();
}

void ExclusiveWait::armed(const Timer& t)
{
    if (otherThread())
        return;
    State& s = state();
    Run& r = s.runs[&t];
    ++r.serial;
    r.span = s.depth > 0 ? s.span : 0;
}

void ExclusiveWait::stopped(const Timer& t)
{
    if (otherThread())
        return;
    auto it = state().runs.find(&t);
    if (it != state().runs.end())
        ++it->second.serial;
}

void ExclusiveWait::destroyed(const Timer& t)
{
    if (!otherThread())
        state().runs.erase(&t);
}

bool ExclusiveWait::hold(Timer& t)
{
    if (otherThread())
        return false;
    State& s = state();
    if (s.depth == 0) {
        if (!s.held.empty())
            deliver(); // what fell due during the wait goes first
        return false;
    }
    const Run& r = s.runs[&t];
    if (r.external || (r.span != 0 && r.span == s.span))
        return false;
    for (const Held& h : s.held)
        if (h.timer == &t && h.serial == r.serial)
            return true; // a repeating timer is owed once
    s.held.push_back({&t, r.serial});
    return true;
}

void ExclusiveWait::deliver()
{
    State& s = state();
    s.posted = false;
    // A slot that starts a guard of its own leaves the rest held for its end.
    while (s.depth == 0 && !s.held.empty()) {
        const Held h = s.held.front();
        s.held.erase(s.held.begin());
        if (!h.timer)
            continue;
        const auto it = s.runs.find(h.timer.data());
        if (it != s.runs.end() && it->second.serial == h.serial)
            emit h.timer->timeout();
    }
}

void sleepExclusive(int ms)
{
    const ExclusiveWait guard;
    sleepProcessing(ms);
}

} // namespace kv
