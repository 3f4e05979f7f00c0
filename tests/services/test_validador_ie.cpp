// State registrations: every state's check digits are recomputed here with
// the classic published formulas (not the validator's parameter engine), and
// a few published sample registrations anchor those formulas.
#include "services/KvValidador.h"

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <vector>

namespace {

// Digits and weights are paired from the left, and the shorter of the two ends the sum. A weight
// list of the wrong length therefore goes unnoticed here and shows only as a wrong check digit.
// The text must hold plain digits: for "24000004" with weights 9 down to 2 the result is 18 + 32 +
// 8 = 58.
int soma(const QString& digitos, const std::vector<int>& pesos)
{
    int s = 0;
    for (int i = 0; i < digitos.size() && i < int(pesos.size()); ++i)
        s += (digitos[i].unicode() - '0') * pesos[i];
    return s;
}

// For "06000001" the weighted sum is 50, the remainder 6 and the digit 5. Remainders 0 and 1 would
// give 11 and 10, which do not fit in one digit, hence the 0.
int mod11(int s) // remainder 0 or 1 gives 0
{
    const int r = s % 11;
    return r < 2 ? 0 : 11 - r;
}

QString d(int v) { return QString::number(v); }

// Each builder turns a base of plain digits into a full valid registration.
QString padrao9(const QString& base8) { return base8 + d(mod11(soma(base8, {9, 8, 7, 6, 5, 4, 3, 2}))); }

// The second digit is computed over the base plus the first one, so the order matters. For
// 01004823001 the first sum is 120, remainder 10, digit 1; the second sum is 141, remainder 9,
// digit 2. The DF cases use this builder too.
QString ieAC13(const QString& b11)
{
    const QString b12 = b11 + d(mod11(soma(b11, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
    return b12 + d(mod11(soma(b12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

QString ieAL(const QString& b8)
{
    // Multiplying by ten before taking the remainder gives the same digit as mod11, since 10 is -1
    // modulo 11. The sum 58 gives 580 % 11 = 8, and a result of 10 becomes 0.
    int dv = (soma(b8, {9, 8, 7, 6, 5, 4, 3, 2}) * 10) % 11;
    return b8 + d(dv == 10 ? 0 : dv);
}

QString ieAP(const QString& b8)
{
    // The base read as a number loses its leading zero, so 03012345 is compared as 3012345 and
    // falls in the first band. The band sets two things: p, added to the sum, and dd, the digit
    // used when the subtraction gives 11.
    const int n = b8.toInt();
    int p = 0, dd = 0;
    if (n >= 3000001 && n <= 3017000)
        p = 5;
    else if (n >= 3017001 && n <= 3019022) {
        p = 9;
        dd = 1;
    }
    // For 03012345 the weighted sum is 74; with p = 5 it is 79, remainder 2, digit 9. A result of
    // 10 is 0 in every band, while 11 gives 1 in the second band and 0 elsewhere.
    int dv = 11 - (p + soma(b8, {9, 8, 7, 6, 5, 4, 3, 2})) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = dd;
    return b8 + d(dv);
}

// Bahia: the modulus follows the first digit of the 8-digit form or the
// second of the 9-digit form; the last digit is computed first.
QString ieBA(const QString& base)
{
    // The base comes without its two check digits, so seven digits here mean the nine-digit form.
    const bool nove = base.size() == 7;
    const QChar chave = nove ? base[1] : base[0];
    const bool m10 = QStringLiteral("0123458").contains(chave);
    // Both check digits use the same modulus, chosen once from the key digit. With modulus 10 a
    // remainder of 0 must give 0, because 10 - 0 would add two characters.
    auto calc = [&](int s) {
        if (m10) {
            const int r = s % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return mod11(s);
    };
    const std::vector<int> p2 = nove ? std::vector<int>{8, 7, 6, 5, 4, 3, 2} : std::vector<int>{7, 6, 5, 4, 3, 2};
    const std::vector<int> p1 = nove ? std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2} : std::vector<int>{8, 7, 6, 5, 4, 3, 2};
    // The last digit enters the sum of the one before it, yet is written after it. For 123456 the
    // first sum is 77, giving 3; then 1234563 sums to 104, giving 6, and the registration ends in
    // 63.
    const int ultimo = calc(soma(base, p2));
    const int penultimo = calc(soma(base + d(ultimo), p1));
    return base + d(penultimo) + d(ultimo);
}

QString ieGO(const QString& b8)
{
    // A remainder of 1 would call for the digit 10. Inside the numeric range below it is replaced
    // by 1 and outside by 0; all other remainders follow the usual subtraction.
    const int r = soma(b8, {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    int dv;
    if (r == 0)
        dv = 0;
    else if (r == 1) {
        const int n = b8.toInt();
        dv = (n >= 10103105 && n <= 10119997) ? 1 : 0;
    } else
        dv = 11 - r;
    return b8 + d(dv);
}

QString ieMT(const QString& b10) { return b10 + d(mod11(soma(b10, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}))); }

// Minas Gerais: a 0 goes after the municipality code, weights 1 and 2
// alternate and the digits of the products are added.
QString ieMG(const QString& b11)
{
    // The inserted 0 shifts the alternating weights of everything after the third digit. It serves
    // the first check digit only: the second is computed on b12, which does not contain it.
    const QString com0 = b11.left(3) + u'0' + b11.mid(3);
    int s = 0;
    for (int i = 0; i < com0.size(); ++i) {
        const int p = (com0[i].unicode() - '0') * (i % 2 == 0 ? 1 : 2);
        // A product has at most two digits, 18 at the highest, so this adds them: 9 * 2 = 18
        // counts as 9.
        s += p / 10 + p % 10;
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten. For 06230790400 the
    // sum is 32 and the digit 8; the second sum is then 219, remainder 10, digit 1.
    const int d1 = (10 - s % 10) % 10;
    const QString b12 = b11 + d(d1);
    return b12 + d(mod11(soma(b12, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2})));
}

QString iePR(const QString& b8)
{
    const QString b9 = b8 + d(mod11(soma(b8, {3, 2, 7, 6, 5, 4, 3, 2})));
    return b9 + d(mod11(soma(b9, {4, 3, 2, 7, 6, 5, 4, 3, 2})));
}

QString iePE9(const QString& b7)
{
    const QString b8 = b7 + d(mod11(soma(b7, {8, 7, 6, 5, 4, 3, 2})));
    return b8 + d(mod11(soma(b8, {9, 8, 7, 6, 5, 4, 3, 2})));
}

// This differs from mod11 at remainder 0, where 11 becomes 1 and not 0. The long Pernambuco form
// and both Rondônia forms depend on that difference, so the two helpers cannot be exchanged.
int menos10(int dv) { return dv > 9 ? dv - 10 : dv; } // 10 -> 0, 11 -> 1

QString iePE14(const QString& b13)
{
    return b13 + d(menos10(11 - soma(b13, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11));
}

QString ieRJ(const QString& b7) { return b7 + d(mod11(soma(b7, {2, 7, 6, 5, 4, 3, 2}))); }

QString ieRN10(const QString& b9)
{
    int dv = (soma(b9, {10, 9, 8, 7, 6, 5, 4, 3, 2}) * 10) % 11;
    return b9 + d(dv == 10 ? 0 : dv);
}

QString ieRS(const QString& b9)
{
    int dv = 11 - soma(b9, {2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    return b9 + d(dv >= 10 ? 0 : dv);
}

// The zero weights keep the first three digits out of the check digit. For 10162521 only 62521
// counts: 36 + 10 + 20 + 6 + 2 = 74, remainder 8, digit 3. The 14-digit form of the same five
// digits, filled with zeros, gets the same 3.
QString ieRO9(const QString& b8) { return b8 + d(menos10(11 - soma(b8, {0, 0, 0, 6, 5, 4, 3, 2}) % 11)); }

QString ieRO14(const QString& b13)
{
    return b13 + d(menos10(11 - soma(b13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11));
}

// The remainder by 9 is the digit itself, with nothing to subtract or replace, since it cannot
// exceed 8. For 24006628 the sum is 154 and the digit 1.
QString ieRR(const QString& b8) { return b8 + d(soma(b8, {1, 2, 3, 4, 5, 6, 7, 8}) % 9); }

// The remainder is used directly and 10 counts as 0, its last digit.
int unidadeResto11(int s) { return (s % 11) % 10; }

// The first check digit sits in the middle, at index 8, and is part of the sum for the last one.
// For 11004249 the sum is 164, remainder 10, digit 0; with "11" added, the second sum is 125,
// remainder 4.
QString ieSP(const QString& b8, const QString& meio2)
{
    const QString b11 = b8 + d(unidadeResto11(soma(b8, {1, 3, 4, 5, 6, 7, 8, 10}))) + meio2;
    return b11 + d(unidadeResto11(soma(b11, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2})));
}

// Only the eight digits after the P are summed, and fim3 follows the check digit without being
// covered by it. The P moves that digit to index 9.
QString ieSPProdutor(const QString& b8, const QString& fim3)
{
    return u'P' + b8 + d(unidadeResto11(soma(b8, {1, 3, 4, 5, 6, 7, 8, 10}))) + fim3;
}

// The third and fourth digits stay in the registration but take no part in the sum. 2901022783 is
// therefore summed as 29022783: 170, remainder 5, digit 6.
QString ieTO11(const QString& b10)
{
    const QString semTipo = b10.left(2) + b10.mid(4);
    return b10 + d(mod11(soma(semTipo, {9, 8, 7, 6, 5, 4, 3, 2})));
}

// Changes the digit at a 0-based index to another digit.
QString trocar(QString ie, int i)
{
    // Adding one modulo ten always yields a different digit, 9 becoming 0, so the result is sure
    // to differ from the original. The index must point at a digit, not at the P of a producer's
    // registration.
    ie[i] = QChar(char16_t(u'0' + ((ie[i].unicode() - '0' + 1) % 10)));
    return ie;
}

// The indexes count characters of the finished text, a leading P included. They tell the rejection
// test which positions it may alter without disturbing length or prefix.
struct CasoIE {
    const char* uf;
    QString ie;
    std::vector<int> digitos; // 0-based indexes of the check digits
};

// Both the acceptance and the rejection test run over this list, so one new row here is checked in
// both directions. The indexes given to add must match the form its builder returns.
std::vector<CasoIE> casosValidos()
{
    std::vector<CasoIE> v;
    auto add = [&](const char* uf, const QString& ie, std::vector<int> dig) { v.push_back({uf, ie, std::move(dig)}); };
    for (const char* b : {"01004823001", "01234567890", "01999999999"})
        add("AC", ieAC13(QString::fromLatin1(b)), {11, 12});
    for (const char* b : {"01234567", "01000000"})
        add("AC", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"24000004", "24123456", "24987654"})
        add("AL", ieAL(QString::fromLatin1(b)), {8});
    // 03012345 lies in the first band and the next three bases in the second, 03019022 being its
    // last number. 03019023 is the first one past it, where neither p nor dd applies.
    for (const char* b : {"03012345", "03017005", "03018999", "03019022", "03019023", "03099999"})
        add("AP", ieAP(QString::fromLatin1(b)), {8});
    for (const char* b : {"04155730", "99999999", "12345678"})
        add("AM", padrao9(QString::fromLatin1(b)), {8});
    // The second digit picks the modulus here: 7 in 0734567 and 9 in 2987654 lead to modulus 11,
    // and the other bases to modulus 10.
    for (const char* b : {"1234566", "6123456", "0734567", "2987654", "8123456", "9876543"})
        add("BA", ieBA(QString::fromLatin1(b)), {7, 8});
    for (const char* b : {"123456", "734567", "012345"}) // 8-digit form
        add("BA", ieBA(QString::fromLatin1(b)), {6, 7});
    for (const char* b : {"06000001", "06987654"})
        add("CE", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"07300001001", "08123456789"})
        add("DF", ieAC13(QString::fromLatin1(b)), {11, 12});
    for (const char* b : {"99999999", "08123456"})
        add("ES", padrao9(QString::fromLatin1(b)), {8});
    // 10103105 and 10119997 are the two ends of the special range. Their sums, 45 and 144, both
    // leave remainder 1, so each end really gets the replaced digit 1.
    for (const char* b : {"10987654", "11000000", "20123456", "29999999", "10103105", "10119997", "10110000"})
        add("GO", ieGO(QString::fromLatin1(b)), {8});
    for (const char* b : {"12000038", "12999999"})
        add("MA", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"0013000001", "1234567890"})
        add("MT", ieMT(QString::fromLatin1(b)), {10});
    for (const char* b : {"28312345", "28000000"})
        add("MS", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"06230790400", "31212345678", "99999999999"})
        add("MG", ieMG(QString::fromLatin1(b)), {11, 12});
    for (const char* b : {"15999999", "15123456"})
        add("PA", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"16000001", "16543210"})
        add("PB", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"12345678", "90123456"})
        add("PR", iePR(QString::fromLatin1(b)), {8, 9});
    for (const char* b : {"0321418", "1234567"})
        add("PE", iePE9(QString::fromLatin1(b)), {7, 8});
    for (const char* b : {"1810010000004", "1890000000001", "1811111111111"})
        add("PE", iePE14(QString::fromLatin1(b)), {13});
    for (const char* b : {"19301656", "19000000"})
        add("PI", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"1234567", "7000000", "8765432", "9999999"})
        add("RJ", ieRJ(QString::fromLatin1(b)), {7});
    for (const char* b : {"20040040", "20123456"})
        add("RN", ieAL(QString::fromLatin1(b)), {8});
    for (const char* b : {"200400401", "201234567"})
        add("RN", ieRN10(QString::fromLatin1(b)), {9});
    for (const char* b : {"224365879", "012345678"})
        add("RS", ieRS(QString::fromLatin1(b)), {9});
    for (const char* b : {"10162521", "99912345"})
        add("RO", ieRO9(QString::fromLatin1(b)), {8});
    for (const char* b : {"0000000062521", "1234567890123"})
        add("RO", ieRO14(QString::fromLatin1(b)), {13});
    for (const char* b : {"24006628", "24999999"})
        add("RR", ieRR(QString::fromLatin1(b)), {8});
    for (const char* b : {"25104085", "12345678"})
        add("SC", padrao9(QString::fromLatin1(b)), {8});
    for (const char* b : {"27123456", "00000001"})
        add("SE", padrao9(QString::fromLatin1(b)), {8});
    add("SP", ieSP(QStringLiteral("11004249"), QStringLiteral("11")), {8, 11});
    add("SP", ieSP(QStringLiteral("12345678"), QStringLiteral("99")), {8, 11});
    add("SP", ieSPProdutor(QStringLiteral("01100424"), QStringLiteral("002")), {9});
    add("SP", ieSPProdutor(QStringLiteral("98765432"), QStringLiteral("100")), {9});
    for (const char* b : {"2901022783", "2999123456", "2902123456", "2903000001"})
        add("TO", ieTO11(QString::fromLatin1(b)), {10});
    for (const char* b : {"29022783", "12345678"})
        add("TO", padrao9(QString::fromLatin1(b)), {8});
    return v;
}

} // namespace

// Published sample registrations confirm the reference formulas above.
TEST(ValidadorIE, ReferenciaConfereComExemplosPublicados)
{
    // Only the builders are called here, never the validator. A failure in this test points at a
    // reference formula, and the other tests' verdicts for that state then mean little.
    EXPECT_EQ(ieAC13("01004823001"), "0100482300112");
    EXPECT_EQ(ieAL("24000004"), "240000048");
    EXPECT_EQ(ieAP("03012345"), "030123459");
    EXPECT_EQ(ieBA("123456"), "12345663");
    EXPECT_EQ(ieBA("612345"), "61234557");
    EXPECT_EQ(ieBA("1000003"), "100000306");
    EXPECT_EQ(padrao9("06000001"), "060000015");
    EXPECT_EQ(ieAC13("07300001001"), "0730000100109");
    EXPECT_EQ(padrao9("99999999"), "999999990");
    EXPECT_EQ(ieGO("10987654"), "109876547");
    EXPECT_EQ(padrao9("12000038"), "120000385");
    EXPECT_EQ(ieMT("0013000001"), "00130000019");
    EXPECT_EQ(ieMG("06230790400"), "0623079040081");
    EXPECT_EQ(padrao9("15999999"), "159999995");
    EXPECT_EQ(iePR("12345678"), "1234567850");
    EXPECT_EQ(iePE9("0321418"), "032141840");
    EXPECT_EQ(iePE14("1810010000004"), "18100100000049");
    EXPECT_EQ(padrao9("19301656"), "193016567");
    EXPECT_EQ(ieAL("20040040"), "200400401");
    EXPECT_EQ(ieRN10("200040040"), "2000400400");
    EXPECT_EQ(ieRS("224365879"), "2243658792");
    EXPECT_EQ(ieRO9("10162521"), "101625213");
    EXPECT_EQ(ieRO14("0000000062521"), "00000000625213");
    EXPECT_EQ(ieRR("24006628"), "240066281");
    EXPECT_EQ(padrao9("25104085"), "251040852");
    EXPECT_EQ(padrao9("27123456"), "271234563");
    EXPECT_EQ(ieSP("11004249", "11"), "110042490114");
    EXPECT_EQ(ieSPProdutor("01100424", "002"), "P011004243002");
    EXPECT_EQ(ieTO11("2901022783"), "29010227836");
}

TEST(ValidadorIE, RegistracoesValidasDeTodosOsEstados)
{
    const auto casos = casosValidos();
    // Collecting each UF once lets the last check count 27, the 26 states plus DF, so a state
    // dropped from the case list cannot go unnoticed.
    QStringList estados;
    for (const CasoIE& c : casos) {
        const QString uf = QString::fromLatin1(c.uf);
        EXPECT_EQ(ValidarIE(c.ie, uf), QString()) << c.uf << " " << c.ie.toStdString();
        if (!estados.contains(uf))
            estados << uf;
    }
    EXPECT_EQ(estados.size(), 27);
}

TEST(ValidadorIE, CadaDigitoVerificadorErradoEhRecusado)
{
    for (const CasoIE& c : casosValidos()) {
        const QString uf = QString::fromLatin1(c.uf);
        // Check digits are spoiled one at a time, so a form with two must have each of them
        // verified. The full message is compared because a refusal for length or prefix would not
        // prove that the digit was looked at.
        for (int i : c.digitos) {
            const QString errada = trocar(c.ie, i);
            EXPECT_EQ(ValidarIE(errada, uf),
                      QStringLiteral("Insc.Estadual inválida para ") + uf + QStringLiteral(" Dígito verificador inválido."))
                << c.uf << " " << errada.toStdString();
        }
    }
}

TEST(ValidadorIE, PontuacaoEhIgnoradaEMascaraFormata)
{
    EXPECT_EQ(ValidarIE("110.042.490.114", "SP"), QString());
    EXPECT_EQ(ValidarIE("01.004.823/001-12", "AC"), QString());
    EXPECT_EQ(ValidarIE("p-01100424.3/002", "SP"), QString()); // cleaning upper-cases the P
    // The mask depends on the length as well as the state, as the two forms of PE, RN, RO and TO
    // show. No check digit is judged: 290227830 is formatted although its base calls for a 6. The
    // lower-case "go" is accepted here, whereas ValidarIE refuses "sp".
    struct {
        const char* ie;
        const char* uf;
        const char* esperado;
    } casos[] = {
        {"0100482300112", "AC", "01.004.823/001-12"},
        {"240000048", "AL", "240000048"},
        {"109876547", "go", "10.987.654-7"},
        {"612345657", "BA", "6123456-57"},
        {"060000015", "CE", "06000001-5"},
        {"0730000100109", "DF", "07300001001-09"},
        {"00130000019", "MT", "0013000001-9"},
        {"0623079040081", "MG", "062.307.904/0081"},
        {"159999995", "PA", "15-999999-5"},
        {"1234567850", "PR", "123.45678-50"},
        {"032141840", "PE", "0321418-40"},
        {"18100100000049", "PE", "18.1.001.0000004-9"},
        {"0321418-40", "PE", "0321418-40"}, // already formatted: same mask as the bare digits
        {"20040040-1", "RN", "20.040.040-1"},
        {"2004004011", "RN", "20.0.400.401-1"},
        {"2243658792", "RS", "224/3658792"},
        {"101625213", "RO", "101.62521-3"},
        {"00000000625213", "RO", "0000000062521-3"},
        {"251040852", "SC", "251.040.852"},
        {"110042490114", "SP", "110.042.490.114"},
        {"P011004243002", "SP", "P-01100424.3/002"},
        {"29010227836", "TO", "29.01.022783-6"},
        {"290227830", "TO", "29.022.783-0"},
        {"12345678", "RJ", "12.345.67-8"},
        {"  isento ", "SP", "  isento "},
        {"123", "EX", "123"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormatarIE(c.ie, c.uf), QString::fromUtf8(c.esperado)) << c.ie << " " << c.uf;
    EXPECT_EQ(MascaraIE("P01100424300", "SP"), "*-********.*/***"); // the P alone chooses the producer mask
    // A lone P keeps the ordinary mask, and an unknown UF gets one asterisk per character.
    EXPECT_EQ(MascaraIE("P", "SP"), "***.***.***.***");
    EXPECT_EQ(MascaraIE("12345", "XX"), "*****");
}

TEST(ValidadorIE, MensagensDosPassosIniciais)
{
    // Each row stops at the first complaint, so the rows also fix the order of the steps.
    // Exemption comes before the UF, as "ISENTO" passes with "XX". Length comes before digit
    // positions, since the CE row starting with P fails both. Positions come before check digits:
    // 012345678 for RO should end in 9, yet only its first digit is reported.
    struct {
        const char* ie;
        const char* uf;
        const char* msg;
    } casos[] = {
        {"  isento ", "", ""},
        {"ISENTO", "XX", ""},
        {"110042490114", "", "Informe a UF no campo Complemento"},
        {"110042490114", "sp", "UF inválido: sp"},
        {"110042490114", " SP", "UF inválido:  SP"},
        {"110042490114", "SP,RJ", "UF inválido: SP,RJ"},
        {"11004249A114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"110042 490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"A10042490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"1", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"123456789", "EX",
         "Insc.Estadual inválida para EX Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 9 caracteres."},
        {"160000017", "CE", "Insc.Estadual inválida para CE Dígito 1 deveria ser 0 "},
        {"31234567", "RJ", "Insc.Estadual inválida para RJ Dígito 1 deveria ser 1,7,8,9 "},
        {"0123456789", "AC",
         "Insc.Estadual inválida para AC Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 10 caracteres."},
        {"P123456789012", "CE", "Insc.Estadual inválida para CE Tamanho inválido: Esperado 9 caracteres, mas foram digitados somente 13 caracteres."},
        {"29040227836", "TO", "Insc.Estadual inválida para TO Dígito 4 deveria ser 1,2,3,9 "},
        {"19000000000049", "PE", "Insc.Estadual inválida para PE Dígito 2 deveria ser 8 "},
        {"18000000000049", "PE", "Insc.Estadual inválida para PE Dígito 3 deveria ser 1-9 "},
        {"012345678", "RO", "Insc.Estadual inválida para RO Dígito 1 deveria ser 1-9 "},
        {"P12345678", "SP", "Insc.Estadual inválida para SP Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 9 caracteres."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ValidarIE(c.ie, c.uf), QString::fromUtf8(c.msg)) << c.ie << " " << c.uf;
}

TEST(ValidadorIE, GoiasPrefixoEFaixaComSubstituicao)
{
    // Prefix 15 with a right check digit: only the prefix complaint remains.
    const QString pref15 = ieGO("15123456");
    // For Goiás the prefix is judged after the check digit, so this message can appear only when
    // the digit is right.
    EXPECT_EQ(ValidarIE(pref15, "GO"),
              QStringLiteral("Insc.Estadual inválida para GO Prefixo IE Inválido 10 ou 11 / 20 a 29"));
    // With a wrong check digit the check-digit complaint wins.
    EXPECT_EQ(ValidarIE(trocar(pref15, 8), "GO"),
              QStringLiteral("Insc.Estadual inválida para GO Dígito verificador inválido."));
    // Inside the special range a computed 10 becomes 1; outside it 0.
    bool achouDentro = false, achouFora = false;
    // The first candidate already serves: 10103105 sums to 45, which leaves remainder 1. The bound
    // can end this loop without a match, hence the check of achouDentro at the end.
    for (int n = 10103105; n <= 10119997 && !achouDentro; n += 7) {
        const QString b = QString::number(n);
        if (soma(b, {9, 8, 7, 6, 5, 4, 3, 2}) % 11 == 1) {
            EXPECT_EQ(ValidarIE(b + u'1', "GO"), QString()) << b.toStdString();
            EXPECT_NE(ValidarIE(b + u'0', "GO"), QString()) << b.toStdString();
            achouDentro = true;
        }
    }
    // This loop has no upper bound and ends only on a match. 10200000 sums to 23, remainder 1, so
    // it stops at once and achouFora needs no check of its own.
    for (int n = 10200000; !achouFora; ++n) {
        const QString b = QString::number(n);
        if (soma(b, {9, 8, 7, 6, 5, 4, 3, 2}) % 11 == 1) {
            EXPECT_EQ(ValidarIE(b + u'0', "GO"), QString()) << b.toStdString();
            achouFora = true;
        }
    }
    EXPECT_TRUE(achouDentro);
}

TEST(ValidadorIE, AjustesDeTamanhoDaBahiaMatoGrossoEAcre)
{
    TKvValidador v;
    v.setTipoDocto(docInscEst);
    v.setComplemento("BA");
    // The short form is filled to nine digits without any setting. The added zero moves the key
    // digit from first to second place and contributes nothing to the sums, so the same check
    // digits remain right.
    v.setDocumento(ieBA("123456")); // 8 digits
    EXPECT_TRUE(v.Validar()) << v.MsgErro().toStdString();
    EXPECT_EQ(v.DoctoValidado(), "012345663");

    v.setComplemento("MT");
    v.setDocumento("130000019"); // 9-digit form of 00130000019
    EXPECT_TRUE(v.Validar()) << v.MsgErro().toStdString();
    EXPECT_EQ(v.DoctoValidado(), "00130000019");

    v.setComplemento("AC");
    v.setDocumento("100482300112"); // leading zero lost
    EXPECT_FALSE(v.Validar());
    // Unlike the BA and MT forms above, a 12-digit AC registration is completed only once this
    // setting is on. The same document is then validated again without being set anew.
    v.setAjustarTamanho(true);
    EXPECT_TRUE(v.Validar()) << v.MsgErro().toStdString();
    EXPECT_EQ(v.DoctoValidado(), "0100482300112");
}

TEST(ValidadorIE, DigitoCalculadoExibido)
{
    TKvValidador v;
    v.setTipoDocto(docInscEst);
    // With this setting the message ends in the computed digit instead of a full stop.
    v.setExibeDigitoCorreto(true);
    v.setComplemento("SP");
    v.setDocumento("110042490115"); // first digit right, second wrong
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), QStringLiteral("Insc.Estadual inválida para SP Dígito verificador inválido... Calculado: 4"));
    EXPECT_EQ(v.DigitoCalculado(), "4");
    v.setDocumento("110042491114"); // first digit wrong: the second is not computed
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), QStringLiteral("Insc.Estadual inválida para SP Dígito verificador inválido... Calculado: 0"));
    v.setDocumento("P011004243999"); // the last three digits take no part
    EXPECT_TRUE(v.Validar()) << v.MsgErro().toStdString();
    // The computed digit can be read after a success too, not only after a refusal.
    EXPECT_EQ(v.DigitoCalculado(), "3");
}
