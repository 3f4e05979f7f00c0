/*
 * Works out the sale's discount or surcharge and re-prices its items by a price table. The tender
 * buttons and the direct calls meet in Gerar, which turns typed text into an amount, measures it
 * against a percentage limit and leaves the signed result in FDesconto. The price-table calls meet
 * in Reprecificar, which returns a net difference and writes new prices to the fuelings. Their old
 * prices wait in precosOriginais_, move to fechando_ while the sale closes and come back if the
 * closing is undone.
 */
#include "payment/DescontoVenda.h"

#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Pagamento.h"
#include "sale/Venda.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

std::optional<double> LerValorAjuste(const QString& texto)
{
    QString t = texto.trimmed();
    // Matches a whole text with one point and one or two digits after it: ".5" becomes ",5".
    // "1.234" has three digits and "1.234,56" a comma, so both keep the point as a thousands mark.
    static const QRegularExpression pontoDecimal(S("^[+-]?\\d*\\.\\d{1,2}$"));
    if (pontoDecimal.match(t).hasMatch())
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    bool ok = false;
    const double v = kv::strToFloatBr(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool AjusteDentroDoLimite(double valor, double subtotal, double limite)
{
    // At 5 percent of 200.00 the ceiling is 10.00, so 10.00 passes and 10.01 does not. Rounding
    // both sides keeps binary fractions from refusing an amount equal to the ceiling.
    return TPagamento::Centavos(subtotal * limite / 100) >= TPagamento::Centavos(valor);
}

void TDescontoVenda::Gerar(const QString& sValor, const QString& pTipo, bool autorizado, bool desconto)
{
    if (VendaAtual)
        Venda = VendaAtual();
    if (!Venda)
        return;
    TVenda& v = *Venda;
    const std::optional<double> lido = LerValorAjuste(sValor);
    // A negative number is refused because the direction comes from 'desconto', not from a sign.
    // Zero is accepted, and once within a limit it clears the adjustment.
    if (!lido || *lido < 0) {
        // Nothing applied: the previous adjustment stays.
        if (Aviso)
            Aviso(S("Valor informado inválido"));
        return;
    }
    double valor = *lido;
    // From here on valor is money: 10 percent of 250.00 becomes 25.00, so the limit check below
    // treats both types alike.
    if (pTipo == S("%"))
        valor = valor / 100 * v.FSubTotal;
    const QString campo = desconto ? S("DESCONTOCF") : S("ACRESCIMOCF");
    double limite = LimiteOperador ? LimiteOperador(campo) : 0;
    // Replaces the operator's limit, even a higher one: on a subtotal of 80.00 up to 40.00 is
    // accepted.
    if (autorizado)
        limite = 50;
    // Unlike unreadable text, a refusal also drops the adjustment that was in force.
    auto recusar = [&](const QString& msg) {
        v.FDesconto = 0;
        if (Aviso)
            Aviso(msg);
        if (AtualizaSaldo)
            AtualizaSaldo();
    };
    auto aplicar = [&] {
        v.FDesconto = desconto ? -valor : valor;
        if (AtualizaSaldo)
            AtualizaSaldo();
    };
    // A limit of 0 ends here, without asking for another user's login; that login is for an
    // operator who has a limit and exceeds it.
    if (limite <= 0)
        return recusar(S("Acesso não autorizado."));
    if (AjusteDentroDoLimite(valor, v.FSubTotal, limite))
        return aplicar();
    const std::optional<double> e = LiberacaoOutroUsuario ? LiberacaoOutroUsuario(campo) : std::nullopt;
    if (!e)
        return recusar(S("Acesso não autorizado."));
    if (*e <= 0)
        return recusar(S("Acesso negado!"));
    if (AjusteDentroDoLimite(valor, v.FSubTotal, *e))
        return aplicar();
    recusar((desconto ? S("Desconto máximo autorizado=") : S("Acrescimo máximo autorizado=")) +
            kv::formatFloat(S("###,###,##0.00"), *e) + S("%."));
}

void TDescontoVenda::GeraDesconto(const QString& valor, const QString& tipo, int liberacao)
{
    Gerar(valor, tipo, liberacao != 0, true);
}

void TDescontoVenda::GeraAcrescimo(const QString& valor, const QString& tipo, int liberacao)
{
    Gerar(valor, tipo, liberacao != 0, false);
}

void TDescontoVenda::PerguntarEGerar(const TContextoPagamento& ctx, bool desconto)
{
    if (ctx.venda)
        Venda = ctx.venda;
    if (!PerguntarTipo || !PerguntarValor)
        return;
    const std::optional<QString> tipo = PerguntarTipo();
    if (!tipo)
        return;
    // Any answer other than "%" counts as an amount. Cancelling either question returns before
    // Gerar, so the present adjustment stays.
    const QString t = *tipo == S("%") ? S("%") : S("$");
    const std::optional<QString> texto =
        desconto ? PerguntarValor(S("Informe o ") + t + S(" do desconto"), S("(-)") + t + S(" de desconto"))
                 : PerguntarValor(S("Informe o ") + t + S(" do acréscimo"), S("(+)") + t + S(" de acréscimo"));
    if (!texto)
        return;
    Gerar(*texto, t, false, desconto);
}

void TDescontoVenda::Desconto(const TContextoPagamento& ctx) { PerguntarEGerar(ctx, true); }
void TDescontoVenda::Acrescimo(const TContextoPagamento& ctx) { PerguntarEGerar(ctx, false); }

// Returns what the table adds to the sale minus what it takes off. The item lines and FDesconto
// are left alone; applying the result is up to the caller.
double TDescontoVenda::Reprecificar(int tabela)
{
    if (VendaAtual)
        Venda = VendaAtual();
    if (!Venda || !Loja || tabela == 0)
        return 0;
    const kv::DataSet& itens = *Venda->cdsItem;
    const int cupom = Venda->FCupom;
    // Prices held for another coupon belong to a sale that is over.
    precosOriginais_.erase(std::remove_if(precosOriginais_.begin(), precosOriginais_.end(),
                                          [&](const PrecoOriginal& p) { return p.cupom != cupom; }),
                           precosOriginais_.end());
    double acrescimos = 0, descontos = 0;
    for (int r = 0; r < itens.recordCount(); ++r) {
        if (itens.value(r, S("CANCELADO")).toString() != S("N"))
            continue;
        const auto linhas = Loja->rows(S("select VALOR, TIPO, PERCENTUAL from TABELA_PRECO_PROD "
                                         "where ID_PRODUTO = :p and ID_TABELA = :t"),
                                       {{S("p"), itens.value(r, S("ID")).toInt()}, {S("t"), tabela}});
        if (linhas.empty())
            continue;
        const QSqlRecord& l = linhas.front();
        const double preco = itens.value(r, S("VALOR")).toDouble();
        const double qtd = itens.value(r, S("QTD")).toDouble();
        const QString tipo = l.value(S("TIPO")).toString().trimmed();
        const double pct = l.value(S("PERCENTUAL")).toDouble();
        double q = 0;
        if (tipo.isEmpty() || tipo == S("P"))
            q = l.value(S("VALOR")).toDouble();
        else if (tipo == S("D"))
            q = preco - preco * pct / 100;
        else if (tipo == S("A"))
            q = preco + preco * pct / 100;
        else
            continue;
        // Two units at 10.00 under type D with 5 percent give q = 9.50 and dif = 19.00 - 20.00 =
        // -1.00, which counts as 1.00 of discount.
        const double dif = qtd * q - qtd * preco;
        if (dif > 0)
            acrescimos += dif;
        else if (dif < 0)
            descontos += -dif;
        const QString abast = itens.value(r, S("SEQ_ABAST")).toString().trimmed();
        if (!abast.isEmpty()) {
            const bool conhecido = std::any_of(precosOriginais_.begin(), precosOriginais_.end(),
                                               [&](const PrecoOriginal& p) { return p.id == abast; });
            // Just the first price is kept: on a second re-pricing the tables already hold the
            // rewritten one, and saving that would lose the original.
            if (!conhecido)
                precosOriginais_.push_back(
                    {abast,
                     Loja->scalar(S("select PRECO_UNITARIO from BICOSABAST where ID = :id"), {{S("id"), abast}}),
                     Loja->scalar(S("select PRECO_UNITARIO from BICOSABASTHIST where ID = :id"), {{S("id"), abast}}),
                     cupom});
            for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
                Loja->execute(S("update %1 set PRECO_UNITARIO = :q where ID = :id").arg(QLatin1String(t)),
                              {{S("q"), q}, {S("id"), abast}});
        }
    }
    return acrescimos - descontos;
}

double TDescontoVenda::RetornaDescontoAcrescimo(int idCliente)
{
    if (!Loja)
        return 0;
    const int tabela =
        Loja->scalar(S("select TABELA from CLIENTES where ID = :id"), {{S("id"), idCliente}}).toInt();
    if (tabela == 0)
        return 0;
    const double r = Reprecificar(tabela);
    if (AtualizaSaldo)
        AtualizaSaldo();
    return r;
}

double TDescontoVenda::RetornaDescontoAcrescimoCart(const QString& nomeTabela)
{
    if (!Loja)
        return 0;
    const int tabela = Loja->scalar(S("select ID from TABELA_PRECO where DESCRICAO = :d"), {{S("d"), nomeTabela}})
                           .toInt();
    // An unknown description reads as table 0, for which Reprecificar returns 0 without touching a
    // price.
    return Reprecificar(tabela);
}

void TDescontoVenda::RestaurarPrecosCombustivel() { RestaurarPrecos(std::nullopt); }

void TDescontoVenda::RestaurarPrecosCombustivel(int cupom) { RestaurarPrecos(cupom); }

void TDescontoVenda::RestaurarPrecos(std::optional<int> cupom)
{
    if (Loja) {
        for (const PrecoOriginal& p : precosOriginais_) {
            // Prices of another coupon are not written back, yet the clear below forgets them too,
            // so a later call cannot change that sale's fuelings.
            if (cupom && p.cupom != *cupom)
                continue;
            Loja->execute(S("update BICOSABAST set PRECO_UNITARIO = :q where ID = :id"),
                          {{S("q"), p.preco}, {S("id"), p.id}});
            Loja->execute(S("update BICOSABASTHIST set PRECO_UNITARIO = :q where ID = :id"),
                          {{S("q"), p.precoHist}, {S("id"), p.id}});
        }
    }
    precosOriginais_.clear();
    fechando_.clear();
}

void TDescontoVenda::GravarFechamento(TVenda&, kv::db::Connection&)
{
    // Nothing is written to the database: the prices are set aside, so that abandoning a sale
    // after this closing does not restore them.
    fechando_ = std::move(precosOriginais_);
    precosOriginais_.clear();
}

void TDescontoVenda::FechamentoDesfeito(TVenda&)
{
    for (PrecoOriginal& p : fechando_)
        precosOriginais_.push_back(std::move(p));
    fechando_.clear();
}

void TDescontoVenda::VendaAbandonada(TVenda& venda)
{
    RestaurarPrecosCombustivel(venda.FCupom);
}
