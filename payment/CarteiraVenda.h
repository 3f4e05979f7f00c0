#pragma once
// The wallet tender: runs the wallet and Pix payment screen for the typed
// amount and hands back the payment line and the wallet row it reported.
#include "payment/ConfiguraPix.h"
#include "payment/PagamentoSeams.h"
#include "payment/uFormCartPG.h"

#include <functional>

class TCarteiraVenda : public ICarteiraPagamento {
public:
    std::function<TServicosCartPG()> Servicos;
    std::function<TConfigCarteira()> Config;
    // Runs the screen modally; its result.
    std::function<int(TFormCartPG&)> Executar;
    std::function<void(const QString&)> Aviso;

    std::optional<TPagamentoAceito> PagarCarteira(const TContextoPagamento& ctx) override;
};

void RegistrarCarteiraVenda();
