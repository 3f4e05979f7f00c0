// Validating a million mixed documents (CPF, CNPJ, state registrations of
// several states, GTIN, e-mail, postal codes; valid and invalid ones), as a
// register import or a customer-list check does.
#include "services/KvValidador.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

namespace {

// The comp field goes to the validators as the third argument, or as the second for ValidarIE. In
// the samples it holds a state code, or stays empty where none is given.
struct Amostra {
    TKvValTipoDocto tipo;
    QString doc;
    QString comp;
};

std::vector<Amostra> amostras()
{
    // The 26 samples fix the workload. A million documents make 38461 full rounds (999986) and 14
    // more, so the first 14 samples run once more than the rest. Adding or removing a row changes
    // the mix, and the figures no longer compare with earlier ones.
    std::vector<Amostra> v = {
        {docCPF, "529.982.247-25", {}},
        {docCPF, "52998224726", {}},
        {docCPF, "111.111.111-11", {}},
        {docCNPJ, "11.222.333/0001-81", {}},
        {docCNPJ, "11222333000180", {}},
        {docInscEst, "110.042.490.114", "SP"},
        {docInscEst, "P-01100424.3/002", "SP"},
        {docInscEst, "0623079040081", "MG"},
        {docInscEst, "1234567850", "PR"},
        {docInscEst, "2243658792", "RS"},
        {docInscEst, "12345663", "BA"},
        {docInscEst, "032141840", "PE"},
        {docInscEst, "109876547", "GO"},
        {docInscEst, "0100482300112", "AC"},
        {docInscEst, "ISENTO", "RJ"},
        {docInscEst, "110042490115", "SP"},
        {docGTIN, "7891000315507", {}},
        {docGTIN, "4006381333931", {}},
        {docGTIN, "96385074", {}},
        {docPrefixoGTIN, "7891000315507", {}},
        {docEmail, "fulano@empresa.com.br", {}},
        {docEmail, "fulano@empresa..com", {}},
        {docCEP, "01310-100", "SP"},
        {docCEP, "20040-020", {}},
        {docUF, "SP", {}},
        {docCartaoCredito, "4111111111111111", {}},
    };
    return v;
}

void BM_ValidarMilhaoMisturado(benchmark::State& state)
{
    // Built before the loop, so creating the strings isn't timed.
    const std::vector<Amostra> base = amostras();
    constexpr int kTotal = 1000000;
    for (auto _ : state) {
        int invalidos = 0;
        for (int i = 0; i < kTotal; ++i) {
            const Amostra& a = base[i % base.size()];
            const QString msg = a.tipo == docInscEst ? ValidarIE(a.doc, a.comp)
                                                     : ValidarDocumento(a.tipo, a.doc, a.comp);
            // The validators answer with a message, and an empty one means the document is valid.
            invalidos += msg.isEmpty() ? 0 : 1;
        }
        // Makes the count an observed result, so the optimizer can't discard the work that
        // produced it.
        benchmark::DoNotOptimize(invalidos);
    }
    // Gives the rate per document instead of per pass: 3 iterations count as 3000000 items.
    state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_ValidarMilhaoMisturado)->Unit(benchmark::kMillisecond);

// Times one valid CPF with its punctuation, the form an operator types. One iteration is one item.
void BM_ValidarCPF(benchmark::State& state)
{
    const QString cpf = QStringLiteral("529.982.247-25");
    for (auto _ : state)
        benchmark::DoNotOptimize(ValidarCPF(cpf));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidarCPF);

// Starts from the 14 bare digits, so the formatter has to insert all the punctuation.
void BM_FormatarCNPJ(benchmark::State& state)
{
    const QString cnpj = QStringLiteral("11222333000181");
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatarCNPJ(cnpj));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatarCNPJ);

} // namespace

// Expands to a plain main that creates no QApplication, unlike the one in bench_main.cpp.
BENCHMARK_MAIN();
