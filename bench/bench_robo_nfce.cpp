// The idle NFC-e robot ticks every second and the periodic resend every half
// hour, over a coupon table that grows by every sale. Each is measured on a
// store of 1,000 coupons and on one of 1,000,000 (two stations, one item per
// coupon, nearly all authorised, one in a hundred non-fiscal, a few waiting
// for the emission service); the counters carry the growth (median tick at
// the large store / median tick at the small one), which should stay near 1.
// Beside them, the kitchen-ticket count a restaurant's closing runs (the
// station's coupons of the day). Like a shop's, the SQLite stores are never
// analysed.
// Without KV_TEST_PGHOST the PostgreSQL run is not registered.
#include "db/StoreSchema.h"
#include "platform/Database.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "support/LojaBench.h"
#include "support/PgBench.h"

#include <QDate>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
const QString kSerial = QStringLiteral("PDV-01");
const QDate kHoje(2026, 12, 16);

void encher(kv::db::Connection& c, int cupons)
{
    kv::db::BulkInsert cab(c, QStringLiteral("CF_CUPOM"),
                           {QStringLiteral("COO"), QStringLiteral("SERIAL"), QStringLiteral("DATA_MOVIMENTO"),
                            QStringLiteral("ECF_TIPO"), QStringLiteral("VALOR"), QStringLiteral("CANCELADO"),
                            QStringLiteral("NAOFISCAL"), QStringLiteral("FLAG_ENVIAR"), QStringLiteral("FLAG_RETORNO"),
                            QStringLiteral("MSG_RETORNO"), QStringLiteral("PROTOCOLONFCE"), QStringLiteral("NUMERONFCE")});
    const QVariant nulo;
    for (int i = 1; i <= cupons; ++i) {
        const int coo = (i + 1) / 2;
        const QString serial = i % 2 ? kSerial : QStringLiteral("PDV-02");
        // Three years of sales, the newest today.
        const QDate dia = kHoje.addDays(-((cupons - i) * 1095LL / cupons));
        const bool naoFiscal = i % 100 == 0;
        const bool aguardando = i > cupons - 6; // asked, no answer yet
        QVariantList r{coo, serial, dia, naoFiscal ? QStringLiteral("NAO FISCAL") : QStringLiteral("NFC-E"), 12.5,
                       QStringLiteral("N"), naoFiscal ? QStringLiteral("S") : QStringLiteral("N")};
        if (naoFiscal)
            r << nulo << nulo << nulo << nulo << nulo;
        else if (aguardando)
            r << QStringLiteral("S") << nulo << nulo << nulo << nulo;
        else
            r << QStringLiteral("N") << QStringLiteral("P") << QStringLiteral("Autorizado o uso da NF-e")
              << QStringLiteral("1352600%1").arg(i, 8, 10, QLatin1Char('0')) << coo;
        cab.add(r);
    }
    cab.finish();
    // One load at a time on a connection (COPY on PostgreSQL).
    kv::db::BulkInsert itens(c, QStringLiteral("CF_CUPOM_ITEM"),
                             {QStringLiteral("COO"), QStringLiteral("SERIAL"), QStringLiteral("ITEM"),
                              QStringLiteral("ID_PRODUTO"), QStringLiteral("QTD"), QStringLiteral("VALOR"),
                              QStringLiteral("VL_TOTAL_PROD")});
    for (int i = 1; i <= cupons; ++i)
        itens.add(QVariantList{(i + 1) / 2, i % 2 ? kSerial : QStringLiteral("PDV-02"), 1, 990001, 1.0, 12.5, 12.5});
    itens.finish();
    if (c.engine() == kv::db::Engine::PostgreSQL)
        c.exec(QStringLiteral("ANALYZE")); // as the server's autovacuum does after a load
}

double medianaMs(int vezes, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < vezes; ++i) {
        const auto t0 = SteadyClock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Tempos {
    double robo = 0, pendentes = 0, rejeitados = 0, comanda = 0;
};

Tempos medir(kv::db::Connection& c)
{
    TParametrosVenda par;
    TImpressoraVenda imp;
    TEnvioNFCe envio(c, par, imp);
    envio.Serial = kSerial;
    envio.UltimaEntradaMs = [] { return std::numeric_limits<qint64>::min() / 2; }; // idle for ages
    Tempos t;
    t.robo = medianaMs(51, [&] { envio.TimerRoboTimer(); });
    if (envio.Enviando())
        throw std::runtime_error("the robot found a coupon to send: the fill is wrong");
    const kv::db::Params pend{{QStringLiteral("serial"), kSerial},
                              {QStringLiteral("inicio"), kHoje.addMonths(-3)},
                              {QStringLiteral("hoje"), kHoje}};
    t.pendentes = medianaMs(11, [&] { benchmark::DoNotOptimize(c.rows(TEnvioNFCe::SqlPendentes(), pend)); });
    const kv::db::Params rej{{QStringLiteral("serial"), kSerial}, {QStringLiteral("msg"), TEnvioNFCe::kRejeicaoValorItem}};
    t.rejeitados = medianaMs(11, [&] { benchmark::DoNotOptimize(c.rows(TEnvioNFCe::SqlRejeitados(), rej)); });
    // The statement of the sale's kitchen-ticket number.
    const kv::db::Params dia{{QStringLiteral("d"), kHoje}, {QStringLiteral("s"), kSerial}};
    t.comanda = medianaMs(11, [&] {
        benchmark::DoNotOptimize(
            c.scalar(QStringLiteral("select count(*) from CF_CUPOM where DATA_MOVIMENTO = :d and SERIAL = :s"), dia));
    });
    return t;
}

void relatar(benchmark::State& state, const char* motor, const Tempos& p, const Tempos& g)
{
    state.counters["robo_1k_ms"] = p.robo;
    state.counters["robo_1M_ms"] = g.robo;
    state.counters["robo_growth"] = g.robo / p.robo;
    state.counters["pendentes_growth"] = g.pendentes / p.pendentes;
    state.counters["rejeitados_growth"] = g.rejeitados / p.rejeitados;
    state.counters["comanda_growth"] = g.comanda / p.comanda;
    std::printf("\n%s: robot tick %.3f ms at 1,000 coupons, %.3f ms at 1,000,000 (%.2fx)\n", motor, p.robo, g.robo,
                g.robo / p.robo);
    std::printf("%s: resend unsent %.3f / %.3f ms (%.2fx), rejected %.3f / %.3f ms (%.2fx)\n", motor, p.pendentes,
                g.pendentes, g.pendentes / p.pendentes, p.rejeitados, g.rejeitados, g.rejeitados / p.rejeitados);
    std::printf("%s: kitchen-ticket count %.3f / %.3f ms (%.2fx)\n", motor, p.comanda, g.comanda, g.comanda / p.comanda);
}

void BM_RoboNFCe_SQLite(benchmark::State& state)
{
    kvbench::LojaSQLite pequena, grande;
    encher(pequena.c, 1000);
    encher(grande.c, 1000000);
    for (auto _ : state)
        relatar(state, "SQLite", medir(pequena.c), medir(grande.c));
}
BENCHMARK(BM_RoboNFCe_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RoboNFCe_PostgreSQL(benchmark::State& state)
{
    kvbench::PgBenchStore pequena, grande;
    auto cp = pequena.connect();
    auto cg = grande.connect();
    kv::storedb::applyStoreSchema(*cp);
    kv::storedb::applyStoreSchema(*cg);
    encher(*cp, 1000);
    encher(*cg, 1000000);
    for (auto _ : state)
        relatar(state, "PostgreSQL", medir(*cp), medir(*cg));
}

const bool kPgRegistered = [] {
    if (!kvtest::PgTestServer::fromEnvironment().available()) {
        std::fprintf(stderr, "bench_robo_nfce: no PostgreSQL server configured (KV_TEST_PGHOST); "
                             "the PostgreSQL run is skipped\n");
        return false;
    }
    benchmark::RegisterBenchmark("BM_RoboNFCe_PostgreSQL", BM_RoboNFCe_PostgreSQL)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
