// DANFE NFC-e, cancellation, voiding and free-text reports: the tagged text
// the ESC/POS DANFE hands to the receipt printer, compared with golden files,
// and the same receipt printed through the printer to a file port.
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "support/Golden.h"
#include "support/FakeClock.h"
#include "AjudaImpressao.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Compares with tests/printing/data/danfe/<nome>; KV_ATUALIZAR_GOLDEN=1 rewrites it.
void compararGolden(const QString& obtido, const char* nome)
{
    // The two adjacent literals are joined at compile time, so KV_TEST_DATA_DIR has to expand to a
    // plain string literal; QStringLiteral accepts nothing else.
    const QString caminho = QStringLiteral(KV_TEST_DATA_DIR "/danfe/") + QLatin1String(nome);
    // The kvtest:: qualifier is needed: the unqualified name finds this wrapper, whose second
    // parameter does not accept a QString.
    kvtest::compararGolden(obtido, caminho);
}

// Keeps what would be sent instead of sending it.
class DANFECaptura : public TKvNFeDANFeESCPOS {
public:
    // Snapshot of one EnviarBuffer call. The copy count is kept as a number, so a two-copy print
    // is still one entry with the text once.
    struct Envio {
        QString texto;  // lines joined by LF, CR LF inside a line turned to LF
        bool pulaLinha = false;
        int copias = 0;
    };
    QList<Envio> envios;

protected:
    // Takes the place of the real hand-over: the tagged text is copied out of the printer's Buffer
    // before any tag is turned into ESC/POS bytes. Tests that need those bytes use a plain
    // TKvNFeDANFeESCPOS instead.
    void EnviarBuffer(bool PulaLinha, int Copias) override
    {
        QString t = PosPrinter()->Buffer.join(u'\n');
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        envios << Envio{t, PulaLinha, Copias};
        // The real printing path is bypassed, so the buffer has to be emptied here; otherwise the
        // next print in the same test would start with this receipt's lines.
        PosPrinter()->Buffer.clear();
    }
};

// The settings the sale form gives its ESC/POS DANFE.
void configurarComoPDV(TKvNFeDANFCEClass& d)
{
    // Quantity and unit price are both formatted by mask with three decimals. The golden files and
    // the column checks depend on these settings.
    d.CasasDecimais.Formato = TDetFormato::tdetMascara;
    d.CasasDecimais.setqCom(3);
    d.CasasDecimais.setvUnCom(3);
    d.CasasDecimais.MaskqCom = QStringLiteral(",0.000");
    d.CasasDecimais.MaskvUnCom = QStringLiteral(",0.000");
    d.setTipoDANFE(TdfTipoImpressao::tiNFCe);
    d.ImprimeNomeFantasia = true;
    d.Sistema = QStringLiteral("Korvi PDV");
    d.Site = QStringLiteral("www.korvi.com.br");
}

// Two capture points: danfe keeps the tagged text in envios, while enviado collects the bytes of
// any receipt that really goes through printer.
class DanfeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        printer.setModelo(ppEscPosEpson);
        printer.setPorta(QStringLiteral("NULL"));
        // Setting tratado tells the printer that the string has been dealt with, so the bytes end
        // up in enviado and not on a device.
        printer.OnEnviarStringDevice = [this](const QByteArray& s, bool& tratado) {
            enviado += s;
            tratado = true;
        };
        printer.ControlePorta = true;
        danfe.setPosPrinter(&printer);
        danfe.setKvNFe(&nfe);
        configurarComoPDV(danfe);
    }

    // Clears the collection first, so the loaded document is always item 0. The returned reference
    // points into the collection: changes made through it show in the next print, and it must not
    // be used after another Clear or carregar.
    TNFe& carregar(const char* fixture)
    {
        nfe.NotasFiscais().Clear();
        EXPECT_TRUE(nfe.NotasFiscais().LoadFromString(fixtureFiscal(fixture)));
        return nfe.NotasFiscais()[0].NFe();
    }
    // Prints the whole collection and expects exactly one hand-over. EXPECT_EQ does not stop the
    // test, so the empty case returns an empty string and avoids calling last() on an empty list.
    QString imprimirDANFE()
    {
        danfe.envios.clear();
        nfe.NotasFiscais().Imprimir();
        EXPECT_EQ(danfe.envios.size(), 1);
        return danfe.envios.isEmpty() ? QString() : danfe.envios.last().texto;
    }

    // Declaration order matters: members are destroyed in reverse, so danfe goes before the nfe
    // and printer it was linked to.
    kvtest::FakeClock relogio;
    TKvPosPrinter printer;
    TKvNFe nfe;
    DANFECaptura danfe;
    QByteArray enviado;
};

// ---- DANFE NFC-e ----

TEST_F(DanfeTest, AuthorisedNFCeMatchesGolden)
{
    // The document is printed as loaded, without edits, so the golden file shows the fixture's own
    // values.
    carregar("nfce_autorizada.xml");
    const QString texto = imprimirDANFE();
    compararGolden(texto, "nfce_autorizada.txt");
    EXPECT_FALSE(danfe.envios.last().pulaLinha);
    EXPECT_EQ(danfe.envios.last().copias, 1);
    // An authorised document names no copy and carries its protocol.
    EXPECT_FALSE(texto.contains(QStringLiteral("Via Empresa")));
    EXPECT_TRUE(texto.contains(QStringLiteral("135240000123456")));
    EXPECT_TRUE(printer.Buffer.isEmpty());
}

TEST_F(DanfeTest, OfflineContingencyMatchesGoldenWithTwinNotices)
{
    TNFe& doc = carregar("nfce_contingencia.xml");
    // Production environment keeps the homologation notice out of the text, leaving only the
    // contingency notices to be compared and counted.
    doc.Ide.tpAmb = TdfTipoAmbiente::taProducao;
    const QString texto = imprimirDANFE();
    compararGolden(texto, "nfce_contingencia.txt");
    EXPECT_EQ(texto.count(QStringLiteral("EMITIDA EM CONTINGÊNCIA")), 2);
    EXPECT_EQ(texto.count(QStringLiteral("Pendente de autorização")), 2);
    EXPECT_TRUE(texto.contains(QStringLiteral("Via Empresa")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Protocolo de Autorização")));

    // The copy name joins the number line; here the width breaks it in two.
    danfe.ViaConsumidor = true;
    EXPECT_TRUE(imprimirDANFE().contains(QStringLiteral("</n> Via\nConsumidor")));
}

TEST_F(DanfeTest, ContingencyOtherThanOfflineStillShowsTheProtocolLabel)
{
    TNFe& doc = carregar("nfce_contingencia.xml");
    // Being in contingency is not enough to hide the protocol label: with this emission type the
    // label appears, while the two contingency notices stay as in the offline case.
    doc.Ide.tpEmis = TdfTipoEmissao::teContingencia;
    const QString texto = imprimirDANFE();
    EXPECT_TRUE(texto.contains(QStringLiteral("<n>Protocolo de Autorização:</n> ")));
    EXPECT_EQ(texto.count(QStringLiteral("EMITIDA EM CONTINGÊNCIA")), 2);
}

TEST_F(DanfeTest, HomologationNoticeStandsUnderTitleAndBeforeQRCode)
{
    carregar("nfce_autorizada.xml");
    const QString texto = imprimirDANFE();
    const QString aviso = QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
    // Stops the test on a wrong count, because the position checks below would mislead with
    // indexOf returning -1 for a missing notice.
    ASSERT_EQ(texto.count(aviso), 2);
    EXPECT_LT(texto.indexOf(QStringLiteral("Documento Auxiliar")), texto.indexOf(aviso));
    // The last notice has to come before the QR code, and the check above puts the first one after
    // the title, so together they fix the place of both.
    EXPECT_LT(texto.lastIndexOf(aviso), texto.indexOf(QStringLiteral("<qrcode>")));

    nfe.NotasFiscais()[0].NFe().Ide.tpAmb = TdfTipoAmbiente::taProducao;
    EXPECT_FALSE(imprimirDANFE().contains(aviso));
}

TEST_F(DanfeTest, TotalsExpandedOnlyWithoutAdjustments)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    QString texto = imprimirDANFE();
    // The fixture has a discount: normal total, discount, expanded amount to pay.
    EXPECT_TRUE(texto.contains(QStringLiteral("\n<c>Valor total R$")));
    EXPECT_TRUE(texto.contains(QStringLiteral("<c>Desconto total")));
    EXPECT_TRUE(texto.contains(QStringLiteral("</ae><c><e>Valor a Pagar R$")));

    // The discount is held both in the document total and in item 2. Both are cleared, since
    // either one could still put the word Desconto on the receipt.
    doc.Total.ICMSTot.vDesc = 0;
    doc.Det[1].Prod.vDesc = 0;
    texto = imprimirDANFE();
    EXPECT_TRUE(texto.contains(QStringLiteral("</ae><c><e>Valor total R$")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Valor a Pagar")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Desconto")));

    // Narrow paper: no expanded font, totals on the full width.
    danfe.SuportaCondensado = false;
    // With 40 columns the expected line is the label and the amount pushed to opposite edges of a
    // 40-character line; the separator bar marks where the padding goes.
    printer.ColunasFonteNormal = 40;
    texto = imprimirDANFE();
    EXPECT_FALSE(texto.contains(QStringLiteral("<e>")));
    EXPECT_TRUE(texto.contains(DistribuirColunas(QStringLiteral("Valor total R$|248,97"), 40)));
}

TEST_F(DanfeTest, ItemAdjustmentLinesCarryTheNetValueOnTheLastOne)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    // The net value grows with each adjustment added: 22,47 - 2,47 = 20,00, then + 1,50 freight =
    // 21,50, then + 0,50 other charges = 22,00. It has to stand on the last adjustment line.
    TProd& p = doc.Det[1].Prod;  // 22,47 with 2,47 discount
    QString texto = imprimirDANFE();
    EXPECT_TRUE(texto.contains(
        DistribuirColunas(QStringLiteral("Desconto ") + CompletarEsquerda(QStringLiteral("-2,47"), 15) +
                              QStringLiteral("|20,00"),
                          64)));

    p.vFrete = 1.5;
    texto = imprimirDANFE();
    // Once freight follows, the discount line must end without a net value. The trailing line feed
    // in the expected text proves that nothing comes after the padding.
    EXPECT_TRUE(texto.contains(DistribuirColunas(
        QStringLiteral("Desconto ") + CompletarEsquerda(QStringLiteral("-2,47"), 15), 64) + u'\n'));
    EXPECT_TRUE(texto.contains(DistribuirColunas(
        QStringLiteral("Frete ") + CompletarEsquerda(QStringLiteral("+1,50"), 15) + QStringLiteral("|21,50"), 64)));

    p.vOutro = 0.5;
    texto = imprimirDANFE();
    EXPECT_TRUE(texto.contains(DistribuirColunas(
        QStringLiteral("Acréscimo ") + CompletarEsquerda(QStringLiteral("+0,50"), 15) + QStringLiteral("|22,00"), 64)));
    EXPECT_FALSE(texto.contains(QStringLiteral("|21,50")));

    // Turning off the item lines must not touch the totals: the document's own discount line,
    // which starts with the same word, is still expected.
    danfe.ImprimeDescAcrescItem = false;
    texto = imprimirDANFE();
    EXPECT_FALSE(texto.contains(QStringLiteral("Acréscimo ")));
    EXPECT_TRUE(texto.contains(QStringLiteral("<c>Desconto|")) || texto.contains(QStringLiteral("<c>Desconto ")));
}

TEST_F(DanfeTest, LongPaymentDescriptionKeepsTheAmountOnTheLine)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    doc.pag[0].tPag = TdfFormaPagamento::fpOutro;
    // Sixty characters plus a space and the six of 100,00 make 67, more than the 64 columns, so
    // the description has to give way. With the amount kept whole, at most 57 characters remain
    // for it.
    doc.pag[0].xPag = QString(60, u'X');
    const QStringList linhas = imprimirDANFE().split(u'\n');
    // indexOf with a regular expression needs the whole line to match, hence the trailing .* in
    // the pattern.
    const int i = int(linhas.indexOf(QRegularExpression(QStringLiteral("^<c>XXXX.*"))));
    ASSERT_GE(i, 0);
    // mid(3) drops the <c> tag, which takes up no column on paper.
    EXPECT_EQ(linhas[i].mid(3).size(), 64);
    EXPECT_TRUE(linhas[i].endsWith(QStringLiteral(" 100,00"))) << linhas[i].toStdString();
}

TEST_F(DanfeTest, RecipientIdentificationForms)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    struct Caso {
        QString cnpjcpf, estrangeiro, esperado;
    };
    // Eleven digits give the CPF mask and fourteen the CNPJ mask. A foreign id is used when that
    // field is empty, and with both empty the consumer is reported as not identified.
    const Caso casos[] = {
        {QStringLiteral("52998224725"), {}, QStringLiteral("CONSUMIDOR - CPF 529.982.247-25")},
        {QStringLiteral("11222333000181"), {}, QStringLiteral("CONSUMIDOR - CNPJ 11.222.333/0001-81")},
        {{}, QStringLiteral("AB123"), QStringLiteral("CONSUMIDOR - Id. Estrangeiro AB123")},
        {{}, {}, QStringLiteral("<c>CONSUMIDOR NÃO IDENTIFICADO")},
    };
    for (const Caso& c : casos) {
        // Both fields are written on every pass, empty ones included, so no value from the
        // previous case stays in the document.
        doc.Dest.CNPJCPF = c.cnpjcpf;
        doc.Dest.idEstrangeiro = c.estrangeiro;
        EXPECT_TRUE(imprimirDANFE().contains(c.esperado)) << c.esperado.toStdString();
    }
}

TEST_F(DanfeTest, AddressesComeFromTheComponentWhenTheXMLLacksThem)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    // With both addresses removed from the XML, the receipt can only get them from the linked
    // component, which is asked below with the same document values.
    doc.infNFeSupl.qrCode.clear();
    doc.infNFeSupl.urlChave.clear();
    const QString texto = imprimirDANFE();
    const QString consulta = nfe.GetURLConsultaNFCe(doc.Ide.cUF, doc.Ide.tpAmb, doc.infNFe.Versao());
    const QString qr = nfe.GetURLQRCode(doc.Ide.cUF, doc.Ide.tpAmb, doc.infNFe.ID, doc.Dest.CNPJCPF, doc.Ide.dEmi,
                                        doc.Total.ICMSTot.vNF, doc.Total.ICMSTot.vICMS, doc.signature.DigestValue,
                                        doc.infNFe.Versao());
    // These guards are needed because contains() is true for an empty string, so an empty address
    // would make the comparison below pass without proving anything.
    ASSERT_FALSE(consulta.isEmpty());
    ASSERT_FALSE(qr.isEmpty());
    EXPECT_TRUE(texto.contains(QStringLiteral("<qrcode>") + qr + QStringLiteral("</qrcode>")));
    // Only the first 30 characters are compared, so a line break further along the address does
    // not matter.
    EXPECT_TRUE(texto.contains(consulta.left(30)));
}

TEST_F(DanfeTest, ItemOnOneLineKeepsDetailsIndentedBelow)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    danfe.setImprimeEmUmaLinha(true);
    const QString texto = imprimirDANFE();
    const QStringList linhas = texto.split(u'\n');
    // Item 2 carries its additional information after a line break.
    const int i = int(linhas.indexOf(QRegularExpression(QStringLiteral("^</ae><c>002 .*"))));
    ASSERT_GE(i, 0);
    // Skips the eight characters of </ae><c>, leaving just the printed columns to be measured.
    const QString item = linhas[i].mid(8);
    EXPECT_EQ(item.size(), 64) << item.toStdString();
    EXPECT_TRUE(item.endsWith(QStringLiteral(" 22,47")));
    // The item number and code take 18 characters with their spaces, so the additional information
    // has to start after 18 blanks, under the description.
    const QString marca = QStringLiteral("002 7894900011517 ");
    EXPECT_EQ(linhas[i + 1], QString(marca.size(), u' ') + doc.Det[1].infAdProd);
}

TEST_F(DanfeTest, SummaryLeavesOutItemsAndRestoresTheSwitch)
{
    carregar("nfce_autorizada.xml");
    danfe.envios.clear();
    danfe.ImprimirDANFEResumido();
    ASSERT_EQ(danfe.envios.size(), 1);
    EXPECT_FALSE(danfe.envios[0].texto.contains(QStringLiteral("ARROZ")));
    EXPECT_TRUE(danfe.envios[0].texto.contains(QStringLiteral("Qtde. total de itens")));
    // The summary works with item printing turned off, and the caller's setting must be back
    // afterwards.
    EXPECT_TRUE(danfe.ImprimeItens);

    // Same check on the failing path: the switch must also keep its value when the print ends in
    // an exception.
    danfe.setPosPrinter(nullptr);
    EXPECT_THROW(danfe.ImprimirDANFEResumido(), EKvPrinterError);
    EXPECT_TRUE(danfe.ImprimeItens);
}

TEST_F(DanfeTest, LateralLayoutPutsQRCodeAndTextsInPageModeRegions)
{
    carregar("nfce_autorizada.xml");
    danfe.ImprimeQRCodeLateral = true;
    danfe.ImprimeLogoLateral = true;
    const QString texto = imprimirDANFE();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("</zera><mp><mp_direcao>0</mp_direcao><mp_esquerda>0</mp_esquerda>")));
    EXPECT_EQ(texto.count(QStringLiteral("</mp>")), 2);
    EXPECT_TRUE(texto.contains(QStringLiteral("<mp_esquerda>270</mp_esquerda>")));
    const int qr = int(texto.indexOf(QStringLiteral("<qrcode>")));
    // The QR code has to come after the last page-mode opening, which places it in the second of
    // the two regions.
    EXPECT_GT(qr, texto.lastIndexOf(QStringLiteral("<mp>")));
    // Without page mode the plain layout is used.
    printer.PosPrinter().TagsNaoSuportadas << QStringLiteral("<mp>");
    EXPECT_FALSE(imprimirDANFE().contains(QStringLiteral("<mp>")));
}

TEST_F(DanfeTest, AFailedReceiptLeavesNothingForTheNextPrint)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    // The 700-character QR text is refused while the receipt is still being built, before
    // EnviarBuffer is reached, which is why envios stays empty below.
    doc.infNFeSupl.qrCode = QString(700, u'9');
    danfe.ImprimeQRCodeLateral = true;
    // A line that was already waiting in the buffer. The failed print has to remove its own
    // partial lines and leave this one alone.
    printer.Buffer << QStringLiteral("linha de antes");
    try {
        danfe.ImprimirDANFE();
        FAIL() << "no exception";
    } catch (const EPosPrinterException& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("QRCode muito grande"));
    }
    EXPECT_EQ(printer.Buffer, QStringList{QStringLiteral("linha de antes")});
    EXPECT_TRUE(danfe.envios.isEmpty());
}

TEST_F(DanfeTest, TaxBurdenLine)
{
    carregar("nfce_autorizada.xml");
    EXPECT_TRUE(imprimirDANFE().contains(QStringLiteral("Tributos Totais Incidentes(Lei Federal 12.741/12): R$ 72,60")));

    danfe.ImprimeTributos = TdfTributos::trbSeparadamente;
    // The three shares add up to the printed total: 10,00 + 2,50 + 0,25 = 12,75.
    danfe.vTribFed = 10;
    danfe.vTribEst = 2.5;
    danfe.vTribMun = 0.25;
    QString texto = imprimirDANFE();
    // The sentence is longer than a line and gets wrapped, so line feeds become spaces before it
    // is compared as one text.
    texto.replace(u'\n', u' ');
    EXPECT_TRUE(texto.contains(QStringLiteral("Tributos Incidentes Lei Federal 12.741/12 - Total R$ 12,75 Federal R$ "
                                              "10,00 Estadual R$ 2,50 Municipal R$ 0,25")));

    danfe.ImprimeTributos = TdfTributos::trbNenhum;
    EXPECT_FALSE(imprimirDANFE().contains(QStringLiteral("Tributos")));
}

TEST_F(DanfeTest, TextFromTheXMLCannotInjectTags)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    // Each of these fields carries text that looks like a printer tag. It has to reach the paper
    // as ordinary characters and never run as a command.
    doc.Dest.xNome = QStringLiteral("Maria</abre_gaveta>");
    doc.Det[0].Prod.xProd = QStringLiteral("ARROZ <bmp>/etc/passwd</bmp>");
    doc.InfAdic.infCpl = QStringLiteral("obs </corte>");
    doc.infNFeSupl.qrCode = QStringLiteral("https://x/qr?p=1</qrcode><abre_gaveta>");

    printer.OnEnviarStringDevice = [this](const QByteArray& s, bool& tratado) {
        enviado += s;
        tratado = true;
    };
    // The capturing class stops before tags are interpreted, so this test needs the real one, with
    // its bytes collected by the hook in enviado.
    TKvNFeDANFeESCPOS real;
    configurarComoPDV(real);
    real.setPosPrinter(&printer);
    real.setKvNFe(&nfe);
    enviado.clear();
    real.ImprimirDANFE();
    // The drawer command is taken from the same printer model that produced the receipt. It must
    // not be empty, because every byte array contains the empty one.
    const QByteArray gaveta = printer.PosPrinter().ComandoGaveta(1);
    ASSERT_FALSE(gaveta.isEmpty());
    EXPECT_FALSE(enviado.contains(gaveta));
    EXPECT_TRUE(enviado.contains("Maria</abre_gaveta>"));
    EXPECT_TRUE(enviado.contains("ARROZ <bmp>/etc/passwd</bmp>"));
    // One cut only: the receipt's own.
    EXPECT_EQ(enviado.count(printer.PosPrinter().Cmd.CorteTotal), 1);
}

// ---- failures ----

TEST_F(DanfeTest, MissingLinksAndDocumentsAreRefusedWithTheirMessages)
{
    // Turns an exception into text to compare. The two expected families give their bare message,
    // any other type gets a prefix so that it cannot match by accident, and an empty string means
    // nothing was thrown.
    const auto mensagem = [](const std::function<void()>& f) -> QString {
        try {
            f();
        } catch (const EKvPrinterError& e) {
            return e.mensagem();
        } catch (const EKvDFeException& e) {
            return QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            return QStringLiteral("outro: ") + QString::fromUtf8(e.what());
        }
        return {};
    };
    // Empty collection: the item access fails, nothing is added.
    EXPECT_THROW(danfe.ImprimirDANFE(), std::out_of_range);
    EXPECT_EQ(mensagem([&] { danfe.ImprimirEVENTO(); }),
              QStringLiteral("XML da NFe não informado, obrigatório para o modelo ESCPOS"));
    EXPECT_TRUE(printer.Buffer.isEmpty());

    // A document that belongs to no collection, used to show which calls work without a linked
    // component and which still need an event or a voiding object.
    TNFe avulsa;
    avulsa.SetXMLString(fixtureFiscal("nfce_autorizada.xml").toUtf8());
    danfe.setKvNFe(nullptr);
    EXPECT_EQ(mensagem([&] { danfe.ImprimirDANFE(); }), QStringLiteral("Componente KvNFe não atribuído"));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirEVENTO(&avulsa); }), QStringLiteral("Arquivo de Evento não informado!"));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirINUTILIZACAO(&avulsa); }),
              QStringLiteral("Objeto de inutilização não atribuído."));
    // A document given needs no component when its XML has its addresses.
    danfe.envios.clear();
    // Passing the document as an argument avoids the collection lookup, so this succeeds although
    // the component was set to null above.
    danfe.ImprimirDANFE(&avulsa);
    EXPECT_EQ(danfe.envios.size(), 1);

    danfe.setPosPrinter(nullptr);
    EXPECT_EQ(mensagem([&] { danfe.ImprimirDANFE(&avulsa); }), QStringLiteral("Componente PosPrinter não associado"));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirRelatorio({QStringLiteral("x")}); }),
              QStringLiteral("Componente PosPrinter não associado"));
}

TEST_F(DanfeTest, PDFOperationsRefuseNamingTheClass)
{
    try {
        danfe.ImprimirEVENTOPDF();
        FAIL() << "no exception";
    } catch (const EKvNFeException& e) {
        // The message names TKvNFeDANFeESCPOS even though the object is the derived capturing
        // class.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("ImprimirEVENTOPDF não implementado em: TKvNFeDANFeESCPOS"));
    }
    EXPECT_THROW(danfe.ImprimirDANFEPDF(), EKvNFeException);
    EXPECT_THROW(danfe.ImprimirINUTILIZACAOPDF(), EKvNFeException);
}

// ---- cancellation and voiding ----

TEST_F(DanfeTest, CancellationMatchesGolden)
{
    carregar("nfce_autorizada.xml");
    ASSERT_TRUE(nfe.EventoNFe().LerXMLFromString(fixtureFiscal("procEventoNFe-cancelamento.xml")));
    danfe.envios.clear();
    // The component passes the request on to the linked danfe, so the result shows up in envios
    // without danfe being called here.
    nfe.ImprimirEvento();
    ASSERT_EQ(danfe.envios.size(), 1);
    const QString texto = danfe.envios[0].texto;
    compararGolden(texto, "nfce_cancelada.txt");
    EXPECT_TRUE(texto.contains(QStringLiteral("</fn></ae>Evento:    110111")));
    EXPECT_TRUE(texto.contains(QStringLiteral("JUSTIFICATIVA")));

    // Through the collection with the cancelled switch: the same receipt.
    danfe.envios.clear();
    nfe.NotasFiscais().ImprimirCancelado();
    ASSERT_EQ(danfe.envios.size(), 1);
    EXPECT_EQ(danfe.envios[0].texto, texto);
    // The cancelled switch is only needed during the call. If it stayed on, the next ordinary
    // print would come out as a cancellation.
    EXPECT_FALSE(danfe.Cancelada());
}

TEST_F(DanfeTest, VoidingMatchesGolden)
{
    carregar("nfce_autorizada.xml");
    // A reference to the component's own reply object: filling it by hand stands for an answer
    // from the service, and ImprimirInutilizacao reads it from there.
    TRetInutNFe& r = nfe.InutNFe().RetInutNFe;
    r.tpAmb = TdfTipoAmbiente::taProducao;
    r.cStat = 102;
    r.xMotivo = QStringLiteral("Inutilização de número homologado");
    r.cUF = 35;
    r.ano = 24;
    r.Modelo = 65;
    r.Serie = 1;
    r.nNFIni = 4400;
    r.nNFFin = 4410;
    r.xJust = QStringLiteral("Falha no sistema ao numerar os cupons");
    r.nProt = QStringLiteral("135240000999999");
    r.dhRecbto = QDateTime(QDate(2024, 4, 13), QTime(8, 30, 15));
    danfe.envios.clear();
    nfe.ImprimirInutilizacao();
    ASSERT_EQ(danfe.envios.size(), 1);
    compararGolden(danfe.envios[0].texto, "inutilizacao.txt");

    // Without a document the issuer header is left out.
    nfe.NotasFiscais().Clear();
    danfe.envios.clear();
    danfe.ImprimirINUTILIZACAO();
    ASSERT_EQ(danfe.envios.size(), 1);
    EXPECT_FALSE(danfe.envios[0].texto.contains(QStringLiteral("CNPJ:")));
    EXPECT_TRUE(danfe.envios[0].texto.contains(QStringLiteral("NUM. INUTILIZADA: 4400 a 4410")));
}

// ---- free text ----

TEST_F(DanfeTest, FreeTextReportMatchesGolden)
{
    const QStringList texto = {QStringLiteral("</ce><e>FECHAMENTO DE CAIXA</e>"), QStringLiteral("Dinheiro   1.234,50"),
                               QStringLiteral("Cartão       500,00")};
    danfe.ImprimirRelatorio(texto, 2, true, true);
    danfe.ImprimirRelatorio(texto, 1, false, false);
    ASSERT_EQ(danfe.envios.size(), 2);
    // Both reports share one golden file, divided by a line of dashes, so a change in either
    // variant shows up in the same comparison.
    compararGolden(danfe.envios[0].texto + QStringLiteral("\n---\n") + danfe.envios[1].texto, "relatorio.txt");
    EXPECT_TRUE(danfe.envios[0].pulaLinha);
    EXPECT_EQ(danfe.envios[0].copias, 2);
    EXPECT_TRUE(danfe.envios[1].texto.startsWith(QStringLiteral("</zera></ae>\n")));
}

TEST_F(DanfeTest, FreeTextReportSendsEveryCopyWholeThroughThePrinter)
{
    // Uses the real class, because copies are only repeated after the text has been handed to the
    // printer. Each copy must bring its own text, cut and logo.
    TKvNFeDANFeESCPOS real;
    real.setPosPrinter(&printer);
    enviado.clear();
    real.ImprimirRelatorio({QStringLiteral("LINHA UNICA")}, 2, true, true);
    const QByteArray corte = printer.PosPrinter().Cmd.CorteTotal;
    const QByteArray logo = printer.PosPrinter().ComandoLogo();
    EXPECT_EQ(enviado.count("LINHA UNICA"), 2);
    EXPECT_EQ(enviado.count(corte), 2);
    EXPECT_EQ(enviado.count(logo), 2);

    enviado.clear();
    // Zero copies means no output at all, and the prepared lines must not stay in the buffer for
    // the next print.
    real.ImprimirRelatorio({QStringLiteral("NADA")}, 0, true, true);
    EXPECT_TRUE(enviado.isEmpty());
    EXPECT_TRUE(printer.Buffer.isEmpty());
}

// ---- whole path to a file port ----

TEST_F(DanfeTest, PrintedToAFilePortCarriesQRCodeCommandAndAccessKey)
{
    // Declared before the printer so that it is destroyed after it: the folder is removed only
    // once the printer using the file is gone.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString arquivo = pasta.filePath(QStringLiteral("danfe.txt"));
    TKvPosPrinter arq;
    arq.setModelo(ppEscPosEpson);
    arq.setPorta(arquivo);
    arq.ControlePorta = true;
    TKvNFeDANFeESCPOS real;
    configurarComoPDV(real);
    real.setPosPrinter(&arq);
    // Linking real to the component also makes the collection print through it, in place of the
    // fixture's danfe, so the Imprimir call below writes to the file.
    real.setKvNFe(&nfe);
    TNFe& doc = carregar("nfce_autorizada.xml");
    nfe.NotasFiscais().Imprimir();

    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The 44-digit access key is printed in eleven groups of four, so the search text needs the
    // same spaces.
    const QByteArray chave = "3524 0411 2223 3300 0181 6500 1000 0043 2111 2345 6789";
    EXPECT_TRUE(bytes.contains(chave));
    // QR code: the data is stored with GS ( k ... 31 50 30 and printed with 31 51 30.
    const QByteArray qr = doc.infNFeSupl.qrCode.toLatin1();
    const QByteArray armazenar = QByteArray("\x1d(k", 3);
    // The length counts the three bytes 31 50 30 plus the data and is sent low byte first. For 300
    // characters it is 303, sent as 2F 01.
    const qsizetype pos = bytes.indexOf(armazenar + char((qr.size() + 3) & 0xFF) + char((qr.size() + 3) >> 8) +
                                        QByteArray("\x31\x50\x30", 3) + qr);
    EXPECT_GE(pos, 0);
    // The explicit size of 8 is required because the command contains a zero byte, where a plain C
    // string would end.
    EXPECT_TRUE(bytes.contains(QByteArray("\x1d(k\x03\x00\x31\x51\x30", 8)));
    // Accents reach the paper in the printer's code page (CP850 by default).
    EXPECT_TRUE(bytes.contains(QByteArray("Eletr\x93nica", 10)));
    // The tag itself must be consumed when it is turned into the command, so it may not show up as
    // text in the file.
    EXPECT_FALSE(bytes.contains("<qrcode>"));
}

} // namespace
