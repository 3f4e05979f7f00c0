// The fueling life cycle over a store of each engine: claims by stations
// (two at once on the same fuelings), sale, calibration, release and the
// clean-up.
#include "db/StoreSchema.h"
#include "forecourt/Abastecimentos.h"
#include "sim/bombas/Bombas.h"
#include "support/DbTestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

using Estado = TAbastecimentos::Estado;

namespace {
// A fixed day keeps the ages used by the clean-up test independent of the clock.
const QDate kHoje(2026, 12, 16);
}

// Runs every test below once per store engine, on a store that has just received the schema.
class CicloAbastecimento : public kvtest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only ends that function, so it has to be
        // checked before db() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        kv::storedb::applyStoreSchema(db());
    }
    qint64 abastecer(const QString& bico, double litros, double preco, const QDate& dia = kHoje)
    {
        kvsim::GravadorAbastecimentos g(db());
        return g.Abastecer(bico, litros, preco, QDateTime(dia, QTime(9, 30)));
    }
    QVariant coluna(const char* tabela, qint64 id, const char* col)
    {
        // Table and column names cannot be bound as parameters, so they are pasted into the SQL;
        // the ID is bound. The result is an invalid QVariant when the row does not exist, which
        // the clean-up test relies on.
        return db().scalar(QStringLiteral("select %1 from %2 where ID = :id").arg(QLatin1String(col), QLatin1String(tabela)),
                           {{"id", id}});
    }
    int contar(const char* tabela)
    {
        return db().scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(tabela))).toInt();
    }
};

TEST_P(CicloAbastecimento, StandInWritesPendingFuelingsIntoBothTables)
{
    const qint64 a = abastecer(QStringLiteral("001"), 10, 5.5);
    const qint64 b = abastecer(QStringLiteral("001"), 4, 5.5);
    EXPECT_NE(a, b);
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        // The meter carries on from the nozzle's previous fueling: a ends at 10 litres, so b runs
        // from 10 to 10 + 4 = 14. The total of a is 10 x 5.5 = 55.
        EXPECT_DOUBLE_EQ(coluna(t, b, "ENCERRANTE_ANTERIOR").toDouble(), 10.0) << t;
        EXPECT_DOUBLE_EQ(coluna(t, b, "ENCERRANTE").toDouble(), 14.0) << t;
        EXPECT_DOUBLE_EQ(coluna(t, a, "TOTAL_PAGAR").toDouble(), 55.0) << t;
    }
    TAbastecimentos ab(db(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ab.EstadoDe(int(a)), Estado::Pendente);
    EXPECT_EQ(ab.EstadoDe(99999), Estado::Inexistente);
}

TEST_P(CicloAbastecimento, LifeCycleThroughItsWriters)
{
    const int id = int(abastecer(QStringLiteral("002"), 10, 6.0));
    TAbastecimentos ab(db(), QStringLiteral("10.0.0.5"));
    ASSERT_TRUE(ab.Selecionar(id));
    EXPECT_EQ(ab.EstadoDe(id), Estado::Selecionado);
    EXPECT_EQ(coluna("BICOSABAST", id, "TERMINAL").toString(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ab.Selecionados(), std::vector<int>{id});
    // The selection lives in the working table only.
    EXPECT_EQ(coluna("BICOSABASTHIST", id, "CUPOM_SN").toInt(), 0);

    // The unit price is lowered in both tables so that the release further down can be seen
    // putting 6.0 back.
    db().execute(QStringLiteral("update BICOSABAST set PRECO_UNITARIO = 5.5 where ID = :id"), {{"id", id}});
    db().execute(QStringLiteral("update BICOSABASTHIST set PRECO_UNITARIO = 5.5 where ID = :id"), {{"id", id}});
    // 10 litres at 6.0 make 60; less 1.0 discount plus 0.5 surcharge gives the net 59.5. The last
    // argument is the till's ID.
    ab.Vender(id, 1.0, 0.5, 59.5, 7);
    EXPECT_EQ(ab.EstadoDe(id), Estado::EmVenda);
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        // A sold fueling carries its own ID as CUPOM; a calibrated one carries "F" instead.
        EXPECT_EQ(coluna(t, id, "CUPOM").toString(), QString::number(id)) << t;
        EXPECT_EQ(coluna(t, id, "ID_CAIXA").toInt(), 7) << t;
        EXPECT_DOUBLE_EQ(coluna(t, id, "TOTAL_LIQUIDO").toDouble(), 59.5) << t;
    }

    EXPECT_EQ(ab.Liberar(id), 1);
    EXPECT_EQ(ab.EstadoDe(id), Estado::Pendente);
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        EXPECT_TRUE(coluna(t, id, "CUPOM").isNull()) << t;
        EXPECT_TRUE(coluna(t, id, "DESCONTO").isNull()) << t;
        // Release undoes the sale's amounts too: the net total returns to the full 60.0, not the
        // 59.5 that was sold.
        EXPECT_DOUBLE_EQ(coluna(t, id, "TOTAL_LIQUIDO").toDouble(), 60.0) << t;
        EXPECT_DOUBLE_EQ(coluna(t, id, "PRECO_UNITARIO").toDouble(), 6.0) << t;
    }

    ab.Aferir(id, 7);
    EXPECT_EQ(ab.EstadoDe(id), Estado::Afericao);
    EXPECT_EQ(coluna("BICOSABASTHIST", id, "CUPOM").toString(), QStringLiteral("F"));
    // A calibrated or sold fueling cannot be claimed.
    EXPECT_FALSE(ab.Selecionar(id));
}

TEST_P(CicloAbastecimento, ReleasingSelectionsByStationAndByTheForecourtClosing)
{
    const int a = int(abastecer(QStringLiteral("001"), 1, 5));
    const int b = int(abastecer(QStringLiteral("001"), 2, 5));
    const int c = int(abastecer(QStringLiteral("001"), 3, 5));
    TAbastecimentos um(db(), QStringLiteral("10.0.0.1")), outro(db(), QStringLiteral("10.0.0.2"));
    ASSERT_TRUE(um.Selecionar(a));
    ASSERT_TRUE(um.Selecionar(b));
    ASSERT_TRUE(outro.Selecionar(c));

    // Unticking one keeps its address; another station's claim is not touched.
    um.Desmarcar(a);
    // b belongs to the other address, so this call must change nothing.
    outro.Desmarcar(b);
    EXPECT_EQ(coluna("BICOSABAST", a, "CUPOM_SN").toInt(), 0);
    EXPECT_EQ(coluna("BICOSABAST", a, "TERMINAL").toString(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(coluna("BICOSABAST", b, "CUPOM_SN").toInt(), 1);

    // Unlike Desmarcar, this clears the address together with the mark, but only for this
    // station's own selections.
    um.DesmarcarTodos();
    EXPECT_EQ(coluna("BICOSABAST", b, "CUPOM_SN").toInt(), 0);
    EXPECT_TRUE(coluna("BICOSABAST", b, "TERMINAL").isNull());
    EXPECT_EQ(coluna("BICOSABAST", c, "CUPOM_SN").toInt(), 1);

    // Called through one station, yet it also releases c, claimed by the other. The one row left
    // over is a, which has no mark but still holds its address.
    um.LiberarSelecoes();
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from BICOSABAST where CUPOM_SN <> 0 or TERMINAL is not null")).toInt(), 1)
        << "only the unticked row keeps its address";
}

TEST_P(CicloAbastecimento, CleanUpDropsValuelessFuelingsFromBothTablesAndKeepsTheHistoryOfSoldOnes)
{
    // Each row gives a fueling's age, total and sale state, then whether it must survive in the
    // working table and in the history.
    struct Linha {
        const char* nome;
        QDate dia;
        double total;
        bool vendido;
        bool ficaNaBase;
        bool ficaNoHistorico;
    } linhas[] = {
        {"zero value, pending", kHoje, 0, false, false, false},
        {"zero value, sold", kHoje, 0, true, false, false},
        {"sold two days before", kHoje.addDays(-2), 10, true, false, true},
        {"sold one day before", kHoje.addDays(-1), 10, true, true, true},
        {"pending, old", kHoje.addDays(-10), 10, false, true, true},
    };
    std::vector<int> ids;
    for (const Linha& l : linhas) {
        const int id = int(abastecer(QStringLiteral("003"), 1, 1, l.dia));
        db().execute(QStringLiteral("update BICOSABAST set TOTAL_PAGAR = :t where ID = :id"), {{"t", l.total}, {"id", id}});
        db().execute(QStringLiteral("update BICOSABASTHIST set TOTAL_PAGAR = :t where ID = :id"), {{"t", l.total}, {"id", id}});
        if (l.vendido)
            TAbastecimentos(db(), QStringLiteral("x")).Vender(id, 0, 0, l.total, 1);
        ids.push_back(id);
    }
    TAbastecimentos(db(), QStringLiteral("x")).Limpar(kHoje);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(coluna("BICOSABAST", ids[i], "ID").isValid(), linhas[i].ficaNaBase) << linhas[i].nome;
        EXPECT_EQ(coluna("BICOSABASTHIST", ids[i], "ID").isValid(), linhas[i].ficaNoHistorico) << linhas[i].nome;
    }
}

TEST_P(CicloAbastecimento, TwoStationsWithTheSameAddressClaimingAtOnceGetEachFuelingOnce)
{
    constexpr int kN = 40;
    std::vector<int> ids;
    for (int i = 0; i < kN; ++i)
        ids.push_back(int(abastecer(QStringLiteral("001"), 1 + i, 5)));

    // Both stations sit behind the same address.
    const QString endereco = QStringLiteral("192.168.0.10");
    // Start line for the two threads: each counts itself in after connecting, then spins until
    // both are ready. Without it one station could finish claiming before the other had connected.
    std::atomic<int> prontos{0};
    std::vector<int> ganhos[2];
    std::vector<int> listados[2];
    std::string erros[2];
    // Each thread writes only to its own slot k, and the results are read after the joins, so no
    // lock is needed. Exceptions are kept as text because one escaping a thread would end the
    // whole program.
    const auto estacao = [&](int k) {
        try {
            // Qt allows a database connection to be used only in the thread that created it, so
            // each station opens its own.
            auto conn = connect();
            TAbastecimentos ab(*conn, endereco);
            ++prontos;
            while (prontos < 2) {
            }
            for (int id : ids)
                if (ab.Selecionar(id))
                    ganhos[k].push_back(id);
            listados[k] = ab.Selecionados();
        } catch (const std::exception& e) {
            erros[k] = e.what();
        }
    };
    std::thread t0(estacao, 0), t1(estacao, 1);
    t0.join();
    t1.join();
    ASSERT_EQ(erros[0], "");
    ASSERT_EQ(erros[1], "");
    // The wins add up to the number of fuelings and the loop below finds none in both lists, so
    // together they prove that each was claimed exactly once.
    EXPECT_EQ(int(ganhos[0].size() + ganhos[1].size()), kN);
    for (int id : ganhos[0])
        EXPECT_EQ(std::count(ganhos[1].begin(), ganhos[1].end(), id), 0) << "fueling " << id << " claimed twice";
    // Each station lists only what it won, though the address is shared.
    EXPECT_EQ(listados[0], ganhos[0]);
    // Vectors compare in order, so Selecionados must also return the fuelings in the order they
    // were claimed.
    EXPECT_EQ(listados[1], ganhos[1]);
}

// Without this instantiation the TEST_P bodies above would have no engine to run on.
KV_INSTANTIATE_STORE_TEST(CicloAbastecimento);
