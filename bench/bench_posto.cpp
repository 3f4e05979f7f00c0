// One refresh of the forecourt screen (clean-up, pending fuelings into the
// grid) over a history of 100,000 fuelings, 40 of them pending; and the
// station's selection total that follows every tick.
#include "support/LojaBench.h"
#include "support/ScriptedOperator.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "forecourt/uFormPosto.h"
#include "platform/StationPaths.h"
#include "sale/TimerForm.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The fill numbers fuelings 1 to kAbastecimentos and leaves the last kPendentes pending, so IDs
// 99,961 to 100,000 are the 40 rows the refresh must find.
constexpr int kAbastecimentos = 100000;
constexpr int kPendentes = 40;

// The base class opens the store; the constructor body then fills it, nozzles first, since the
// fuelings refer to them by number.
struct LojaPosto : kvbench::LojaBench {
    kvtest::ScriptedOperator op;
    LojaPosto()
    {
        // vDataECF has to be set before the fill: hoje below is built from it, and every fueling
        // is dated from hoje.
        d->Servicos().AtualizaDataHora();
        d->Valores().vDataECF = d->Servicos().DataHoje();
        kv::db::Connection& c = d->Conexoes().Conexao;
        c.execute(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA, CIDADE, UF) values (1, 'POSTO', 'CAMPINAS', 'SP')"));
        c.execute(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA) values (10, 'GASOLINA', 6.0)"));
        for (int b = 1; b <= 12; ++b)
            c.execute(QStringLiteral("insert into BICOS (NRBICO, NRTANQUE, NRBOMBA, CODIGO, NOME, ID_CONTRIBUINTE) "
                                     "values (:b, '1', '01', 10, :b, 1)"),
                      {{QStringLiteral("b"), QStringLiteral("%1").arg(b, 3, 10, QLatin1Char('0'))}});
        const QDateTime hoje(d->Valores().vDataECF, QTime(0, 0));
        for (const char* tabela : {"BICOSABAST", "BICOSABASTHIST"}) {
            // Each table gets its own bulk load, finished before the next pass starts another on
            // the same connection.
            kv::db::BulkInsert ins(c, QString::fromLatin1(tabela),
                                   {QStringLiteral("ID"), QStringLiteral("NRBICO"), QStringLiteral("DATA"), QStringLiteral("HORA"),
                                    QStringLiteral("PRECO_UNITARIO"), QStringLiteral("TOTAL_LITROS_AJUSTADO"),
                                    QStringLiteral("TOTAL_PAGAR"), QStringLiteral("CUPOM"), QStringLiteral("CUPOM_SN"),
                                    QStringLiteral("ID_CAIXA")});
            for (int i = 1; i <= kAbastecimentos; ++i) {
                // Sold ones are dated within the two days the clean-up keeps.
                const bool pendente = i > kAbastecimentos - kPendentes;
                // Row 100,000 gets nozzle 1 + 4 = "005", one of the twelve inserted above, and the
                // time 14,000 s = 03:53:20. The modulus stays below the 86,400 seconds of a day,
                // so no time spills into tomorrow. A pending row differs from a sold one by its
                // null CUPOM and ID_CAIXA.
                ins.add(QVariantList{i, QStringLiteral("%1").arg(1 + i % 12, 3, 10, QLatin1Char('0')), hoje,
                                     hoje.addSecs(i % 86000), 6.0, 10.0, 60.0,
                                     pendente ? QVariant() : QVariant(QString::number(i)), 0, pendente ? QVariant() : QVariant(1)});
            }
            ins.finish();
        }
    }
};

// Built on the first call and shared by the three benchmarks. They call it ahead of their loops,
// which keeps the fill out of the timing; rows a tick deletes stay deleted for whatever runs
// later.
LojaPosto& loja()
{
    static LojaPosto l;
    return l;
}

void BM_RefreshForecourt(benchmark::State& state)
{
    LojaPosto& l = loja();
    TFormPosto f(TServicosPosto{loja().d->Pecas(), nullptr});
    f.CarregaBicos();
    f.Timer1->SetInterval(0);
    for (auto _ : state) {
        f.Timer1Timer();
        // Guards the figure: a tick that lost pending rows or listed sold ones would be timing
        // different work. The break is needed because SkipWithError does not leave a range-for
        // loop by itself.
        if (f.Linhas().size() != std::size_t(kPendentes)) {
            state.SkipWithError("wrong number of pending fuelings");
            break;
        }
    }
    (void)l;
}
BENCHMARK(BM_RefreshForecourt)->Unit(benchmark::kMillisecond);

// The grid's read alone, without the clean-up's deletes.
void BM_GridOnly(benchmark::State& state)
{
    loja();
    TFormPosto f(TServicosPosto{loja().d->Pecas(), nullptr});
    f.Timer1->SetInterval(0);
    for (auto _ : state)
        f.AtualizarGrade();
}
BENCHMARK(BM_GridOnly)->Unit(benchmark::kMillisecond);

// Times the total by itself: the form is built once before the loop, and no tick or grid refresh
// is called here.
void BM_SelectionTotal(benchmark::State& state)
{
    loja();
    TFormPosto f(TServicosPosto{loja().d->Pecas(), nullptr});
    f.Timer1->SetInterval(0);
    for (auto _ : state)
        f.AtualizaTotalSelecionado();
}
BENCHMARK(BM_SelectionTotal)->Unit(benchmark::kMicrosecond);

} // namespace
