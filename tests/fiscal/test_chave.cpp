// Access keys and the text utilities of the fiscal units. The check digits
// below were worked out by hand from the modulo-11 rule (weights 2..9 from
// the right, remainders 0 and 1 give 0).
#include "fiscal/dfUtil.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {
// NFC-e, SP, April 2024, CNPJ 11.222.333/0001-81, series 1, number 12345, normal emission.
const QString kNFCe = QStringLiteral("35240411222333000181650010000123451123456785");
// The same issuer offline (emission type 9).
const QString kNFCeOffline = QStringLiteral("35240411222333000181650010000123469876543211");
// NF-e with state code 91.
const QString kNFeUF91 = QStringLiteral("91231211222333000181550010000000011000000011");
// Month 13, check digit right.
const QString kMes13 = QStringLiteral("35241311222333000181550010000000011000000018");
// NF-e of an issuer identified by CPF 529.982.247-25, series 920.
const QString kCPF920 = QStringLiteral("35240400052998224725559200000000101112233445");
} // namespace

// CalcularDigitoChave takes the 43 digits before the check digit and weighs them 2 to 9 from the
// right, starting again at 2. For the NFC-e key the products add up to 534; 534 mod 11 is 6, and
// 11 - 6 gives the expected 5.
TEST(AccessKey, CheckDigit)
{
    // The 43 zeros cover the special remainder: the sum is 0, the remainder is 0, and the digit is
    // 0 instead of 11.
    const std::pair<QString, int> casos[] = {
        {kNFCe.left(43), 5}, {kNFCeOffline.left(43), 1}, {kNFeUF91.left(43), 1},
        {kCPF920.left(43), 5}, {QString(43, QLatin1Char('0')), 0},
        // separators are ignored
        {QStringLiteral("3524 0411 2223 3300 0181 6500 1000 0123 4511 2345 678"), 5}};
    for (const auto& [chave, esperado] : casos) {
        // Starting at -1, which no check digit can be, exposes a call that reports success without
        // writing the digit.
        int digito = -1;
        EXPECT_TRUE(CalcularDigitoChave(chave, digito)) << qPrintable(chave);
        EXPECT_EQ(digito, esperado) << qPrintable(chave);
    }
    // The length must be exactly 43 digits: 42 are refused, and so is a complete key of 44, whose
    // last digit would otherwise be weighed too.
    int digito = -1;
    EXPECT_FALSE(CalcularDigitoChave(QString(42, QLatin1Char('1')), digito));
    EXPECT_FALSE(CalcularDigitoChave(kNFCe, digito));
}

// Validity is more than a right check digit: state, month and issuer are judged as well, so
// several keys below carry a correct digit and must still fail.
TEST(AccessKey, Validity)
{
    EXPECT_TRUE(ChaveAcessoValida(kNFCe));
    // The prefix "NFe", as found in the Id attribute of the XML, is tolerated in front of the 44
    // digits.
    EXPECT_TRUE(ChaveAcessoValida(QStringLiteral("NFe") + kNFCeOffline));
    EXPECT_TRUE(ChaveAcessoValida(kNFeUF91));
    EXPECT_TRUE(ChaveAcessoValida(kCPF920));

    // Index 43 is the 44th character, the check digit. Turning its 5 into 6 leaves the other
    // fields intact, so the digit alone causes the refusal.
    QString digitoErrado = kNFCe;
    digitoErrado[43] = QLatin1Char('6');
    EXPECT_FALSE(ChaveAcessoValida(digitoErrado));
    EXPECT_FALSE(ChaveAcessoValida(kMes13));
    EXPECT_FALSE(ChaveAcessoValida(kNFCe.left(43)));
    EXPECT_FALSE(ChaveAcessoValida(QString()));
    // State 00 with a right check digit.
    EXPECT_FALSE(ChaveAcessoValida(QStringLiteral("00240411222333000181650010000123451123456780")));
    // Series 920 turns the issuer into a CPF, and 22333000181 is not one.
    EXPECT_FALSE(ChaveAcessoValida(QStringLiteral("35240411222333000181559200000123451123456788")));
}

TEST(AccessKey, Parts)
{
    EXPECT_EQ(ModeloDaChave(kNFCe), "65");
    EXPECT_EQ(UFDaChave(kNFCe), 35);
    EXPECT_EQ(SerieDaChave(kNFCe), 1);
    EXPECT_EQ(DigitoDaChave(kNFCe), 5);
    EXPECT_EQ(CodigoNumericoDaChave(kNFCe), 12345678);
    EXPECT_EQ(TipoEmissaoDaChave(kNFCe), 1);
    EXPECT_EQ(TipoEmissaoDaChave(kNFCeOffline), 9);
    // Position 35 of this key holds 9, but the model is 59, for which the emission type is
    // reported as 0. A key too short to reach that position gives 0 as well.
    EXPECT_EQ(TipoEmissaoDaChave(QStringLiteral("35240411222333000181590010000123459123456785")), 0);
    EXPECT_EQ(TipoEmissaoDaChave(QStringLiteral("3524")), 0);

    EXPECT_EQ(CNPJCPFDaChave(kNFCe), "11222333000181");
    // The issuer field has 14 positions, so a CPF sits there behind three zeros. For a CPF issuer
    // they are cut: 00052998224725 becomes 52998224725.
    EXPECT_EQ(CNPJCPFDaChave(kCPF920), "52998224725");
    // Series 900 stays a CNPJ.
    EXPECT_EQ(CNPJCPFDaChave(QStringLiteral("35240400052998224725559000000000101112233445")), "00052998224725");
    // Emission type 3: position 30 tells a CPF issuer.
    EXPECT_EQ(CNPJCPFDaChave(QStringLiteral("35240400052998224725550010000200103112233443")), "52998224725");
    // A model 57 key with emission type 3 also yields eleven digits: 11222333000181 loses its
    // first three. The extraction does not validate what remains; the validity test above counts
    // the same number as no CPF.
    EXPECT_EQ(CNPJCPFDaChave(QStringLiteral("35240411222333000181570010000000013000000010")), "22333000181");
}

TEST(AccessKey, BuildAndNumericCode)
{
    // The builder strips the CNPJ punctuation, shortens 2024 to 24, pads series and number to 001
    // and 000012345 and appends the digit. It does not apply CodigoNumericoPermitido: 12345678
    // goes into the key although that function refuses it below.
    const QString chave = MontarChaveAcesso(35, 2024, 4, "11.222.333/0001-81", 65, 1, 12345, 1, 12345678);
    EXPECT_EQ(chave, kNFCe);
    EXPECT_TRUE(ChaveAcessoValida(MontarChaveAcesso(35, 2024, 4, "11222333000181", 55, 1, 7, 1, 0)));

    // The arguments are the numeric code, the document number and the width. The code is judged
    // after padding to the width, and ascending runs are refused.
    EXPECT_FALSE(CodigoNumericoPermitido(12345678, 1, 8));
    // The run may wrap from 9 to 0, so 90123456 counts as a sequence too.
    EXPECT_FALSE(CodigoNumericoPermitido(90123456, 1, 8));
    EXPECT_FALSE(CodigoNumericoPermitido(1234567, 1, 8));  // the run starting at 0
    EXPECT_FALSE(CodigoNumericoPermitido(77777777, 1, 8));
    // A code equal to the document number is refused, since it would reveal nothing but the number
    // again.
    EXPECT_FALSE(CodigoNumericoPermitido(555, 555, 8));
    EXPECT_FALSE(CodigoNumericoPermitido(9012345, 1, 7));
    EXPECT_TRUE(CodigoNumericoPermitido(31415926, 1, 8));
    // The generated code varies, so its properties are checked instead of a value. The upper bound
    // leaves out 99999999, a repeated digit, and the last check passes the same number 10 the code
    // was generated for.
    const int codigo = GerarCodigoNumerico(10, 8);
    EXPECT_GE(codigo, 0);
    EXPECT_LT(codigo, 99999999);
    EXPECT_TRUE(CodigoNumericoPermitido(codigo, 10, 8));
}

TEST(PrintedForms, KeyAndDocumentNumber)
{
    EXPECT_EQ(FormatarChaveAcesso(QStringLiteral("3524.0411.2223 3300-0181 6500 1000 0123 4511 2345 6785")),
              "3524 0411 2223 3300 0181 6500 1000 0123 4511 2345 6785");
    // Surplus characters are kept: a 45th digit forms a group of its own.
    EXPECT_EQ(FormatarChaveAcesso(kNFCe + "9"), "3524 0411 2223 3300 0181 6500 1000 0123 4511 2345 6785 9");
    EXPECT_EQ(FormatarChaveAcesso(""), "");

    // The number is trimmed, padded to nine places and split in threes as plain text, so the
    // letter in "12a" survives. Of ten digits the first nine stay, and the last is dropped.
    const std::pair<const char*, const char*> numeros[] = {
        {"123", "000.000.123"}, {" 42 ", "000.000.042"}, {"1234567890", "123.456.789"}, {"", "000.000.000"},
        {"12a", "000.000.12a"}};
    for (const auto& [entrada, saida] : numeros)
        EXPECT_EQ(FormatarNumeroDocumentoFiscal(entrada), saida) << entrada;
}

TEST(XmlText, Unescape)
{
    // Bad references differ by base: the hexadecimal "&#xZZ;" loses its marks and leaves "ZZ",
    // while the decimal "&#12a;" stays whole. Code point 0 becomes U+FFFD. Text in a CDATA section
    // is unwrapped and trimmed but not decoded, so its "&amp;" remains.
    const std::pair<const char*, const char*> casos[] = {
        {"Arroz &amp; Feijao", "Arroz & Feijao"},
        {"&amp;lt;", "&lt;"},  // decoded once
        {"&lt;b&gt; &quot;x&quot; &#39;y&#39;", "<b> \"x\" 'y'"},
        {"Caf&#xE9;", "Café"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xZZ;", "ZZ"},
        {"&#65;", "A"},
        {"Informa&#231;&#227;o &#38; Caf&#xE9;", "Informa\xC3\xA7\xC3\xA3o & Caf\xC3\xA9"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#99999999999;", "&#99999999999;"},  // not a reference: kept as written
        {"&#12a;", "&#12a;"},
        {"&#;", "&#;"},
        {"<![CDATA[https://x?a=1&b=2]]>", "https://x?a=1&b=2"},
        {"  <![CDATA[ &amp; ]]>  ", "&amp;"},
        {"  texto\t\r\n", "texto"},
        {"a & b", "a & b"},
    };
    for (const auto& [entrada, saida] : casos)
        EXPECT_EQ(DesfazerEscapeXML(QString::fromUtf8(entrada)), QString::fromUtf8(saida)) << entrada;
}

TEST(XmlText, SignatureAndPositions)
{
    EXPECT_TRUE(TemAssinaturaXML("<NFe><SIGNATURE xmlns=\"x\"/></NFe>"));
    EXPECT_TRUE(TemAssinaturaXML("<NFe><Signature>"));
    EXPECT_FALSE(TemAssinaturaXML("<NFe></NFe>"));

    // Positions count from 1 and 0 means not found. Starting at 4 skips the match at 3 and finds
    // 7; a negative start acts as 1, and an empty search text finds nothing.
    EXPECT_EQ(PosicaoAPartir("ab", "xxabxxab", 1), 3);
    EXPECT_EQ(PosicaoAPartir("ab", "xxabxxab", 4), 7);
    EXPECT_EQ(PosicaoAPartir("ab", "xxabxxab", -5), 3);
    EXPECT_EQ(PosicaoAPartir("ab", "xxabxxab", 8), 0);
    EXPECT_EQ(PosicaoAPartir("", "xxabxxab", 1), 0);
}

TEST(Documents, NumberWithZeros)
{
    EXPECT_EQ(NumeroComZeros(42, 5), "00042");
    // Excess digits are cut on the left, so the width is exact: 123456 in three places keeps 456.
    EXPECT_EQ(NumeroComZeros(123456, 3), "456");
}
