// Program body of the station: registers the screens behind the interfaces
// the lower folders declare, then runs.
#include "backoffice/Consultas.h"
#include "backoffice/FaceCaixaMenu.h"
#include "backoffice/FormImportaCaixa.h"
#include "backoffice/MovimentosCaixa.h"
#include "backoffice/RetaguardaMenu.h"
#include "backoffice/uFormConsultaPedido.h"
#include "backoffice/uFormConsultaNFCE.h"
#include "backoffice/uFormDelivery.h"
#include "core/uPrograma.h"
#include "core/udmPrincipal.h"
#include "forecourt/PostoVenda.h"
#include "payment/CarteiraHooks.h"
#include "payment/ConfiguraPix.h"
#include "payment/PagamentoCartao.h"
#include "payment/CobrancaPix.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/LocalTimeZone.h"
#include "sale/uFormPrincipal.h"

int main(int argc, char** argv)
{
    kv::pinLocalTimeZone();
    TAplicacao app(argc, argv);
    TPrograma programa;
    // The back office takes the station's pieces once the start-up made them.
    const kv::retaguarda::TFonteEstacao estacao = [&programa] {
        return programa.dm ? kv::retaguarda::TEstacaoRetaguarda{programa.Pecas(),
                                                                qobject_cast<TFormVenda*>(programa.FormVenda)}
                           : kv::retaguarda::TEstacaoRetaguarda{};
    };
    TFormVenda::Registrar();
    RegistrarCartaoVenda();
    RegistrarEscolhasPixEmpresa();
    RegistrarCobrancaPix(&CobrancaPixDoPSP);
    const auto formVenda = [&programa] { return qobject_cast<TFormVenda*>(programa.FormVenda); };
    const auto pagamento = [&programa, formVenda] {
        return programa.dm ? TServicosPagamento{programa.Pecas(), formVenda()} : TServicosPagamento{};
    };
    TFormConfirmaPG::Registrar(pagamento);
    // The wallet follow-up (minute check, refunds after an NFC-e cancellation)
    // works from the start, whether or not a tender screen was opened.
    RegistrarCarteiraHooks(pagamento);
    RegistrarDeliveryVenda();
    kv::posto::RegistrarPostoVenda([&programa, formVenda] {
        return programa.dm ? TServicosPosto{programa.Pecas(), formVenda()} : TServicosPosto{};
    });
    kv::retaguarda::registrarMovimentosCaixa();
    kv::retaguarda::registrarConsultaNFCE(estacao);
    kv::retaguarda::registrarPedidos(estacao);
    kv::retaguarda::registrarEscolhaCaixa(estacao);
    kv::retaguarda::registrarMenu(kv::retaguarda::faceCaixa(), estacao);
    // Last: the lookups pass the menu and the NFC-e list on to what came before.
    kv::retaguarda::registrarConsultas(estacao);
    switch (programa.Iniciar()) {
    case TPrograma::JaEmUso: return 0;
    case TPrograma::Encerrado: return 1;
    case TPrograma::Pronto: break;
    }
    return programa.Executar();
}
