// The DANFE base classes: text helpers, number formats, text hooks, value
// calculations, PDF names and the two-way link with the NF-e component.
#include "printing/KvNFeDANFeESCPOS.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/StationPaths.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// ---- text helpers ----

TEST(DanfeTexto, FormatarValorBrWithDelphiMasks)
{
    struct Caso {
        const char* mascara;
        double valor;
        const char* esperado;
    };
    // In these masks a comma asks for thousands grouping and the dot marks the decimals, while the
    // output uses the Brazilian signs the other way round: 1234567.891 under ",0.00" gives
    // "1.234.567,89". An empty mask acts like ",0.00". A sign in the mask is literal text, so the
    // positive 2.47 comes out as "-2,47".
    const Caso casos[] = {
        {"", 1234.5, "1.234,50"},
        {",0.00", 0.005, "0,01"},
        {",0.00", 1234567.891, "1.234.567,89"},
        {"+,0.00", 1.5, "+1,50"},
        {"-,0.00", 2.47, "-2,47"},
        {",0.000", 2, "2,000"},
        {"###,###,###,###0.000", 31234.5, "31.234,500"},
        {"###,###,###,##0.00", 0, "0,00"},
        {"0", 7.6, "8"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(FormatarValorBr(QString::fromUtf8(c.mascara), c.valor), QString::fromUtf8(c.esperado))
            << c.mascara << " " << c.valor;
    // Three decimals build a grouped mask. Zero and negative counts both fall back to a bare "0",
    // which has neither a grouping comma nor a decimal part.
    EXPECT_EQ(MascaraDecimais(3), QStringLiteral(",0.000"));
    EXPECT_EQ(MascaraDecimais(0), QStringLiteral("0"));
    EXPECT_EQ(MascaraDecimais(-2), QStringLiteral("0"));
}

TEST(DanfeTexto, PaddingCentringAndZeros)
{
    EXPECT_EQ(CompletarDireita(QStringLiteral("ab"), 5, u'.'), QStringLiteral("ab..."));
    EXPECT_EQ(CompletarDireita(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(CompletarEsquerda(QStringLiteral("ab"), 5), QStringLiteral("   ab"));
    // Text that is too long keeps its first characters even when padding goes on the left, so a
    // number wider than its column would lose its last digits, not its first.
    EXPECT_EQ(CompletarEsquerda(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    // Five fill characters are left over here (7 - 2). The odd one goes to the right, giving two
    // before the text and three after it.
    EXPECT_EQ(Centralizar(QStringLiteral("ab"), 7, u'='), QStringLiteral("==ab==="));
    EXPECT_EQ(Centralizar(QStringLiteral("abcdefgh"), 4, u'='), QStringLiteral("abcd"));
    // The width is a minimum for zero filling: 12345 in three places stays whole, whereas the
    // padding helpers above cut to the width.
    EXPECT_EQ(ZerosEsquerda(7, 3), QStringLiteral("007"));
    EXPECT_EQ(ZerosEsquerda(4321, 9), QStringLiteral("000004321"));
    EXPECT_EQ(ZerosEsquerda(12345, 3), QStringLiteral("12345"));
    EXPECT_EQ(SomenteDigitos(QStringLiteral("NFe35-24 x9")), QStringLiteral("35249"));
}

TEST(DanfeTexto, DistribuirColunasFillsTheExactWidth)
{
    struct Caso {
        const char* texto;
        int largura;
        const char* esperado;
    };
    // The free space is the width less the text without its separators, shared out evenly. For
    // "a|b|c" in 8 columns that is 5 blanks over 2 separators: 2 for the first and 3 for the last.
    // The cut to the width still counts the separators, so "abc|def" in 6 first becomes "abc|de"
    // and then "abc de". Text without a separator is padded on the right.
    const Caso casos[] = {
        {"a|b", 6, "a    b"},
        {"a|b|c", 8, "a  b   c"},  // remainder to the last separator
        {"a|b|c|d", 10, "a  b  c  d"},
        {"sem separador", 15, "sem separador  "},
        {"  a|b  ", 5, "a   b"},  // trimmed before spreading
        {"abcdef|ghij", 6, "abcdef"},  // cut first, no separator left
        {"abc|def", 6, "abc de"},  // cut to the width before spreading
    };
    for (const Caso& c : casos)
        EXPECT_EQ(DistribuirColunas(QString::fromUtf8(c.texto), c.largura), QString::fromUtf8(c.esperado)) << c.texto;
    // Separator and fill character can both be replaced: 5 columns less 2 letters leave three
    // dots.
    EXPECT_EQ(DistribuirColunas(QStringLiteral("x|y"), 5, u'|', u'.'), QStringLiteral("x...y"));
}

TEST(DanfeTexto, DividirEmLinhasWrapsAtBlanks)
{
    struct Caso {
        const char* texto;
        int largura;
        const char* esperado;
    };
    // Blanks that still fit stay on the line: "um   dois" in 4 columns keeps two of its three
    // blanks and drops the third at the break. Breaks already in the text restart the count, and a
    // width of 0 turns wrapping off.
    const Caso casos[] = {
        {"um dois tres", 7, "um dois\r\ntres"},
        {"um   dois", 4, "um  \r\ndois"},  // blanks after a break are dropped
        {"abcdefghij", 4, "abcd\r\nefgh\r\nij"},  // long word cut at width
        {"linha1\r\nlinha 2 longa", 7, "linha1\r\nlinha 2\r\nlonga"},
        {"curto", 0, "curto"},
        {"", 10, ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(DividirEmLinhas(QString::fromUtf8(c.texto), c.largura), QString::fromUtf8(c.esperado)) << c.texto;
    // Reduced to the single-byte code page: accents stay, others become "?".
    EXPECT_EQ(DividirEmLinhas(QStringLiteral("São ✓"), 20), QStringLiteral("São ?"));
}

// ---- number formats ----

TEST(DanfeFormatos, DecimalCountsAreClampedAndCopiesNeverNegative)
{
    TKvNFeDANFeESCPOS d;
    // Out-of-range counts move to the nearest limit and raise no error: at most 4 decimals for
    // quantities, at most 10 for unit prices, and never below 0 for the rate.
    d.CasasDecimais.setqCom(7);
    d.CasasDecimais.setvUnCom(12);
    d.CasasDecimais.setAliquota(-1);
    EXPECT_EQ(d.CasasDecimais.qCom(), 4);
    EXPECT_EQ(d.CasasDecimais.vUnCom(), 10);
    EXPECT_EQ(d.CasasDecimais.Aliquota(), 0);
    // A negative number of copies becomes 1, but an explicit 0 is kept, so the two must not be
    // treated alike.
    d.setNumCopias(-3);
    EXPECT_EQ(d.NumCopias(), 1);
    d.setNumCopias(0);
    EXPECT_EQ(d.NumCopias(), 0);
}

TEST(DanfeFormatos, QuantityPriceAndRate)
{
    TKvNFeDANFeESCPOS d;
    // The second argument decides whether a whole quantity shows decimals: 2 prints as "2" without
    // it and "2,00" with it. A fractional quantity shows them even when it is false, and a half
    // rounds up.
    EXPECT_EQ(d.FormatarQuantidade(2.0, false), QStringLiteral("2"));
    EXPECT_EQ(d.FormatarQuantidade(2.0, true), QStringLiteral("2,00"));
    EXPECT_EQ(d.FormatarQuantidade(0.435, false), QStringLiteral("0,44"));
    EXPECT_EQ(d.FormatarAliquota(18), QStringLiteral("18,00"));

    // In mask mode the text masks set the decimals, not the counts. That is why 1234.5 gets three
    // decimals from ",0.000" although the flag is false.
    d.CasasDecimais.Formato = TDetFormato::tdetMascara;
    d.CasasDecimais.MaskqCom = QStringLiteral(",0.000");
    d.CasasDecimais.MaskvUnCom = QStringLiteral("###,###,###,##0.00");
    EXPECT_EQ(d.FormatarQuantidade(2.0, true), QStringLiteral("2,000"));
    EXPECT_EQ(d.FormatarQuantidade(1234.5, false), QStringLiteral("1.234,500"));
    EXPECT_EQ(d.FormatarValorUnitario(5.889), QStringLiteral("5,89"));

    // Back in integer mode the mask set above is still stored but ignored; the count of 3 now
    // gives "5,889" where the mask gave "5,89".
    d.CasasDecimais.Formato = TDetFormato::tdetInteger;
    d.CasasDecimais.setvUnCom(3);
    EXPECT_EQ(d.FormatarValorUnitario(5.889), QStringLiteral("5,889"));
}

// ---- hooks ----

class DanfeHooks : public ::testing::Test {
protected:
    // One item with amounts that are easy to tell apart: 100 of product, 10 of discount, 2 + 3 + 1
    // of additions and 4 of relieved ICMS. The expected sums in the value test depend on these
    // figures.
    void SetUp() override
    {
        auto& det = nfe.Det.New();
        det.Prod.cProd = QStringLiteral("123");
        det.Prod.xProd = QStringLiteral("PRODUTO");
        det.Prod.vProd = 100;
        det.Prod.vDesc = 10;
        det.Prod.vOutro = 2;
        det.Prod.vFrete = 3;
        det.Prod.vSeg = 1;
        det.Imposto.ICMS.vICMSDeson = 4;
        // The document totals repeat the figures of the single item, so both levels have to be
        // changed together to keep the fixture consistent.
        nfe.Total.ICMSTot.vDesc = 10;
        nfe.Total.ICMSTot.vICMSDeson = 4;
    }
    // GoogleTest builds a new fixture object for each test, so switches turned on in one test are
    // back at their defaults in the next.
    TNFe nfe;
    TKvNFeDANFeESCPOS d;
};

TEST_F(DanfeHooks, CodeNameUnitsAndDocument)
{
    // By default the shop's own code is printed, trimmed, even when a bar code is given.
    EXPECT_EQ(d.ManterCodigo(QStringLiteral("7891234567895"), QStringLiteral(" 123 ")), QStringLiteral("123"));
    // With the switch on, the bar code wins only if it holds a real one: a blank value and the
    // text "SEM GTIN" both fall back to the shop's code.
    d.ImprimeCodigoEan = true;
    EXPECT_EQ(d.ManterCodigo(QStringLiteral("SEM GTIN"), QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(d.ManterCodigo(QStringLiteral(" "), QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(d.ManterCodigo(QStringLiteral(" 7891234567895 "), QStringLiteral("123")), QStringLiteral("7891234567895"));

    EXPECT_EQ(d.ManterNomeImpresso(QStringLiteral("RAZAO"), QStringLiteral("FANTASIA")), QStringLiteral("RAZAO"));
    d.ImprimeNomeFantasia = true;
    EXPECT_EQ(d.ManterNomeImpresso(QStringLiteral("RAZAO"), QStringLiteral("FANTASIA")), QStringLiteral("FANTASIA"));
    // An empty trade name falls back to the company name, so the heading is not left blank by the
    // switch.
    EXPECT_EQ(d.ManterNomeImpresso(QStringLiteral("RAZAO"), {}), QStringLiteral("RAZAO"));

    // The second unit, quantity or price goes on a line of its own, and is left out when it is
    // blank or zero.
    EXPECT_EQ(d.ManterUnidades(QStringLiteral(" UN "), QStringLiteral(" CX ")), QStringLiteral("UN\r\nCX"));
    EXPECT_EQ(d.ManterUnidades(QStringLiteral("UN"), QStringLiteral(" ")), QStringLiteral("UN"));
    EXPECT_EQ(d.ManterQuantidades(2, 0), QStringLiteral("2,00"));
    EXPECT_EQ(d.ManterQuantidades(2, 24), QStringLiteral("2,00\r\n24,00"));
    EXPECT_EQ(d.ManterValoresUnitarios(1.5, 0.125), QStringLiteral("1,50\r\n0,13"));

    EXPECT_EQ(d.TrataDocumento({}), QString());
    // The label follows the length: 14 digits are formatted as CNPJ and 11 as CPF. The result
    // carries its own leading blank, so text in front of it needs none; an empty document gives an
    // empty text.
    EXPECT_EQ(d.TrataDocumento(QStringLiteral("11222333000181")), QStringLiteral(" CNPJ: 11.222.333/0001-81"));
    EXPECT_EQ(d.TrataDocumento(QStringLiteral("52998224725")), QStringLiteral(" CPF: 529.982.247-25"));
}

TEST_F(DanfeHooks, AdditionalInformationTexts)
{
    nfe.InfAdic.infAdFisco = QStringLiteral("FISCO;");
    nfe.InfAdic.infCpl = QStringLiteral("CPL");
    EXPECT_EQ(d.ManterInfAdFisco(nfe), QStringLiteral("FISCO;"));
    // The separator "; " is added only when complementary text follows and the fiscal text does
    // not already end in a semicolon. Once infCpl is cleared, "FISCO" stands alone.
    nfe.InfAdic.infAdFisco = QStringLiteral("FISCO");
    EXPECT_EQ(d.ManterInfAdFisco(nfe), QStringLiteral("FISCO; "));
    nfe.InfAdic.infCpl.clear();
    EXPECT_EQ(d.ManterInfAdFisco(nfe), QStringLiteral("FISCO"));
    nfe.InfAdic.infAdFisco.clear();
    EXPECT_EQ(d.ManterInfAdFisco(nfe), QString());

    EXPECT_EQ(d.ManterInfContr(nfe), QString());
    auto& o1 = nfe.InfAdic.obsCont.New();
    o1.xCampo = QStringLiteral("c1");
    o1.xTexto = QStringLiteral("t1");
    auto& o2 = nfe.InfAdic.obsCont.New();
    o2.xCampo = QStringLiteral("c2");
    o2.xTexto = QStringLiteral("t2");
    EXPECT_EQ(d.ManterInfContr(nfe), QStringLiteral("c1: t1;c2: t2; "));
    d.ImprimeInfContr = false;
    EXPECT_EQ(d.ManterInfContr(nfe), QString());
    // The contributor switch is still off at this point, which shows that it does not affect the
    // notes for the tax authority.
    auto& f = nfe.InfAdic.obsFisco.New();
    f.xCampo = QStringLiteral("f");
    f.xTexto = QStringLiteral("x");
    EXPECT_EQ(d.ManterObsFisco(nfe), QStringLiteral("f: x; "));

    auto& p1 = nfe.InfAdic.procRef.New();
    p1.nProc = QStringLiteral("111");
    p1.indProc = TdfIndicadorProcesso::ipSEFAZ;
    auto& p2 = nfe.InfAdic.procRef.New();
    p2.nProc = QStringLiteral("222");
    p2.indProc = TdfIndicadorProcesso::ipJusticaFederal;
    EXPECT_EQ(d.ManterProcreferenciado(nfe),
              QStringLiteral("PROCESSO OU ATO CONCESSÓRIO Nº: 111 - ORIGEM: SEFAZ;"
                             "PROCESSO OU ATO CONCESSÓRIO Nº: 222 - ORIGEM: JUSTIÇA FEDERAL; "));
}

TEST_F(DanfeHooks, ItemDescriptionWithDetailsAndOrder)
{
    nfe.Det[0].infAdProd = QStringLiteral(" lote 1;val 12/26 ");
    nfe.Det[0].Prod.xPed = QStringLiteral("PED9");
    nfe.Det[0].Prod.nItemPed = QStringLiteral("3");
    // Semicolons in the item details become line breaks and the outer blanks are trimmed. The
    // order fields are filled in but stay out until their switch is turned on.
    EXPECT_EQ(d.ManterXProd(nfe, 0), QStringLiteral("PRODUTO\r\nlote 1\r\nval 12/26"));
    d.ImprimeXPedNItemPed = true;
    d.QuebraLinhaEmDetalhamentos = false;
    EXPECT_EQ(d.ManterXProd(nfe, 0),
              QStringLiteral("PRODUTO - lote 1 - val 12/26 - N.Pedido = PED9  N.Item = 3"));
    // Printing the details separately takes them out of the product name, while the order number
    // and item remain.
    d.ExibeInforAdicProduto = TinfAdcProd::infSeparadamente;
    EXPECT_EQ(d.ManterXProd(nfe, 0), QStringLiteral("PRODUTO - N.Pedido = PED9  N.Item = 3"));
    // The document has one item, so index 1 is just past the end. Out-of-range indexes give an
    // empty text and no exception.
    EXPECT_EQ(d.ManterXProd(nfe, 1), QString());
    EXPECT_EQ(d.ManterinfAdProd(nfe, -1), QString());
}

TEST_F(DanfeHooks, DiscountAndNetValues)
{
    EXPECT_DOUBLE_EQ(d.CalcularValorDescontoTotal(nfe), 10);
    EXPECT_DOUBLE_EQ(d.CalcularValorDescontoItem(nfe, 0), 10);
    // 100 - 10 + 2 + 3 + 1 = 96. With the relieved ICMS counted as a discount, another 4 comes off
    // and 92 is left.
    EXPECT_DOUBLE_EQ(d.CalcularValorLiquidoItem(nfe, 0), 96);
    d.ExibeICMSDesoneradoComoDesconto = true;
    EXPECT_DOUBLE_EQ(d.CalcularValorDescontoTotal(nfe), 14);
    EXPECT_DOUBLE_EQ(d.CalcularValorLiquidoItem(nfe, 0), 92);
    for (int i : {-1, 1, 99}) {
        EXPECT_DOUBLE_EQ(d.CalcularValorLiquidoItem(nfe, i), 0);
        EXPECT_DOUBLE_EQ(d.CalcularValorDescontoItem(nfe, i), 0);
    }
    EXPECT_EQ(d.ManterVprod(100, 10), QStringLiteral("100,00"));
    d.ImprimeTotalLiquido = true;
    EXPECT_EQ(d.ManterVprod(100, 10), QStringLiteral("90,00"));
    // While the switch is off the tax amount prints as "0,00", not as an empty text.
    EXPECT_EQ(d.ManterdvTotTrib(7.5), QStringLiteral("0,00"));
    d.ExibeTotalTributosItem = true;
    EXPECT_EQ(d.ManterdvTotTrib(7.5), QStringLiteral("7,50"));
}

TEST_F(DanfeHooks, CstOrCsosnByRegime)
{
    EXPECT_EQ(d.ManterCst(TdfCRT::crtRegimeNormal, TdfCSOSNIcms::csosn102, TdfCSTIcms::cst00), QStringLiteral("00"));
    EXPECT_EQ(d.ManterCst(TdfCRT::crtSimplesNacional, TdfCSOSNIcms::csosn102, TdfCSTIcms::cst00),
              QStringLiteral("102"));
    // CST 61 is printed even under the Simples regime, where the CSOSN would otherwise be chosen.
    EXPECT_EQ(d.ManterCst(TdfCRT::crtSimplesNacional, TdfCSOSNIcms::csosn102, TdfCSTIcms::cst61), QStringLiteral("61"));
}

TEST_F(DanfeHooks, PaymentDescription)
{
    TpagCollectionItem pag;
    pag.tPag = TdfFormaPagamento::fpCartaoCredito;
    pag.tBand = TdfBandeiraCartao::bcVisa;
    pag.cAut = QStringLiteral("A1");
    // The default description holds type and brand and ends in a blank. The authorisation code is
    // set on the payment but appears only when icaAutorizacao is among the chosen parts.
    EXPECT_EQ(d.ManterDescricaoPagamentos(pag), QStringLiteral("Cartão de Crédito Visa "));
    d.DescricaoPagamentos = {TDescricaoPagamento::icaTipo, TDescricaoPagamento::icaAutorizacao};
    EXPECT_EQ(d.ManterDescricaoPagamentos(pag), QStringLiteral("Cartão de Crédito - Aut: A1"));
    d.DescricaoPagamentos = {};
    EXPECT_EQ(d.ManterDescricaoPagamentos(pag), QString());
}

TEST(DanfeOpcoes, OneAndTwoLineItemSwitchesExcludeEachOther)
{
    TKvNFeDANFeESCPOS d;
    // Turning one switch on turns the other off, so the one set last wins.
    d.setImprimeEmUmaLinha(true);
    d.setImprimeEmDuasLinhas(true);
    EXPECT_FALSE(d.ImprimeEmUmaLinha());
    EXPECT_TRUE(d.ImprimeEmDuasLinhas());
    d.setImprimeEmUmaLinha(true);
    EXPECT_FALSE(d.ImprimeEmDuasLinhas());
    d.setImprimeEmUmaLinha(false);
    EXPECT_FALSE(d.ImprimeEmUmaLinha());
}

// ---- PDF names ----

TEST(DanfePDF, NameAndFolderSplitting)
{
    TKvNFeDANFeESCPOS d;
    // A full path given as the name is split: the folder goes to PathPDF with a closing slash, and
    // the file name gets ".pdf" when it has no extension.
    d.setNomeDocumento(QStringLiteral("/tmp/saida/danfe"));
    EXPECT_EQ(d.PathPDF(), QStringLiteral("/tmp/saida/"));
    EXPECT_EQ(d.NomeDocumento(), QStringLiteral("danfe.pdf"));

    // The reverse also works: a folder setting that ends in a PDF name is trimmed and split,
    // replacing both properties. Without such a name, as in "/var/outra" below, only the folder
    // changes.
    d.setPathPDF(QStringLiteral(" /var/pdf/nota.pdf "));
    EXPECT_EQ(d.PathPDF(), QStringLiteral("/var/pdf/"));
    EXPECT_EQ(d.NomeDocumento(), QStringLiteral("nota.pdf"));

    d.setPathPDF(QStringLiteral("/var/outra"));
    EXPECT_EQ(d.PathPDF(), QStringLiteral("/var/outra/"));
    EXPECT_EQ(d.NomeDocumento(), QStringLiteral("nota.pdf"));

    // A name that is only a folder leaves the name alone.
    d.setNomeDocumento(QStringLiteral("/var/x/"));
    EXPECT_EQ(d.NomeDocumento(), QStringLiteral("nota.pdf"));
    EXPECT_EQ(d.PathPDF(), QStringLiteral("/var/x/"));

    // An empty folder falls back to the station's "pdf" folder.
    d.setPathPDF({});
    EXPECT_EQ(d.PathPDF(), kv::stationPath(QStringLiteral("pdf")) + u'/');
}

// ---- link with the NF-e component ----

TEST(DanfeLink, RelinkingMovesTheComponentToTheNewPrinter)
{
    TKvNFe nfe;
    TKvNFeDANFeESCPOS a, b;
    a.setKvNFe(&nfe);
    EXPECT_EQ(nfe.DANFE(), &a);
    // Linking the second printer must also detach the first, since each side keeps a pointer to
    // the other and the component has room for one printer.
    b.setKvNFe(&nfe);
    EXPECT_EQ(a.KvNFe(), nullptr);
    EXPECT_EQ(b.KvNFe(), &nfe);
    EXPECT_EQ(nfe.DANFE(), &b);
    {
        // This component is destroyed at the end of the block while the printer lives on. Its
        // destruction has to reset the printer's pointer, or b would be left pointing at a dead
        // object.
        TKvNFe outro;
        b.setKvNFe(&outro);
        EXPECT_EQ(nfe.DANFE(), nullptr);
    }
    // The component went away: the link is cleared.
    EXPECT_EQ(b.KvNFe(), nullptr);
}

} // namespace
