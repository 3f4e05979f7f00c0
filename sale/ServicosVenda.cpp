/*
 * Holds the program-wide registrations through which the sale screen reaches the card, wallet,
 * forecourt, back-office and order screens. Those register a pointer or a function, and callers
 * fetch it when needed, testing it first because nothing is set at start.
 */
#include "sale/ServicosVenda.h"

#include "core/uFuncoes.h"

namespace kv::venda {
namespace {
// Plain pointers, not owned: an implementation must unregister itself before it is destroyed, or
// callers would reach a dead object.
ITefVenda* tef_ = nullptr;
ICarteiraVenda* carteira_ = nullptr;
IPostoVenda* posto_ = nullptr;
IRetaguardaVenda* retaguarda_ = nullptr;
std::function<void(int, int)> consultaNFCE_;
AbrirPedidos pedidos_;
CriarCartao criadorCartao_;
} // namespace

void registrarTef(ITefVenda* s) { tef_ = s; }
void registrarCarteira(ICarteiraVenda* s) { carteira_ = s; }
void registrarPosto(IPostoVenda* s) { posto_ = s; }
void registrarRetaguarda(IRetaguardaVenda* s) { retaguarda_ = s; }
ITefVenda* tef() { return tef_; }
ICarteiraVenda* carteira() { return carteira_; }
IPostoVenda* posto() { return posto_; }
IRetaguardaVenda* retaguarda() { return retaguarda_; }
void registrarConsultaNFCE(std::function<void(int, int)> abrir) { consultaNFCE_ = std::move(abrir); }
const std::function<void(int, int)>& consultaNFCE() { return consultaNFCE_; }
void registrarPedidos(AbrirPedidos abrir) { pedidos_ = std::move(abrir); }
const AbrirPedidos& pedidos() { return pedidos_; }
void registrarCriadorCartao(CriarCartao criar) { criadorCartao_ = std::move(criar); }
const CriarCartao& criadorCartao() { return criadorCartao_; }

QString textoNaoDisponivel() { return QStringLiteral("Função não disponível nesta versão do sistema."); }

void avisarNaoDisponivel()
{
    TExec::ShowMess(textoNaoDisponivel(), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
}
} // namespace kv::venda

// Defaults for back-office implementations that do not override these two: the operator gets the
// notice and nothing else happens.
void IRetaguardaVenda::ConsultaClientes() { kv::venda::avisarNaoDisponivel(); }
void IRetaguardaVenda::ExecutarMenu(int, const QString&, const QStringList&) { kv::venda::avisarNaoDisponivel(); }
