// The lookups per key press over 100,000 customers and 100,000 products on
// the embedded store: the customer filter (document prefix, name contains)
// and the price lookup (bar code prefix, description contains), each beside
// the bare indexed SELECT of the same rows ("ratio" = lookup / bare); and
// the order lookup of one day over 100,000 orders beside the bare SELECT of
// the same filter. Like a shop's, the store is never analysed.
#include "support/LojaBench.h"
#include "backoffice/ConsultaClienteStore.h"
#include "backoffice/ConsultaPrecoStore.h"
#include "backoffice/PedidoStore.h"
#include "db/StoreSchema.h"
#include "platform/Database.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

namespace {

constexpr int kLinhas = 100000;
// Orders are spread evenly over these days, which comes to 200 a day.
constexpr int kDiasPedidos = 500;
const QDate kPrimeiroDia(2025, 1, 1);

// Fills customers, their open balances, products and orders once. The values are worked out from
// the row number, so each run measures the same data.
struct Loja : kvbench::LojaSQLite {
    Loja()
    {
        const char* nomes[] = {"SILVA", "SOUZA", "OLIVEIRA", "SANTOS", "PEREIRA", "LIMA", "COSTA", "ALMEIDA"};
        const char* produtos[] = {"ARROZ", "FEIJAO", "OLEO", "ACUCAR", "CAFE", "LEITE", "SABAO", "MACARRAO"};
        {
            kv::db::BulkInsert b(c, QStringLiteral("CLIENTES"),
                                 {QStringLiteral("ID"), QStringLiteral("RAZAOSOCIAL"), QStringLiteral("CPF_CNPJ"),
                                  QStringLiteral("TIPO_CAD"), QStringLiteral("LIMITE")});
            // The first surname changes with each row and the second every eight rows: i = 8 gives
            // "SILVA SOUZA CLIENTE 8". Each surname therefore starts 12,500 names, far above the
            // 300 rows the bare statements ask for. The documents are 11 digits long and 7919
            // apart, so no two are equal.
            for (int i = 1; i <= kLinhas; ++i)
                b.add(QVariantList{i, QStringLiteral("%1 %2 CLIENTE %3").arg(QLatin1String(nomes[i % 8]), QLatin1String(nomes[(i / 8) % 8])).arg(i),
                                   QStringLiteral("%1").arg(qint64(10000000000LL) + qint64(i) * 7919 % 89999999999LL),
                                   1, 1000});
            b.finish();
        }
        {
            kv::db::BulkInsert b(c, QStringLiteral("TNOTADUPLICATA"),
                                 {QStringLiteral("HANDLE"), QStringLiteral("FK_CLIENTE"), QStringLiteral("SALDO")});
            // One balance per customer, cycling through 10, 20, 30, 40 and 0, so one customer in
            // five owes nothing.
            for (int i = 1; i <= kLinhas; ++i)
                b.add(QVariantList{i, i, 10.0 * (i % 5)});
            b.finish();
        }
        {
            kv::db::BulkInsert b(c, QStringLiteral("PRODUTOS"),
                                 {QStringLiteral("ID"), QStringLiteral("DESCRICAO"), QStringLiteral("EAN"),
                                  QStringLiteral("VALOR_VENDA"), QStringLiteral("ESTOQUE")});
            // Row 8 becomes "ARROZ TIPO 8 8G". The bar code is 789 and the row number padded to
            // ten digits, 13 in all: row 12345 gets 7890000012345, the first code in kEan.
            for (int i = 1; i <= kLinhas; ++i)
                b.add(QVariantList{i, QStringLiteral("%1 TIPO %2 %3G").arg(QLatin1String(produtos[i % 8])).arg(i % 97).arg(i),
                                   QStringLiteral("789%1").arg(i, 10, 10, QLatin1Char('0')), 1.0 + i % 50, 10.0});
            b.finish();
        }
        {
            // Orders of five kinds over 500 days; one in twenty still open.
            kv::db::BulkInsert b(c, QStringLiteral("CC_PEDIDO"),
                                 {QStringLiteral("ID"), QStringLiteral("TIPO_PEDIDO"), QStringLiteral("DATA_CADASTRO"),
                                  QStringLiteral("COO"), QStringLiteral("SERIAL"), QStringLiteral("CANCELADO"),
                                  QStringLiteral("ID_CLIENTE"), QStringLiteral("NOME"), QStringLiteral("ID_VENDEDOR")});
            const char* tipos[] = {"P", "D", "O", "R", "E"};
            for (int i = 1; i <= kLinhas; ++i) {
                // An open order has neither COO nor SERIAL. The bare order query tests for the
                // null COO, so a filler value here would make the order count as closed.
                const bool aberto = i % 20 == 0;
                // i * 500 / 100000 moves on one day every 200 rows: orders 11800 to 11999 fall on
                // day 59, 2025-03-01, the first date in kDias.
                b.add(QVariantList{i, QLatin1String(tipos[i % 5]), kPrimeiroDia.addDays(qint64(i) * kDiasPedidos / kLinhas),
                                   aberto ? QVariant() : QVariant(i), aberto ? QVariant() : QVariant(QStringLiteral("PDV-01")),
                                   QStringLiteral("N"), i % 1000, QStringLiteral("CLIENTE %1").arg(i % 1000), 1});
            }
            b.finish();
        }
    }
};

// Built on first use and shared by the benchmarks below. Each calls it before teclas starts its
// clock, so filling the tables stays out of the times.
Loja& loja()
{
    static Loja l;
    return l;
}

// Mean ms per key of each bare statement, under the name of its lookup. A bare benchmark and its
// lookup must pass the same key to teclas, or no ratio is reported.
std::map<std::string, double>& bare()
{
    static std::map<std::string, double> m;
    return m;
}

// Runs f once per typed text (each a key press) and reports ms per press.
template <typename F>
void teclas(benchmark::State& state, const std::string& chave, bool eBare, const QStringList& textos, F f)
{
    // The clock runs around each text on its own, as one benchmark iteration goes through the
    // whole list. With the nine texts of kNome and three iterations the mean is over 27 presses,
    // while the library's own time column shows all nine together.
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        for (const QString& t : textos) {
            const auto ini = std::chrono::steady_clock::now();
            // Keeps the compiler from dropping a call whose result is not used. The callers return
            // a row count, so freeing the rows falls inside the measured time too.
            benchmark::DoNotOptimize(f(t));
            total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ini).count();
            ++n;
        }
    }
    const double porTecla = total / n;
    state.counters["ms_per_key"] = porTecla;
    // The bare run stores its mean and the lookup run divides by it. The count test matters:
    // operator[] on a missing key would insert 0 and the ratio would be a division by zero.
    if (eBare)
        bare()[chave] = porTecla;
    else if (bare().count(chave))
        state.counters["ratio"] = porTecla / bare()[chave];
}

// A name typed letter by letter, then two harder cases. "CLIENTE 9999" stands inside the names and
// not at their start, so it takes a contains search to find customers 9999 and 99990 to 99999.
// "NINGUEM" matches no name, so a search can't stop early on a full result.
const QStringList kNome{QStringLiteral("S"), QStringLiteral("SI"), QStringLiteral("SIL"), QStringLiteral("SILV"),
                        QStringLiteral("SILVA"), QStringLiteral("SILVA S"), QStringLiteral("SILVA SO"),
                        QStringLiteral("CLIENTE 9999"), QStringLiteral("NINGUEM")};
const QStringList kDoc{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("1234"),
                       QStringLiteral("12345"), QStringLiteral("123456")};
// The same pattern for products: a word as it grows, "TIPO 5" from the middle of the description,
// and "NADA", which none contains.
const QStringList kDesc{QStringLiteral("A"), QStringLiteral("AR"), QStringLiteral("ARR"), QStringLiteral("ARROZ"),
                        QStringLiteral("ARROZ T"), QStringLiteral("TIPO 5"), QStringLiteral("NADA")};
// Enter in the bar code field: a scanned code, a partial one, a product code.
const QStringList kEan{QStringLiteral("7890000012345"), QStringLiteral("78900000999"), QStringLiteral("7890000123"),
                       QStringLiteral("78900005"), QStringLiteral("4242")};

// The bare statements: the same rows by an index, nothing computed.
void BM_Bare_ClienteNome(benchmark::State& s)
{
    auto& c = loja().c;
    teclas(s, "cliente_nome", true, kNome, [&](const QString& t) {
        // The wildcard is added at the end only, which makes this a prefix match in name order.
        // The test texts hold no % or _, so nothing needs escaping. The other bare statements with
        // like are built the same way.
        return c.rows(c.top(QStringLiteral("select ID, RAZAOSOCIAL from CLIENTES where RAZAOSOCIAL like :p order by RAZAOSOCIAL"), 300),
                      {{QStringLiteral("p"), t + QLatin1Char('%')}}).size();
    });
}
void BM_ConsultaCliente_Nome(benchmark::State& s)
{
    // The store object is made once, outside the timed calls, so its construction does not count.
    // Filtrar takes the document first and the name second; here the document is left empty.
    TConsultaClienteStore st(loja().c);
    teclas(s, "cliente_nome", false, kNome, [&](const QString& t) { return st.Filtrar({}, t).size(); });
}
void BM_Bare_ClienteDoc(benchmark::State& s)
{
    auto& c = loja().c;
    teclas(s, "cliente_doc", true, kDoc, [&](const QString& t) {
        return c.rows(c.top(QStringLiteral("select ID, CPF_CNPJ from CLIENTES where CPF_CNPJ like :p order by CPF_CNPJ"), 300),
                      {{QStringLiteral("p"), t + QLatin1Char('%')}}).size();
    });
}
void BM_ConsultaCliente_Doc(benchmark::State& s)
{
    TConsultaClienteStore st(loja().c);
    // The reverse of the name benchmark: the document is given and the name left empty.
    teclas(s, "cliente_doc", false, kDoc, [&](const QString& t) { return st.Filtrar(t, {}).size(); });
}
void BM_Bare_ProdutoDescricao(benchmark::State& s)
{
    auto& c = loja().c;
    teclas(s, "produto_desc", true, kDesc, [&](const QString& t) {
        return c.rows(c.top(QStringLiteral("select ID, DESCRICAO from PRODUTOS where DESCRICAO like :p order by DESCRICAO"), 300),
                      {{QStringLiteral("p"), t + QLatin1Char('%')}}).size();
    });
}
void BM_ConsultaPreco_Descricao(benchmark::State& s)
{
    // The 1 is the company number, which the price screen passes in the same place.
    TConsultaPrecoStore st(loja().c, 1);
    teclas(s, "produto_desc", false, kDesc, [&](const QString& t) { return st.PorDescricao(t).size(); });
}
void BM_Bare_ProdutoEan(benchmark::State& s)
{
    auto& c = loja().c;
    teclas(s, "produto_ean", true, kEan, [&](const QString& t) {
        return c.rows(c.top(QStringLiteral("select ID, EAN from PRODUTOS where EAN like :p order by EAN"), 300),
                      {{QStringLiteral("p"), t + QLatin1Char('%')}}).size();
    });
}
void BM_ConsultaPreco_Barras(benchmark::State& s)
{
    TConsultaPrecoStore st(loja().c, 1);
    // Runs the query behind Enter in the price screen's bar code field, without the cost of
    // filling its grid.
    teclas(s, "produto_ean", false, kEan, [&](const QString& t) { return st.PorBarras(t).size(); });
}

// Days of the order lookup, as the date picker gives them.
const QStringList kDias{QStringLiteral("2025-03-01"), QStringLiteral("2025-06-15"), QStringLiteral("2025-10-01"),
                        QStringLiteral("2026-01-20"), QStringLiteral("2026-05-10")};
void BM_Bare_PedidoDia(benchmark::State& s)
{
    auto& c = loja().c;
    teclas(s, "pedido_dia", true, kDias, [&](const QString& t) {
        // The day is bound as a date and not as the ISO text. DATA_PAG is not among the columns
        // filled above, so it is the COO test that tells open orders from closed ones here.
        return c.rows(QStringLiteral("select ID from CC_PEDIDO where DATA_CADASTRO = :d and TIPO_PEDIDO = :t "
                                     "and COO is null and DATA_PAG is null"),
                      {{QStringLiteral("d"), QDate::fromString(t, Qt::ISODate)}, {QStringLiteral("t"), QStringLiteral("D")}})
            .size();
    });
}
void BM_ConsultaPedido_Dia(benchmark::State& s)
{
    TPedidoStore st(loja().c);
    teclas(s, "pedido_dia", false, kDias, [&](const QString& t) {
        // Just the day is set; the other filter fields keep their defaults, to stay close to the
        // bare statement's conditions.
        TFiltroPedido f;
        f.data = QDate::fromString(t, Qt::ISODate);
        return st.Abertos(QStringLiteral("D"), f).size();
    });
}

} // namespace

// Each bare benchmark is registered ahead of its lookup, because they run in this order and the
// lookup needs the stored mean. Run alone through a filter, a lookup still reports ms_per_key but
// no ratio. Three iterations are fixed, so the library does not pick a count of its own.
BENCHMARK(BM_Bare_PedidoDia)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsultaPedido_Dia)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_ClienteNome)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsultaCliente_Nome)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_ClienteDoc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsultaCliente_Doc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_ProdutoDescricao)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsultaPreco_Descricao)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_ProdutoEan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsultaPreco_Barras)->Unit(benchmark::kMillisecond)->Iterations(3);
