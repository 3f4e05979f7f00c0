// The tag reader on small fragments: groups by level and item, every field
// kind, attributes, CDATA and the stop tag.
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfLeitor.h"

#include <QTime>

#include <gtest/gtest.h>

using namespace kv;
using T = TdfTipoCampo;

namespace {

// Items are numbered in document order, so extraction by position and by nItem can be compared
// directly. The third item has no tax group.
const char* const kDoc = R"(<NFe><infNFe Id="NFe3524" versao="4.00">
<ide><cUF>35</cUF><xNome>Loja &amp; Cia</xNome></ide>
<det nItem="1"><prod><cProd>A1</cProd><vProd>10.00</vProd></prod><imposto><vTotTrib>1.50</vTotTrib></imposto></det>
<det nItem="2"><prod><cProd>B2</cProd><vProd>20.00</vProd></prod><imposto><vTotTrib>2.50</vTotTrib></imposto></det>
<det nItem="3"><prod><cProd>C3</cProd><vProd>30.00</vProd></prod></det>
</infNFe></NFe>)";

// Expected values are built in UTC with midnight as the default time, because the reader's results
// are compared as points in time.
QDateTime dh(int a, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return QDateTime(QDate(a, m, d), QTime(h, n, s), Qt::UTC);
}

} // namespace

TEST(TagReader, GroupsByLevelAndItem)
{
    TLeitor l;
    l.setArquivo(QString::fromUtf8(kDoc));

    // Extraction makes the found group current, and the field and attribute calls that follow read
    // from it. Level 2 then searches inside what level 1 extracted.
    ASSERT_FALSE(l.rExtrai(1, "infNFe").isEmpty());
    EXPECT_EQ(l.rAtributo("Id", "infNFe"), "NFe3524");
    EXPECT_EQ(l.rAtributo("versao"), "4.00");

    ASSERT_FALSE(l.rExtrai(2, "ide").isEmpty());
    EXPECT_EQ(l.rInt("cUF"), 35);
    EXPECT_EQ(l.rStr("xNome"), "Loja & Cia");

    // Items by position and by their attribute, in any order.
    for (int item : {2, 1, 3, 2}) {
        SCOPED_TRACE(item);
        const QString det = l.rExtrai(1, "det", "", item);
        ASSERT_TRUE(det.startsWith(QStringLiteral("<det nItem=\"%1\">").arg(item))) << qPrintable(det);
        EXPECT_TRUE(det.endsWith("</det>"));
        EXPECT_EQ(l.rAtributo("nItem", "det"), QString::number(item));
        l.rExtrai(2, "prod");
        EXPECT_EQ(l.rStr("cProd"), QStringList({"A1", "B2", "C3"})[item - 1]);
        EXPECT_DOUBLE_EQ(l.rDbl(T::tcDe2, "vProd"), 10.0 * item);

        // When the opening name includes an attribute, the closing name has to be given
        // separately, since the closing tag does not repeat it.
        const QString porAtributo = l.rExtrai(1, QStringLiteral("det nItem=\"%1\"").arg(item), "det", item);
        EXPECT_EQ(porAtributo, det);
    }
    // A missing item returns an empty text and also empties the current group, so later reads
    // cannot pick up item 2 from the loop.
    EXPECT_EQ(l.rExtrai(1, "det", "", 4), "");
    EXPECT_EQ(l.Grupo(), "");

    // A sub-group replaces the current group: the parent's fields are gone.
    l.rExtrai(1, "det", "", 1);
    // From here on, cProd can't be found although its item is still the level 1 group; extract the
    // item again to read its fields.
    l.rExtrai(2, "imposto");
    EXPECT_DOUBLE_EQ(l.rDbl(T::tcDe2, "vTotTrib"), 1.5);
    EXPECT_EQ(l.rStr("cProd"), "");

    // rExtrai is case-sensitive, rCampo is not.
    EXPECT_EQ(l.rExtrai(1, "IDE"), "");
    l.rExtrai(1, "ide");
    EXPECT_EQ(l.rStr("XNOME"), "Loja & Cia");
}

TEST(TagReader, NewDocumentResetsItemPositions)
{
    TLeitor l;
    l.setArquivo(QString::fromUtf8(kDoc));
    // Reading item 3 leaves positions from the old text behind; setArquivo has to drop them or the
    // shorter text would be searched from the wrong place.
    l.rExtrai(1, "det", "", 3);
    l.setArquivo("<a><det>x</det><det>y</det></a>");
    EXPECT_EQ(l.rExtrai(1, "det", "", 2), "<det>y</det>");
    EXPECT_EQ(l.rExtrai(1, "det", "", 3), "");
}

TEST(TagReader, NumbersAndText)
{
    TLeitor l;
    // Mixes decimal styles: in 1.010,50 the comma is the decimal sign, in 1,234.56 the point is.
    l.setGrupo("<g><neg>-12</neg><pos>007</pos><big>12345678901</big><virg>10,5</virg><ponto>10.5</ponto>"
               "<mil>1.010,50</mil><us>1,234.56</us><ruim>abc</ruim><dneg>-3,25</dneg><vazio></vazio>"
               "<esp><b>x</b></esp><cd><![CDATA[http://a?b=1&c=2]]></cd><ent>a &lt; b</ent>"
               "<attr tipo=\"1\">5.00</attr></g>");
    EXPECT_EQ(l.rInt("neg"), -12);  // the sign is kept
    EXPECT_EQ(l.rInt("pos"), 7);
    EXPECT_EQ(l.rInt("vazio"), 0);
    EXPECT_EQ(l.rInt("ausente"), 0);
    // 12345678901 exceeds the 32-bit maximum of 2147483647; the result is 0, not a wrapped number.
    EXPECT_EQ(l.rInt("big"), 0);  // does not fit
    EXPECT_EQ(l.rInt64("big"), 12345678901LL);
    EXPECT_EQ(l.rCampo(T::tcInt, "neg").typeId(), QMetaType::Int);

    // Unreadable, empty and absent values read as 0 for this kind, so a caller can't tell them
    // apart from a real zero.
    const std::pair<const char*, double> decimais[] = {{"virg", 10.5}, {"ponto", 10.5}, {"mil", 1010.5},
                                                       {"us", 1234.56}, {"ruim", 0},    {"dneg", -3.25},
                                                       {"vazio", 0},    {"ausente", 0}, {"attr", 5}};
    for (const auto& [tag, valor] : decimais)
        EXPECT_DOUBLE_EQ(l.rDbl(T::tcDe2, tag), valor) << tag;

    // tcEsp returns the content untouched, with nested tags and entities kept, while rStr decodes
    // entities and unwraps CDATA.
    EXPECT_EQ(l.rCampo(T::tcEsp, "esp").toString(), "<b>x</b>");
    EXPECT_EQ(l.rStr("cd"), "http://a?b=1&c=2");
    EXPECT_EQ(l.rStr("ent"), "a < b");
    EXPECT_EQ(l.rCampo(T::tcEsp, "ent").toString(), "a &lt; b");

    // With this flag the digits count as hundredths: 007 becomes 0.07.
    l.FloatIsIntString = true;
    EXPECT_DOUBLE_EQ(l.rDbl(T::tcDe2, "pos"), 0.07);
}

TEST(TagReader, DatesAndTimes)
{
    // Each row pairs a field kind with one accepted notation. In the first row the offset is
    // dropped: 10:20:30-03:00 stays 10:20:30 and is not shifted to 13:20:30.
    struct Caso {
        TdfTipoCampo tipo;
        const char* conteudo;
        QDateTime esperado;
    } casos[] = {
        {T::tcDatHor, "2024-04-12T10:20:30-03:00", dh(2024, 4, 12, 10, 20, 30)},
        {T::tcDatHor, "2024-04-12T10:20:30", dh(2024, 4, 12, 10, 20, 30)},
        {T::tcDatHor, "2024-04-12T10:20", dh(2024, 4, 12, 10, 20, 0)},
        {T::tcDatHor, "12/04/2024 10:20:30", dh(2024, 4, 12, 10, 20, 30)},
        {T::tcDatHor, "12/04/2024T10:20:30", dh(2024, 4, 12, 10, 20, 30)},
        {T::tcDatHor, "12/04/202410:20:30", dh(2024, 4, 12, 10, 20, 30)},
        {T::tcDat, "2024-04-12", dh(2024, 4, 12)},
        {T::tcDatCFe, "20240412", dh(2024, 4, 12)},
        {T::tcDatVcto, "12/04/2024", dh(2024, 4, 12)},
        {T::tcDatBol, "12042024", dh(2024, 4, 12)},
        {T::tcDatHorCFe, "20240412102030", dh(2024, 4, 12, 10, 20, 30)},
        {T::tcDat, "", QDateTime()},
        {T::tcDatHor, "", QDateTime()},
    };
    TLeitor l;
    for (const Caso& c : casos) {
        l.setGrupo(QStringLiteral("<d>%1</d>").arg(QString::fromLatin1(c.conteudo)));
        EXPECT_EQ(l.rDataHora(c.tipo, "d"), c.esperado) << c.conteudo;
    }
    l.setGrupo("<h>10:20:30</h><hc>102030</hc><v></v>");
    EXPECT_EQ(l.rCampo(T::tcHor, "h").toTime(), QTime(10, 20, 30));
    EXPECT_EQ(l.rCampo(T::tcHorCFe, "hc").toTime(), QTime(10, 20, 30));
    // An empty time gives an invalid QTime, which differs from midnight.
    EXPECT_FALSE(l.rCampo(T::tcHor, "v").toTime().isValid());
}

TEST(TagReader, MalformedDatesAndUnreadKindsRaise)
{
    TLeitor l;
    // A wrong field order, month 13, 30 February and letters must each raise an error; none may be
    // adjusted into a nearby date.
    for (const char* ruim : {"12/04/2024", "2024-13-01", "2024-02-30", "abcd-04-12"}) {
        l.setGrupo(QStringLiteral("<d>%1</d>").arg(QString::fromLatin1(ruim)));
        EXPECT_THROW(l.rCampo(T::tcDat, "d"), EConvertError) << ruim;
    }
    l.setGrupo("<d>2024-04-12Txx:20:30</d>");
    EXPECT_THROW(l.rCampo(T::tcDatHor, "d"), EConvertError);

    l.setGrupo("<x>abc</x>");
    try {
        // Unlike tcDe2, which turns the same text into 0, this kind raises an error whose message
        // shows the tag in upper case.
        l.rCampo(T::tcDe1, "x");
        FAIL() << "no exception";
    } catch (const EKvFiscalErro& e) {
        EXPECT_EQ(e.Mensagem(), "Tag <X> com conteúdo inválido. abc");
    }
    EXPECT_THROW(l.rCampo(T::tcBoolStr, "x"), EKvFiscalErro);
    // Levels start at 1, so level 0 is refused instead of returning an empty text.
    EXPECT_THROW(l.rExtrai(0, "x"), EKvFiscalErro);
}

TEST(TagReader, StopTagAndDocumentFields)
{
    TLeitor l;
    // vBC of the ICMS total must not come from the later ISSQN total.
    l.setGrupo("<total><ICMSTot><vBC>100.00</vBC></ICMSTot><ISSQNtot><vBC>5.00</vBC></ISSQNtot></total>");
    EXPECT_DOUBLE_EQ(l.rDbl(T::tcDe2, "vBC", "ISSQNtot"), 100.0);
    l.setGrupo("<total><ISSQNtot><vServ>5.00</vServ></ISSQNtot><vFim>7</vFim></total>");
    EXPECT_DOUBLE_EQ(l.rDbl(T::tcDe2, "vFim", "ISSQNtot"), 0.0);  // after the stop tag

    l.setGrupo("<dest><CPF>52998224725</CPF><xNome>Ana</xNome></dest>");
    EXPECT_EQ(l.rCampoCNPJCPF(), "52998224725");
    l.setGrupo("<dest><CNPJ>11222333000181</CNPJ><CPF>52998224725</CPF></dest>");
    // When both are present the CNPJ is returned.
    EXPECT_EQ(l.rCampoCNPJCPF(), "11222333000181");
}

TEST(TagReader, Attributes)
{
    TLeitor l;
    l.setGrupo("<det nItem='3'><prod/></det>");
    // Single quotes work like double ones, and the name may be given with its equals sign.
    EXPECT_EQ(l.rAtributo("nItem", "det"), "3");
    EXPECT_EQ(l.rAtributo("nItem="), "3");
    l.setGrupo("<det nItem=\"\"><prod/></det>");
    EXPECT_EQ(l.rAtributo("nItem", "det"), "");
    l.setGrupo("<a x=\"1\"/><b x=\"2\"/>");
    EXPECT_EQ(l.rAtributo("x", "<b"), "2");
    // If the named element is absent, the search falls back to the first matching attribute, here
    // the one of element a.
    EXPECT_EQ(l.rAtributo("x", "<zz"), "1");
    EXPECT_EQ(l.rAtributo("y"), "");
    l.setGrupo("<a x=\"R&amp;D\" y=\"sem fim/>");
    EXPECT_EQ(l.rAtributo("x"), "R&D");
    // A value whose closing quote is missing yields nothing, while the complete attribute before
    // it is still read.
    EXPECT_EQ(l.rAtributo("y"), "");

    // Positions count from 1: the last "ab" starts at the seventh character, and 0 means not
    // found.
    EXPECT_EQ(TLeitor::PosLast("ab", "xxabxxab"), 7);
    EXPECT_EQ(TLeitor::PosLast("q", "xxabxxab"), 0);
}

TEST(TagReader, GroupStack)
{
    TLeitor l;
    l.setArquivo("<doc/>");
    // With nothing stored, restoring falls back to the whole document.
    l.GroupRestore(true);
    EXPECT_EQ(l.Grupo(), "<doc/>");
    l.setGrupo("<a/>");
    l.GroupStore();
    l.setGrupo("<b/>");
    // False restores but keeps the stored group, so the next restore gives it again; true also
    // drops it, and the one after that reaches the document.
    l.GroupRestore(false);
    EXPECT_EQ(l.Grupo(), "<a/>");
    l.setGrupo("<c/>");
    l.GroupRestore(true);
    EXPECT_EQ(l.Grupo(), "<a/>");
    l.GroupRestore(true);
    EXPECT_EQ(l.Grupo(), "<doc/>");
}

TEST(TagReader, LoadsFiles)
{
    TLeitor l;
    // A missing file raises an error, so false is not the only way this call can fail.
    EXPECT_THROW(l.CarregarArquivo(QStringLiteral(KV_TEST_DATA_DIR "/nao_existe.xml")), EKvFiscalErro);
    ASSERT_TRUE(l.CarregarArquivo(QStringLiteral(KV_TEST_DATA_DIR "/nfe_v310.xml")));
    EXPECT_TRUE(l.Arquivo().contains("\r\n<nfeProc"));
    ASSERT_FALSE(l.rExtrai(1, "emit").isEmpty());
    EXPECT_EQ(l.rStr("xNome"), "LOJA MINEIRA LTDA");
}

TEST(TagReader, FirstOccurrenceRulesOnOddGroups)
{
    TLeitor l;
    // The first opening and the first closing tag bound the content.
    l.setGrupo("<x><x>1</x></x>");
    // The content starts after the first opening tag and stops at the first closing one, so
    // nesting of the same name is cut short: "<x>1".
    EXPECT_EQ(l.rCampo(T::tcEsp, "x").toString(), "<x>1");
    l.setGrupo("<a<b>5</b>");
    EXPECT_EQ(l.rInt("b"), 5);
    // A closing tag before the opening one leaves nothing to read.
    l.setGrupo("</v><v>3</v>");
    EXPECT_EQ(l.rInt("v"), 0);
    // Same group read again after another group: nothing stale.
    l.setGrupo("<v>4</v>");
    EXPECT_EQ(l.rInt("v"), 4);
    l.setGrupo("<w>5</w>");
    EXPECT_EQ(l.rInt("v"), 0);
    EXPECT_EQ(l.rInt("w"), 5);
    // A closing tag whose opening one the text lacks (a prefixed opening):
    // the content runs from the last ">" before it.
    l.setGrupo("<x:v>7</v>");
    EXPECT_EQ(l.rInt("v"), 7);
    EXPECT_EQ(l.rInt("V"), 7);
}

TEST(TagReader, BlankTagNamesFindNothing)
{
    // A fresh reader and a level never extracted: nothing to skip from.
    for (int nivel : {1, 2}) {
        for (int item : {1, 2}) {
            SCOPED_TRACE(nivel * 10 + item);
            // A new reader for each pair of level and item, so no state from an earlier
            // combination can hide a problem.
            TLeitor l;
            EXPECT_EQ(l.rExtrai(nivel, "", "", item), "");
            EXPECT_EQ(l.rExtrai(nivel, "  ", " ", item), "");
            EXPECT_EQ(l.Grupo(), "");
        }
    }
    TLeitor l;
    // The text contains "<>", which a search assembled from an empty name would match.
    l.setArquivo("<a><>x</><b>1</b></a>");
    EXPECT_EQ(l.rExtrai(1, "", "", 2), "");
    EXPECT_EQ(l.rExtrai(1, " "), "");
    ASSERT_EQ(l.rExtrai(1, "a"), "<a><>x</><b>1</b></a>");
    EXPECT_EQ(l.rAtributo(""), "");
    EXPECT_EQ(l.rInt("b"), 1);
}

TEST(TagReader, NamesAlikeInLengthAndEnds)
{
    // Names of one length that differ only inside, in either case, with
    // accents, and names one character longer or shorter.
    TLeitor l;
    // Each tag has its own number, so a wrong match shows which neighbour was read. Case is folded
    // for accented letters too, but accents count: acao finds nothing.
    l.setGrupo("<g><abcdef>1</abcdef><abXdef>2</abXdef><Ação>3</Ação><abcde>4</abcde><a>5</a></g>");
    const struct {
        const char* nome;
        int valor;
    } casos[] = {
        {"abcdef", 1}, {"abXdef", 2}, {"ABXDEF", 2}, {"abZdef", 0}, {"abxdeF", 2},  {"ação", 3},
        {"AÇÃO", 3},   {"acao", 0},   {"abcde", 4},  {"abcd", 0},   {"abcdefg", 0}, {"A", 5},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(l.rInt(QString::fromUtf8(c.nome)), c.valor);
    }
}
