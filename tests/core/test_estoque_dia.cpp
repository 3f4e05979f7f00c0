// The day's stock snapshots when several stations start at the same moment
// against one store: each row once, and no station sees an error.
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "db/StoreSchema.h"
#include "support/DbTestSupport.h"

#include <QThread>
#include <atomic>
#include <latch>

using kv::db::Engine;

namespace {

// Gives each test a store with the full schema, 400 products without variants and two tanks, so
// one day's snapshot is exactly 400 product rows and two tank rows.
class EstoqueDiaTest : public kvtest::StoreTest {
protected:
    void SetUp() override
    {
        kvtest::StoreTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so it is
        // checked here before the store is touched.
        if (HasFatalFailure() || IsSkipped())
            return;
        kv::storedb::applyStoreSchema(db());
        kv::db::BulkInsert p(db(), QStringLiteral("PRODUTOS"),
                             {QStringLiteral("ID"), QStringLiteral("DESCRICAO"), QStringLiteral("ESTOQUE"),
                              QStringLiteral("VALOR_VENDA")});
        for (int i = 1; i <= 400; ++i)
            p.add(QVariantList{i, QStringLiteral("PRODUTO %1").arg(i), i % 17, 1.5 * i});
        p.finish();
        db().exec(QStringLiteral("insert into TANQUES (NRTANQUE, ID_CONTRIBUINTE, ID_PRODUTO, DESCRICAO, QTD_ESTOQUE, VOLUME) "
                                 "values ('01', 1, 1, 'GASOLINA', 1000, 15000)"));
        db().exec(QStringLiteral("insert into TANQUES (NRTANQUE, ID_CONTRIBUINTE, ID_PRODUTO, DESCRICAO, QTD_ESTOQUE, VOLUME) "
                                 "values ('02', 1, 2, 'DIESEL', 800, 15000)"));
    }
};

TEST_P(EstoqueDiaTest, StationsStartingTogetherTakeEachSnapshotOnceWithoutAnError)
{
    if (engine() == Engine::SQLite)
        GTEST_SKIP() << "one embedded store serves one station";
    constexpr int kEstacoes = 4;
    // Three dates repeat the race three times, each starting without snapshot rows for its day.
    const QDate dias[] = {QDate(2026, 12, 15), QDate(2026, 12, 16), QDate(2026, 12, 17)};
    for (const QDate& dia : dias) {
        // A std::latch can't be reset, so every date gets a new one.
        std::latch largada(kEstacoes);
        std::atomic<int> erros{0};
        // Each thread writes its own slot, so the texts need no lock.
        std::vector<std::string> textos(kEstacoes);
        std::vector<std::unique_ptr<QThread>> estacoes;
        for (int n = 0; n < kEstacoes; ++n) {
            // n is copied because the loop goes on changing it; the rest is captured by reference
            // and outlives the threads, which are waited for below.
            estacoes.emplace_back(QThread::create([&, n] {
                try {
                    kv::db::Connection loja;
                    loja.open(settings());
                    QDate data = dia;
                    TServicosLoja servicos(loja, loja, data);
                    TPostoDados posto(loja, data);
                    // Waiting after the connection is open makes the snapshots themselves collide,
                    // not the connecting.
                    largada.arrive_and_wait();
                    servicos.SalvarEstoque();
                    posto.SalvarEstoqueCombustivel();
                } catch (const std::exception& e) {
                    // Caught here, as an exception must not leave a thread's function; the count
                    // is checked in the test's own thread.
                    ++erros;
                    textos[n] = e.what();
                }
            }));
            estacoes.back()->start();
        }
        // The wait must come before the counters are read and the QThread objects destroyed.
        for (auto& t : estacoes)
            t->wait();
        EXPECT_EQ(erros.load(), 0) << textos[0] << textos[1] << textos[2] << textos[3];
        const kv::db::Params p{{QStringLiteral("d"), dia}};
        // Without the once-only rule four stations could leave up to 1600 rows here.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from PRODUTOS_MES where DATA = :d"), p).toInt(), 400);
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from TANQUES_ESTOQUE where DATA = :d"), p).toInt(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EstoqueDiaTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         kvtest::engineName);

} // namespace
