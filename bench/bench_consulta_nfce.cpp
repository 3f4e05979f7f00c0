// The NFC-e management screen's search over a store of 1,000,000 coupons
// (two stations, one item each, 500 days): one day's range of this station,
// as the screen loads it into its list, beside the bare indexed SELECT of
// the same rows read whole. The goal is 50 ms for the search. Like a shop's
// store, this one is never analysed.
#include "backoffice/NotasNFCe.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "support/LojaBench.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kCupons = 1000000;
constexpr int kDias = 500;
const QDate kInicio(2025, 1, 1);

struct Loja : kvbench::LojaSQLite {
    // Builds the whole store in one pass. Coupons and items are written side by side, tied by the
    // pair COO and SERIAL.
    Loja()
    {
        kv::db::BulkInsert cupons(c, S("CF_CUPOM"),
                                  {S("COO"), S("SERIAL"), S("DATA_MOVIMENTO"), S("DATAHORA"), S("ECF_TIPO"),
                                   S("CANCELADO"), S("NAOFISCAL"), S("NUMERONFCE"), S("SERIENFCE"), S("CHAVENFCE"),
                                   S("PROTOCOLONFCE"), S("MSG_RETORNO"), S("XML_RETORNO")});
        kv::db::BulkInsert itens(c, S("CF_CUPOM_ITEM"),
                                 {S("COO"), S("SERIAL"), S("ITEM"), S("ID_PRODUTO"), S("QTD"), S("VALOR"),
                                  S("VALOR_LIQ"), S("CANCELADO"), S("DESCRICAO")});
        // 3019 characters in each coupon, so a search that reads whole rows pays for their width.
        const QString xml = S("<nfeProc>") + QString(3000, u'x') + S("</nfeProc>");
        for (int i = 0; i < kCupons; ++i) {
            const QString serial = i % 2 ? S("PDV-B") : S("PDV-A");
            // Two neighbouring rows share a number: i = 0 and 1 are both COO 1, one at each
            // station. COO is thus unique just within a SERIAL.
            const int coo = i / 2 + 1;
            // 2000 coupons to a day, half of them per station. Day 250 takes i = 500000 to 501999,
            // which gives PDV-A 1000 coupons.
            const QDate dia = kInicio.addDays(qint64(i) * kDias / kCupons);
            // Each tenth row has no protocol. Those rows are even, so they all fall to PDV-A: 200
            // of its 1000 coupons in a day.
            cupons.add(QVariantList{coo, serial, dia, QDateTime(dia, QTime(12, 0)), S("NFC-E"), S("N"), S("N"), i + 1, 1,
                                    S("3525011234567800019965001%1").arg(i + 1, 19, 10, QChar(u'0')),
                                    i % 10 ? S("135250000000001") : QString(), S("Autorizado o uso da NF-e"), xml});
            itens.add(QVariantList{coo, serial, 1, 1, 1.0, 10.0, 10.0, S("N"), S("PRODUTO")});
        }
        cupons.finish();
        itens.finish();
    }
};

// Built on the first call and shared by both benchmarks. They call it before their timed loop, so
// the build is not measured.
Loja& loja()
{
    static Loja l;
    return l;
}

double agoraMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Mean of the bare SELECT in ms, left here for the search benchmark. It stays 0 until
// BM_SelectIndexado has run, and the ratio is then reported as 0.
double g_bare = 0;

void BM_SelectIndexado(benchmark::State& state)
{
    Loja& l = loja();
    const QDate dia = kInicio.addDays(250);
    int linhas = 0;
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const double t0 = agoraMs();
        // Both bounds are the same day, and between includes them.
        const auto rows = l.c.rows(S("select COO, NUMERONFCE, SERIENFCE, DATAHORA, ID_CAIXA, CANCELADO, MSG_RETORNO "
                                     "from CF_CUPOM where SERIAL = :s and DATA_MOVIMENTO between :a and :b "
                                     "order by COO desc"),
                                   {{S("s"), S("PDV-A")}, {S("a"), dia}, {S("b"), dia}});
        total += agoraMs() - t0;
        ++n;
        linhas = int(rows.size());
    }
    g_bare = total / n;
    state.counters["rows"] = linhas;
    state.counters["ms"] = g_bare;
}

void BM_PesquisaNFCe(benchmark::State& state)
{
    Loja& l = loja();
    TNotasNFCe notas(l.c, S("PDV-A"));
    TFiltroNFCe f;
    f.Inicio = f.Fim = kInicio.addDays(250);
    kv::DataSet lista;
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const double t0 = agoraMs();
        // The same list is filled again on each pass, so the time covers the query and the loading
        // of the dataset.
        notas.Pesquisar(lista, f);
        total += agoraMs() - t0;
        ++n;
    }
    const double ms = total / n;
    state.counters["rows"] = lista.recordCount();
    state.counters["ms"] = ms;
    state.counters["vs_select"] = g_bare > 0 ? ms / g_bare : 0;
    // The goal is printed beside the result and not enforced: a slow search does not fail the run.
    std::printf("\nsearch of one day (%d coupons of this station) over %d coupons: %.1f ms (goal 50 ms), "
                "bare indexed SELECT %.1f ms, ratio %.2f\n",
                lista.recordCount(), kCupons, ms, g_bare, g_bare > 0 ? ms / g_bare : 0);
}

} // namespace

// Keep this one first: the search divides by the mean it stores.
BENCHMARK(BM_SelectIndexado)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PesquisaNFCe)->Unit(benchmark::kMillisecond)->Iterations(20);
