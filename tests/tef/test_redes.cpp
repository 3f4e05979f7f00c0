// The acquirer network table: the built-in copy, a station file, and the
// PayGo answer that reads it.
#include "TefFixture.h"

#include "tef/KvTEFPayGoRedes.h"

#include "platform/StationPaths.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace kv::tef;

// Checks the table that gives an acquirer's names, code and CNPJ, by number through Find or by
// PayGo Web name through FindPGWeb. Two tests use a table of their own, first with the built-in
// rows and then with a file; the third goes through the shared table that TKvTEFDRespPayGo reads.
// Name look-up ignores case and outer blanks.
TEST(RedesPayGo, BuiltInCopy)
{
    kvtest::TestStation st;
    TKvTEFPayGoTabelaRedes t;
    EXPECT_EQ(t.FileName(), kv::stationPath(QStringLiteral("RedesPayGo.txt")));
    const TKvTEFPayGoRede* cielo = t.FindPGWeb(QStringLiteral("  cielo "));
    ASSERT_TRUE(cielo);
    EXPECT_EQ(t.Count(), 86);
    EXPECT_EQ(cielo->Codigo, 44);
    EXPECT_EQ(cielo->NomeTrad, QStringLiteral("VISANET"));
    EXPECT_EQ(cielo->CodSATCFe, 12);
    EXPECT_EQ(cielo->CNPJ, QStringLiteral("01.027.058/0001-91"));
    EXPECT_EQ(t.FindPGWeb(QStringLiteral("GETNET"))->Codigo, 64);
    EXPECT_EQ(t.FindPGWeb(QStringLiteral("ALELO"))->Codigo, 95);
    EXPECT_EQ(t.Find(4)->NomeTrad, QStringLiteral("BANRISUL"));
    EXPECT_EQ(t.Find(4)->CodSATCFe, 999);
    EXPECT_EQ(t.Find(2), nullptr);
    EXPECT_EQ(t.Find(18)->CNPJ, QStringLiteral("12.815.827/0001-32"));
    EXPECT_EQ(t.Find(90)->CNPJ, QStringLiteral("24.734.420/0001-60"));
    EXPECT_EQ(t.Find(108)->NomePGWeb, QStringLiteral("C6PIX"));
}

TEST(RedesPayGo, StationFileReplacesTheCopy)
{
    kvtest::TestStation st;
    const QString arq = kv::stationPath(QStringLiteral("redes.txt"));
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Fields are number, names, CodSATCFe and CNPJ. Rows 7, 8 and 10 count: quotes protect the bar
    // in WEB|X, the CNPJ may be absent and the last line needs no line end. The comment, the
    // non-numeric ABC and the two-field row 9 are dropped. An empty or non-numeric CodSATCFe reads
    // as 999.
    f.write("#comentario\r\n"
            "7|MINHA|\"WEB|X\"||11.111.111/0001-11\r\n"
            "8|QUATRO|Q|\r\n"
            "ABC|RUIM|R|1|x\r\n"
            "9|DOIS\r\n"
            "10|FIM|F|abc|22.222.222/0001-22");
    f.close();
    TKvTEFPayGoTabelaRedes t;
    EXPECT_THROW(t.setFileName(kv::stationPath(QStringLiteral("nao.txt"))), EKvTEFErro);
    t.setFileName(arq);
    EXPECT_EQ(t.FindPGWeb(QStringLiteral("web|x"))->Codigo, 7);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.Find(7)->CodSATCFe, 999);
    EXPECT_EQ(t.Find(8)->CNPJ, QString());
    EXPECT_EQ(t.Find(10)->CodSATCFe, 999);
    // 44 is CIELO in the built-in rows, so the file replaces them rather than adding to them.
    EXPECT_EQ(t.Find(44), nullptr);
}

TEST(RedesPayGo, PayGoAnswerFillsTheAcquirerData)
{
    kvtest::TestStation st;
    TabelaRedesPayGo().setFileName(QString());
    TKvTEFDRespPayGo r;
    r.Conteudo.GravaInformacao(739, 0, QStringLiteral("52"));
    r.ConteudoToProperty();
    EXPECT_EQ(r.CodigoRedeAutorizada, QStringLiteral("52"));
    EXPECT_EQ(r.NFCeSAT.Bandeira, QStringLiteral("REDECARD"));
    EXPECT_EQ(r.NFCeSAT.CNPJCredenciadora, QStringLiteral("01.425.787/0001-04"));
    EXPECT_EQ(r.NFCeSAT.CodCredenciadora, QStringLiteral("025"));

    // Number 2 has no row, so the raw number is kept as the code; it also has to overwrite the 025
    // from the first conversion, as r is not cleared.
    r.Conteudo.GravaInformacao(739, 0, QStringLiteral("2"));
    r.ConteudoToProperty();
    EXPECT_EQ(r.NFCeSAT.CodCredenciadora, QStringLiteral("2"));
}
