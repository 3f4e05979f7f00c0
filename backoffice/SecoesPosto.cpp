/*
 * Prints the fuel-station parts of a till's closing report as narrow text lines and saves its
 * nozzle and tank readings. Vendas works straight from queries and leaves its money totals and
 * summary rows in the context. The other three public methods share the nozzle and tank rows that
 * completarLinhas builds in memory. Fechamentos rebuilds those rows at each call, while FolhaCega
 * and GravarLeituras reuse them as long as the till is the same.
 */
#include "backoffice/SecoesPosto.h"

#include "core/uFuncoes.h"
#include "forecourt/DadosFrentista.h"
#include "forecourt/TextoFrentista.h"
#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "platform/Texto.h"

namespace {

const QString kRegua(40, u'-');
const QString kAutomacao = QString::fromUtf8("1. ABASTECIMENTOS AUTOMAÇÃO");
const QString kManual = QString::fromUtf8("1. ABASTECIMENTOS MANUAL");

QString dec2(double v) { return kv::formatFloat(S("###,###,###0.00"), v); }
QString dec3(double v) { return kv::formatFloat(S("###,###,###0.000"), v); }
// A totalizer figure without separators.
QString semSeparador(QString t) { return t.remove(u'.').remove(u','); }
QString dir(const QString& t, int n) { return TExec::AjustaEsquerda(t, n, u' '); }

using kv::frentista::LinhaInformada;
using kv::frentista::LinhaProduto;
using kv::frentista::LinhaTotal;

void resumo(TContextoRelatorio& ctx, const QString& descricao, double valor, double qtd, const QString& grupo,
            const QString& vendedor = {}, const QString& produto = {})
{
    // The summary list is optional; without it the sections are still printed.
    if (!ctx.cdsvendas)
        return;
    TLinhaResumo r;
    // Numbering continues across sections: with three rows already in the list, the next gets 4.
    r.ORDEM = int(ctx.cdsvendas->size()) + 1;
    r.DESCRICAO = descricao;
    r.VALOR = valor;
    r.QTD = qtd;
    r.grupo = grupo;
    r.VENDEDOR = vendedor;
    r.PRODUTO = produto;
    ctx.cdsvendas->push_back(r);
}

} // namespace

// The connection and dataECF are kept as references, so the caller's objects must outlive this
// one, and a later change to that date is seen here.
TSecoesPostoCaixa::TSecoesPostoCaixa(kv::db::Connection& c, int empresa, const QDate& dataECF, TParametrosPosto p,
                                     std::function<QString()> testeConexao,
                                     std::function<double(const QString&)> precoBico)
    : c_(c)
    , empresa_(empresa)
    , dataECF_(dataECF)
    , p_(p)
    , testeConexao_(std::move(testeConexao))
    , precoBico_(std::move(precoBico))
    , leituras_(c, empresa)
{
}

// Prints automation sales, manual sales, calibrations and then the attendant blocks, appending to
// l in that order. Fuel rows are also copied to the summary list through resumo.
void TSecoesPostoCaixa::Vendas(TContextoRelatorio& ctx, QStringList& l)
{
    const int caixa = ctx.idCaixa;
    const QString cabecalho = S("COMBUSTIVEL        LITROS     TOTAL     ");

    double Aq = 0, A = 0;
    l << S("[ABASTECIMENTOS AUTOMAÇÃO]") << cabecalho << kRegua;
    // Each fueling counts net: 100 to pay, 5 discount and 2 surcharge give 97. The coalesce calls
    // keep one null amount from dropping the whole fueling out of the sum. CUPOM 'F' is left out
    // because the calibration query further down reports those rows, and a null CUPOM still counts
    // as a sale.
    c_.forEach(S("select p.DESCRICAO, sum(h.TOTAL_LITROS), "
                 "sum(coalesce(h.TOTAL_PAGAR, 0) - coalesce(h.DESCONTO, 0) + coalesce(h.ACRESCIMO, 0)) "
                 "from BICOSABASTHIST h join BICOS b on b.NRBICO = h.NRBICO and b.ID_CONTRIBUINTE = :e "
                 "join PRODUTOS p on p.ID = b.CODIGO where h.ID_CAIXA = :c and coalesce(h.CUPOM, '') <> 'F' "
                 "group by p.DESCRICAO order by p.DESCRICAO"),
               {{S("e"), empresa_}, {S("c"), caixa}}, [&](const kv::db::Cursor& r) {
                   const QString produto = r.value(0).toString();
                   const double q = r.value(1).toDouble(), v = r.value(2).toDouble();
                   resumo(ctx, produto, v, q, kAutomacao);
                   l << LinhaProduto(produto, q, v);
                   Aq += q;
                   A += v;
               });

    double Mq = 0, M = 0;
    l << QString() << QString() << S("[*ABASTECIMENTOS MANUAL]") << cabecalho << kRegua;
    // Manual here means an item with a nozzle but no fueling number. Items that carry SEQ_ABAST
    // are excluded, which keeps them from being counted as manual as well.
    c_.forEach(S("select DESCRICAO, sum(QTD), sum(VALOR_LIQ) from CF_CUPOM_ITEM "
                 "where ID_CAIXA = :c and coalesce(BICO, '') <> '' and CANCELADO = 'N' and coalesce(SEQ_ABAST, '') = '' "
                 "group by DESCRICAO order by DESCRICAO"),
               {{S("c"), caixa}}, [&](const kv::db::Cursor& r) {
                   const QString produto = r.value(0).toString();
                   const double q = r.value(1).toDouble(), v = r.value(2).toDouble();
                   resumo(ctx, produto, v, q, kManual);
                   l << LinhaProduto(produto, q, v);
                   Mq += q;
                   M += v;
               });
    if (A + M > 0)
        l << kRegua << LinhaTotal(S("TOTAL AUTOMACAO"), Aq, A) << LinhaTotal(S("TOTAL MANUAL"), Mq, M)
          << LinhaTotal(S("TOTAL GERAL"), Aq + Mq, A + M);
    // Handed back even when zero, in which case the total lines above were not printed.
    ctx.A = A;
    ctx.M = M;

    // An aggregate without group by returns one row even when nothing matches, so front() has a
    // row to read, and coalesce turns its nulls into zeros.
    const auto af = c_.rows(S("select coalesce(sum(TOTAL_LITROS), 0), coalesce(sum(TOTAL_PAGAR), 0) "
                              "from BICOSABASTHIST where ID_CAIXA = :c and CUPOM = 'F'"),
                            {{S("c"), caixa}});
    l << QString() << QString()
      << S("AFERIÇÕES LT                ") + dir(kv::formatMoney(af.front().value(0).toDouble()), 10)
      << S("AFERIÇÕES R$                ") + dir(kv::formatMoney(af.front().value(1).toDouble()), 10);

    // One block per attendant with registered cards.
    TDadosFrentista frentistas(c_);
    // The loop below starts a new block whenever the attendant id changes, so each attendant's
    // rows need to be adjacent.
    const auto linhas = frentistas.Combustivel(caixa);
    int idAtual = 0;
    QString nomeAtual;
    double L = 0, V = 0;
    // Besides printing, this sets idAtual and nomeAtual, which fecharFrentista reads. A block must
    // therefore be closed before the next heading is printed.
    const auto cabecalhoFrentista = [&](const TCombustivelFrentista& f) {
        l << S("FRENTISTA: ") + f.nome << S("COMBUSTIVEL          LITROS     TOTAL     ") << kRegua;
        idAtual = f.idVendedor;
        nomeAtual = f.nome;
    };
    // Closes the current attendant: fuel total, other products if there are any, the informed
    // amounts and the difference. Informed amounts are compared with fuel plus products, so fuel
    // of 300 and products of 50 are set against 350. Pa stays 0 when there are no products.
    const auto fecharFrentista = [&] {
        l << kRegua << LinhaTotal(S("TOTAL"), L, V);
        double Pa = 0;
        const auto produtos = frentistas.Produtos(caixa, idAtual);
        if (!produtos.empty()) {
            l << QString() << S("PRODUTOS FRENTISTA: ") + nomeAtual << S("PRODUTO            QTD        TOTAL     ")
              << kRegua;
            for (const TValorFrentista& p : produtos) {
                l << LinhaProduto(p.descricao, p.qtd, p.valor);
                Pa += p.valor;
            }
            l << kRegua << LinhaTotal(S("TOTAL PRODUTOS"), Pa);
        }
        l << QString() << S("[CAIXA FISICO ") + nomeAtual + u']' << S("DESCRICAO                  TOTAL        ")
          << kRegua;
        const double I = kv::frentista::LinhasInformadas(frentistas, caixa, idAtual, true, l);
        kv::frentista::LinhasDiferenca(I, V + Pa, l);
    };
    // Opening the first block here sets idAtual, so the first row does not close a block that
    // never began.
    if (!linhas.empty()) {
        l << QString() << QString();
        cabecalhoFrentista(linhas.front());
    }
    for (const TCombustivelFrentista& f : linhas) {
        // The order matters: the old block needs its sums, which are then zeroed before the new
        // heading.
        if (f.idVendedor != idAtual) {
            fecharFrentista();
            L = V = 0;
            l << QString();
            cabecalhoFrentista(f);
        }
        // These rows share the automation group with the per-product rows above, but they also
        // fill VENDEDOR and PRODUTO, which those leave empty.
        resumo(ctx, f.nome + u'-' + f.produto, f.valor, f.litros, kAutomacao, f.nome, f.produto);
        L += f.litros;
        V += f.valor;
        l << LinhaProduto(f.produto, f.litros, f.valor);
    }
    l << kRegua;
    // The loop closes a block only when another attendant follows, so the last one is closed here.
    // With no rows V is still 0 and nothing is closed.
    if (V > 0)
        fecharFrentista();
}

// Loads the till's stored rows and adds one for each registered nozzle or tank that has none, then
// fills in the sales. The additions exist only in memory until GravarLeituras saves them.
void TSecoesPostoCaixa::completarLinhas(int idCaixa)
{
    bicos_ = leituras_.LinhasBicos(idCaixa);
    for (const TBicoCadastro& b : leituras_.Bicos()) {
        bool tem = false;
        // Numbers are compared without surrounding blanks, so a padded "01 " still matches "01"
        // and gets no second row.
        for (const TLinhaBico& x : bicos_)
            tem = tem || x.NRBICO.trimmed() == b.NRBICO.trimmed();
        if (tem)
            continue;
        TLinhaBico n;
        n.DATA = dataECF_;
        n.ID_CAIXA = idCaixa;
        n.NRBICO = b.NRBICO;
        n.NRTANQUE = b.NRTANQUE;
        n.NRBOMBA = b.NRBOMBA;
        n.PRECO = precoBico_ ? precoBico_(b.NRBICO) : 0;
        // IdUsuarioCaixa must be set before the rows are built, because it takes part in finding
        // the opening reading. With EncerranteUsuario on, 0 is passed in its place.
        n.EI = leituras_
                   .EncerranteInicial(dataECF_, idCaixa, b.NRBICO, b.NRTANQUE, b.NRBOMBA,
                                      p_.EncerranteUsuario ? 0 : IdUsuarioCaixa)
                   .valor;
        bicos_.push_back(n);
    }
    // Nozzle numbers sort as text, so "10" comes before "2" but after "02".
    std::stable_sort(bicos_.begin(), bicos_.end(),
                     [](const TLinhaBico& a, const TLinhaBico& b) { return a.NRBICO < b.NRBICO; });
    // Runs after the additions so that stored and new rows alike get sales and calibration
    // figures, replacing those they were loaded with. FaltaVenderCF selects the coupons as the
    // source of the sales.
    for (TLinhaBico& b : bicos_) {
        const auto [litros, valor] =
            p_.FaltaVenderCF ? leituras_.VendasBicoCupons(idCaixa, b.NRBICO, b.NRBOMBA, b.NRTANQUE, p_.ENCTOTBRUTO)
                             : leituras_.VendasBico(idCaixa, b.NRBICO, p_.ENCTOTBRUTO);
        b.VENDAS = litros;
        b.VENDASVALOR = valor;
        b.AFERICAO = leituras_.AfericaoBico(idCaixa, b.NRBICO);
    }

    tanques_ = leituras_.LinhasTanques(idCaixa);
    for (const QString& t : leituras_.Tanques()) {
        bool tem = false;
        // Tanks match regardless of case as well as blanks: "t1" and "T1 " are the same tank.
        for (const TLinhaTanque& x : tanques_)
            tem = tem || x.NRTANQUE.trimmed().compare(t.trimmed(), Qt::CaseInsensitive) == 0;
        if (tem)
            continue;
        TLinhaTanque n;
        n.DATA = dataECF_;
        n.ID_CAIXA = idCaixa;
        n.NRTANQUE = t;
        n.QTD_A = leituras_.LeituraAnterior(dataECF_, idCaixa, t);
        tanques_.push_back(n);
    }
    for (TLinhaTanque& t : tanques_) {
        const auto [litros, valor] = leituras_.VendasTanque(idCaixa, t.NRTANQUE);
        t.VENDAS = litros;
        t.VENDASVALOR = valor;
    }
    // Marked last, so an exception during the first load does not leave half-built rows looking
    // ready.
    caixaLinhas_ = idCaixa;
}

// Prints one two-line entry per nozzle and one line per tank, after reloading the rows.
void TSecoesPostoCaixa::Fechamentos(TContextoRelatorio& ctx, QStringList& l)
{
    completarLinhas(ctx.idCaixa);

    // An empty answer means the automation channel replied. With no probe configured, a fixed
    // message takes its place and selects the calculated layout.
    const QString erro = testeConexao_ ? testeConexao_() : S("sem automação");
    const bool calculado = !erro.isEmpty();
    l << QString() << QString()
      << (calculado ? S("[FECHAMENTO POR BICO - CALCULADO]") : S("[FECHAMENTO POR BICO vs AUTOMACAO]")) << QString()
      << S("BIC EI              EF                  ") << S("VENDAS LT  VENDAS R$  DIF. LITROS") << kRegua;
    double tLitros = 0, tValor = 0, tDif = 0;
    for (const TLinhaBico& b : bicos_) {
        // Totalizers going from 1000 to 1250 turned 250 litres. With 240 sold and 5 used in
        // calibration, the difference is 250 - 245 = 5 litres not accounted for.
        const double giro = b.EF - b.EI;
        const double dif = giro - (b.VENDAS + b.AFERICAO);
        if (calculado) {
            // Dropping the separators leaves implied decimals: 1234.5 prints as 123450 here, with
            // two, and as 1234500 in the other layout, with three.
            l << b.NRBICO + u' ' + dir(semSeparador(dec2(b.EI)), 15) + dir(semSeparador(dec2(b.EF)), 15);
            // The litres the totalizers turned, not the difference again.
            l << S("LT ") + dir(dec2(giro), 10) + S(" R$ ") + dir(kv::formatMoney((giro - b.AFERICAO) * b.PRECO), 10)
                     + S(" DIF ") + dir(dec3(dif), 6);
            tLitros += giro;
            tValor += giro * b.PRECO;
        } else {
            l << b.NRBICO + u' ' + dir(semSeparador(dec3(b.EI)), 15) + dir(semSeparador(dec3(b.EF)), 15);
            l << S("LT ") + dir(dec3(b.VENDAS), 10) + S(" R$ ") + dir(kv::formatMoney(b.VENDASVALOR), 10) + S(" DIF ")
                     + dir(dec3(dif), 6);
            tLitros += b.VENDAS;
            tValor += b.VENDASVALOR;
        }
        tDif += dif;
        l << kRegua;
    }
    // Differences are added with their signs, so +5 on one nozzle and -5 on another show as 0.
    l << S("TOTAL ") + dir(calculado ? dec2(tLitros) : kv::formatMoney(tLitros), 10) + u' '
             + dir(kv::formatMoney(tValor), 10) + u' ' + dir(calculado ? dec2(tDif) : dec3(tDif), 10);

    // Removing the dots saves width in the 8-column fields: "12.345,67" has nine characters,
    // "12345,67" has eight.
    const auto semPonto = [](double v) { return kv::formatMoney(v).remove(u'.'); };
    l << QString() << QString() << S("[FECHAMENTO POR TANQUE]") << QString()
      << S("TQ. LEITURA  VENDA LT VENDAS $ ESTOQUE  ") << kRegua;
    for (const TLinhaTanque& t : tanques_)
        l << t.NRTANQUE + u' ' + dir(semPonto(t.QTD_A), 8) + dir(semPonto(t.VENDAS), 8) + u' '
                 + dir(kv::formatMoney(t.VENDASVALOR), 8) + u' ' + dir(semPonto(t.QTD_FISICO), 8);
}

void TSecoesPostoCaixa::FolhaCega(TContextoRelatorio& ctx, QStringList& l)
{
    // The cached till number starts at -1, so the first call for a real till loads the rows. Later
    // calls for that till print what is already in memory.
    if (caixaLinhas_ != ctx.idCaixa)
        completarLinhas(ctx.idCaixa);
    l << S("BIC EI              EF                  ") << kRegua;
    for (const TLinhaBico& b : bicos_)
        l << b.NRBICO + u' ' + dir(dec3(b.EI), 15) + dir(dec3(b.EF), 15);
}

// Missing rows are completed first, through the object's own connection, and only then does the
// transaction on c begin.
void TSecoesPostoCaixa::GravarLeituras(kv::db::Connection& c, const TContextoRelatorio& ctx)
{
    if (caixaLinhas_ != ctx.idCaixa)
        completarLinhas(ctx.idCaixa);
    // A second reader-writer is bound to c so that the saves use the same connection as the
    // transaction.
    TLeiturasPosto gravacao(c, empresa_);
    kv::db::Transaction t(c);
    for (TLinhaBico& b : bicos_)
        gravacao.Gravar(b);
    for (TLinhaTanque& x : tanques_)
        gravacao.Gravar(x);
    // Reached only when no row has thrown, so nozzle and tank readings are committed together.
    t.commit();
}
