// Appending rows to the in-memory datasets at 1,000 / 10,000 / 100,000 rows
// with a filter on and a grid attached (the cost per row must not grow with
// the rows held), and the product search dialog over 100,000 products: the
// first show (the operator can type) and the filter run per Enter, typed
// further and typed anew. One run each; the counters carry the figures.
#include "core/uFormPesquisaPadrao.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Database.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace {

// CPU time of this thread: the figures hold on a loaded machine, and the
// background read of a lazy open does not count against the rows taken in.
// The first show is timed in wall clock as well: that is the operator's wait.
struct Clock {
    using duration = std::chrono::nanoseconds;
    static duration now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
};
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// What the operator waits for until the dialog takes a key: wall time.
using Parede = std::chrono::steady_clock;

QVariantList linha(int i)
{
    return {i, QStringLiteral("PRODUTO %1").arg(i), 1.0 + i % 100, QStringLiteral("789%1").arg(i, 10, 10, QLatin1Char('0'))};
}

// Per-row cost of each size, kept to print the ratio to the smallest.
std::map<std::string, double>& porLinha()
{
    static std::map<std::string, double> m;
    return m;
}

void relatar(benchmark::State& state, const std::string& qual, int n, double totalMs)
{
    const double us = totalMs * 1000.0 / n;
    state.counters["us_per_row"] = us;
    auto& m = porLinha();
    const std::string base = qual + "/1000";
    if (n == 1000)
        m[base] = us;
    const double razao = m.count(base) ? us / m[base] : 0;
    state.counters["vs_1000"] = razao;
    std::printf("\n%s append %d rows: %.1f ms CPU, %.2f us per row (%.2fx the per-row cost at 1,000)\n", qual.c_str(), n,
                totalMs, us, razao);
}

// kv::DataSet: a filter that keeps most rows, a grid model following it.
void BM_DataSetAppend(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        kv::DataSet ds;
        ds.createDataSet({kv::FieldDef("ID", kv::FieldType::Integer), kv::FieldDef("NOME", kv::FieldType::String, 60),
                          kv::FieldDef("PRECO", kv::FieldType::Float), kv::FieldDef("EAN", kv::FieldType::String, 14)});
        ds.setFilter([](const kv::DataSet& d, int row) { return d.rowValue(row, 0).toLongLong() % 10 != 0; });
        ds.setFiltered(true);
        kv::DataSetModel modelo(&ds);
        QTableView grade;
        grade.setModel(&modelo);
        const auto t0 = Clock::now();
        for (int i = 1; i <= n; ++i)
            ds.appendRecord(linha(i));
        relatar(state, "kv::DataSet", n, ms(Clock::now() - t0));
        benchmark::DoNotOptimize(ds.recordCount());
    }
}
BENCHMARK(BM_DataSetAppend)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The search dialog's dataset, the dialog shown over it with a filter on.
void BM_SearchDialogAppend(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        kv::DataSet ds;
        ds.createDataSet({kv::FieldDef("ID", kv::FieldType::Integer), kv::FieldDef("NOME"),
                          kv::FieldDef("PRECO", kv::FieldType::Float), kv::FieldDef("EAN")});
        TFormPesquisaPadrao f;
        f.dsPesquisa = &ds;
        f.ListaField().Add(ds.findField(QStringLiteral("NOME")));
        f.ListaField().Add(ds.findField(QStringLiteral("ID")));
        f.show();
        ds.setFilter([](const kv::DataSet& d, int row) { return d.rowValue(row, 0).toLongLong() % 10 != 0; });
        ds.setFiltered(true);
        const auto t0 = Clock::now();
        for (int i = 1; i <= n; ++i)
            ds.appendRecord(linha(i));
        relatar(state, "search dialog", n, ms(Clock::now() - t0));
        benchmark::DoNotOptimize(ds.recordCount());
        f.hide();
    }
}
BENCHMARK(BM_SearchDialogAppend)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the search dialog over 100,000 products --------------------------------------

constexpr int kProdutos = 100000;
const QString kSqlPesquisa = QStringLiteral(
    "select DESCRICAO, EAN, ID, VALOR_VENDA, ESTOQUE, ICMS_ALIQ, ICMS_STB, NCM, ID_FICHA "
    "from PRODUTOS where coalesce(INATIVO, 'N') <> 'S' order by DESCRICAO");

struct Loja {
    QTemporaryDir dir;
    kv::db::Connection c;
    Loja()
    {
        kv::db::ConnectionSettings s;
        s.database = QDir(dir.path()).filePath(QStringLiteral("loja.db"));
        c.open(s);
        kv::storedb::applyStoreSchema(c);
        kv::db::BulkInsert b(c, QStringLiteral("PRODUTOS"),
                             {QStringLiteral("ID"), QStringLiteral("EAN"), QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE"),
                              QStringLiteral("VALOR_VENDA"), QStringLiteral("ESTOQUE"), QStringLiteral("ICMS_STB"),
                              QStringLiteral("ICMS_ALIQ"), QStringLiteral("NCM"), QStringLiteral("INATIVO")});
        for (int i = 1; i <= kProdutos; ++i)
            b.add(QVariantList{i, QStringLiteral("789%1").arg(i, 10, 10, QLatin1Char('0')),
                               QStringLiteral("PRODUTO %1 EMBALAGEM").arg(i), QStringLiteral("UN"), 1.0 + i % 100, 1000.0,
                               QStringLiteral("T"), 18.0, QStringLiteral("22021000"), QStringLiteral("N")});
        b.finish();
    }
};

// What the sale form does before the dialog can take a key: the dataset,
// the form, its fields, show.
std::unique_ptr<TFormPesquisaPadrao> mostrar(kv::DataSet& ds)
{
    auto f = std::make_unique<TFormPesquisaPadrao>();
    f->setWindowTitle(QStringLiteral("Pesquisa de Produtos"));
    f->dsPesquisa = &ds;
    for (const char* c : {"DESCRICAO", "EAN", "ID", "VALOR_VENDA", "ESTOQUE", "ICMS_ALIQ", "ICMS_STB", "NCM"})
        if (kv::Field* fld = ds.findField(QString::fromLatin1(c)))
            f->ListaField().Add(fld);
    f->show();
    return f;
}

double filtrar(TFormPesquisaPadrao& f, const QString& texto)
{
    QAbstractItemModel* m = f.ListaPesquisa->model();
    m->setData(m->index(0, 1), texto, Qt::EditRole);
    const auto t0 = Clock::now();
    f.ListaPesquisaKeyPress();
    return ms(Clock::now() - t0);
}

void BM_SearchDialog100k(benchmark::State& state)
{
    Loja loja;
    for (auto _ : state) {
        // Reading every row first, as a dialog did before the lazy open.
        double inteiraMs = 0;
        {
            const auto t0 = Clock::now();
            kv::DataSet ds;
            ds.open(loja.c, kSqlPesquisa);
            auto f = mostrar(ds);
            inteiraMs = ms(Clock::now() - t0);
        }
        kv::DataSet ds;
        const auto p0 = Parede::now();
        const auto t0 = Clock::now();
        ds.openLazily(loja.c, kSqlPesquisa);
        auto f = mostrar(ds);
        const double primeiraMs = std::chrono::duration<double, std::milli>(Parede::now() - p0).count();
        const double primeiraCpuMs = ms(Clock::now() - t0);
        // The rest arrives while the operator types.
        while (ds.loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double todasMs = ms(Clock::now() - t0); // this thread's share: taking the rows in
        const int total = ds.recordCount();

        const double k1 = filtrar(*f, QStringLiteral("PRODUTO 1")); // 11,112 rows
        const double k2 = filtrar(*f, QStringLiteral("PRODUTO 12")); // typed further: 1,111
        const double k3 = filtrar(*f, QStringLiteral("PRODUTO 123")); // 111
        const double k4 = filtrar(*f, QStringLiteral("PRODUTO 9")); // typed anew: a whole scan
        state.counters["first_show_ms"] = primeiraMs;
        state.counters["first_show_cpu_ms"] = primeiraCpuMs;
        state.counters["all_rows_ms"] = todasMs;
        state.counters["read_all_first_ms"] = inteiraMs;
        state.counters["filter_scan_ms"] = k1;
        state.counters["filter_narrow_ms"] = k2;
        state.counters["rows"] = total;
        std::printf("\nsearch dialog over %d products: first show %.1f ms wall clock (%.1f ms CPU; reading all first: %.1f ms "
                    "CPU, %.1fx); all rows taken in after %.1f ms CPU; filter per Enter: scan %.2f ms, typed further "
                    "%.2f / %.2f ms, typed anew %.2f ms\n",
                    total, primeiraMs, primeiraCpuMs, inteiraMs, inteiraMs / primeiraCpuMs, todasMs, k1, k2, k3, k4);
        f->hide();
    }
}
BENCHMARK(BM_SearchDialog100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
