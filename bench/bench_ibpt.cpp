// Start-up load of a full-size tax-burden table and code lookups against it.
#include "services/KvIBPTax.h"

#include "support/TestStation.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

// Generates a tax table of 15,000 rows, writes it into a test station's folder and times two uses
// of TKvIBPTax: opening the file, and 100,000 code lookups in a table already open. Both go
// through tabelaCompleta, which can also hand back the codes it wrote so that the lookups ask for
// real ones.
constexpr int kLinhas = 15000;

// A table shaped like the institute's: mostly NCM rows, some with exception
// codes, a tail of NBS and LST rows, quoted descriptions with accents.
QByteArray tabelaCompleta(QStringList* codigos)
{
    QString t = QStringLiteral(
        "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
        "vigenciafim;chave;versao;fonte\r\n");
    for (int i = 0; i < kLinhas; ++i) {
        // Rows 0 to 12999 are type 0, the next 1,500 type 1 and the last 500 type 2. The lookup
        // benchmark relies on the first block being 13,000 long.
        const int tipo = i < 13000 ? 0 : (i < 14500 ? 1 : 2);
        // Steps of 7 padded to eight digits give distinct codes, from 01012100 to 01103093; the
        // other types use five digits.
        const QString codigo = tipo == 0 ? QStringLiteral("%1").arg(1012100 + i * 7, 8, 10, QLatin1Char('0'))
                                         : QStringLiteral("%1").arg(100 + i, 5, 10, QLatin1Char('0'));
        const QString ex = i % 11 == 0 ? QStringLiteral("01") : QString();
        t += QStringLiteral("%1;%2;%3;\"Descrição do item %4, com vírgula\";%5,45;%6,10;18,00;0,00;"
                            "01/07/2026;31/12/2026;A1B2C3;26.1.C;IBPT\r\n")
                 .arg(codigo, ex)
                 .arg(tipo)
                 .arg(i)
                 .arg(4 + i % 9)
                 .arg(6 + i % 5);
        // The list is optional and follows row order, so a position in it is also a row number.
        if (codigos)
            *codigos << codigo;
    }
    return kvhttp::StringToAnsi(t);
}

void BM_IBPTaxLoad(benchmark::State& state)
{
    kvtest::TestStation st;
    st.write("IBPT/TabelaIBPTaxSP.csv", tabelaCompleta(nullptr));
    const QString arquivo = TKvIBPTax::ArquivoTabela("SP");
    for (auto _ : state) {
        // Created inside the loop so that each load starts with an empty object.
        TKvIBPTax ibpt;
        benchmark::DoNotOptimize(ibpt.AbrirTabela(arquivo));
    }
    state.SetItemsProcessed(state.iterations() * kLinhas);
}
BENCHMARK(BM_IBPTaxLoad)->Unit(benchmark::kMillisecond);

void BM_IBPTaxProcurar100k(benchmark::State& state)
{
    kvtest::TestStation st;
    QStringList codigos;
    st.write("IBPT/TabelaIBPTaxSP.csv", tabelaCompleta(&codigos));
    TKvIBPTax ibpt;
    ibpt.AbrirTabela(TKvIBPTax::ArquivoTabela("SP"));
    // Mostly codes in the table, one in ten unknown.
    QStringList busca;
    // The fixed seed makes every run look up the same sequence of codes.
    QRandomGenerator rng(42);
    // Every tenth code is a 9 followed by i, such as 99 for i = 9. It has at most six digits, so
    // it cannot equal an eight-digit code. The rest are drawn below 13000, inside the type 0 rows.
    for (int i = 0; i < 100000; ++i)
        busca << (i % 10 == 9 ? QStringLiteral("9%1").arg(i) : codigos.at(int(rng.bounded(13000))));
    for (auto _ : state) {
        int achados = 0;
        for (const QString& c : busca)
            achados += ibpt.Procurar(c, QString(), tabNCM) != nullptr;
        benchmark::DoNotOptimize(achados);
    }
    state.SetItemsProcessed(state.iterations() * busca.size());
}
BENCHMARK(BM_IBPTaxProcurar100k)->Unit(benchmark::kMillisecond);

} // namespace
