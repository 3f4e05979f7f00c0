// The DANFE NFC-e of a 500-item sale on an ESC/POS printer: the tagged text
// the DANFE builds, and the whole print down to the printer's bytes.
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Fills one note with the given number of items and sums the totals while adding them, so header,
// items and payment agree. The note must come in empty, since items and discounts are added to
// what it holds.
void montarNFCe(TNFe& nfe, int itens)
{
    // The key repeats fields set below: 35 is cUF, 2404 the emission month, 65 the model, 001 the
    // series and 000004321 the number. Change them together, and the QR code text as well, which
    // carries the same 44 digits.
    nfe.infNFe.ID = QStringLiteral("NFe35240411222333000181650010000043211123456789");
    nfe.infNFe.setVersao(4.0);
    nfe.Ide.cUF = 35;
    nfe.Ide.modelo = 65;
    nfe.Ide.serie = 1;
    nfe.Ide.nNF = 4321;
    nfe.Ide.dEmi = QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30));
    nfe.Ide.tpEmis = TdfTipoEmissao::teNormal;
    nfe.Ide.tpAmb = TdfTipoAmbiente::taProducao;
    nfe.Emit.CNPJCPF = QStringLiteral("11222333000181");
    nfe.Emit.xNome = QStringLiteral("AUTO POSTO E MERCADO BOA VIAGEM LTDA");
    nfe.Emit.xFant = QStringLiteral("Posto Boa Viagem");
    nfe.Emit.IE = QStringLiteral("111222333444");
    nfe.Emit.EnderEmit.xLgr = QStringLiteral("Av. Paulista");
    nfe.Emit.EnderEmit.nro = QStringLiteral("1000");
    nfe.Emit.EnderEmit.xBairro = QStringLiteral("Bela Vista");
    nfe.Emit.EnderEmit.xMun = QStringLiteral("São Paulo");
    nfe.Emit.EnderEmit.UF = QStringLiteral("SP");
    nfe.Emit.EnderEmit.CEP = 1310100;
    nfe.Emit.EnderEmit.fone = QStringLiteral("1133334444");
    nfe.Dest.CNPJCPF = QStringLiteral("52998224725");
    nfe.Dest.xNome = QStringLiteral("Maria da Silva");
    double total = 0;
    for (int n = 1; n <= itens; ++n) {
        TDetCollectionItem& det = nfe.Det.New();
        det.Prod.nItem = n;
        det.Prod.cProd = QString::number(100000 + n);
        det.Prod.cEAN = QStringLiteral("SEM GTIN");
        det.Prod.xProd = QStringLiteral("PRODUTO DE TESTE NÚMERO %1 AÇÚCAR CRISTAL").arg(n);
        det.Prod.uCom = QStringLiteral("UN");
        // Quantities cycle through 2, 3 and 1: item 1 has 2 units and a vProd of 9.98, item 3 has
        // 1 unit and 4.99.
        det.Prod.qCom = 1 + n % 3;
        det.Prod.vUnCom = 4.99;
        det.Prod.vProd = det.Prod.qCom * 4.99;
        // Every tenth item carries a discount; 500 items give 50 of them, 25.00 in all.
        if (n % 10 == 0) {
            det.Prod.vDesc = 0.5;
            nfe.Total.ICMSTot.vDesc += 0.5;
        }
        if (n % 25 == 0)
            det.infAdProd = QStringLiteral("Lote %1;Validade 12/2026").arg(n);
        total += det.Prod.vProd;
    }
    nfe.Total.ICMSTot.vProd = total;
    // With 500 items there are 1001 units, so vProd is 4994.99 and vNF, less the 25.00 of
    // discounts, 4969.99.
    nfe.Total.ICMSTot.vNF = total - nfe.Total.ICMSTot.vDesc;
    nfe.Total.ICMSTot.vTotTrib = total * 0.3;
    TpagCollectionItem& pag = nfe.pag.New();
    pag.tPag = TdfFormaPagamento::fpCartaoCredito;
    pag.tBand = TdfBandeiraCartao::bcVisa;
    // A single card payment of exactly vNF, so there is no change to print.
    pag.vPag = nfe.Total.ICMSTot.vNF;
    nfe.InfAdic.infCpl = QStringLiteral("Obrigado pela preferência;Volte sempre");
    nfe.procNFe.nProt = QStringLiteral("135240000123456");
    nfe.procNFe.dhRecbto = QDateTime(QDate(2024, 4, 12), QTime(10, 21, 5));
    nfe.infNFeSupl.qrCode = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=35240411222333000181650010000043"
                                           "211123456789|2|1|1|3A5F0C9D1E2B4A6C8E0F1A2B3C4D5E6F7A8B9C0D");
    nfe.infNFeSupl.urlChave = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/consulta");
}

// Shared by both benchmarks, so they lay out the same receipt and their times can be compared.
void configurar(TKvNFeDANFeESCPOS& d)
{
    d.CasasDecimais.Formato = TDetFormato::tdetMascara;
    d.CasasDecimais.MaskqCom = QStringLiteral("###,###,###,##0.00");
    d.CasasDecimais.MaskvUnCom = QStringLiteral("###,###,###,##0.00");
    d.ImprimeNomeFantasia = true;
    d.Sistema = QStringLiteral("Korvi PDV");
}

// Stops at the tagged text: what the DANFE itself costs.
class DANFESomenteTexto : public TKvNFeDANFeESCPOS {
public:
    // Grows over all iterations; the benchmark divides it by their number at the end.
    qsizetype caracteres = 0;

protected:
    // Takes the place of the step that passes the buffer on, so the text is counted and goes no
    // further.
    void EnviarBuffer(bool, int) override
    {
        for (const QString& l : PosPrinter()->Buffer)
            caracteres += l.size();
        // Without this the next print would count the lines of the earlier ones again.
        PosPrinter()->Buffer.clear();
    }
};

void BM_DANFETextoTagged500Itens(benchmark::State& state)
{
    TNFe nfe;
    // Built once outside the timed loop, so filling 500 items is not measured.
    montarNFCe(nfe, 500);
    TKvPosPrinter p;
    p.setModelo(ppEscPosEpson);
    p.setPorta(QStringLiteral("NULL"));
    DANFESomenteTexto d;
    configurar(d);
    d.setPosPrinter(&p);
    for (auto _ : state)
        d.ImprimirDANFE(&nfe);
    state.counters["caracteres"] = double(d.caracteres) / double(state.iterations());
}
BENCHMARK(BM_DANFETextoTagged500Itens)->Unit(benchmark::kMillisecond);

void BM_DANFEImpresso500Itens(benchmark::State& state)
{
    TNFe nfe;
    montarNFCe(nfe, 500);
    TKvPosPrinter p;
    p.setModelo(ppEscPosEpson);
    p.setPorta(QStringLiteral("NULL"));
    qsizetype bytes = 0;
    // Counts what would go to the device and sets tratado to mark the bytes as dealt with here.
    p.OnEnviarStringDevice = [&](const QByteArray& s, bool& tratado) {
        bytes += s.size();
        tratado = true;
    };
    // The plain class, not the counting one, so the tagged text goes on through the printer; the
    // time beyond the other benchmark's is roughly that part.
    TKvNFeDANFeESCPOS d;
    configurar(d);
    d.setPosPrinter(&p);
    for (auto _ : state)
        d.ImprimirDANFE(&nfe);
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_DANFEImpresso500Itens)->Unit(benchmark::kMillisecond);

} // namespace
