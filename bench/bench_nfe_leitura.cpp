// Reading an authorised NF-e or NFC-e into the document model, the wait the
// operator has before the DANFE prints: a 100 KB NF-e of 41 items and an
// NFC-e of 500 items. Three calls are measured: the reader alone, the load
// the reprint and the printing after emission make (CarregarRetornoNFCe on
// the stored XML) and LoadFromFile. libxml2's xmlReadMemory on the same bytes
// is the yardstick: each iteration times one libxml2 parse and one call of
// ours back to back, the order swapped every pair so neither side always runs
// on a warm cache, and the benchmark prints the median of the pair ratios
// ("x_libxml2", and "x_libxml2_cpu" for the same pairs timed in thread CPU,
// the steadier figure on a loaded machine).
#include "fiscal/KvNFe.h"
#include "fiscal/dfNFeR.h"
#include "fiscal/dfNotasFiscais.h"
#include "sale/RetornoNFCe.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace {

QString item(int n)
{
    const QString numero = QString::number(n);
    const QString preco = QString::number(1.0 + (n % 97) * 0.37, 'f', 10);
    QString imposto;
    switch (n % 3) {
    case 0:
        imposto = QStringLiteral("<ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>");
        break;
    case 1:
        imposto = QStringLiteral("<ICMS><ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><vBCSTRet>10.00</vBCSTRet>"
                                 "<pST>18.0000</pST><vICMSSTRet>1.80</vICMSSTRet></ICMSSN500></ICMS>");
        break;
    default:
        imposto = QStringLiteral("<ICMS><ICMS61><orig>0</orig><CST>61</CST><qBCMonoRet>30.0000</qBCMonoRet>"
                                 "<adRemICMSRet>1.2200</adRemICMSRet><vICMSMonoRet>36.60</vICMSMonoRet></ICMS61>"
                                 "</ICMS>");
    }
    return QStringLiteral(
               "<det nItem=\"%1\"><prod><cProd>%2</cProd><cEAN>789%3</cEAN><xProd>PRODUTO DE TESTE NUMERO %1"
               "</xProd><NCM>22021000</NCM><CEST>0300700</CEST><CFOP>5405</CFOP><uCom>UN</uCom>"
               "<qCom>1.0000</qCom><vUnCom>%4</vUnCom><vProd>%5</vProd><cEANTrib>789%3</cEANTrib>"
               "<uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>%4</vUnTrib><indTot>1</indTot></prod>"
               "<imposto><vTotTrib>0.50</vTotTrib>%6<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT>"
               "<CST>04</CST></COFINSNT></COFINS></imposto><infAdProd>Item &amp; obs %1</infAdProd></det>\r\n")
        .arg(numero, numero.rightJustified(6, QLatin1Char('0')), numero.rightJustified(10, QLatin1Char('0')),
             preco, QString::number(preco.toDouble(), 'f', 2), imposto);
}

QByteArray nfce500()
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc versao=\"4.00\"><NFe><infNFe versao=\"4.00\" "
        "Id=\"NFe35240411222333000181650010000043211123456789\"><ide><cUF>35</cUF><cNF>12345678</cNF>"
        "<natOp>VENDA</natOp><mod>65</mod><serie>1</serie><nNF>4321</nNF><dhEmi>2024-04-12T10:20:30-03:00</dhEmi>"
        "<tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>9</cDV>"
        "<tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
        "<verProc>KorviPDV</verProc></ide><emit><CNPJ>11222333000181</CNPJ><xNome>MERCADO TESTE</xNome>"
        "<enderEmit><xLgr>Rua A</xLgr><nro>1</nro><xBairro>Centro</xBairro><cMun>3550308</cMun>"
        "<xMun>São Paulo</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit><IE>111222333444</IE><CRT>1</CRT>"
        "</emit>\r\n");
    for (int n = 1; n <= 500; ++n)
        xml += item(n);
    xml += QStringLiteral(
        "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vProd>1000.00</vProd><vNF>1000.00</vNF>"
        "<vTotTrib>250.00</vTotTrib></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag>"
        "<tPag>01</tPag><vPag>600.00</vPag></detPag><detPag><tPag>03</tPag><vPag>400.00</vPag><card>"
        "<tpIntegra>2</tpIntegra><tBand>01</tBand></card></detPag><vTroco>0.00</vTroco></pag><infAdic><infCpl>"
        "Obrigado</infCpl></infAdic></infNFe><infNFeSupl><qrCode><![CDATA[https://nfce.example/qrcode?p=352404"
        "|2|2|1|ABC]]></qrCode><urlChave>https://nfce.example/consulta</urlChave></infNFeSupl><Signature>"
        "<SignedInfo><Reference URI=\"#NFe3524\"><DigestValue>abc=</DigestValue></Reference></SignedInfo>"
        "<SignatureValue>def=</SignatureValue></Signature></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb>"
        "<chNFe>35240411222333000181650010000043211123456789</chNFe><dhRecbto>2024-04-12T10:21:05-03:00"
        "</dhRecbto><nProt>135240000123456</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
        "</infProt></protNFe></nfeProc>\r\n");
    return xml.toUtf8();
}

struct Documento {
    QByteArray bytes;
    int itens = 0;
    QString arquivo;  // the bytes written to a file, for LoadFromFile
};

QByteArray lerFixture(const char* nome)
{
    QFile f(QStringLiteral(KV_FISCAL_DATA_DIR "/") + QLatin1String(nome));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const Documento& documento(int qual)
{
    static QTemporaryDir dir;
    static Documento docs[2];
    Documento& d = docs[qual];
    if (d.bytes.isEmpty()) {
        d.bytes = qual == 0 ? lerFixture("nfe_41_itens.xml") : nfce500();
        d.itens = qual == 0 ? 41 : 500;
        d.arquivo = dir.filePath(QStringLiteral("doc%1.xml").arg(qual));
        QFile f(d.arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(d.bytes) != d.bytes.size())
            d.arquivo.clear();
    }
    return d;
}

bool libxml2(const QByteArray& bytes)
{
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "nfe.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xmlFreeDoc(doc);
    return true;
}

using Relogio = std::chrono::steady_clock;

double ms(Relogio::time_point de, Relogio::time_point ate)
{
    return std::chrono::duration<double, std::milli>(ate - de).count();
}

// CPU time of this thread: on a loaded machine the wall clock also counts
// the time the thread waited for a core.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One pair per iteration: libxml2 and ours on the same document, the order
// swapped each time. The benchmark's own time is ours (manual time); the
// counters hold both medians and the median ratio. nosso returns false when
// the document came out wrong.
template <class F>
void pares(benchmark::State& state, const Documento& d, F nosso)
{
    std::vector<double> oursMs, xmlMs, razoes, razoesCpu;
    bool primeiroNosso = false;
    for (auto _ : state) {
        double tNosso = 0;
        double tXml = 0;
        double cNosso = 0;
        double cXml = 0;
        bool ok = true;
        bool xmlOk = true;
        for (int lado = 0; lado < 2; ++lado) {
            const bool vezNosso = (lado == 0) == primeiroNosso;
            const double c0 = cpuMs();
            const auto t0 = Relogio::now();
            if (vezNosso)
                ok = nosso();
            else
                xmlOk = libxml2(d.bytes);
            const double t = ms(t0, Relogio::now());
            (vezNosso ? tNosso : tXml) = t;
            (vezNosso ? cNosso : cXml) = cpuMs() - c0;
        }
        primeiroNosso = !primeiroNosso;
        if (!ok || !xmlOk) {
            state.SkipWithError(ok ? "libxml2 did not parse the document" : "document or items missing");
            return;
        }
        state.SetIterationTime(tNosso / 1000);
        oursMs.push_back(tNosso);
        xmlMs.push_back(tXml);
        if (tXml > 0)
            razoes.push_back(tNosso / tXml);
        if (cXml > 0)
            razoesCpu.push_back(cNosso / cXml);
    }
    state.counters["bytes"] = double(d.bytes.size());
    state.counters["median_ms"] = mediana(oursMs);
    state.counters["libxml2_median_ms"] = mediana(xmlMs);
    state.counters["x_libxml2"] = mediana(razoes);
    state.counters["x_libxml2_cpu"] = mediana(razoesCpu);
}

const Documento* pronto(benchmark::State& state)
{
    const Documento& d = documento(int(state.range(0)));
    if (d.bytes.isEmpty() || d.arquivo.isEmpty()) {
        state.SkipWithError("fixture missing");
        return nullptr;
    }
    return &d;
}

void BM_Libxml2(benchmark::State& state)
{
    const Documento* d = pronto(state);
    if (!d)
        return;
    for (auto _ : state) {
        if (!libxml2(d->bytes)) {
            state.SkipWithError("libxml2 did not parse the document");
            return;
        }
    }
    state.counters["bytes"] = double(d->bytes.size());
}

// The reader alone, on the decoded text.
void BM_LerXml(benchmark::State& state)
{
    const Documento* d = pronto(state);
    if (!d)
        return;
    const QString texto = QString::fromUtf8(d->bytes);
    pares(state, *d, [&] {
        kv::TNFe nfe;
        kv::TNFeR leitor(nfe);
        leitor.Leitor.setArquivo(texto);
        leitor.LerXml();
        benchmark::DoNotOptimize(nfe.Det.Count() > 0 ? nfe.Det[nfe.Det.Count() - 1].Prod.vProd : 0);
        return nfe.Det.Count() == d->itens;
    });
}

// What the reprint and the printing after emission do with the XML kept in
// the coupon's row.
void BM_CarregarRetorno(benchmark::State& state)
{
    const Documento* d = pronto(state);
    if (!d)
        return;
    const QString xml = QString::fromUtf8(d->bytes);
    kv::TKvNFe componente;
    TTabelaIBPTVenda tabela;
    tabela.Abrir();
    pares(state, *d, [&] {
        CarregarRetornoNFCe(componente, xml, QStringLiteral("135240000123456"), tabela);
        return componente.NotasFiscais().Count() == 1 &&
               componente.NotasFiscais().GetItem(0).NFe().Det.Count() == d->itens;
    });
}

void BM_LoadFromFile(benchmark::State& state)
{
    const Documento* d = pronto(state);
    if (!d)
        return;
    kv::TKvNFe componente;
    pares(state, *d, [&] {
        componente.NotasFiscais().Clear();
        componente.NotasFiscais().LoadFromFile(d->arquivo, false);
        return componente.NotasFiscais().Count() == 1 &&
               componente.NotasFiscais().GetItem(0).NFe().Det.Count() == d->itens;
    });
}

// Argument 0: the 100 KB NF-e of 41 items; 1: the NFC-e of 500 items.
BENCHMARK(BM_Libxml2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LerXml)->Arg(0)->Arg(1)->Iterations(61)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarregarRetorno)->Arg(0)->Arg(1)->Iterations(61)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile)->Arg(0)->Arg(1)->Iterations(61)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
