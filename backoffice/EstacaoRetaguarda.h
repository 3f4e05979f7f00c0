#pragma once
// What the back-office screens take from the running station: the store,
// the station values, the shared database services, the permissions, the
// forecourt data, the company row and the sale screen. The program's wiring
// fills it from the start-up's pieces and hands a source of it to each registration,
// so the screens reach no global.
#include "core/PecasEstacao.h"

class IVendaTela;

namespace kv::retaguarda {

struct TEstacaoRetaguarda : TPecasEstacao {
    // The sale screen the back office was opened from, reached through its
    // interface; null before it exists.
    IVendaTela* Venda = nullptr;

    // False before the start-up connected the store.
    bool Pronta() const { return loja && valores && servicos && permissoes; }
};

using TFonteEstacao = std::function<TEstacaoRetaguarda()>;

} // namespace kv::retaguarda
