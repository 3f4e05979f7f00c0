// The emission stand-in refuses an NFC-e that breaks the tax authority's
// consistency rules, with the authority's code and text, so that a station
// writing figures that do not add up is caught by a test.
#include "sim/emissor/MontarNFCe.h"

#include "fiscal/dfUtil.h"
#include "platform/Texto.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// 1,5 x 5,49 (8,235, charged 8,23) and 25,00: a note of 33,23 paid in cash.
kvsim::CupomNFCe cupom()
{
    kvsim::CupomNFCe c;
    c.emitente = {S("11222333000181"), S("LOJA TESTE LTDA"), S("LOJA TESTE"), S("110042490114"), S("RUA UM"), S("10"),
                  {}, S("CENTRO"), S("SAO PAULO"), S("SP"), S("01001000"), {}, 3550308, 1};
    // The exact product is 8.235, so the charged 8.23 is half a cent below it. The valid note must
    // be accepted with that difference, or every sale by weight would be refused.
    c.itens.push_back({S("1"), {}, S("BISCOITO"), S("19053100"), S("UN"), 1.5, 5.49, 8.23, 0, 0});
    c.itens.push_back({S("2"), {}, S("CAMISETA"), S("61091000"), S("UN"), 1, 25.00, 25.00, 0, 0});
    // The payment is exactly 8.23 + 25.00. The cases below start from this agreement and upset one
    // figure, so changing a value here means recomputing theirs.
    c.pagamentos.push_back({S("01"), 33.23});
    // A fixed moment and number keep the note independent of the day the test runs.
    c.emissao = QDateTime(QDate(2026, 12, 16), QTime(10, 0));
    c.numero = 41;
    return c;
}

QString montar(const kvsim::CupomNFCe& c)
{
    kvsim::ConfigNFCe cfg;
    cfg.csc = S("KORVI0TESTE0CSC000000000000000000001");
    return kvsim::montarNFCe(c, cfg).xml;
}

} // namespace

TEST(RegrasNFCe, EachBrokenRuleIsRefusedWithTheAuthoritysCodeAndText)
{
    const QString boa = montar(cupom());
    // The untouched note has to pass first. If it were refused, the refusals below could come from
    // something other than the figure each case changes.
    ASSERT_FALSE(kvsim::validarNFCe(boa).has_value()) << kvsim::validarNFCe(boa)->xMotivo.toStdString();
    // 50,00 handed over for 33,23: 16,77 of change.
    const auto comTroco = [] {
        auto c = cupom();
        c.pagamentos[0].valor = 50.00;
        c.troco = 16.77;
        return c;
    };
    const QString trocoCerto = montar(comTroco());
    EXPECT_FALSE(kvsim::validarNFCe(trocoCerto).has_value()) << kvsim::validarNFCe(trocoCerto)->xMotivo.toStdString();

    // The XML is built by a function, so each note is made inside the loop, under the case's own
    // trace. The function must return a note that differs from the good one.
    struct Caso {
        const char* nome;
        std::function<QString()> xml;
        int cStat;
    };
    const Caso casos[] = {
        {"item total off by more than a cent",
         [] {
             auto c = cupom();
             // 8.26 is 0.025 away from 8.235, more than a cent. The payment is raised to 33.26
             // along with it, so that the totals still agree and only the item rule is broken.
             c.itens[0].vProd = 8.26;
             c.pagamentos[0].valor = 33.26;
             return montar(c);
         },
         629},
        {"the note's total is not its items'",
         [&boa] { return QString(boa).replace(S("<vNF>33.23</vNF>"), S("<vNF>33.24</vNF>")); },
         610},
        {"item declared at 8,24 while 8,23 was charged and paid",
         [] {
             auto c = cupom();
             // 8.24 is only 0.005 away from 8.235, so the item itself passes. The total becomes
             // 33.24 while 33.23 was paid, and that one-cent gap is what gets refused.
             c.itens[0].vProd = 8.24;
             return montar(c);
         },
         865},
        {"products total not the sum of the items",
         [&boa] {
             QString x = boa;
             // The expression is anchored at ICMSTot to reach the total's vProd and leave those of
             // the items alone. The captured group puts back the fields that lie in between.
             return x.replace(QRegularExpression(S("<ICMSTot>(.*)<vProd>33.23</vProd>")), S("<ICMSTot>\\1<vProd>33.24</vProd>"));
         },
         564},
        {"the change declared on top of payments that only reach the total",
         [] {
             auto c = cupom();
             // 33.23 paid less 16.77 of change leaves 16.46, which does not cover the total of
             // 33.23.
             c.troco = 16.77;
             return montar(c);
         },
         869},
        {"change short of what was handed over",
         [&comTroco] {
             auto c = comTroco();
             // 50.00 less 6.77 leaves 43.23, ten more than the note's 33.23.
             c.troco = 6.77;
             return montar(c);
         },
         869},
        {"more handed over than the total and no change declared",
         [&comTroco] {
             auto c = comTroco();
             // With no change declared the refusal is a different one, 866, although the payments
             // exceed the total here as well.
             c.troco = 0;
             return montar(c);
         },
         866},
        {"access key with a wrong check digit",
         [&boa] {
             static const QRegularExpression id(S("Id=\"NFe([0-9]{43})([0-9])\""));
             const auto m = id.match(boa);
             // Adding one modulo 10 gives a digit that is sure to differ from the right one, also
             // for 9, which turns into 0.
             const QString errado = QString::number((m.captured(2).toInt() + 1) % 10);
             QString x = boa;
             return x.replace(m.captured(0), S("Id=\"NFe") + m.captured(1) + errado + S("\""));
         },
         253},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString xml = c.xml();
        // A replacement that matches nothing would hand back the good note. This check reports
        // that as a broken case, before the validator's answer is looked at.
        ASSERT_NE(xml, boa);
        const auto r = kvsim::validarNFCe(xml);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->cStat, c.cStat);
        EXPECT_EQ(r->xMotivo, kvsim::motivoRejeicao(c.cStat));
        EXPECT_TRUE(r->xMotivo.startsWith(S("Rejeicao: ")));
    }
    // Text that is not well-formed XML gets its own code. The value_or keeps the comparison valid,
    // and failing, if the text were ever accepted and the optional came back empty.
    EXPECT_EQ(kvsim::validarNFCe(S("<NFe>")).value_or(kvsim::Rejeicao{}).cStat, 225);
}

TEST(RegrasNFCe, AccessKeyCheckDigit)
{
    // Only the first 43 digits are used. The final 0 fills the place of the check digit, which is
    // computed below.
    const QString chave = S("35261211222333000181650010000000411000000000");
    int dv = -1;
    ASSERT_TRUE(kv::CalcularDigitoChave(chave.left(43), dv));
    const QString certa = chave.left(43) + QString::number(dv);
    EXPECT_TRUE(kvsim::chaveValida(certa));
    // Three ways to spoil a valid key: a check digit one off, a key of 43 digits, and a key of the
    // right length with a letter in the 43rd place.
    EXPECT_FALSE(kvsim::chaveValida(chave.left(43) + QString::number((dv + 1) % 10)));
    EXPECT_FALSE(kvsim::chaveValida(certa.left(43)));
    EXPECT_FALSE(kvsim::chaveValida(certa.left(42) + S("x") + certa.right(1)));
}
