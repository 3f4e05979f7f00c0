// Building and printing a 300-line receipt with a QR code, as the DANFE
// printer does at the end of a sale: tags, code page, ESC/POS bytes.
#include "printing/KvImage.h"
#include "printing/KvPosPrinter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Returns 607 entries: 3 of heading, 2 for each of the 300 items and 4 to close. The printer is
// passed in because its own Escapar has to treat the names.
QStringList recibo(const TKvPosPrinter& p)
{
    QStringList l;
    l << QStringLiteral("</zera></ce><n>MERCADO SÃO JOÃO LTDA</n>")
      << QStringLiteral("<c>CNPJ 12.345.678/0001-90  Rua das Acácias, 123</c>") << QStringLiteral("</linha_simples>");
    for (int i = 1; i <= 300; ++i) {
        // The name carries <1>, <2> and so on deliberately: unescaped, they would look like tags.
        // The cut to 40 characters comes after escaping, so it counts the escaped text.
        const QString nome = p.Escapar(QStringLiteral("PRODUTO <%1> AÇÚCAR CRISTAL 1KG").arg(i));
        l << QStringLiteral("<c>%1 %2</c>").arg(i, 3, 10, QLatin1Char('0')).arg(nome.left(40))
          << QStringLiteral("<ad>1,000 UN x 4,99 = 4,99</ad>");
    }
    l << QStringLiteral("</linha_dupla>") << QStringLiteral("<n>TOTAL R$ 1.497,00</n>")
      << QStringLiteral("<qrcode>https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p=43260112345678000190650010000012"
                        "341000012345|2|1|1|0A1B2C3D4E5F60718293A4B5C6D7E8F901234567</qrcode>")
      << QStringLiteral("</corte>");
    return l;
}

void BM_ReceiptWithQr(benchmark::State& state)
{
    TKvPosPrinter p;
    p.setModelo(ppEscPosEpson);
    p.setPorta(QStringLiteral("NULL"));
    p.EspacoEntreLinhas = 25;
    p.LinhasEntreCupons = 5;
    qsizetype total = 0;
    // Stands in for the device: it adds up the bytes and marks them handled. It is set before
    // Ativar, so bytes sent on activation would be counted too.
    p.OnEnviarStringDevice = [&](const QByteArray& s, bool& tratado) {
        total += s.size();
        tratado = true;
    };
    p.Ativar();
    for (auto _ : state) {
        // Building the list is inside the timed loop, so the figure covers composing the receipt
        // as well as printing it.
        p.Buffer = recibo(p);
        p.Imprimir();
    }
    benchmark::DoNotOptimize(total);
    // Average per receipt, as total runs on across iterations.
    state.counters["bytes"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_ReceiptWithQr)->Unit(benchmark::kMillisecond);

// Encodes the same address as the receipt above, to show the QR code's share of that cost. The
// image is kept across iterations.
void BM_QrBitmap(benchmark::State& state)
{
    const QString url = QStringLiteral("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p=432601123456780001906500100"
                                       "00012341000012345|2|1|1|0A1B2C3D4E5F60718293A4B5C6D7E8F901234567");
    QImage img;
    for (auto _ : state) {
        DesenharQRCodeBitmap(url, img, qrUTF8);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_QrBitmap);

} // namespace
