#pragma once
// The wallet tender: runs the wallet and Pix payment screen for the typed
// amount and hands back the payment line and the wallet row it reported.
#include "payment/ConfiguraPix.h"
#include "payment/ServicosPagamento.h"
#include "sale/PagamentoSeams.h"
#include "payment/uFormCartPG.h"

#include <functional>

class TCarteiraVenda : public ICarteiraPagamento {
public:
    std::function<TServicosCartPG()> Servicos;
    std::function<TConfigCarteira()> Config;
    // Runs the screen modally; its result.
    std::function<int(TFormCartPG&)> Executar;
    std::function<void(const QString&)> Aviso;
    // Keeps a gateway order left pending (coupon, wallet, order id, amount,
    // CANCELAR or CONSULTA) for the sale's minute check.
    std::function<void(int, const QString&, const QString&, double, const QString&)> GravarPendente;

    std::optional<TPagamentoAceito> PagarCarteira(const TContextoPagamento& ctx) override;
};

void RegistrarCarteiraVenda(const TServicosPagamento& s);
