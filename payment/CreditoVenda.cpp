#include "payment/CreditoVenda.h"

#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Pagamento.h"
#include "sale/Venda.h"

#include <algorithm>
#include <stdexcept>

std::optional<TPagamentoAceito> TCreditoVenda::PagarNotaTroca(const TContextoPagamento& ctx)
{
    if (!ctx.venda || !EscolherNotas)
        return std::nullopt;
    const std::optional<std::vector<TNotaCredito>> notas = EscolherNotas(ctx);
    if (!notas || notas->empty()) {
        if (Aviso)
            Aviso(S("Ação cancela!"));
        return std::nullopt;
    }
    TVenda& v = *ctx.venda;
    if (ctx.idUsuario)
        IdUsuario = ctx.idUsuario;
    if (cupom_ != v.FCupom) {
        pendentes_.clear();
        cupom_ = v.FCupom;
    }
    double total = 0;
    std::vector<TNotaCredito> novas;
    for (const TNotaCredito& n : *notas) {
        // A note already chosen for this sale cannot pay twice.
        const bool repetida = std::any_of(pendentes_.begin(), pendentes_.end(),
                                          [&](const TNotaCredito& p) { return p.id == n.id; });
        if (repetida || n.saldo <= 0)
            continue;
        total += n.saldo;
        novas.push_back(n);
    }
    // What is still due after the adjustment; more than that would overpay
    // with no change to give back.
    const double devido = TPagamento::Centavos(v.FSubTotal + v.FDesconto - v.FTotalPago);
    const double aplicado = TPagamento::Centavos(std::min(total, std::max(0.0, devido)));
    if (aplicado <= 0) {
        if (Aviso)
            Aviso(S("Nenhum valor a aplicar das notas de crédito escolhidas."));
        return std::nullopt;
    }
    double resta = aplicado;
    for (const TNotaCredito& n : novas) {
        if (resta <= 0)
            break;
        const double uso = std::min(n.saldo, resta);
        pendentes_.push_back({n.id, TPagamento::Centavos(uso)});
        resta = TPagamento::Centavos(resta - uso);
    }
    TPagamentoAceito a;
    a.valor = aplicado;
    a.valorOK = aplicado;
    return a;
}

void TCreditoVenda::GravarFechamento(TVenda& venda, kv::db::Connection& loja)
{
    if (pendentes_.empty() || cupom_ != venda.FCupom)
        return;
    // Only what the sale's credit-note lines still hold is consumed (a line
    // taken out again releases its notes).
    double linhas = 0;
    const kv::DataSet& pagos = *venda.cdspagos;
    for (int r = 0; r < pagos.recordCount(); ++r)
        if (pagos.value(r, S("INDICE")).toString().trimmed() == S("6"))
            linhas += pagos.value(r, S("VALOR")).toDouble();
    double resta = TPagamento::Centavos(linhas);
    const QDate data = DataVenda ? DataVenda() : kv::clock().now().date();
    const int caixa = CaixaAberto ? CaixaAberto(IdUsuario) : 0;
    for (const TNotaCredito& n : pendentes_) {
        if (resta <= 0)
            break;
        const double uso = std::min(n.saldo, resta);
        // The balance is checked in the same statement: another station may
        // have used the note since it was chosen.
        const int n_ = loja.execute(S("update NOTA_CREDITO set SALDO = SALDO - :uso, VALOR_USO = :uso, "
                                      "DATA_USO = :data, ID_USUARIO_USO = :usuario, ID_CAIXA = :caixa "
                                      "where ID = :id and SALDO >= :minimo"),
                                    {{S("uso"), uso},
                                     {S("data"), data},
                                     {S("usuario"), IdUsuario},
                                     {S("caixa"), caixa},
                                     {S("id"), n.id},
                                     {S("minimo"), uso - 0.005}});
        if (n_ != 1)
            throw std::runtime_error(
                (S("A nota de crédito %1 não tem mais o saldo escolhido.").arg(n.id)).toStdString());
        resta = TPagamento::Centavos(resta - uso);
    }
    gravadas_ = std::move(pendentes_);
    pendentes_.clear();
}

void TCreditoVenda::FechamentoDesfeito(TVenda& venda)
{
    // The rollback put the notes back; the choice stays for the next try.
    if (cupom_ == venda.FCupom && pendentes_.empty())
        pendentes_ = gravadas_;
    gravadas_.clear();
}

void TCreditoVenda::VendaAbandonada(TVenda& venda)
{
    (void)venda;
    Descartar();
}
