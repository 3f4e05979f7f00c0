/*
 * Forwards opening, closing, sending and reading to callbacks held by the owning device. The base
 * class runs first on opening and closing; an unset callback is skipped without an error. Reading
 * polls its callback until it has enough bytes, a terminator or no time left.
 */
#include "printing/KvDeviceHook.h"

#include "printing/KvEspera.h"
#include "platform/Clock.h"

void TKvDeviceHook::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    if (fpOwner->HookAtivar)
        fpOwner->HookAtivar(APorta, fpOwner->DeviceToString(false));
}

void TKvDeviceHook::Desconectar(bool IgnorarErros)
{
    TKvDeviceClass::Desconectar(IgnorarErros);
    if (fpOwner->HookDesativar)
        fpOwner->HookDesativar(fpPorta);
}

void TKvDeviceHook::EnviaString(const QByteArray& data)
{
    if (!fpOwner->HookEnviaString)
        return;
    GravaLog("  TKvDeviceHook.EnviaString");
    fpOwner->HookEnviaString(data);
}

QByteArray TKvDeviceHook::LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador)
{
    QByteArray r;
    if (!fpOwner->HookLeString)
        return r;
    // With NumBytes 0 this is 1, so the first block with data ends the read.
    const int quer = std::max(NumBytes, 1);
    kv::Clock& relogio = kv::clock();
    const qint64 fim = relogio.elapsedMs() + ATimeOutMilissegundos;
    do {
        QByteArray bloco;
        fpOwner->HookLeString(quer, ATimeOutMilissegundos, bloco);
        // The terminator counts only at the end of the block just delivered, and is cut from the
        // result.
        const bool parar = !Terminador.isEmpty() && bloco.endsWith(Terminador);
        if (parar)
            bloco.chop(Terminador.size());
        r += bloco;
        if (parar)
            break;
        // A library that has nothing yet answers at once: rest a slice
        // instead of spinning until the time-out.
        if (bloco.isEmpty() && r.size() < quer) {
            const qint64 resta = fim - relogio.elapsedMs();
            if (resta > 0)
                kvprint::pausa(int(std::min<qint64>(resta, 10)));
        }
    } while (r.size() < quer && relogio.elapsedMs() < fim);
    return r;
}
