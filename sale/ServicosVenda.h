#pragma once
// What the sale screen asks of the card, wallet, forecourt and back-office
// screens. Those screens register an implementation at start-up; until one
// is registered the sale screen tells the operator that the function is not
// available in this build.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ICartaoPagamento;
class QWidget;
struct TParametrosVenda;
struct TServicosPedido;
class TTefVenda;

// Card payments: the card controller of the sale screen.
class ITefVenda {
public:
    virtual ~ITefVenda() = default;
    // Starts the configured gateways; an error is shown by the caller.
    virtual void CarregaTEF() = 0;
    // Copies of the card receipt.
    virtual void SetNumVias(int vias) = 0;
    // Used by the closing of the sale; a controller without pending
    // transactions does nothing.
    // Confirms the pending card transactions, deleting their responses when asked.
    virtual void ConfirmarTransacoesPendentes(bool apagarRespostas) { (void)apagarRespostas; }
    // Prints the pending transactions' receipts through the controller and confirms them.
    virtual void ImprimirTransacoesPendentes() {}
    // Shows the configured idle text on the card terminal of the active gateway.
    virtual void ExibirMensagemPinPad() {}
};

// Wallet and Pix payments.
class ICarteiraVenda {
public:
    virtual ~ICarteiraVenda() = default;
    // The periodic check of pending wallet payments.
    virtual void ConsultarCarteira() = 0;
};

// Fuel station.
class IPostoVenda {
public:
    virtual ~IPostoVenda() = default;
    virtual void AbrirPosto() = 0;
    virtual void VendaManualBico() = 0;
    // Automatic coupons for the pending fuelings.
    virtual void CupomAutomatico() = 0;
    // The forecourt screen's refresh (only when that screen exists).
    virtual void PausarAtualizacao() = 0;
    virtual void RetomarAtualizacao() = 0;
    // "Marcar Todos" ticked on the forecourt screen: the coupons closed then
    // print nothing.
    virtual bool MarcaTodos() const { return false; }
    // Sells the pending fuelings (of one nozzle, or all), one cash coupon
    // each; fim runs once the last has finished.
    virtual void AbastecimentosPendentes(bool automatico, const QString& bico, std::function<void()> fim)
    {
        (void)automatico;
        (void)bico;
        if (fim)
            fim();
    }
};

// Back-office screens opened from the sale screen.
class IRetaguardaVenda {
public:
    virtual ~IRetaguardaVenda() = default;
    // Operations menu: "M" the menu, "C" the cash conference and shift closing.
    virtual void AbrirMenu(int idUsuario, const QString& operacao) = 0;
    // The menu created in this mode but never shown: its buttons of these
    // names pressed in order (the forecourt's totalizer capture and simplified
    // closing).
    virtual void ExecutarMenu(int idUsuario, const QString& operacao, const QStringList& botoes);
    // The NFC-e list, or the non-fiscal sales list.
    virtual void AbrirVendas(bool naoFiscal, int largura, int altura) = 0;
    // The price lookup over Tdm's price query; stock hidden on request.
    virtual void ConsultaPreco(bool ocultarEstoque) = 0;
    virtual void ConsultaMedicamentos() = 0;
    // The customer lookup (forecourt F7).
    virtual void ConsultaClientes();
};

namespace kv::venda {
// Not owned; nullptr unregisters.
void registrarTef(ITefVenda* s);
void registrarCarteira(ICarteiraVenda* s);
void registrarPosto(IPostoVenda* s);
void registrarRetaguarda(IRetaguardaVenda* s);
// The NFC-e management screen of a fiscal station's "Vendas" button (screen
// width and height); when registered it is opened instead of AbrirVendas.
void registrarConsultaNFCE(std::function<void(int largura, int altura)> abrir);
const std::function<void(int, int)>& consultaNFCE();
// The order screens of "Pedidos": the lookup of the orders of one kind, or
// the quick touch sale for an empty kind.
using AbrirPedidos = std::function<void(const QString& tipo, const TServicosPedido& servicos, QWidget* pai)>;
void registrarPedidos(AbrirPedidos abrir);
const AbrirPedidos& pedidos();
// The tender screen's card payment, made on the card controller of the sale
// form being created and reading the form's settings; without one the card
// button is not available.
using CriarCartao =
    std::function<std::unique_ptr<ICartaoPagamento>(TTefVenda& tef, const TParametrosVenda& parametros)>;
void registrarCriadorCartao(CriarCartao criar);
const CriarCartao& criadorCartao();
ITefVenda* tef();
ICarteiraVenda* carteira();
IPostoVenda* posto();
IRetaguardaVenda* retaguarda();

// The message of a function this build does not have yet.
QString textoNaoDisponivel();
void avisarNaoDisponivel();
} // namespace kv::venda
