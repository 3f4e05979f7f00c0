#include "printing/KvEspera.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kvprint {

void pausa(int ms)
{
    if (ms <= 0)
        return;
    if (auto* fake = dynamic_cast<kv::FakeClock*>(&kv::clock())) {
        fake->advance(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool aguardar(int ms, const std::function<bool(int)>& passo, int sliceMs)
{
    sliceMs = std::max(sliceMs, 1);
    auto* fake = dynamic_cast<kv::FakeClock*>(&kv::clock());
    const qint64 fim = kv::clock().elapsedMs() + std::max(ms, 0);
    for (;;) {
        const qint64 resta = fim - kv::clock().elapsedMs();
        const int fatia = int(std::clamp<qint64>(resta, 0, sliceMs));
        const qint64 antes = kv::clock().elapsedMs();
        if (passo(fatia))
            return true;
        if (resta <= 0)
            return false;
        // Under a fake clock the step's real wait does not move time on.
        if (fake)
            fake->advance(fatia);
        else if (kv::clock().elapsedMs() == antes)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a step that did not block

    }
}

} // namespace kvprint
