// An exclusive wait keeps the program out of the exchange it serves events
// for: timers due meanwhile fire once after it, input reaches only what a
// guard allows, repaints and queued calls go on.
#include "QtPrinters.h"
#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/Timer.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counts the events that reach it.
class Alvo : public QObject {
public:
    // Holds the types in arrival order. The tests compare the whole list, so a missing, extra or
    // repeated event shows up.
    QList<QEvent::Type> recebidos;
    bool event(QEvent* e) override
    {
        // Recording and returning true without calling QObject::event makes the list depend only
        // on what sendEvent delivered, not on how Qt would handle the type.
        recebidos << e->type();
        return true;
    }
};

// Logs "name@ms", with the time read when the handler runs, not when the timer was due: a timer
// due at 100 but released at 400 logs "@400". The name is captured by value because callers pass
// temporaries; the log is captured by reference and must outlive the timer.
void conecta(kv::Timer& t, QStringList& log, const QString& nome)
{
    QObject::connect(&t, &kv::Timer::timeout,
                     [&log, nome] { log << QStringLiteral("%1@%2").arg(nome).arg(kv::clock().elapsedMs()); });
}

} // namespace

TEST(ExclusiveWait, TimersDueDuringTheWaitFireOnceAfterItInDueOrder)
{
    // Declared before the timers, so it is destroyed after them. Time moves only through
    // advance(), which is what makes the exact stamps below possible.
    kvtest::FakeClock fake;
    QStringList log;
    kv::Timer tick, once, stopped, restarted, external;
    auto doomed = std::make_unique<kv::Timer>();
    tick.setInterval(100);
    once.setSingleShot(true);
    once.setInterval(250);
    external.setInterval(150);
    // Exempts this one timer from the hold: it has to keep firing at 150 and 300 while the wait is
    // active.
    kv::ExclusiveWait::setExternal(external);
    // Three one-shots, all due at 120 and so held in the wait. Each is then withdrawn in a
    // different way: stopped, restarted or destroyed.
    for (kv::Timer* t : {&stopped, &restarted, doomed.get()}) {
        t->setSingleShot(true);
        t->setInterval(120);
    }
    conecta(tick, log, QStringLiteral("tick"));
    conecta(once, log, QStringLiteral("once"));
    conecta(stopped, log, QStringLiteral("stopped"));
    conecta(restarted, log, QStringLiteral("restarted"));
    conecta(*doomed, log, QStringLiteral("doomed"));
    conecta(external, log, QStringLiteral("external"));
    // "once" starts before "tick" but must be released after it. The order comes from the due
    // times, 250 against 100, not from the order of the start calls.
    for (kv::Timer* t : {&once, &tick, &stopped, &restarted, doomed.get(), &external})
        t->start();

    kv::Timer inner;
    inner.setSingleShot(true);
    conecta(inner, log, QStringLiteral("inner"));
    {
        const kv::ExclusiveWait wait;
        inner.start(50); // the exchange's own timer (a dialog's countdown)
        // Within these 400 ms tick falls due at 100, 200, 300 and 400, once at 250, and the three
        // one-shots at 120. None may log; only the timer started inside the wait and the external
        // one do.
        fake.advance(400);
        EXPECT_EQ(log, QStringList({"inner@50", "external@150", "external@300"}));
        // A timeout already held must be forgotten when its timer is stopped, destroyed or started
        // again. The restarted timer is now due at 400 + 1000 = 1400, past the end of this test,
        // so none of the three names may appear in the log.
        stopped.stop();
        doomed.reset();
        restarted.start(1000);
        EXPECT_TRUE(kv::ExclusiveWait::active());
    }
    EXPECT_FALSE(kv::ExclusiveWait::active());
    // Not from inside the code that ends the wait: from the event loop.
    EXPECT_EQ(log.size(), 3);
    QCoreApplication::processEvents();
    // Four missed ticks collapse into one. Both entries read 400 because the clock has not moved
    // since the wait.
    EXPECT_EQ(log.mid(3), QStringList({"tick@400", "once@400"}));

    log.clear();
    fake.advance(100);
    QCoreApplication::processEvents();
    // The periodic timers keep their original rhythm after the hold: external comes at 3 × 150 =
    // 450 and tick at 500, not at intervals counted from the release.
    EXPECT_EQ(log, QStringList({"external@450", "tick@500"}));
}

TEST(ExclusiveWait, HeldTimeoutGoesBeforeTheNextOneWhenTimeMovesOnFirst)
{
    kvtest::FakeClock fake;
    QStringList log;
    kv::Timer tick;
    conecta(tick, log, QStringLiteral("tick"));
    tick.start(100);
    {
        const kv::ExclusiveWait wait;
        fake.advance(100);
    }
    fake.advance(100); // before the event loop came round
    // The first entry is the timeout held since 100, the second the regular one due at 200. Both
    // carry 200 because the held one is delivered only when the clock moves.
    EXPECT_EQ(log, QStringList({"tick@200", "tick@200"}));
    // The held timeout was already delivered by advance(), so the event loop must not deliver it a
    // second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 2);
}

// The product's clock: QTimers behind the kv::Timers, a wait serving events.
TEST(ExclusiveWait, SystemClockHoldsTheSameWay)
{
    int fired = 0;
    kv::Timer t;
    t.setSingleShot(true);
    QObject::connect(&t, &kv::Timer::timeout, [&] { ++fired; });
    // An interval of 0 makes the timer due at once, so each pass of the loop below would fire it
    // if the wait did not hold it.
    t.start(0);
    {
        const kv::ExclusiveWait wait;
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(fired, 0);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    // A further pass shows that the released one-shot does not fire again.
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
}

TEST(ExclusiveWait, NestedGuardsHoldUntilTheOutermostEndsAndAllowWhatAnyAllows)
{
    kvtest::FakeClock fake;
    int fired = 0;
    kv::Timer t;
    t.setSingleShot(true);
    QObject::connect(&t, &kv::Timer::timeout, [&] { ++fired; });
    t.start(10);
    Alvo cancelar, tela;
    // sendEvent delivers synchronously, so each click is allowed or dropped under the guards alive
    // at that moment, with no event loop pass needed.
    const auto clique = [](QObject* o) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(o, &e);
    };
    {
        const kv::ExclusiveWait outer([&](QObject* o, QEvent*) { return o == &cancelar; });
        {
            const kv::ExclusiveWait inner; // the gateway's own wait allows nothing of its own
            // Takes the clock past the 10 ms timer, so its timeout is held while both guards are
            // alive.
            fake.advance(50);
            // Passes through the outer guard's predicate although the innermost wait has none. The
            // click on tela is allowed by neither and is dropped.
            clique(&cancelar);
            clique(&tela);
        }
        // Only the inner wait has ended. Releasing held timers here, on the first destructor
        // rather than the last, would make fired 1 too early.
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, 0);
        clique(&tela);
    }
    EXPECT_EQ(cancelar.recebidos, QList<QEvent::Type>{QEvent::MouseButtonPress});
    EXPECT_TRUE(tela.recebidos.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    // The same click that was dropped twice now arrives, so the block on input ends with the
    // outermost guard.
    clique(&tela);
    EXPECT_EQ(tela.recebidos, QList<QEvent::Type>{QEvent::MouseButtonPress});
}

TEST(ExclusiveWait, InputIsDroppedRepaintsAndQueuedCallsPass)
{
    Alvo alvo;
    QKeyEvent tecla(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent solta(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QMouseEvent solto(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QMouseEvent duplo(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QWheelEvent roda(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QEvent atalho(QEvent::Shortcut), menu(QEvent::ContextMenu);
    QEvent pinta(QEvent::Paint), muda(QEvent::Resize), layout(QEvent::LayoutRequest), expoe(QEvent::Expose);
    QEvent fecha(QEvent::Close); // the program's own close, not the window system's
    const struct {
        QEvent* e;
        bool passa;
    } casos[] = {{&tecla, false}, {&solta, false}, {&solto, false}, {&duplo, false}, {&roda, false}, {&atalho, false},
                 {&menu, false},  {&pinta, true},  {&muda, true},   {&layout, true}, {&expoe, true}, {&fecha, true}};
    int chamadas = 0;
    {
        const kv::ExclusiveWait wait;
        for (const auto& c : casos) {
            // Cleared for each case, so the size is 1 or 0 for this event alone.
            alvo.recebidos.clear();
            QCoreApplication::sendEvent(&alvo, c.e);
            EXPECT_EQ(alvo.recebidos.size(), c.passa ? 1 : 0) << c.e->type();
        }
        // Work other threads hand over is not lost.
        QObject contexto;
        // A queued call travels as an event posted to contexto, so it takes the same delivery path
        // as one posted from another thread. It must run inside the wait, not after it.
        QMetaObject::invokeMethod(
            &contexto, [&] { ++chamadas; }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        EXPECT_EQ(chamadas, 1);
    }
    alvo.recebidos.clear();
    // The very key event refused during the wait is delivered once the guard is gone.
    QCoreApplication::sendEvent(&alvo, &tecla);
    EXPECT_EQ(alvo.recebidos.size(), 1);
}

TEST(ExclusiveWait, AnAllowedKeyCanBeTakenAsACommand)
{
    Alvo tela;
    int cancelou = 0;
    // The predicate is also a hook: it sees the event before the decision and may act on it.
    // Returning false still keeps the key from tela. It captures cancelou by reference, which is
    // declared earlier and so outlives the wait.
    const kv::ExclusiveWait wait([&](QObject*, QEvent* e) {
        // The type test must come first, since the cast to QKeyEvent is valid only for key events.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            ++cancelou;
        return false;
    });
    for (int k : {Qt::Key_Escape, Qt::Key_F2}) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&tela, &e);
    }
    // Exactly 1 also means the predicate ran once for the Escape event; a second consultation
    // would count the command twice.
    EXPECT_EQ(cancelou, 1);
    EXPECT_TRUE(tela.recebidos.isEmpty());
}
