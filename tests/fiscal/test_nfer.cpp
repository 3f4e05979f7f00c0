// The NF-e reader on documents as the emission service returns them: an
// authorised NFC-e, an NF-e with ICMS-ST and partition groups, an offline
// contingency NFC-e without protocol and an NF-e of layout 3.10.
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfNFeR.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Returns the data file as text decoded from UTF-8. The open is checked with EXPECT_TRUE because
// the ASSERT macros return without a value, which a function returning QString can't do. A missing
// file therefore gives an empty text and one failure that names the file, and the test goes on
// with nothing to read.
QString fixture(const char* nome)
{
    // KV_TEST_DATA_DIR must be a string literal, since the slash is joined to it at compile time.
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/") + QLatin1String(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return QString::fromUtf8(f.readAll());
}

// Runs the order the reader needs: bind it to the document, set the text in Leitor, then call
// LerXml, which fills the caller's nfe in place. It returns void because ASSERT_TRUE needs that. A
// failed ASSERT leaves only this helper, so the calling test continues with whatever nfe then
// holds.
void ler(TNFe& nfe, const QString& xml)
{
    TNFeR r(nfe);
    r.Leitor.setArquivo(xml);
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.Leitor.Arquivo(), xml);  // the whole document is restored after the items
}

// Builds the expected date in UTC. QDateTime compares instants, so an expectation in local time
// would pass or fail with the time zone of the machine. A call with only a date gives midnight,
// which is what fields without a time are compared with.
QDateTime dataHora(int a, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return QDateTime(QDate(a, m, d), QTime(h, n, s), Qt::UTC);
}

} // namespace

// Covers a complete version 4.00 document from the key to the protocol. The amounts agree with
// each other, so a value read from the wrong tag tends to show up: keep them consistent when the
// data file changes.
TEST(NFeReader, AuthorisedNFCe)
{
    TNFe nfe;
    ler(nfe, fixture("nfce_autorizada.xml"));

    // ID keeps the letters NFe before the 44 digits of the access key. The digits repeat fields
    // checked below: 65 is the model, 001 the series, 000004321 the number and 12345678 the cNF
    // just before the check digit.
    EXPECT_EQ(nfe.infNFe.ID, "NFe35240411222333000181650010000043211123456789");
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.0);
    EXPECT_EQ(nfe.Ide.modelo, 65);
    EXPECT_EQ(nfe.Ide.serie, 1);
    EXPECT_EQ(nfe.Ide.nNF, 4321);
    EXPECT_EQ(nfe.Ide.cNF, 12345678);
    // The expected value is the clock time 10:20:30 labelled as UTC, the form in which the tests
    // in this file compare each date with a time.
    EXPECT_EQ(nfe.Ide.dEmi, dataHora(2024, 4, 12, 10, 20, 30));
    EXPECT_EQ(nfe.Ide.tpImp, TdfTipoImpressao::tiNFCe);
    EXPECT_EQ(nfe.Ide.tpAmb, TdfTipoAmbiente::taHomologacao);
    EXPECT_EQ(nfe.Ide.indPres, TdfPresencaComprador::pcPresencial);
    EXPECT_EQ(nfe.Ide.indIntermed, TindIntermed::iiOperacaoSemIntermediador);

    EXPECT_EQ(nfe.Emit.CNPJCPF, "11222333000181");
    EXPECT_EQ(nfe.Emit.xFant, "Posto Boa Viagem");
    EXPECT_EQ(nfe.Emit.CRT, TdfCRT::crtSimplesNacional);
    EXPECT_EQ(nfe.Emit.EnderEmit.xMun, "São Paulo");
    // The postcode is a number here, so a leading zero in the text can't survive: 01310100 is held
    // as 1310100. Codes such as NCM, CFOP and CEST stay strings and keep theirs.
    EXPECT_EQ(nfe.Emit.EnderEmit.CEP, 1310100);
    EXPECT_EQ(nfe.Dest.CNPJCPF, "52998224725");
    EXPECT_EQ(nfe.Dest.indIEDest, TdfindIEDest::inNaoContribuinte);
    EXPECT_EQ(nfe.Dest.Email, "maria@example.com");
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");

    // Items: product lines, taxes per item, the fuel details.
    ASSERT_EQ(nfe.Det.Count(), 3);
    const TProd& arroz = nfe.Det[0].Prod;
    EXPECT_EQ(arroz.nItem, 1);
    EXPECT_EQ(arroz.xProd, "ARROZ TIPO 1 5KG");
    EXPECT_EQ(arroz.NCM, "10063021");
    EXPECT_EQ(arroz.CFOP, "5102");
    // Quantity times unit price gives the line value: 2.0 x 24.9 = 49.8. The three come from
    // separate tags, so swapping two of them breaks a check.
    EXPECT_DOUBLE_EQ(arroz.qCom, 2.0);
    EXPECT_DOUBLE_EQ(arroz.vUnCom, 24.9);
    EXPECT_DOUBLE_EQ(arroz.vProd, 49.8);
    EXPECT_EQ(arroz.IndTot, TdfIndicadorTotal::itSomaTotalNFe);
    // The tax code is held in CSOSN for this item and in CST for the fuel item below, although
    // both belong to one issuer. Code that uses ICMS must look at the field that fits the group
    // found in the item.
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CSOSN, TdfCSOSNIcms::csosn102);
    EXPECT_EQ(nfe.Det[0].Imposto.PIS.CST, TdfCstPis::pis49);
    EXPECT_EQ(nfe.Det[0].Imposto.COFINS.CST, TdfCstCofins::cof49);
    EXPECT_DOUBLE_EQ(nfe.Det[0].Imposto.vTotTrib, 8.5);

    const TDetCollectionItem& refri = nfe.Det[1];
    EXPECT_DOUBLE_EQ(refri.Prod.vDesc, 2.47);
    EXPECT_EQ(refri.Prod.CEST, "0300700");
    EXPECT_EQ(refri.infAdProd, "Promoção \"leve 3\"");
    EXPECT_EQ(refri.Imposto.ICMS.CSOSN, TdfCSOSNIcms::csosn500);
    EXPECT_DOUBLE_EQ(refri.Imposto.ICMS.vICMSSTRet, 2.4);
    EXPECT_DOUBLE_EQ(refri.Imposto.ICMS.pST, 18.0);
    EXPECT_EQ(refri.Imposto.PIS.CST, TdfCstPis::pis04);

    const TDetCollectionItem& gasolina = nfe.Det[2];
    EXPECT_EQ(gasolina.Prod.comb.cProdANP, 320102001);
    EXPECT_EQ(gasolina.Prod.comb.UFcons, "SP");
    EXPECT_EQ(gasolina.Prod.comb.encerrante.nBico, 3);
    EXPECT_EQ(gasolina.Prod.comb.encerrante.nBomba, 2);
    // The two pump readings differ by 12375.678 - 12345.678 = 30.0, the quantity that qBCMonoRet
    // holds. At the rate of 1.22 per unit that gives the 36.6 of vICMSMonoRet, which appears again
    // in the totals.
    EXPECT_DOUBLE_EQ(gasolina.Prod.comb.encerrante.vEncIni, 12345.678);
    EXPECT_DOUBLE_EQ(gasolina.Prod.comb.encerrante.vEncFin, 12375.678);
    EXPECT_EQ(gasolina.Imposto.ICMS.CST, TdfCSTIcms::cst61);
    EXPECT_DOUBLE_EQ(gasolina.Imposto.ICMS.qBCMonoRet, 30.0);
    EXPECT_DOUBLE_EQ(gasolina.Imposto.ICMS.adRemICMSRet, 1.22);
    EXPECT_DOUBLE_EQ(gasolina.Imposto.ICMS.vICMSMonoRet, 36.6);

    // Totals.
    const TICMSTot& t = nfe.Total.ICMSTot;
    // The total is products less discount: 248.97 - 2.47 = 246.5. The discount is the one of the
    // second item, and the reader takes these figures from the totals group under its own names.
    EXPECT_DOUBLE_EQ(t.vProd, 248.97);
    EXPECT_DOUBLE_EQ(t.vDesc, 2.47);
    EXPECT_DOUBLE_EQ(t.vNF, 246.5);
    EXPECT_DOUBLE_EQ(t.vTotTrib, 72.6);
    EXPECT_DOUBLE_EQ(t.vICMSMonoRet, 36.6);
    EXPECT_EQ(nfe.Transp.modFrete, TdfModalidadeFrete::mfSemFrete);

    // Payments with change; the cash line has no card brand.
    ASSERT_EQ(nfe.pag.Count(), 2);
    // Change belongs to the whole payment list and not to a payment. The sums close: 100.0 + 150.0
    // - 3.5 = 246.5, the vNF above.
    EXPECT_DOUBLE_EQ(nfe.pag.vTroco, 3.5);
    EXPECT_EQ(nfe.pag[0].tPag, TdfFormaPagamento::fpDinheiro);
    EXPECT_DOUBLE_EQ(nfe.pag[0].vPag, 100.0);
    // 255 marks a payment without a brand. The cast compares plain numbers, as this value is
    // tested without an enumerator name.
    EXPECT_EQ(int(nfe.pag[0].tBand), 255);
    EXPECT_EQ(nfe.pag[1].tPag, TdfFormaPagamento::fpCartaoCredito);
    EXPECT_DOUBLE_EQ(nfe.pag[1].vPag, 150.0);
    EXPECT_EQ(nfe.pag[1].tBand, TdfBandeiraCartao::bcMasterCard);
    EXPECT_EQ(nfe.pag[1].tpIntegra, TtpIntegra::tiPagNaoIntegrado);
    EXPECT_EQ(nfe.pag[1].CNPJ, "01027058000191");
    EXPECT_EQ(nfe.pag[1].cAut, "AUT123456");
    // In version 4.00 the payment term is read on each payment. The 3.10 test finds it in
    // Ide.indPag instead.
    EXPECT_EQ(nfe.pag[1].indPag, TdfIndicadorPagamento::ipVista);

    // XML text can't hold a bare ampersand, so the plain one expected here shows that character
    // references are decoded in values.
    EXPECT_EQ(nfe.InfAdic.infCpl, "Trib aprox R$ 72,60 Fonte: IBPT. Obrigado & volte sempre");
    EXPECT_EQ(nfe.infRespTec.xContato, "Suporte Korvi");

    // QR-code supplement, signature and protocol.
    EXPECT_EQ(nfe.infNFeSupl.qrCode,
              "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=35240411222333000181650010000043211123456789"
              "|2|2|1|3A5F0C9D1E2B4A6C8E0F1A2B3C4D5E6F7A8B9C0D");
    EXPECT_EQ(nfe.infNFeSupl.urlChave, "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta");
    // The reference is a # followed by the complete ID, prefix NFe included, whereas chNFe in the
    // protocol holds the digits alone.
    EXPECT_EQ(nfe.signature.URI, "#NFe35240411222333000181650010000043211123456789");
    EXPECT_EQ(nfe.signature.DigestValue, "q1ZkYQ2l9JcZ0m3yP8wqv6Wm8xI=");
    EXPECT_EQ(nfe.signature.X509Certificate, "TUlJQ2VydGlmaWNhdGVEYXRh");
    EXPECT_EQ(nfe.procNFe.cStat, 100);
    EXPECT_EQ(nfe.procNFe.nProt, "135240000123456");
    EXPECT_EQ(nfe.procNFe.chNFe, "35240411222333000181650010000043211123456789");
    // Receipt time comes from the protocol and is 35 seconds after emission, so the two can't be
    // mixed up unnoticed.
    EXPECT_EQ(nfe.procNFe.dhRecbto, dataHora(2024, 4, 12, 10, 21, 5));
    EXPECT_EQ(nfe.procNFe.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_EQ(nfe.procNFe.tpAmb, TdfTipoAmbiente::taHomologacao);
}

// Covers the groups of a model 55 document that share tag names at several levels, such as obsCont
// in an item and in the additional information, and lists nested in lists.
TEST(NFeReader, IcmsSubstitutionPartitionAndItemOrder)
{
    TNFe nfe;
    ler(nfe, fixture("nfe_icmsst_partilha.xml"));
    EXPECT_EQ(nfe.Ide.modelo, 55);
    EXPECT_EQ(nfe.Ide.dSaiEnt, dataHora(2024, 4, 15, 9, 30, 0));
    EXPECT_EQ(nfe.Ide.idDest, TdfDestinoOperacao::doInterestadual);
    ASSERT_EQ(nfe.Ide.NFref.Count(), 2);
    // Each entry of NFref fills the part for its own kind of reference: the first has an access
    // key, the second the data of a fiscal printer coupon. nCOO stays a string, so 000123 keeps
    // its zeros.
    EXPECT_EQ(nfe.Ide.NFref[0].refNFe, "35240311222333000181550020000007001345678901");
    EXPECT_EQ(nfe.Ide.NFref[1].RefECF.modelo, TdfECFModRef::ECFModRef2D);
    EXPECT_EQ(nfe.Ide.NFref[1].RefECF.nCOO, "000123");

    EXPECT_EQ(nfe.Dest.xNome, "COMERCIO MINEIRO & FILHOS LTDA");
    EXPECT_EQ(nfe.Dest.indIEDest, TdfindIEDest::inContribuinte);
    EXPECT_EQ(nfe.Dest.EnderDest.UF, "MG");
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, "Brasil");
    EXPECT_EQ(nfe.Emit.IEST, "222333444555");

    // Items in document order, each with its own number.
    ASSERT_EQ(nfe.Det.Count(), 3);
    // The numbers run 1, 3, 2 on purpose. The position in Det follows the text and nItem is data,
    // so Det[1] is item 3; a reader that sorted by number or used it as an index would fail here.
    EXPECT_EQ(nfe.Det[0].Prod.nItem, 1);
    EXPECT_EQ(nfe.Det[1].Prod.nItem, 3);
    EXPECT_EQ(nfe.Det[2].Prod.nItem, 2);

    const TImposto& st = nfe.Det[0].Imposto;
    EXPECT_EQ(st.ICMS.CST, TdfCSTIcms::cst10);
    EXPECT_EQ(st.ICMS.modBC, TdfDeterminacaoBaseIcms::dbiValorOperacao);
    EXPECT_EQ(st.ICMS.modBCST, TdfDeterminacaoBaseIcmsST::dbisMargemValorAgregado);
    EXPECT_DOUBLE_EQ(st.ICMS.pMVAST, 40.0);
    EXPECT_DOUBLE_EQ(st.ICMS.vBCST, 140.0);
    EXPECT_DOUBLE_EQ(st.ICMS.vICMSST, 13.2);
    EXPECT_EQ(st.IPI.CST, TdfCstIpi::ipi50);
    EXPECT_DOUBLE_EQ(st.IPI.vIPI, 10.0);
    EXPECT_EQ(st.IPI.cEnq, "999");
    EXPECT_DOUBLE_EQ(st.PIS.vPIS, 1.65);
    EXPECT_DOUBLE_EQ(st.COFINS.pCOFINS, 7.6);

    const TDetCollectionItem& partilha = nfe.Det[1];
    // The partition group has its own enumerator, apart from the ordinary code 90, because it
    // brings further fields such as UFST and pBCOp. Code that switches on CST has to handle both.
    EXPECT_EQ(partilha.Imposto.ICMS.CST, TdfCSTIcms::cstPart90);
    EXPECT_EQ(partilha.Imposto.ICMS.UFST, "MG");
    EXPECT_DOUBLE_EQ(partilha.Imposto.ICMS.pBCOp, 100.0);
    EXPECT_EQ(partilha.Imposto.IPI.CST, TdfCstIpi::ipi53);  // exit without IPITrib or IPINT
    ASSERT_EQ(partilha.Prod.rastro.Count(), 1);
    EXPECT_EQ(partilha.Prod.rastro[0].nLote, "L2024-01");
    // The expiry date has no time of day and is compared with midnight.
    EXPECT_EQ(partilha.Prod.rastro[0].dVal, dataHora(2026, 1, 10));

    const TDetCollectionItem& repasse = nfe.Det[2];
    // cstRep60 likewise keeps the pass-on group apart from plain code 60. Its amount for the
    // destination state, vICMSSTDest, is read in this case.
    EXPECT_EQ(repasse.Imposto.ICMS.CST, TdfCSTIcms::cstRep60);
    EXPECT_DOUBLE_EQ(repasse.Imposto.ICMS.vICMSSTDest, 6.0);
    EXPECT_EQ(repasse.Imposto.IPI.CST, TdfCstIpi::ipi52);
    // An item holds one obsCont as a plain object, while InfAdic.obsCont further down is a list.
    // Both have xCampo and xTexto, so the reader must keep to the group it is in: "Garantia"
    // belongs to the item, "Vendedor" to the document.
    EXPECT_EQ(repasse.obsCont.xCampo, "Garantia");
    EXPECT_EQ(repasse.obsCont.xTexto, "12 meses");

    EXPECT_DOUBLE_EQ(nfe.Total.ICMSTot.vST, 19.8);
    EXPECT_DOUBLE_EQ(nfe.Total.ICMSTot.vFrete, 15.0);
    EXPECT_DOUBLE_EQ(nfe.Total.ICMSTot.vNF, 244.8);

    EXPECT_EQ(nfe.Transp.modFrete, TdfModalidadeFrete::mfContaEmitente);
    // CNPJCPF is one field for either document number: 14 digits here, 11 for the customer in the
    // first test.
    EXPECT_EQ(nfe.Transp.Transporta.CNPJCPF, "33444555000172");
    EXPECT_EQ(nfe.Transp.veicTransp.placa, "ABC1D23");
    ASSERT_EQ(nfe.Transp.Vol.Count(), 1);
    EXPECT_DOUBLE_EQ(nfe.Transp.Vol[0].pesoB, 85.25);
    // Seals hang on their volume and not on Transp, so each level is counted before it is indexed.
    // The second seal is checked to show that the inner list goes past its first entry.
    ASSERT_EQ(nfe.Transp.Vol[0].Lacres.Count(), 2);
    EXPECT_EQ(nfe.Transp.Vol[0].Lacres[1].nLacre, "LAC002");

    EXPECT_EQ(nfe.Cobr.Fat.nFat, "815");
    ASSERT_EQ(nfe.Cobr.Dup.Count(), 2);
    EXPECT_EQ(nfe.Cobr.Dup[1].dVenc, dataHora(2024, 6, 15));
    ASSERT_EQ(nfe.pag.Count(), 1);
    EXPECT_EQ(nfe.pag[0].tPag, TdfFormaPagamento::fpBoletoBancario);

    ASSERT_EQ(nfe.InfAdic.obsCont.Count(), 2);
    EXPECT_EQ(nfe.InfAdic.obsCont[1].xCampo, "Vendedor");
    EXPECT_EQ(nfe.InfAdic.obsCont[1].xTexto, "Carlos");
    ASSERT_EQ(nfe.InfAdic.procRef.Count(), 1);
    // indProc is turned from the code in the text into an enumerator, like the other coded fields.
    EXPECT_EQ(nfe.InfAdic.procRef[0].indProc, TdfIndicadorProcesso::ipJusticaFederal);
    EXPECT_EQ(nfe.procNFe.nProt, "135240000000815");
}

// Shows what the fields hold when whole groups are absent. Callers can tell a document without
// protocol by cStat 0 and an empty nProt, as no exception is raised.
TEST(NFeReader, OfflineContingencyWithoutProtocol)
{
    TNFe nfe;
    ler(nfe, fixture("nfce_contingencia.xml"));
    // A contingency emission is recognised by tpEmis and comes with the time it began and the
    // reason, both read from the identification group.
    EXPECT_EQ(nfe.Ide.tpEmis, TdfTipoEmissao::teOffLine);
    EXPECT_EQ(nfe.Ide.dhCont, dataHora(2024, 4, 12, 23, 50, 0));
    EXPECT_EQ(nfe.Ide.xJust, "SEM COMUNICACAO COM A SEFAZ");
    EXPECT_EQ(nfe.procNFe.cStat, 0);
    EXPECT_TRUE(nfe.procNFe.nProt.isEmpty());
    // No dest group: a non-contributor without document.
    EXPECT_EQ(nfe.Dest.indIEDest, TdfindIEDest::inNaoContribuinte);
    EXPECT_TRUE(nfe.Dest.CNPJCPF.isEmpty());
    ASSERT_EQ(nfe.Det.Count(), 1);
    // Three decimals must survive, since goods sold by weight have fractional quantities.
    EXPECT_DOUBLE_EQ(nfe.Det[0].Prod.qCom, 0.435);
    ASSERT_EQ(nfe.pag.Count(), 1);
    EXPECT_EQ(nfe.pag[0].tPag, TdfFormaPagamento::fpPagamentoInstantaneo);
    // Compared exactly, which is sound for a zero but would be fragile for a computed decimal.
    EXPECT_EQ(nfe.pag.vTroco, 0);
    EXPECT_TRUE(nfe.infNFeSupl.qrCode.startsWith("https://"));
    // The end of the address is checked as well as its start, so a text cut at one of the bars
    // fails.
    EXPECT_TRUE(nfe.infNFeSupl.qrCode.endsWith("|ABCDEF"));
    EXPECT_TRUE(nfe.signature.DigestValue.isEmpty());
}

// Version 3.10 puts some data in other places than 4.00, and the reader chooses by the number in
// the versao attribute. The checks below are the points where the two layouts differ, plus enough
// ordinary fields to show that the rest is read alike.
TEST(NFeReader, Layout310WithSingleQuotesAndPaymentGroups)
{
    TNFe nfe;
    ler(nfe, fixture("nfe_v310.xml"));
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.1);
    EXPECT_EQ(nfe.infNFe.ID, "NFe31170311222333000181550010000001001456789017");
    // The term of payment belongs to the identification group in this layout, not to each payment.
    EXPECT_EQ(nfe.Ide.indPag, TdfIndicadorPagamento::ipPrazo);
    EXPECT_EQ(nfe.Ide.dEmi, dataHora(2017, 3, 20, 14, 5, 0));
    EXPECT_EQ(nfe.Ide.indIntermed, TindIntermed::iiSemOperacao);  // not read before 4.00
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0].Prod.nItem, 1);
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CST, TdfCSTIcms::cst00);
    EXPECT_DOUBLE_EQ(nfe.Det[0].Imposto.ICMS.vICMS, 27.0);
    // ieNenhum stands for an indEscala that was not given, so a caller can tell it from the
    // ieNaoRelevante read in another test.
    EXPECT_EQ(nfe.Det[0].Prod.indEscala, TdfIndEscala::ieNenhum);
    // Two payments are expected from this layout, in which a pag group is itself a payment. The
    // second amount is checked so that reading the first group twice doesn't pass.
    ASSERT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag[0].tPag, TdfFormaPagamento::fpCreditoLoja);
    EXPECT_DOUBLE_EQ(nfe.pag[1].vPag, 50.0);
    EXPECT_EQ(nfe.pag.vTroco, 0);
    EXPECT_EQ(nfe.Cobr.Dup.Count(), 1);
    EXPECT_EQ(nfe.procNFe.nProt, "131170000000100");
}

// Small texts written in place show the version limits. The tags are present in the text, so an
// untouched default proves that the reader passed over them.
TEST(NFeReader, Layout200AndSmallDocuments)
{
    TNFe nfe;
    ler(nfe, "<NFe><infNFe Id=\"NFe1234\" versao=\"2.00\"><ide><mod>55</mod><dEmi>2010-05-03</dEmi>"
             "<dSaiEnt>2010-05-04</dSaiEnt><hSaiEnt>08:15:00</hSaiEnt><indPres>1</indPres></ide>"
             "<pag><tPag>01</tPag><vPag>1.00</vPag></pag></infNFe></NFe>");
    EXPECT_EQ(nfe.Ide.dEmi, dataHora(2010, 5, 3));
    // Version 2.00 gives date and time of departure in two tags. They stay apart: dSaiEnt is
    // midnight of the day and hSaiEnt holds 08:15, so a caller who needs the moment must combine
    // them.
    EXPECT_EQ(nfe.Ide.dSaiEnt, dataHora(2010, 5, 4));
    EXPECT_EQ(nfe.Ide.hSaiEnt, QTime(8, 15, 0));
    EXPECT_EQ(nfe.Ide.indPres, TdfPresencaComprador::pcNao);  // not read before 3.00
    // -2 is what cNF holds when the tag is absent, as it is in this text. It differs from 0, which
    // could be taken for a code that was read.
    EXPECT_EQ(nfe.Ide.cNF, -2);
    // The pag group above has a tPag and a vPag, yet gives no payment in version 2.00.
    EXPECT_EQ(nfe.pag.Count(), 0);
    EXPECT_EQ(nfe.Det.Count(), 0);  // no <total>

    // A decimal comma in versao is accepted, so "4,00" gives 4.0. The attributes also stand in the
    // opposite order to the text above, which shows that their order doesn't matter.
    TNFe virgula;
    ler(virgula, "<NFe><infNFe versao=\"4,00\" Id=\"NFe9\"><ide><mod>65</mod></ide></infNFe></NFe>");
    EXPECT_DOUBLE_EQ(virgula.infNFe.Versao(), 4.0);
}

// Two kinds of failure: a document without a usable key or version raises EKvNFeException with a
// message, and a value that can't be converted raises EConvertError.
TEST(NFeReader, FailuresKeepWhatWasRead)
{
    // An attribute with an unusable value is reported like an absent one: "NFeABC" has no digits
    // after the prefix, and "x" is no version number. Each text has a single defect, so it says
    // nothing about which message comes first when both are wrong.
    const std::pair<const char*, const char*> casos[] = {
        {"<NFe><infNFe versao=\"4.00\"><ide/></infNFe></NFe>", "Não encontrei o atributo: Id"},
        {"<NFe><infNFe Id=\"NFeABC\" versao=\"4.00\"></infNFe></NFe>", "Não encontrei o atributo: Id"},
        {"<NFe><infNFe Id=\"NFe123\"></infNFe></NFe>", "Não encontrei o atributo: versao"},
        {"<NFe><infNFe Id=\"NFe123\" versao=\"x\"></infNFe></NFe>", "Não encontrei o atributo: versao"},
    };
    for (const auto& [xml, mensagem] : casos) {
        TNFe nfe;
        TNFeR r(nfe);
        r.Leitor.setArquivo(QString::fromUtf8(xml));
        try {
            r.LerXml();
            // Reached only if LerXml returns. ADD_FAILURE records that and lets the loop go on to
            // the next text, while FAIL would leave the test at once.
            ADD_FAILURE() << xml;
        } catch (const EKvNFeException& e) {
            EXPECT_EQ(e.Mensagem(), QString::fromUtf8(mensagem));
        }
    }

    // A malformed date stops the reading; the fields read before it stay.
    TNFe nfe;
    TNFeR r(nfe);
    r.Leitor.setArquivo("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><nNF>9</nNF><dhEmi>ontem</dhEmi></ide>"
                        "</infNFe></NFe>");
    EXPECT_THROW(r.LerXml(), EConvertError);
    // nNF stands before dhEmi in the text and was stored before the exception. The reader writes
    // straight into nfe and undoes nothing, so after an exception the document is partly filled
    // and the caller must discard it or accept that.
    EXPECT_EQ(nfe.Ide.nNF, 9);

    TNFe item;
    TNFeR ri(item);
    // Each text with items written out in this file has a total group after the last det. Keep
    // that form in new cases, as the items here are read from such documents.
    ri.Leitor.setArquivo("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><det nItem=\"x\"><prod/></det><total/>"
                         "</infNFe></NFe>");
    EXPECT_THROW(ri.LerXml(), EConvertError);
}

// The document can read itself: SetXMLString takes the raw bytes and needs no TNFeR from the
// caller. The accented city checks the decoding, since ã is the two bytes C3 A3 and would come out
// as two characters if each byte were taken alone.
TEST(NFeReader, SetXMLStringReadsUtf8)
{
    TNFe nfe;
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/nfce_autorizada.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    nfe.SetXMLString(f.readAll());
    EXPECT_EQ(nfe.Emit.EnderEmit.xMun, "São Paulo");
    EXPECT_EQ(nfe.Det.Count(), 3);
}

// The less common groups: import, export, vehicle, medicine, weapon, fuel
// origins, services, withheld taxes, intermediary, export and sugar cane.
TEST(NFeReader, LessCommonGroups)
{
    TNFe nfe;
    ler(nfe, fixture("nfe_grupos_diversos.xml"));

    EXPECT_EQ(nfe.Ide.tpNF, TdfTipoNFe::tnEntrada);
    EXPECT_EQ(nfe.Ide.finNFe, TdfFinalidadeNFe::fnDevolucao);
    EXPECT_EQ(nfe.Ide.indIntermed, TindIntermed::iiOperacaoComIntermediador);
    ASSERT_EQ(nfe.Ide.NFref.Count(), 1);
    EXPECT_EQ(nfe.Ide.NFref[0].RefNFP.CNPJCPF, "52998224725");
    // The model of a producer's note is text here, whereas Ide.modelo is a number; nNF is a number
    // in both.
    EXPECT_EQ(nfe.Ide.NFref[0].RefNFP.modelo, "4");
    EXPECT_EQ(nfe.Ide.NFref[0].RefNFP.nNF, 55);
    EXPECT_EQ(nfe.Emit.CRT, TdfCRT::crtSimplesExcessoReceita);
    EXPECT_EQ(nfe.Avulsa.xOrgao, "SEFAZ");
    EXPECT_DOUBLE_EQ(nfe.Avulsa.vDAR, 12.34);
    EXPECT_EQ(nfe.Avulsa.dEmi, dataHora(2024, 4, 19));
    EXPECT_EQ(nfe.Dest.idEstrangeiro, "AR123");
    EXPECT_EQ(nfe.Retirada.xMun, "São Paulo");
    EXPECT_EQ(nfe.Retirada.cPais, 0);  // no replacement outside the addresses
    EXPECT_EQ(nfe.Entrega.CNPJCPF, "52998224725");
    EXPECT_EQ(nfe.Entrega.Email, "ana@example.com");
    // This list mixes both kinds of number. The second entry has 11 digits, so it also shows that
    // the shorter form is taken.
    ASSERT_EQ(nfe.autXML.Count(), 2);
    EXPECT_EQ(nfe.autXML[1].CNPJCPF, "52998224725");

    ASSERT_EQ(nfe.Det.Count(), 4);
    const TDetCollectionItem& imp = nfe.Det[0];
    EXPECT_EQ(imp.Prod.indEscala, TdfIndEscala::ieNaoRelevante);
    EXPECT_EQ(imp.Prod.CNPJFab, "33444555000172");
    EXPECT_EQ(imp.Prod.IndTot, TdfIndicadorTotal::itNaoSomaTotalNFe);
    ASSERT_EQ(imp.Prod.NVE.Count(), 2);
    EXPECT_EQ(imp.Prod.NVE[1].NVE, "BB0002");
    ASSERT_EQ(imp.Prod.DI.Count(), 1);
    // An import declaration belongs to the product and has its own list of additions, so three
    // levels of lists are crossed here. Checks use the second addition to show that the inner list
    // is complete.
    const TDICollectionItem& di = imp.Prod.DI[0];
    EXPECT_EQ(di.nDi, "2412345678");
    EXPECT_EQ(di.dDesemb, dataHora(2024, 4, 5));
    EXPECT_EQ(di.tpViaTransp, TdfTipoViaTransp::tvMaritima);
    EXPECT_EQ(di.tpIntermedio, TdfTipoIntermedio::tiContaOrdem);
    EXPECT_EQ(di.CNPJ, "44555666000181");
    ASSERT_EQ(di.adi.Count(), 2);
    EXPECT_EQ(di.adi[1].nSeqAdi, 2);
    EXPECT_DOUBLE_EQ(di.adi[1].vDescDI, 5.0);
    ASSERT_EQ(imp.Prod.detExport.Count(), 1);
    EXPECT_EQ(imp.Prod.detExport[0].nRE, "240000000001");
    EXPECT_DOUBLE_EQ(imp.Prod.detExport[0].qExport, 1.0);
    EXPECT_DOUBLE_EQ(imp.Imposto.II.vII, 140.0);
    EXPECT_DOUBLE_EQ(imp.Imposto.II.vBc, 1000.0);
    // pDevol and vIPIDevol sit on the item itself, beside Prod and Imposto and not inside them.
    EXPECT_DOUBLE_EQ(imp.pDevol, 100.0);
    EXPECT_DOUBLE_EQ(imp.vIPIDevol, 7.5);

    const TveicProd& v = nfe.Det[1].Prod.veicProd;
    EXPECT_EQ(v.tpOP, TdfTipoOperacao::toVendaDireta);
    EXPECT_EQ(v.chassi, "9BWZZZ377VT004251");
    EXPECT_EQ(v.Cilin, "1000");
    EXPECT_EQ(v.anoMod, 2025);
    EXPECT_EQ(v.lota, 5);
    // The description is worked out from the fuel code and returned with the code in front, here
    // 16, so it can be shown without a further lookup.
    EXPECT_EQ(v.CombDescricao(), "16 - ALCOOL/GASOLINA");

    const TDetCollectionItem& med = nfe.Det[2];
    ASSERT_EQ(med.Prod.med.Count(), 1);
    // Medicine and weapon data are in one item only to save a document. The reader treats the
    // groups independently and doesn't stop after the first it finds.
    EXPECT_DOUBLE_EQ(med.Prod.med[0].vPMC, 15.9);
    ASSERT_EQ(med.Prod.arma.Count(), 1);
    EXPECT_EQ(med.Prod.arma[0].tpArma, TdfTipoArma::taUsoRestrito);
    EXPECT_EQ(med.Prod.rastro[0].cAgreg, "AG");
    EXPECT_DOUBLE_EQ(med.Imposto.ICMSUFDest.vICMSUFDest, 1.2);
    EXPECT_EQ(med.Imposto.ISSQN.cListServ, "14.01");
    EXPECT_EQ(med.Imposto.ISSQN.indIncentivo, TdfindIncentivo::iiNao);
    EXPECT_EQ(med.obsFisco.xCampo, "Lei");
    EXPECT_EQ(med.obsFisco.xTexto, "Art. 1");

    const TDetCollectionItem& diesel = nfe.Det[3];
    EXPECT_DOUBLE_EQ(diesel.Prod.comb.pMixGN, 0.5);
    EXPECT_EQ(diesel.Prod.comb.CODIF, "99");
    EXPECT_DOUBLE_EQ(diesel.Prod.comb.pBio, 14.0);
    EXPECT_DOUBLE_EQ(diesel.Prod.comb.CIDE.vCIDE, 5.0);
    ASSERT_EQ(diesel.Prod.comb.origComb.Count(), 2);
    EXPECT_EQ(diesel.Prod.comb.origComb[0].indImport, TindImport::iiImportado);
    EXPECT_EQ(diesel.Prod.comb.origComb[1].cUFOrig, 41);
    EXPECT_EQ(diesel.Imposto.PISST.indSomaPISST, TIndSomaPISST::ispPISSTCompoe);
    EXPECT_DOUBLE_EQ(diesel.Imposto.COFINSST.vCOFINS, 18.0);
    EXPECT_EQ(diesel.Imposto.COFINSST.indSomaCOFINSST, TIndSomaCOFINSST::iscCOFINSSTNaoCompoe);
    // Compare the partition test, where an IPI group without either inner group gives ipi53. With
    // no group at all CST stays at ipi00, so that value alone doesn't prove that code 00 was
    // written.
    EXPECT_EQ(diesel.Imposto.IPI.CST, TdfCstIpi::ipi00);  // no IPI group: no default applied

    EXPECT_EQ(nfe.Total.ISSQNtot.dCompet, dataHora(2024, 4, 20));
    EXPECT_EQ(nfe.Total.ISSQNtot.cRegTrib, TdfRegTribISSQN::RTISSMEI);
    EXPECT_DOUBLE_EQ(nfe.Total.retTrib.vIRRF, 2.0);
    EXPECT_EQ(nfe.Transp.retTransp.cMunFG, 3550308);
    EXPECT_EQ(nfe.Transp.retTransp.CFOP, "5353");
    ASSERT_EQ(nfe.Transp.Reboque.Count(), 2);
    EXPECT_EQ(nfe.Transp.Reboque[1].RNTC, "123");
    EXPECT_EQ(nfe.pag[0].tPag, TdfFormaPagamento::fpSemPagamento);
    EXPECT_EQ(nfe.infIntermed.idCadIntTran, "loja-123");
    // Again a list at document level, while the item checked above has a single obsFisco with the
    // same two fields.
    ASSERT_EQ(nfe.InfAdic.obsFisco.Count(), 1);
    EXPECT_EQ(nfe.InfAdic.obsFisco[0].xCampo, "Regime");
    EXPECT_EQ(nfe.exporta.xLocExporta, "Porto de Santos");
    EXPECT_EQ(nfe.compra.xCont, "CT-3");
    EXPECT_EQ(nfe.cana.safra, "2023/2024");
    // The daily deliveries keep the order of the text; dia is the day as written, not a position,
    // so the entry at index 1 only happens to be day 2.
    ASSERT_EQ(nfe.cana.fordia.Count(), 2);
    EXPECT_EQ(nfe.cana.fordia[1].dia, 2);
    EXPECT_DOUBLE_EQ(nfe.cana.fordia[1].qtde, 12.0);
    EXPECT_DOUBLE_EQ(nfe.cana.qTotGer, 122.5);
    ASSERT_EQ(nfe.cana.deduc.Count(), 1);
    EXPECT_DOUBLE_EQ(nfe.cana.vLiqFor, 497.0);
    EXPECT_EQ(nfe.infRespTec.idCSRT, 1);
}

// The number is converted, so "01" gives 1. A reader that went back to the text looking for
// nItem="1" would not find this item and would leave its product empty; the checks of cProd and
// vProd guard against that.
TEST(NFeReader, ItemNumberWithLeadingZerosKeepsItsProduct)
{
    TNFe nfe;
    ler(nfe, "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><det nItem=\"01\"><prod><cProd>X</cProd>"
             "<vProd>2.50</vProd></prod></det><total/></infNFe></NFe>");
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0].Prod.nItem, 1);
    EXPECT_EQ(nfe.Det[0].Prod.cProd, "X");
    EXPECT_DOUBLE_EQ(nfe.Det[0].Prod.vProd, 2.5);
}

// Line breaks a writer may put between the items, inside them, or both:
// every layout reads the same items.
TEST(NFeReader, LineBreaksAroundAndInsideItemsReadTheSameItems)
{
    // Adjacent literals join into one text and the commas separate the cases. They go from no
    // breaks at all to breaks between items, inside them, and next to a comment.
    const char* casos[] = {
        "<det nItem=\"1\"><prod><cProd>A1</cProd><vProd>20.00</vProd></prod></det>"
        "<det nItem=\"2\"><prod><cProd>B2</cProd><vProd>9.90</vProd></prod></det>",
        "<det nItem=\"1\"><prod><cProd>A1</cProd><vProd>20.00</vProd></prod></det>\r\n"
        "<det nItem=\"2\"><prod><cProd>B2</cProd><vProd>9.90</vProd></prod></det>\r\n",
        "<det nItem=\"1\"><prod><cProd>A1</cProd><vProd>20.00</vProd></prod></det>\r\n\r\n \r\n\t"
        "<det nItem=\"2\"><prod><cProd>B2</cProd><vProd>9.90</vProd></prod></det>",
        "<det nItem=\"1\">\r\n  <prod>\r\n    <cProd>A1</cProd>\r\n    <vProd>20.00</vProd>\r\n  </prod>\r\n</det>"
        "<det nItem=\"2\">\r\n  <prod><cProd>B2</cProd><vProd>9.90</vProd></prod>\r\n</det>",
        // Clean gaps first, a break inside the last item only.
        "<det nItem=\"1\"><prod><cProd>A1</cProd><vProd>20.00</vProd></prod></det>\r\n"
        "<det nItem=\"2\"><prod><cProd>B2</cProd>\r\n<vProd>9.90</vProd></prod></det>\r\n",
        // A break beside other text between the items.
        "<det nItem=\"1\"><prod><cProd>A1</cProd><vProd>20.00</vProd></prod></det><!-- x -->\r\n"
        "<det nItem=\"2\"><prod><cProd>B2</cProd><vProd>9.90</vProd></prod></det>",
    };
    for (const char* itens : casos) {
        // Adds the text of the case to any failure inside the loop, including those raised in ler,
        // which also checks that the line breaks are back in Arquivo after the reading.
        SCOPED_TRACE(itens);
        TNFe nfe;
        ler(nfe, QStringLiteral("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\">") + QString::fromUtf8(itens) +
                     QStringLiteral("<total><ICMSTot><vNF>29.90</vNF></ICMSTot></total></infNFe></NFe>"));
        ASSERT_EQ(nfe.Det.Count(), 2);
        EXPECT_EQ(nfe.Det[0].Prod.cProd, "A1");
        EXPECT_DOUBLE_EQ(nfe.Det[0].Prod.vProd, 20.0);
        EXPECT_EQ(nfe.Det[1].Prod.nItem, 2);
        EXPECT_EQ(nfe.Det[1].Prod.cProd, "B2");
        EXPECT_DOUBLE_EQ(nfe.Det[1].Prod.vProd, 9.9);
        // The total follows the items, so it shows that the reader carried on after the last one.
        // It is the sum of both lines: 20.00 + 9.90 = 29.90.
        EXPECT_DOUBLE_EQ(nfe.Total.ICMSTot.vNF, 29.9);
    }
}

// Valid XML written differently from the emission service: the reader must
// still find every group, or say why it cannot.
TEST(NFeReader, WhiteSpaceInsideTagsReadsLikeOneBlank)
{
    TNFe nfe;
    ler(nfe, fixture("nfe_espacos_nas_marcas.xml"));
    EXPECT_EQ(nfe.infNFe.ID, "NFe35240411222333000181550010000012341123456789");
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.0);
    ASSERT_EQ(nfe.Det.Count(), 3);
    // Expected items in document order. Their values add up to the vNF checked after the loop:
    // 20.0 + 9.9 + 2.5 = 32.4.
    const struct {
        int nItem;
        const char* cProd;
        double vProd;
    } itens[] = {{1, "A1", 20.0}, {2, "B2", 9.9}, {3, "C3", 2.5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nfe.Det[i].Prod.nItem, itens[i].nItem);
        EXPECT_EQ(nfe.Det[i].Prod.cProd, itens[i].cProd);
        EXPECT_DOUBLE_EQ(nfe.Det[i].Prod.vProd, itens[i].vProd);
    }
    EXPECT_DOUBLE_EQ(nfe.Total.ICMSTot.vNF, 32.4);
    ASSERT_EQ(nfe.InfAdic.obsCont.Count(), 1);
    EXPECT_EQ(nfe.InfAdic.obsCont[0].xCampo, "Vendedor");
    EXPECT_EQ(nfe.InfAdic.obsCont[0].xTexto, "Ana");
}

// Letters may be written as decimal references, for example ç as number 231. The dash in the
// product name is number 8211, which doesn't fit in one byte, so decoding must produce full
// characters.
TEST(NFeReader, DecimalCharacterReferences)
{
    TNFe nfe;
    ler(nfe, fixture("nfe_referencias_decimais.xml"));
    EXPECT_EQ(nfe.Emit.xNome, "Construção & Comércio");
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0].Prod.xProd, "Maçã – caixa");
    EXPECT_EQ(nfe.Det[0].infAdProd, "Preço à vista");
}

// The version alone doesn't settle how payments are grouped: this 3.10 document uses the detPag
// form. All three payments must be kept, with the card brand on its own line, and the change is
// read too.
TEST(NFeReader, Layout310WithDetPagGroupsKeepsEveryPayment)
{
    TNFe nfe;
    ler(nfe, fixture("nfe_v310_detpag.xml"));
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.1);
    ASSERT_EQ(nfe.pag.Count(), 3);
    EXPECT_EQ(nfe.pag[0].tPag, TdfFormaPagamento::fpDinheiro);
    EXPECT_DOUBLE_EQ(nfe.pag[0].vPag, 50.0);
    EXPECT_EQ(nfe.pag[1].tPag, TdfFormaPagamento::fpCartaoCredito);
    EXPECT_EQ(nfe.pag[1].tBand, TdfBandeiraCartao::bcVisa);
    EXPECT_DOUBLE_EQ(nfe.pag[2].vPag, 25.0);
    EXPECT_DOUBLE_EQ(nfe.pag.vTroco, 5.0);
}

TEST(NFeReader, PrefixedElementsRaiseInsteadOfAnEmptyDocument)
{
    // The collection removes the NF-e prefix; a text that still has one
    // (here bound to another namespace) is refused with the reason.
    QString xml = fixture("nfe_prefixo_namespace.xml");
    // With the address changed, the prefix no longer stands for the NF-e namespace. The same data
    // file loads normally through the collection in the other test file, so the replacement is
    // what makes this case.
    xml.replace("http://www.portalfiscal.inf.br/nfe", "urn:outro");
    TNFe nfe;
    TNFeR r(nfe);
    r.Leitor.setArquivo(xml);
    try {
        r.LerXml();
        FAIL() << "no exception";
    } catch (const EKvNFeException& e) {
        EXPECT_TRUE(e.Mensagem().contains("prefixo de namespace")) << qPrintable(e.Mensagem());
        // The message names the prefix found as well as the reason, so a user can see which
        // writer's form was refused.
        EXPECT_TRUE(e.Mensagem().contains("nfe:")) << qPrintable(e.Mensagem());
    }
    // The text in Leitor is unchanged after the exception too, not just after a successful
    // reading.
    EXPECT_EQ(r.Leitor.Arquivo(), xml);
}

// The reference is looked for in the Signature group first. If that gives none, the first
// Reference URI in the whole text is taken, even one that is only words in a remark.
TEST(NFeReader, SignatureReferenceComesFromTheSignature)
{
    // The decoy stands before the signature, so a plain search from the start finds "#outro" and
    // only a search inside Signature finds "#NFe35".
    const QString inicio = "<NFe><infNFe versao=\"4.00\" Id=\"NFe35\"><ide><mod>65</mod></ide><infAdic><infCpl>"
                           "texto com Reference URI=\"#outro\"</infCpl></infAdic></infNFe>";
    const struct {
        const char* nome;
        QString assinatura;
        const char* uri;
    } casos[] = {
        {"plain", "<Signature><SignedInfo><Reference URI=\"#NFe35\"/></SignedInfo></Signature>", "#NFe35"},
        // Prefixed signature elements: the first reference of the text, as before.
        {"prefixed", "<ds:Signature><ds:Reference URI=\"#NFe35\"/></ds:Signature>", "#outro"},
        {"without a reference", "<Signature><SignatureValue>x=</SignatureValue></Signature>", "#outro"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TNFe nfe;
        // A value left from earlier use. Each case must replace it, which shows that the reader
        // always writes the field here.
        nfe.signature.URI = "#antigo";
        ler(nfe, inicio + c.assinatura + "</NFe>");
        EXPECT_EQ(nfe.signature.URI, c.uri);
    }
}
