/*
 * Stores a switch and an interval, then passes both through one step that starts or stops the
 * underlying timer.
 */
#include "sale/TimerForm.h"

TTimerForm::TTimerForm(const QString& nome, int intervalo, bool habilitado, QObject* parent)
    : kv::Timer(parent), intervalo_(intervalo), habilitado_(habilitado)
{
    setObjectName(nome);
    Aplicar();
}

void TTimerForm::SetEnabled(bool on)
{
    habilitado_ = on;
    Aplicar();
}

void TTimerForm::SetInterval(int ms)
{
    intervalo_ = ms;
    Aplicar();
}

void TTimerForm::Aplicar()
{
    // Enabled with interval 0 still means stopped.
    if (habilitado_ && intervalo_ > 0) {
        setInterval(intervalo_);
        start();
    } else {
        stop();
    }
}
