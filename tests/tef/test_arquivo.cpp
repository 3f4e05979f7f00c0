// Exchange lines and files, the response model and the decoding of answers.
#include "tef/KvTEFD.h"
#include "support/TestStation.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <QFile>
#include <functional>

using namespace kv::tef;

// A line is the key "iii-sss", then " = ", then the value, and this test checks it in both
// directions: composed by the file object and taken apart by setLinha. Both key parts are padded
// with zeros to three digits, but a longer identification keeps all its digits, so 1234 and 5 give
// "1234-005".
TEST(TefLinha, KeysValuesAndParsing)
{
    TKvTEFArquivo a;
    a.GravaInformacao(1, 0, QStringLiteral("CRT"));
    EXPECT_EQ(a.Conteudo().at(0), QStringLiteral("001-000 = CRT"));
    EXPECT_EQ(TKvTEFLinha::FormatarChave(1234, 5), QStringLiteral("1234-005"));

    // Raw line first, then the expected identification, sequence and value. "29-1 = x" keeps its
    // value but yields key 0 and 0, because the key is not in padded form. A second equals sign
    // belongs to the value, quotes stay in it at this level, and a line with no separator gives
    // zeros and empty text.
    struct Caso {
        const char* linha;
        int id;
        int seq;
        const char* valor;
    } casos[] = {
        {"29-1 = x", 0, 0, "x"},
        {"009-000 =", 9, 0, ""},
        {"029-012 = \"linha com = sinal\"", 29, 12, "\"linha com = sinal\""},
        {"1234-005 = abc", 1234, 5, "abc"},
        {"sem separador", 0, 0, ""},
    };
    for (const auto& c : casos) {
        TKvTEFLinha l;
        l.setLinha(QString::fromUtf8(c.linha));
        EXPECT_EQ(l.Identificacao(), c.id) << c.linha;
        EXPECT_EQ(l.Sequencia(), c.seq) << c.linha;
        EXPECT_EQ(l.Informacao().AsString(), QString::fromUtf8(c.valor)) << c.linha;
    }
}

TEST(TefLinha, TypedValues)
{
    // The clock stands still in March 2026 because the short time stamp tested below carries no
    // year; the 2026 expected there has to come from the station's clock.
    kvtest::FakeClock relogio(QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    TKvInformacao i;
    // Amounts are stored as cents without a separator and with at least three digits: 0.05 becomes
    // "005" and 12.5 becomes "1250". The half cent of 0.125 rounds up to "013". Zero becomes empty
    // text, which GravaInformacao takes as a request to remove the line.
    i.setAsFloat(0.05);
    EXPECT_EQ(i.AsString(), QStringLiteral("005"));
    i.setAsFloat(0.125);
    EXPECT_EQ(i.AsString(), QStringLiteral("013"));
    i.setAsFloat(12.5);
    EXPECT_EQ(i.AsString(), QStringLiteral("1250"));
    i.setAsFloat(0);
    EXPECT_EQ(i.AsString(), QString());
    // Reading accepts two notations: with a decimal comma the points separate thousands, and
    // without one the digits are cents. Blanks around the digits do not count.
    for (const char* t : {"1.234,56", "123456", " 123456 "}) {
        i.setAsString(QString::fromUtf8(t));
        EXPECT_DOUBLE_EQ(i.AsFloat(), 1234.56) << t;
    }
    // Text that is no number reads as zero instead of throwing, so a caller cannot tell it from a
    // real zero by the numeric value alone.
    i.setAsString(QStringLiteral("abc"));
    EXPECT_EQ(i.AsFloat(), 0);
    EXPECT_EQ(i.AsInteger(), 0);

    for (const char* t : {"311223", "31/12/2023", "31122023"}) {
        i.setAsString(QString::fromUtf8(t));
        EXPECT_EQ(i.AsDate(), QDate(2023, 12, 31)) << t;
    }
    // The shape ddMMyyyy is right but 31 February does not exist. The result must be an invalid
    // date, not one rolled over into March.
    i.setAsString(QStringLiteral("31022023"));
    EXPECT_FALSE(i.AsDate().isValid());
    // Day, month, hour, minute, second: 15/02 15:30:00. The SQL form checked next starts with a
    // four-digit year, so the two readers are not interchangeable.
    i.setAsString(QStringLiteral("1502153000"));
    EXPECT_EQ(i.AsTimeStamp(), QDateTime(QDate(2026, 2, 15), QTime(15, 30)));
    i.setAsString(QStringLiteral("20231231153000"));
    EXPECT_EQ(i.AsTimeStampSQL(), QDateTime(QDate(2023, 12, 31), QTime(15, 30)));
    i.setAsInteger(0);
    EXPECT_EQ(i.AsString(), QString());
    // "1" is the text that counts as true here; the "S" of a Portuguese yes does not.
    i.setAsString(QStringLiteral("1"));
    EXPECT_TRUE(i.AsBoolean());
    i.setAsString(QStringLiteral("S"));
    EXPECT_FALSE(i.AsBoolean());

    // The length is given because the data is bytes, not text. Control bytes and 0xFF are stored
    // as \x and two upper-case hex digits, so CR and LF become \x0D\x0A and cannot split a line of
    // the file. AsBinary turns them back into the same six bytes.
    const QByteArray bin("a\r\nb\x01\xff", 6);
    i.setAsBinary(bin);
    EXPECT_EQ(i.AsString(), QStringLiteral("a\\x0D\\x0Ab\\x01\\xFF"));
    EXPECT_EQ(i.AsBinary(), bin);
}

TEST(TefArquivo, SortedWritesReadsAndRoundTrip)
{
    kvtest::TestStation st;
    TKvTEFArquivo a;
    // The writes are out of order on purpose. Lines are kept sorted by identification and then
    // sequence, so the trailer 999-999 ends up last although it was written first.
    a.GravaInformacao(999, 999, QStringLiteral("0"));
    a.GravaInformacao(29, 2, QStringLiteral("dois"));
    a.GravaInformacao(3, 0, QStringLiteral("100"));
    a.GravaInformacao(29, 1, QStringLiteral("um"));
    a.GravaInformacao(3, 0, QStringLiteral("200")); // same key: replaced
    a.GravaInformacao(40, 0, QStringLiteral("x"));
    a.GravaInformacao(40, 0, QString()); // empty value: removed
    EXPECT_EQ(a.Conteudo(), (QStringList{QStringLiteral("003-000 = 200"), QStringLiteral("029-001 = um"),
                                         QStringLiteral("029-002 = dois"), QStringLiteral("999-999 = 0")}));
    // A missing key reads as one blank, not as empty text, so isEmpty does not detect it;
    // AchaLinha, which gives -1, does.
    EXPECT_EQ(a.LeInformacao(7, 0).AsString(), QStringLiteral(" "));
    EXPECT_EQ(a.LeInformacao(7, 0).AsInteger(), 0);
    // LeLinha returns a reference to one line object that the next call fills again. After the
    // second call l1 shows "um", the value of 029-001, and the 200 of 003-000 is gone from it.
    // Copy the value before reading another line.
    TKvTEFLinha& l1 = a.LeLinha(3, 0);
    TKvTEFLinha& l2 = a.LeLinha(29, 1);
    EXPECT_EQ(&l1, &l2);
    EXPECT_EQ(l1.Informacao().AsString(), QStringLiteral("um"));

    const QString arq = st.file(QStringLiteral("x.001"));
    a.GravaInformacao(30, 0, QStringLiteral("Operação concluída"));
    a.GravarArquivo(arq, true);
    const QByteArray bytes = st.read(QStringLiteral("x.001"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_TRUE(bytes.contains("Opera\xe7\xe3o")); // single-byte code page
    // Equality after reading back also proves that the accents of 030-000 are decoded with the
    // code page they were written in.
    TKvTEFArquivo b;
    b.LeArquivo(arq);
    EXPECT_EQ(b.Conteudo(), a.Conteudo());

    // Reading applies the same rules as writing: the lines are sorted and the repeated 001-000
    // counts once. What b held from the earlier file is replaced, not merged.
    st.write(QStringLiteral("y.001"), "999-999 = 0\r\n001-000 = 5\r\n001-000 = 5\r\n000-000 = ATV\r\n");
    b.LeArquivo(st.file(QStringLiteral("y.001")));
    EXPECT_EQ(b.Conteudo(), (QStringList{QStringLiteral("000-000 = ATV"), QStringLiteral("001-000 = 5"),
                                         QStringLiteral("999-999 = 0")}));
    try {
        b.LeArquivo(st.file(QStringLiteral("nao.001")));
        FAIL();
    } catch (const EKvTEFArquivo& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo: %1 não encontrado").arg(st.file(QStringLiteral("nao.001"))));
        // A failed read leaves the object empty. The three lines of the previous file are gone, so
        // a caller that catches the exception cannot go on with an old answer.
        EXPECT_EQ(b.Count(), 0);
    }
}

TEST(TefArquivo, LineBreaksInAFieldAreRefused)
{
    // A customer document that would plant an amount line in the request.
    const QString planta = QStringLiteral("12345678909\r\n003-000 = 1");
    // Each row is another way in for a line break: plain text, a lone LF, a lone CR, a ready-made
    // TKvInformacao, and the overload that takes the key as text. The key needs the check as much
    // as the value, since a break there also starts a new line.
    const struct {
        std::function<void(TKvTEFArquivo&)> grava;
    } casos[] = {
        {[&](TKvTEFArquivo& a) { a.GravaInformacao(7, 0, planta); }},
        {[](TKvTEFArquivo& a) { a.GravaInformacao(7, 0, QStringLiteral("A\nB")); }},
        {[](TKvTEFArquivo& a) { a.GravaInformacao(7, 0, QStringLiteral("A\rB")); }},
        {[&](TKvTEFArquivo& a) {
             TKvInformacao i;
             i.setAsString(planta);
             a.GravaInformacao(7, 0, i);
         }},
        {[](TKvTEFArquivo& a) { a.GravaInformacao(QStringLiteral("007-000\r\n003-000"), QStringLiteral("1")); }},
    };
    for (const auto& c : casos) {
        TKvTEFArquivo a;
        // The old value under the same key shows that the refusal comes before any change:
        // afterwards the content must be exactly this one line, neither removed nor half replaced.
        a.GravaInformacao(7, 0, QStringLiteral("antigo"));
        EXPECT_THROW(c.grava(a), EKvTEFArquivo);
        EXPECT_EQ(a.Conteudo(), QStringList{QStringLiteral("007-000 = antigo")});
    }
    TKvTEFDReq req;
    EXPECT_THROW(req.setDocumentoPessoa(planta), EKvTEFArquivo);
    EXPECT_EQ(req.Conteudo.AchaLinha(3, 0), -1);
}

TEST(TefResp, ModelInternalLinesAndTotals)
{
    TKvTEFDResp r;
    EXPECT_EQ(r.TipoPessoa, QLatin1Char(' '));
    EXPECT_EQ(r.ParceladoPor, TKvTEFRespParceladoPor::parcNenhum);
    // 899-103 holds cents and is added to the total rather than put in its place: 2.00 plus 1000
    // cents gives 12.00.
    r.ValorTotal = 2.0;
    TKvTEFLinha l;
    l.setLinha(QStringLiteral("899-103 = 1000"));
    r.ProcessarTipoInterno(l);
    EXPECT_DOUBLE_EQ(r.ValorTotal, 12.0);

    TKvTEFDRespTXT a, b;
    a.Conteudo.GravaInformacao(899, 1, QStringLiteral("s"));
    b.Assign(a);
    EXPECT_TRUE(b.CNFEnviado());

    TKvTEFDRespostasPendentes p;
    EXPECT_EQ(p.TotalPago(), 0);
    EXPECT_EQ(p.TotalDesconto(), 0);
    auto x = std::make_unique<TKvTEFDRespTXT>();
    x->ValorTotal = 100;
    x->Saque = 20;
    x->Desconto = 1.5;
    auto y = std::make_unique<TKvTEFDRespTXT>();
    y->ValorTotal = 50;
    y->Desconto = 2.25;
    // Add takes ownership, so x and y are null from here on and the list is the way to reach the
    // responses.
    p.Add(std::move(x));
    p.Add(std::move(y));
    // Cash withdrawn is not payment for the sale: (100 - 20) + 50 = 130. Discounts are reported as
    // a negative sum, -(1.5 + 2.25).
    EXPECT_DOUBLE_EQ(p.TotalPago(), 130.0);
    EXPECT_DOUBLE_EQ(p.TotalDesconto(), -3.75);
    p.SaldoAPagar = 200;
    // Discounts settle the sale as payments do, so 133.75 of the 200 is covered and 66.25 remains.
    EXPECT_DOUBLE_EQ(p.SaldoRestante(), 200 - (80 + 1.5 + 50 + 2.25));
    EXPECT_THROW(p.Objects(5), std::out_of_range);
}

TEST(TefResp, DecodingOfFileAnswers)
{
    kvtest::TestStation st;
    st.write(QStringLiteral("r.001"),
             "000-000 = CRT\r\n001-000 = 7\r\n009-000 = 0\r\n017-000 = 0\r\n022-000 = 31122023\r\n"
             "023-000 = 153000\r\n028-000 = 3\r\n029-001 = \"a\"\r\n029-002 = b\r\n029-003 = c\r\n"
             "029-004 = \" d \"\r\n029-005 = e\r\n011-000 = 11\r\n999-999 = 0\r\n");
    TKvTEFDRespTXT r;
    r.LeArquivo(st.file(QStringLiteral("r.001")));
    // 028-000 = 3 gives the first copy three of the five 029 lines and the remaining two go to the
    // second. Enclosing quotes are dropped, but the blanks inside them stay, as in " d ".
    EXPECT_EQ(r.ImagemComprovante1aVia, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(r.ImagemComprovante2aVia, (QStringList{" d ", "e"}));
    EXPECT_TRUE(r.Confirmar);
    EXPECT_TRUE(r.TransacaoAprovada());
    EXPECT_TRUE(r.TrailerOk());
    EXPECT_EQ(r.ParceladoPor, TKvTEFRespParceladoPor::parcLoja);
    EXPECT_EQ(r.TipoOperacao, TKvTEFRespTipoOperacao::opParcelado);
    EXPECT_TRUE(r.Credito);
    EXPECT_EQ(r.DataHoraTransacaoComprovante, QDateTime(QDate(2023, 12, 31), QTime(15, 30)));

    // The same object reads a second answer, so nothing of the first may survive. Here the count
    // equals the number of lines, none are left for the second copy, and it repeats the first.
    // Status "p1" counts as approved while Sucesso stays false: the two are separate questions.
    st.write(QStringLiteral("s.001"), "028-000 = 2\r\n029-001 = x\r\n029-002 = y\r\n009-000 = p1\r\n");
    r.LeArquivo(st.file(QStringLiteral("s.001")));
    EXPECT_EQ(r.ImagemComprovante1aVia, r.ImagemComprovante2aVia);
    EXPECT_TRUE(r.TransacaoAprovada());
    EXPECT_FALSE(r.Sucesso);

    st.write(QStringLiteral("p.001"), "000-000 = CRT\r\n009-000 = 0\r\n737-000 = 1\r\n712-000 = 2\r\n"
                                      "713-001 = um\r\n713-002 = dois\r\n739-000 = 99999\r\n740-000 = 4761731234\r\n");
    TKvTEFDRespPayGo pg;
    pg.LeArquivo(st.file(QStringLiteral("p.001")));
    EXPECT_EQ(pg.ImagemComprovante1aVia, (QStringList{"um", "dois"}));
    // Unlike the previous gateway's answer, a second copy with no lines of its own stays empty
    // here.
    EXPECT_TRUE(pg.ImagemComprovante2aVia.isEmpty());
    EXPECT_EQ(pg.QtdLinhasComprovante, 2);
    EXPECT_EQ(pg.NFCeSAT.CodCredenciadora, QStringLiteral("99999"));
    EXPECT_EQ(pg.NFCeSAT.UltimosQuatroDigitos, QStringLiteral("1234"));
}

TEST(TefMascara, CardNumbersHoweverWritten)
{
    // Digits become asterisks one for one and separators stay, so columns keep their width; the
    // last four digits remain. A "1" before the card or a "12/29" after it is not drawn into the
    // number, but the digits following "=" or "D" in track data are masked too.
    const struct {
        const char* texto;
        const char* esperado;
    } casos[] = {
        {"CARTAO 4111111111111111 APROVADO", "CARTAO ************1111 APROVADO"},
        {"4111 1111 1111 1111", "**** **** **** 1111"},
        {"5555-5555-5555-4444", "****-****-****-4444"},
        {"PAN:4111 1111 1111 1111 12/29", "PAN:**** **** **** 1111 12/29"},
        {"VIA 1 5555 5555 5555 4444", "VIA 1 **** **** **** 4444"},
        {";4111111111111111=29121010000?", ";************1111=***********?"},
        {"B4111111111111111D2912", "B************1111D****"},
        {"4111  1111 1111 1111", "****  **** **** 1111"},         // whatever separates the groups
        {"4111.1111.1111.1111", "****.****.****.1111"},
        {"4111/1111/1111/1111", "****/****/****/1111"},
        {"5555 - 5555 - 5555 - 4444", "**** - **** - **** - 4444"},
        {"4111\t1111_1111,1111", "****\t****_****,1111"},
        {"4111    1111 1111 1111", "4111    1111 1111 1111"},       // four blanks: apart
        {"4111\n1111 1111 1111", "4111\n1111 1111 1111"},          // a line apart
        {"NSU 000123456 AUT 654321", "NSU 000123456 AUT 654321"},
        {"CNPJ 12345678000199", "CNPJ 12345678000199"},            // fails the check digit of cards
        {"41111111111111110000", "41111111111111110000"},          // 20 digits: not a card
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(MascararCartao(QString::fromUtf8(c.texto)), QString::fromUtf8(c.esperado)) << c.texto;

    // Long chains of groups stay cheap.
    QString longa;
    // One hundred thousand characters form a single chain of one-digit groups, the worst case for
    // a search that tries many starting points. Sixteen ones sum to 24 under the Luhn check, not a
    // multiple of ten, so the text must come back unchanged.
    for (int i = 0; i < 50000; ++i)
        longa += QStringLiteral("1 ");
    EXPECT_EQ(MascararCartao(longa), longa);
}
