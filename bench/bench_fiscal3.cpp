// The NFC-e road after a sale: loading the returned XML of a 500-item
// coupon into the NF-e component, and building its QR-code address.
#include "fiscal/KvNFe.h"
#include "fiscal/dfNotasFiscais.h"

#include "platform/StationPaths.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Builds an authorised coupon as XML text and times three things: loading it through TKvNFe,
// parsing it with TNFe alone, and composing a QR-code address from fixed values. The difference
// between the first two is what the component adds around the reader. The text is made once,
// before the timed loops, and both loads are asked for their item count so that the result is
// consumed.
QString cupom(int itens)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" "
        "Id=\"NFe35261212345678000195650010000001231123456784\"><ide><cUF>35</cUF><mod>65</mod><nNF>123</nNF>"
        "<dhEmi>2026-12-16T10:20:30-03:00</dhEmi><tpNF>1</tpNF><tpEmis>1</tpEmis><tpAmb>2</tpAmb></ide>"
        "<emit><CNPJ>12345678000195</CNPJ><xNome>Mercado Bom Pre\u00e7o</xNome></emit>");
    // The number fills all three %1 places of an item. With 500 items at 2.50 the sum is the
    // 1250.00 written in vNF below; another count would not match it.
    for (int i = 1; i <= itens; ++i)
        xml += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><cEAN>SEM GTIN</cEAN>"
                              "<xProd>Produto %1 P&amp;G Feij\u00e3o</xProd><NCM>10063021</NCM><CFOP>5102</CFOP>"
                              "<uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>2.50</vUnCom><vProd>2.50</vProd></prod>"
                              "<imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><vBC>2.50</vBC><pICMS>18.00</pICMS>"
                              "<vICMS>0.45</vICMS></ICMS00></ICMS></imposto></det>")
                   .arg(i);
    xml += QStringLiteral("<total><ICMSTot><vNF>1250.00</vNF></ICMSTot></total></infNFe></NFe>"
                          "<protNFe versao=\"4.00\"><infProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e"
                          "</xMotivo></infProt></protNFe></nfeProc>");
    // Holds one UTF-8 byte per character, so the accented letter in the issuer's name becomes two
    // characters. toLatin1 on this string gives the UTF-8 bytes back unchanged.
    return QString::fromLatin1(xml.toUtf8());
}

void BM_CarregarCupom500Itens(benchmark::State& state)
{
    QTemporaryDir pasta;
    // Set before the component is created, and reset at the end because pasta deletes its folder
    // on leaving the function.
    setStationFolder(pasta.path());
    const QString xml = cupom(500);
    TKvNFe nfe;
    for (auto _ : state) {
        // Clearing within the loop keeps a single document in the list, so index 0 is the one just
        // loaded.
        nfe.NotasFiscais().Clear();
        nfe.NotasFiscais().LoadFromString(xml);
        benchmark::DoNotOptimize(nfe.NotasFiscais().GetItem(0).NFe().Det.Count());
    }
    setStationFolder({});
}
BENCHMARK(BM_CarregarCupom500Itens)->Unit(benchmark::kMillisecond);

// The reader alone, for comparison with the whole load.
void BM_LeitorCupom500Itens(benchmark::State& state)
{
    const QByteArray xml = cupom(500).toLatin1();
    for (auto _ : state) {
        // A new object per iteration starts each parse from an empty document; creating and
        // destroying it is part of the time.
        TNFe nfe;
        nfe.SetXMLString(xml);
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
}
BENCHMARK(BM_LeitorCupom500Itens)->Unit(benchmark::kMillisecond);

void BM_URLQRCode(benchmark::State& state)
{
    QTemporaryDir pasta;
    setStationFolder(pasta.path());
    TKvNFe nfe;
    nfe.Configuracoes().Geral().setCSC("CSC123");
    nfe.Configuracoes().Geral().setIdCSC("1");
    // The arguments are fixed except the current time, which is read in every iteration and
    // counted.
    for (auto _ : state)
        benchmark::DoNotOptimize(nfe.GetURLQRCode(35, TdfTipoAmbiente::taProducao,
                                                  "35261212345678000195650010000001231123456784", {},
                                                  QDateTime::currentDateTime(), 1250, 225, "ZGlnZXN0", 4.0));
    setStationFolder({});
}
BENCHMARK(BM_URLQRCode);

} // namespace

// Supplies main for the benchmark program. The BENCHMARK lines register themselves during static
// initialisation, so files linked with this one need no main, and a second one would clash.
BENCHMARK_MAIN();
