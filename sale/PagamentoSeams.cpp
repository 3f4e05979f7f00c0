/*
 * Keeps one shared pointer for each kind of tender service, so the tender screen can reach a
 * dialog without depending on its class. Registering again replaces the earlier pointer, and
 * nothing here locks or deletes.
 */
#include "sale/PagamentoSeams.h"

namespace kv::pagamento {
namespace {
// Constant initialisation happens before dynamic start-up code runs, so a registration made there
// is not overwritten.
ICartaoPagamento* cartao_ = nullptr;
ICarteiraPagamento* carteira_ = nullptr;
IDescontoPagamento* desconto_ = nullptr;
IValePagamento* vale_ = nullptr;
IChequePagamento* cheque_ = nullptr;
ICreditoPagamento* credito_ = nullptr;
IEntregaPagamento* entrega_ = nullptr;
} // namespace

void registrarCartao(ICartaoPagamento* s) { cartao_ = s; }
void registrarCarteira(ICarteiraPagamento* s) { carteira_ = s; }
void registrarDesconto(IDescontoPagamento* s) { desconto_ = s; }
void registrarVale(IValePagamento* s) { vale_ = s; }
void registrarCheque(IChequePagamento* s) { cheque_ = s; }
void registrarCredito(ICreditoPagamento* s) { credito_ = s; }
void registrarEntrega(IEntregaPagamento* s) { entrega_ = s; }
// May return nullptr, so test the result before calling through it.
ICartaoPagamento* cartao() { return cartao_; }
ICarteiraPagamento* carteira() { return carteira_; }
IDescontoPagamento* desconto() { return desconto_; }
IValePagamento* vale() { return vale_; }
IChequePagamento* cheque() { return cheque_; }
ICreditoPagamento* credito() { return credito_; }
IEntregaPagamento* entrega() { return entrega_; }
} // namespace kv::pagamento
