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
#include "payment/ConfiguraPix.h"
#include "payment/PagamentoCartao.h"
#include "payment/CobrancaPix.h"
#include "payment/uFormConfirmaPG.h"
#include "sale/uFormPrincipal.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TFormVenda::Registrar([] { return ServicosFormVenda(*dm); });
    RegistrarCartaoVenda();
    RegistrarEscolhasPixEmpresa();
    RegistrarCobrancaPix(&CobrancaPixDoPSP);
    TFormConfirmaPG::Registrar();
    RegistrarDeliveryVenda();
    kv::posto::RegistrarPostoVenda();
    kv::retaguarda::registrarMovimentosCaixa();
    kv::retaguarda::registrarConsultaNFCE();
    kv::retaguarda::registrarPedidos();
    kv::retaguarda::registrarEscolhaCaixa();
    kv::retaguarda::registrarMenu(kv::retaguarda::faceCaixa());
    // Last: the lookups pass the menu and the NFC-e list on to what came before.
    kv::retaguarda::registrarConsultas();
    TPrograma programa;
    switch (programa.Iniciar()) {
    case TPrograma::JaEmUso: return 0;
    case TPrograma::Encerrado: return 1;
    case TPrograma::Pronto: break;
    }
    return programa.Executar();
}
