#pragma once
// What the tender screen and the tenders it registers use, handed over by
// whoever creates the screen (the program's wiring, the tests).
#include "core/PecasEstacao.h"

class IVendaTela;

// The station's pieces (renovarDia runs when the tender screen shows a sale;
// the ECF row gives the card index) and the sale screen.
struct TServicosPagamento : TPecasEstacao {
    // The sale screen whose open sale is settled.
    IVendaTela* venda = nullptr;

    bool ok() const { return loja && valores && servicos && permissoes; }
    // The station's serial, never null (the cheque and voucher rows want a text).
    QString Serie() const;
};
