#include "pix/KvPIXBRCode.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

struct Exemplo {
    QString tipo;
    QString payload;
};

std::vector<Exemplo> exemplosPublicados()
{
    std::vector<Exemplo> r;
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/pix-brcode-examples.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString linha = in.readLine();
        if (linha.startsWith('#') || linha.trimmed().isEmpty())
            continue;
        const QStringList c = linha.split('\t');
        r.push_back({c.at(0), c.at(2)});
    }
    return r;
}

} // namespace

TEST(BRCode, Crc16CheckValue)
{
    EXPECT_EQ(CalcularCRC16BRCode("123456789"), "29B1");
    EXPECT_EQ(CalcularCRC16BRCode(""), "FFFF");
}

TEST(BRCode, PublishedExamplesHaveTheirCrcAndRoundTrip)
{
    const auto exemplos = exemplosPublicados();
    ASSERT_EQ(exemplos.size(), 6u);
    for (const auto& e : exemplos) {
        SCOPED_TRACE(e.payload.toStdString());
        EXPECT_EQ(CalcularCRC16BRCode(e.payload.left(e.payload.size() - 4)), e.payload.right(4));
        if (e.tipo != "static" && e.tipo != "dynamic")
            continue; // template 80 there carries another GUI, which the writer replaces
        TKvBRCode code;
        code.SetAsString(e.payload);
        EXPECT_EQ(code.AsString().toStdString(), e.payload.toStdString());
    }
}

TEST(BRCode, StaticCodeFromFieldsMatchesManualExample)
{
    TKvPIXQRCodeEstatico code;
    code.SetMerchantName("Fulano de Tal");
    code.SetMerchantCity("BRASILIA");
    code.SetPixKey("123e4567-e12b-12d1-a456-426655440000");
    EXPECT_EQ(code.AsString(),
              "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR"
              "5913Fulano de Tal6008BRASILIA62070503***63041D3D");
    EXPECT_EQ(code.PixKeyType(), tchAleatoria);
    code.SetTransactionAmount(100.5);
    EXPECT_EQ(code.GetValueID(54), "100.50");
    code.SetTransactionAmount(0);
    EXPECT_EQ(code.GetValueID(54), "");
}

TEST(BRCode, DynamicCodeMatchesManualExample)
{
    TKvPIXQRCodeDinamico code;
    code.SetMerchantName("Fulano de Tal");
    code.SetMerchantCity("BRASILIA");
    code.SetURL("https://pix.example.com/8b3da2f39a4140d1a91abd93113bd441");
    EXPECT_EQ(code.AsString(),
              "00020101021226700014br.gov.bcb.pix2548pix.example.com/8b3da2f39a4140d1a91abd93113bd441"
              "5204000053039865802BR5913Fulano de Tal6008BRASILIA62070503***630464E4");
}

TEST(BRCode, NamesAreCutAndFoldedToAscii)
{
    TKvBRCode code;
    code.SetMerchantName(QStringLiteral("  Padaria São João Ção ÀÉÎÕÜ ñ ×÷ fim  "));
    EXPECT_EQ(code.MerchantName(), "Padaria Sao Joao Cao AEIO");
    code.SetMerchantCity(QStringLiteral("São Paulo\tCapital"));
    EXPECT_EQ(code.MerchantCity(), "Sao Paulo Capit");
}

TEST(BRCode, AdditionalInfoIsCutToFitTemplate26)
{
    TKvPIXQRCodeEstatico code;
    code.SetMerchantName("Loja");
    code.SetMerchantCity("Cidade");
    code.SetPixKey("123e4567-e12b-12d1-a456-426655440000");
    // 18 (gui) + 40 (key) + 4 + info: 45 characters make the template 107 long.
    code.SetAdditionalInfo(QString(45, 'x'));
    const QString texto = code.AsString();
    EXPECT_EQ(code.AdditionalInfo().size(), 37);
    EXPECT_EQ(code.GetValueID(26).size(), 99);
    EXPECT_TRUE(texto.contains("2699"));
}

TEST(BRCode, ErrorsAndIgnoreErrors)
{
    TKvPIXQRCodeEstatico code;
    EXPECT_THROW(code.SetTxId(QString(26, 'A')), EKvPixException);
    try {
        code.SetTxId(QString(26, 'A'));
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "Chave TxId excede 25 Caracteres");
    }
    EXPECT_THROW(code.SetPixKey("nao-e-chave"), EKvPixException);
    EXPECT_THROW(code.AsString(), EKvPixException); // no name, city or key
    code.IgnoreErrors = true;
    code.SetTxId(QString(26, 'A'));
    EXPECT_EQ(code.TxId(), QString(26, 'A'));
    EXPECT_THROW(code.SetValueID(100, "x"), EKvPixException);
    EXPECT_THROW(code.SetMerchantCategoryCode(99), EKvPixException);
    EXPECT_THROW(code.SetAsString("000201260"), EKvPixException);
    EXPECT_THROW(code.SetAsString("AB0201"), EKvPixException);
    TKvTLV tlv;
    EXPECT_THROW(tlv.SetAsString("0005abc"), EKvPixException);
    tlv.SetAsString("0503***");
    EXPECT_EQ(tlv.V(), "***");
    EXPECT_EQ(tlv.AsString(), "0503***");
}
