// Reading an authorised NFC-e of 500 items into the document model, the wait
// the operator has before the receipt prints. For comparison the output also
// carries the time xmllint --noout takes to parse the same file.
#include "fiscal/dfNFeR.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Median wall time of xmllint --noout on the file, in milliseconds; -1 without xmllint.
double tempoXmllint(const QString& arquivo)
{
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (programa.isEmpty())
        return -1;
    std::vector<double> tempos;
    for (int i = 0; i < 7; ++i) {
        QProcess p;
        QElapsedTimer relogio;
        relogio.start();
        p.start(programa, {QStringLiteral("--noout"), arquivo});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return -1;
        tempos.push_back(double(relogio.nsecsElapsed()) / 1e6);
    }
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() / 2];
}

void BM_LerNFCe500Itens(benchmark::State& state)
{
    const QByteArray bytes = nfce500();
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("nfce500.xml"));
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the fixture");
            return;
        }
    }
    const QString texto = QString::fromUtf8(bytes);
    for (auto _ : state) {
        kv::TNFe nfe;
        kv::TNFeR leitor(nfe);
        leitor.Leitor.setArquivo(texto);
        leitor.LerXml();
        if (nfe.Det.Count() != 500) {
            state.SkipWithError("items missing");
            return;
        }
        benchmark::DoNotOptimize(nfe.Det[499].Prod.vProd);
    }
    state.counters["bytes"] = double(bytes.size());
    state.counters["xmllint_noout_ms"] = tempoXmllint(arquivo);
}
BENCHMARK(BM_LerNFCe500Itens)->Unit(benchmark::kMillisecond);

} // namespace
