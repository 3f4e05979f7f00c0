#pragma once
// What the forecourt's screens and sale hooks use, handed to them by whoever
// opens them (the program's wiring, the sale form, the menu).
#include "core/PecasEstacao.h"

class IVendaTela;

// The station's pieces (the pending fuelings are refreshed after a batch of
// coupons when no forecourt screen is open; renovarDia runs before a cash
// coupon) and the sale screen.
struct TServicosPosto : TPecasEstacao {
    // The sale screen the forecourt works with; may be null (the screens
    // then work on the store alone).
    IVendaTela* venda = nullptr;

    bool ok() const { return loja && valores && servicos && posto; }
};
