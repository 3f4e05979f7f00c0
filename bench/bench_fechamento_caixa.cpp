// The till's closing report over a till of 10,000 coupons and 50,000 items
// (every section: groups, tenders, cards, wallets, cheques, cash movements),
// beside the bare aggregate queries the report needs, run on the same store.
#include "backoffice/RelatorioCaixa.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "sale/ParametrosVenda.h"
#include "support/LojaBench.h"
#include "support/ScriptedOperator.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Compares the till report built by TRelatorioCaixa with plain aggregate queries over the same
// rows. LojaGrande fills a store with one till, its products, coupons, payments and cash
// movements, and loja() hands that single store to both benchmarks, which only pass its till id
// on. The filling uses remainders instead of random numbers, so the data keeps the same shape from
// run to run. VisaoMuda stands in for the screen, leaving the display out of the measured time.
constexpr int kCupons = 10000;
constexpr int kItensPorCupom = 5;

// Discards what it is asked to show and returns no lines; the benchmark consumes the result of
// Montar instead.
class VisaoMuda : public TVisaoConferencia {
public:
    void MostrarRelatorio(const QStringList&) override {}
    QStringList LinhasRelatorio() const override { return {}; }
    void MostrarEncerrantes() override {}
    void FecharTela() override {}
};

struct LojaGrande : kvbench::LojaBench {
    int caixa = 0;

    LojaGrande()
    {
        kv::db::Connection& c = d->Conexoes().Conexao;
        c.execute(S("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (1, 'LOJA')"));
        d->Tabelas().CONTRIBUINTE.open(c, S("select * from CONTRIBUINTE"));
        c.execute(S("insert into USUARIO (NOMEUSUARIO) values ('CAIXA')"));
        c.execute(S("insert into CAIXA (ID_USUARIO, DATA, SALDO_INICIAL) values (1, :d, 100)"),
                  {{S("d"), QDate::currentDate()}});
        // Read back right after the insert, because the till's id is needed by the coupon, item,
        // payment and cash movement rows below.
        caixa = c.scalar(S("select max(ID) from CAIXA")).toInt();
        const QDate hoje = QDate::currentDate();
        const QDateTime agora(hoje, QTime(10, 0));

        kv::db::BulkInsert grupos(c, S("GRUPOSGERAL"), {S("ID"), S("DESCRICAO")});
        for (int g = 1; g <= 20; ++g)
            grupos.add(QVariantList{g, S("GRUPO %1").arg(g, 2, 10, QLatin1Char('0'))});
        grupos.finish();
        kv::db::BulkInsert produtos(c, S("PRODUTOS"), {S("ID"), S("DESCRICAO"), S("TIPO"), S("ID_GRUPO_GERAL")});
        // Every 25th product has no group, 20 out of 500; the others get p % 20 + 1, so product 30
        // falls in group 11. The null groups exercise the outer join in the group query.
        for (int p = 1; p <= 500; ++p)
            produtos.add(QVariantList{p, S("PRODUTO %1").arg(p, 3, 10, QLatin1Char('0')), S("0"),
                                      p % 25 == 0 ? QVariant() : QVariant(p % 20 + 1)});
        produtos.finish();

        // Five bulk inserts stay open together because one pass over the coupons feeds them all;
        // their finish calls come after the loop.
        kv::db::BulkInsert cupons(c, S("CF_CUPOM"),
                                  {S("COO"), S("SERIAL"), S("ID_CAIXA"), S("DATA_MOVIMENTO"), S("DATAHORA"), S("CANCELADO")});
        kv::db::BulkInsert itens(c, S("CF_CUPOM_ITEM"),
                                 {S("COO"), S("SERIAL"), S("ITEM"), S("ID_PRODUTO"), S("DESCRICAO"), S("QTD"), S("VALOR"),
                                  S("DESCONTO"), S("VALOR_LIQ"), S("CANCELADO"), S("ID_CAIXA")});
        kv::db::BulkInsert formas(c, S("CF_CUPOM_FPG"),
                                  {S("COO"), S("SERIAL"), S("ITEM"), S("INDICE"), S("DESCRICAO"), S("VALOR"),
                                   S("CANCELADO"), S("ID_CAIXA")});
        kv::db::BulkInsert cartoes(c, S("CF_BANDEIRAS_FPG"),
                                   {S("ID"), S("COO"), S("SERIAL"), S("NOME_BANDEIRA"), S("VALOR"), S("DTHORA_TEF")});
        kv::db::BulkInsert carteiras(c, S("CF_CARTEIRAS_FPG"),
                                     {S("COO"), S("SERIAL"), S("NOME_CARTEIRA"), S("VALOR"), S("DTHORA"), S("CANCELADO")});
        const char* descricoes[] = {"DINHEIRO", "CARTAO CREDITO", "CARTAO DEBITO", "CARTEIRA PIX", "VALE", "CHEQUE"};
        for (int coo = 1; coo <= kCupons; ++coo) {
            cupons.add(QVariantList{coo, S("PDV-1"), caixa, hoje, agora, S("N")});
            double total = 0;
            for (int n = 1; n <= kItensPorCupom; ++n) {
                const int p = (coo * 7 + n * 13) % 500 + 1;
                const double valor = 1.0 + p % 17;
                const bool cancelado = (coo + n) % 50 == 0;
                itens.add(QVariantList{coo, S("PDV-1"), n, p, S("PRODUTO %1").arg(p), 1.0, valor, 0.1, valor - 0.1,
                                       cancelado ? S("S") : S("N"), caixa});
                // Cancelled lines stay out of the total, so the payment matches the valid lines.
                // Coupon 1 has prices 5, 1, 14, 10 and 6, which make 36.00, less five discounts of
                // 0.10: 35.50.
                if (!cancelado)
                    total += valor - 0.1;
            }
            // The remainder picks the description and, plus one, the INDICE, so the two always
            // agree: coupon 6 is DINHEIRO with index 1, coupon 7 CARTAO CREDITO with index 2.
            const char* desc = descricoes[coo % 6];
            formas.add(QVariantList{coo, S("PDV-1"), 1, QString::number(coo % 6 + 1), S(desc), total, S("N"), caixa});
            // Only the two card descriptions get a card row, at most one per coupon, which lets
            // coo serve as its ID. Remainder 1 is always odd and 2 always even, so credit is
            // always VISA and debit always MASTERCARD.
            if (coo % 6 == 1 || coo % 6 == 2)
                cartoes.add(QVariantList{coo, coo, S("PDV-1"), coo % 2 ? S("VISA") : S("MASTERCARD"), total, agora});
            if (coo % 6 == 3)
                carteiras.add(QVariantList{coo, S("PDV-1"), S("PIX"), total, agora, S("N")});
        }
        cupons.finish();
        itens.finish();
        formas.finish();
        cartoes.finish();
        carteiras.finish();
        // 200 movements of 10 make 2,000, shared among the seller ids 0, 1 and 2.
        for (int i = 1; i <= 200; ++i)
            c.execute(S("insert into CF_DESPESAS (ID, ID_CAIXA, VALOR, HISTORICO, TIPO, ID_VENDEDOR) "
                        "values (:id, :c, 10, 'SANGRIA', 'SANGRIA', :v)"),
                      {{S("id"), i}, {S("c"), caixa}, {S("v"), i % 3}});
    }
};

LojaGrande& loja()
{
    // Built on the first call, whichever benchmark makes it, and kept until the program ends. Both
    // call it before their timed loop, so the filling is not measured; a write to this store in
    // one benchmark would change the data of the other.
    static LojaGrande l;
    return l;
}

void BM_RelatorioCaixa10000Cupons(benchmark::State& state)
{
    LojaGrande& l = loja();
    kvtest::ScriptedOperator op;
    TParametrosVenda p;
    // Set before rel is constructed from p, so the report has the option however it keeps its
    // parameters.
    p.SangriaVEndedor = true;
    VisaoMuda visao;
    TRelatorioCaixa rel(l.d->Pecas(), p, {}, visao);
    for (auto _ : state)
        benchmark::DoNotOptimize(rel.Montar(l.caixa));
    state.counters["itens"] = kCupons * kItensPorCupom;
}
BENCHMARK(BM_RelatorioCaixa10000Cupons)->Unit(benchmark::kMillisecond);

// The aggregates alone: the product groups, the adjustments, the tenders
// and the card and wallet rows, with nothing formatted.
void BM_ConsultasAgregadasSemRelatorio(benchmark::State& state)
{
    LojaGrande& l = loja();
    kv::db::Connection& c = l.d->Conexoes().Conexao;
    const kv::db::Params cx{{S("c"), l.caixa}};
    for (auto _ : state) {
        // The left join keeps the products without a group, which an inner join would drop from
        // the sums. Cancelled lines are filtered out here.
        benchmark::DoNotOptimize(c.rows(S("select g.DESCRICAO, p.DESCRICAO, sum(i.VALOR_LIQ), sum(i.QTD) "
                                          "from CF_CUPOM_ITEM i join PRODUTOS p on p.ID = i.ID_PRODUTO "
                                          "left join GRUPOSGERAL g on g.ID = p.ID_GRUPO_GERAL "
                                          "where i.ID_CAIXA = :c and i.CANCELADO = 'N' group by g.DESCRICAO, p.DESCRICAO"),
                                        cx));
        // No filter on CANCELADO in this one: it sums all 50,000 lines, so the discount comes to
        // about 5,000.
        benchmark::DoNotOptimize(c.rows(S("select sum(VALOR * QTD), sum(DESCONTO), sum(ACRESCIMO) from CF_CUPOM_ITEM "
                                          "where ID_CAIXA = :c"),
                                        cx));
        benchmark::DoNotOptimize(c.rows(S("select INDICE, DESCRICAO, sum(VALOR) from CF_CUPOM_FPG where ID_CAIXA = :c "
                                          "group by INDICE, DESCRICAO"),
                                        cx));
        // The card rows are loaded without a till id, so the till is reached through the coupon,
        // matched on COO and SERIAL together. The wallet query below does the same.
        benchmark::DoNotOptimize(c.rows(S("select b.NOME_BANDEIRA, sum(b.VALOR) from CF_BANDEIRAS_FPG b join CF_CUPOM u "
                                          "on u.COO = b.COO and u.SERIAL = b.SERIAL where u.ID_CAIXA = :c "
                                          "group by b.NOME_BANDEIRA"),
                                        cx));
        benchmark::DoNotOptimize(c.rows(S("select w.NOME_CARTEIRA, sum(w.VALOR) from CF_CARTEIRAS_FPG w join CF_CUPOM u "
                                          "on u.COO = w.COO and u.SERIAL = w.SERIAL where u.ID_CAIXA = :c "
                                          "group by w.NOME_CARTEIRA"),
                                        cx));
    }
}
BENCHMARK(BM_ConsultasAgregadasSemRelatorio)->Unit(benchmark::kMillisecond);

} // namespace
