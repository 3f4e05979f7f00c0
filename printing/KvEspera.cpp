#include "printing/KvEspera.h"

#include "platform/Clock.h"

#include <algorithm>

namespace kvprint {

void pausa(int ms)
{
    if (ms > 0)
        kv::clock().sleep(ms, kv::Clock::Wait::Block);
}

bool aguardar(int ms, const std::function<bool(int)>& passo, int sliceMs)
{
    sliceMs = std::max(sliceMs, 1);
    kv::Clock& relogio = kv::clock();
    const qint64 fim = relogio.elapsedMs() + std::max(ms, 0);
    for (;;) {
        const qint64 resta = fim - relogio.elapsedMs();
        const int fatia = int(std::clamp<qint64>(resta, 0, sliceMs));
        const qint64 antes = relogio.elapsedMs();
        if (passo(fatia))
            return true;
        if (resta <= 0)
            return false;
        // A step that did not block (or whose wait the clock did not see)
        // rests for its slice, so the loop never spins.
        if (relogio.elapsedMs() == antes)
            relogio.sleep(fatia, kv::Clock::Wait::Block);
    }
}

} // namespace kvprint
