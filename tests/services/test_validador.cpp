// Document kinds other than the state registration. Valid documents are
// built here with the published check-digit formulas (written independently
// of the validator), and a few well-known sample numbers anchor them.
#include "services/KvValidador.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <vector>

namespace {

// There is no range check: '7' gives 7, but 'A' gives 17. Callers pass digits 0 to 9.
int digito(QChar c) { return c.unicode() - '0'; }

// Pairs digits and weights from the left by index. pesos needs at least as many entries as s has
// characters, since the access is unchecked.
int somaPesos(const QString& s, const std::vector<int>& pesos)
{
    int t = 0;
    for (int i = 0; i < s.size(); ++i)
        t += digito(s[i]) * pesos[i];
    return t;
}

// Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0. A sum of
// 295 leaves 9 and gives 2.
int dvMod11(int soma)
{
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// The second digit covers the first one as well, so the order matters. For 529982247 the sums are
// 295 and 347, with remainders 9 and 6, giving the digits 2 and 5.
QString cpf(const QString& b9)
{
    const int d1 = dvMod11(somaPesos(b9, {10, 9, 8, 7, 6, 5, 4, 3, 2}));
    const int d2 = dvMod11(somaPesos(b9 + QString::number(d1), {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return b9 + QString::number(d1) + QString::number(d2);
}

// Returns just the two check digits so that caepf() can shift them before appending. For
// 112223330001 the sums are 102 and 120, with remainders 3 and 10, giving 81.
QString cnpjDigitos(const QString& b12)
{
    const int d1 = dvMod11(somaPesos(b12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    const int d2 = dvMod11(somaPesos(b12 + QString::number(d1), {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return QString::number(d1) + QString::number(d2);
}

QString cnpj(const QString& b12) { return b12 + cnpjDigitos(b12); }

// Uses the CNPJ digits plus 12, kept to two places by the modulo. A pair of 95 would become 107
// and then 07; the padding keeps that leading zero and the length of 14.
QString caepf(const QString& b12)
{
    const QString dd = cnpjDigitos(b12);
    const int n = (dd.toInt() + 12) % 100;
    return b12 + QString::number(n).rightJustified(2, u'0');
}

// 11 minus the remainder runs from 1 to 11, and both 10 and 11 become 0. For 1205641254 the sum is
// 149, the remainder 6 and the digit 5.
QString pis(const QString& b10)
{
    int dv = 11 - somaPesos(b10, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    return b10 + QString::number(dv >= 10 ? 0 : dv);
}

// Multiplying by 10 is the same as negating modulo 11, so this gives the same digit as pis() by
// another route. For 6398876381: 335 * 10 = 3350, remainder 6.
QString renavam(const QString& b10)
{
    int dv = (somaPesos(b10, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) * 10) % 11;
    return b10 + QString::number(dv == 10 ? 0 : dv);
}

// The second digit does not cover the first, but it depends on it through dsc. For 026503064 the
// sums are 116 and 144, which leave 6 and 1 and give 02650306461.
QString cnh(const QString& b9)
{
    int dsc = 0;
    int dv1 = somaPesos(b9, {9, 8, 7, 6, 5, 4, 3, 2, 1}) % 11;
    if (dv1 >= 10) {
        dv1 = 0;
        dsc = 2;
    }
    int dv2 = somaPesos(b9, {1, 2, 3, 4, 5, 6, 7, 8, 9}) % 11 - dsc;
    // The deduction can push the remainder below zero: 1 - 2 = -1 becomes 10, which the next check
    // turns into 0.
    if (dv2 < 0)
        dv2 += 11;
    if (dv2 >= 10)
        dv2 = 0;
    return b9 + QString::number(dv1) + QString::number(dv2);
}

// GTIN: from the right, the digit next to the check digit weighs 3.
QString gtin(const QString& semDv)
{
    int s = 0;
    for (int i = 0; i < semDv.size(); ++i) {
        // Counting from the right lets one rule serve all GTIN lengths, because left padding with
        // zeros does not move the weights.
        const int daDireita = semDv.size() - i; // 1 = next to the check digit
        s += digito(semDv[i]) * (daDireita % 2 == 1 ? 3 : 1);
    }
    // The outer modulo turns 10 into 0 when the sum is a multiple of ten. For 9638507 the sum is
    // 86, so the digit is 4.
    return semDv + QString::number((10 - s % 10) % 10);
}

// Luhn: from the right, every second digit before the check digit doubles.
QString cartao(const QString& semDv)
{
    int s = 0;
    for (int i = semDv.size() - 1, k = 0; i >= 0; --i, ++k) {
        int v = digito(semDv[i]) * (k % 2 == 0 ? 2 : 1);
        // Subtracting 9 equals adding the two digits of a doubled value: 14 gives 5, as 1 + 4
        // does. For fifteen digits 411111111111111 the sum is 29 and the check digit 1.
        s += v > 9 ? v - 9 : v;
    }
    return semDv + QString::number((10 - s % 10) % 10);
}

// Works for any length, which the cheque numbers need. For 123456 the sum is 12 + 15 + 16 + 15 +
// 12 + 7 = 77, remainder 0, so the digit is 0.
QString mod11Padrao(const QString& base) // weights 2..9 from the right, repeating
{
    int s = 0;
    for (int i = base.size() - 1, p = 2; i >= 0; --i, p = p == 9 ? 2 : p + 1)
        s += digito(base[i]) * p;
    return base + QString::number(dvMod11(s));
}

// Builds a card of 15 digits from 11 by choosing the end so that the sum with weights 15 down to 1
// is divisible by 11. b11 must have at least eleven digits.
QString cnsDefinitivo(const QString& b11)
{
    int soma = 0;
    for (int i = 0; i < 11; ++i)
        soma += digito(b11[i]) * (15 - i);
    int dv = 11 - soma % 11;
    if (dv == 11)
        dv = 0;
    if (dv == 10) {
        // The 1 in "001" stands where the weight is 2, hence the extra 2. The remainder was 1 and
        // is now 3, so the digit here is 8: 29876543210 sums to 540 and ends in 0018.
        soma += 2;
        dv = 11 - soma % 11;
        return b11 + "001" + QString::number(dv);
    }
    return b11 + "000" + QString::number(dv);
}

// Checks a complete number instead of building one. It reads fifteen characters without testing
// the length, so c must be at least that long.
bool cnsProvisorioValido(const QString& c)
{
    int soma = 0;
    for (int i = 0; i < 15; ++i)
        soma += digito(c[i]) * (15 - i);
    return soma % 11 == 0;
}

// Raises the last digit by one, with 9 going to 0, on its own copy of the text. The digits before
// it stay the same, so the old check digit can no longer match. s must not be empty.
QString trocarUltimo(QString s)
{
    s[s.size() - 1] = QChar(char16_t(u'0' + (digito(s.back()) + 1) % 10));
    return s;
}

// Shortens the calls in the tables. An empty result means valid; otherwise the result is the
// message for the user.
QString V(TKvValTipoDocto tipo, const QString& doc, const QString& comp = {})
{
    return ValidarDocumento(tipo, doc, comp);
}

} // namespace

// Checks the generators above against fixed numbers without calling the validator. If this test
// fails, failures in the tests that use these generators say little about the validator.
TEST(Validador, ReferenciasConferemComNumerosConhecidos)
{
    EXPECT_EQ(cpf("529982247"), "52998224725");
    EXPECT_EQ(cnpj("112223330001"), "11222333000181");
    EXPECT_EQ(gtin("400638133393"), "4006381333931");
    EXPECT_EQ(gtin("03600029145"), "036000291452");
    EXPECT_EQ(gtin("9638507"), "96385074");
    EXPECT_EQ(cartao("411111111111111"), "4111111111111111");
    EXPECT_EQ(cartao("37828224631000"), "378282246310005");
    EXPECT_EQ(cartao("555555555555444"), "5555555555554444");
}

// Each number is tried bare, formatted and through the combined function, then with a changed
// check digit. The table after that covers input refused before or apart from the check digits.
TEST(Validador, CpfECnpjValidosEInvalidos)
{
    QStringList validos;
    for (const char* b : {"529982247", "000000001", "123456789", "987654321", "111444777", "935411347"})
        validos << cpf(b);
    for (const QString& c : validos) {
        EXPECT_EQ(ValidarCPF(c), QString()) << c.toStdString();
        EXPECT_EQ(ValidarCPF(FormatarCPF(c)), QString()) << c.toStdString();
        EXPECT_EQ(ValidarCNPJouCPF(FormatarCPF(c)), QString());
        EXPECT_EQ(ValidarCPF(trocarUltimo(c)), "CPF inválido.") << c.toStdString();
        QString primeiro = c;
        // Index 9 is the first of the two check digits. The last digit is left as it was, so an
        // error in the first position has to be noticed too.
        primeiro[9] = QChar(char16_t(u'0' + (digito(c[9]) + 1) % 10));
        EXPECT_EQ(ValidarCPF(primeiro), "CPF inválido.");
    }
    for (const char* b : {"112223330001", "000000000001", "605446470001", "999999990001", "123456780001"}) {
        const QString c = cnpj(b);
        EXPECT_EQ(ValidarCNPJ(c), QString()) << c.toStdString();
        EXPECT_EQ(ValidarCNPJ(FormatarCNPJ(c)), QString());
        EXPECT_EQ(ValidarCNPJouCPF(FormatarCNPJ(c)), QString());
        EXPECT_EQ(ValidarCNPJ(trocarUltimo(c)), "CNPJ inválido.");
    }

    // Repeated digits need a rule of their own: 111111111 sums to 54 and then 65, both with
    // remainder 10, so its computed digits really are 11. Outer spaces count as empty text, but
    // spaces between digits are not removed.
    struct {
        TKvValTipoDocto tipo;
        const char* doc;
        const char* msg;
    } erros[] = {
        {docCPF, "", "CPF não pode ser vazio."},
        {docCPF, " ./- ", "CPF não pode ser vazio."},
        {docCPF, "529.982.247", "CPF deve ter 11 dígitos. (Apenas números)"}, // never padded by the plain functions
        {docCPF, "529982247250", "CPF deve ter 11 dígitos. (Apenas números)"},
        {docCPF, "5299822472A", "CPF deve ter 11 dígitos. (Apenas números)"},
        {docCPF, "529 982 247 25", "CPF deve ter 11 dígitos. (Apenas números)"},
        {docCPF, "111.111.111-11", "CPF inválido !"},
        {docCPF, "00000000000", "CPF inválido !"},
        {docCNPJ, "", "CNPJ não pode ser vazio."},
        {docCNPJ, "11.222.333/0001", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {docCNPJ, "00.000.000/0000-00", "CNPJ inválido."},
    };
    for (const auto& e : erros)
        EXPECT_EQ(V(e.tipo, e.doc), QString::fromUtf8(e.msg)) << e.doc;

    // Twelve digits go to the CNPJ rule; the text itself is passed on.
    EXPECT_EQ(ValidarCNPJouCPF("123.456.789-012"), "CNPJ deve ter 14 dígitos. (Apenas números)");
    EXPECT_EQ(ValidarCNPJouCPF("111.111.111-11"), "CPF inválido !");
    // Empty text takes the CPF branch, so the message names the CPF.
    EXPECT_EQ(ValidarCNPJouCPF(""), "CPF não pode ser vazio.");
}

TEST(Validador, CaepfPisRenavamCnhChequeSuframa)
{
    // A generated valid document together with the message expected once its last digit is
    // changed.
    struct Gerado {
        TKvValTipoDocto tipo;
        QString doc;
        const char* msgDigito;
    };
    std::vector<Gerado> casos;
    for (const char* b : {"123456789012", "000000010001", "987654321098"})
        casos.push_back({docCAEPF, caepf(b), "CAEPF inválido."});
    for (const char* b : {"1205641254", "1234567890", "0000000001", "9876543210"})
        casos.push_back({docPIS, pis(b), "PIS inválido."});
    for (const char* b : {"6398876381", "0000000001", "1234567890", "9999999998"})
        casos.push_back({docRenavam, renavam(b), "RENAVAM inválido."});
    for (const char* b : {"026503064", "123456789", "000000001", "999999998", "100000000"})
        casos.push_back({docCNH, cnh(b), "C.N.H. Inválida !!"});
    // Cheque numbers have no fixed length, so the bases run from one digit to seven. The base 0
    // gives the document 00.
    for (const char* b : {"123456", "0", "99999", "1000001"})
        casos.push_back({docNumCheque, mod11Padrao(b), "Número de Cheque inválido."});
    // The bases have eight digits and the check digit is the ninth. For 10000004 the sum is 4 * 2
    // + 1 * 9 = 17, remainder 6, digit 5.
    for (const char* b : {"10000004", "20123456", "99999999"})
        casos.push_back({docSuframa, mod11Padrao(b), "Número SUFRAMA inválido."});
    for (const Gerado& c : casos) {
        EXPECT_EQ(V(c.tipo, c.doc), QString()) << c.tipo << " " << c.doc.toStdString();
        EXPECT_EQ(V(c.tipo, trocarUltimo(c.doc)), QString::fromUtf8(c.msgDigito)) << c.tipo << " " << c.doc.toStdString();
    }
    // The first CNH digit of 10 lowers the second by 2.
    bool comCorrecao = false;
    // Looks for a base whose first remainder is 10. 100000001 already fits: 9 + 1 = 10, so the
    // first digit is 0 and the second is 10 - 2 = 8.
    for (int n = 100000000; n < 100002000 && !comCorrecao; ++n) {
        const QString b = QString::number(n);
        if (somaPesos(b, {9, 8, 7, 6, 5, 4, 3, 2, 1}) % 11 == 10) {
            EXPECT_EQ(V(docCNH, cnh(b)), QString()) << b.toStdString();
            comCorrecao = true;
        }
    }
    // Without this check the loop could find no such base and the test would pass with nothing
    // tried.
    EXPECT_TRUE(comCorrecao);
    // SUFRAMA looks at the ninth digit only.
    EXPECT_EQ(V(docSuframa, mod11Padrao("10000004") + "77"), QString());

    // Fourteen zeros fail for the CAEPF by calculation alone, since the added 12 makes the
    // expected digits 12, not 00. The CNH has a separate message for repeated digits. The rows
    // with empty text fix the wording for each kind.
    struct {
        TKvValTipoDocto tipo;
        const char* doc;
        const char* msg;
    } erros[] = {
        {docCAEPF, "1234567890123", "CAEPF deve ter 14 dígitos. (Apenas números)"},
        {docCAEPF, "00000000000000", "CAEPF inválido."},
        {docPIS, "1205641254", "PIS deve ter 11 dígitos. (Apenas números)"},
        {docRenavam, "6398876381X", "RENAVAM deve ter 11 dígitos. (Apenas números)"},
        {docCNH, "0265030646", "C.N.H. deve ter 11 dígitos. (Apenas números)"},
        {docCNH, "22222222222", "C.N.H. não deve conter números repetidos !"},
        {docNumCheque, "12A", "Digite apenas os números do Cheque"},
        {docSuframa, "10000004", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
        {docSuframa, "1000000X4", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
        {docCAEPF, "", "CAEPF não pode ser vazio."},
        {docPIS, "", "PIS não pode ser vazio."},
        {docRenavam, "", "Renavam não pode ser vazio."},
        {docCNH, "", "Carteira Nacional de Habilitação não pode ser vazio."},
        {docNumCheque, "", "Número de Cheque não pode ser vazio."},
        {docSuframa, "", "SUFRAMA não pode ser vazio."},
        {docCartaoCredito, "", "Número de Cartão não pode ser vazio."},
        {docCNS, "", "Número Cartão Nacional do SUS não pode ser vazio."},
        {docPlacaMercosul, "", "Placa não pode ser vazio."},
        {docPrefixoGTIN, "", "Prefixo do Código GTIN não pode ser vazio."},
        {docGTIN, "", "GTIN não pode ser vazio."},
        {docCEP, "", "CEP não pode ser vazio."},
        {docUF, "", "UF não pode ser vazio."},
        {docInscEst, "", "Inscrição Estadual não pode ser vazio."},
        {docEmail, "  ", "E-Mail não pode ser vazio."},
    };
    for (const auto& e : erros)
        EXPECT_EQ(V(e.tipo, e.doc), QString::fromUtf8(e.msg)) << e.tipo << " " << e.doc;
}

TEST(Validador, CartaoDeQualquerComprimento)
{
    // The samples have 13 to 19 digits. Each is tried as it is and with its last digit changed.
    for (const char* c : {"4111111111111111", "378282246310005", "5555555555554444", "6011111111111117",
                          "4222222222222", "30569309025904", "3530111333300000", "6304000000000000000"}) {
        EXPECT_EQ(V(docCartaoCredito, c), QString()) << c;
        EXPECT_EQ(V(docCartaoCredito, trocarUltimo(c)), "Numero do Cartão Inválido.") << c;
    }
    // Lengths that differ from the usual card formats pass as well, down to six digits here: just
    // the Luhn digit decides, not the length or the issuer.
    for (const char* b : {"12345678901234", "1234567890123", "98765"})
        EXPECT_EQ(V(docCartaoCredito, cartao(b)), QString()) << b;
    // Spaces are not ignored characters, so a number typed in groups is refused before any
    // calculation.
    EXPECT_EQ(V(docCartaoCredito, "4111 1111 1111 1111"), "Cartão deve ter apenas Números");
}

TEST(Validador, GtinEPrefixo)
{
    // Covers the lengths 8, 12, 13 and 14. The row of zeros shows that repeated digits are allowed
    // here, unlike for the CPF.
    const QString validos[] = {gtin("789100031550"), gtin("400638133393"), gtin("03600029145"), gtin("9638507"),
                               gtin("1789100031550"), gtin("0000000000000")};
    for (const QString& g : validos) {
        EXPECT_EQ(ValidarGTIN(g), QString()) << g.toStdString();
        EXPECT_EQ(ValidarPrefixoGTIN(g), QString()) << g.toStdString();
        EXPECT_EQ(ValidarGTIN(trocarUltimo(g)), "Código GTIN inválido.") << g.toStdString();
        // The check digit is tested before the prefix, so a wrong digit gives the plain GTIN
        // message from both functions.
        EXPECT_EQ(ValidarPrefixoGTIN(trocarUltimo(g)), "Código GTIN inválido.");
    }
    EXPECT_EQ(ValidarGTIN("7891000315"), "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.");
    EXPECT_EQ(ValidarGTIN("789100031550123"), "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.");
    EXPECT_EQ(ValidarGTIN("78910003155O7"), "Código GTIN inválido, o código GTIN deve conter somente números.");

    // The prefix is the GS1 country or organisation code.
    struct {
        const char* semDv;
        // The prefix is the first three digits, except in a GTIN with 14 digits, where the leading
        // digit is skipped: 1381000000000 plus its check digit has the prefix 381.
        int prefixo;
        bool valido;
    } prefixos[] = {
        {"789000000000", 789, true}, {"790000000000", 790, true}, {"380000000000", 380, true},
        {"381000000000", 381, false}, {"382000000000", 382, false}, {"383000000000", 383, true},
        {"140000000000", 140, false}, {"139000000000", 139, true}, {"200000000000", 200, true},
        {"999000000000", 999, true}, {"985000000000", 985, false}, {"1400000", 140, false},
        {"9770000", 977, true}, {"4720000", 472, false}, {"1381000000000", 381, false},
    };
    for (const auto& p : prefixos) {
        const QString g = gtin(p.semDv);
        // The expected message is built with the check digit included, because the validator
        // quotes the whole code.
        const QString esperado = p.valido ? QString()
                                          : QStringLiteral("Prefixo \"%1\" do GTIN \"%2\" informado inválido")
                                                .arg(p.prefixo)
                                                .arg(g);
        EXPECT_EQ(ValidarPrefixoGTIN(g), esperado) << p.semDv;
    }
    // The message quotes the text as typed.
    const QString g = gtin("472000000000");
    EXPECT_EQ(ValidarPrefixoGTIN(" " + g), QStringLiteral("Prefixo \"472\" do GTIN \" %1\" informado inválido").arg(g));
}

TEST(Validador, CartaoNacionalDeSaude)
{
    QStringList validos;
    // Bases starting with 1 or 2. They have to include one whose computed digit is 10; 29876543210
    // is that one.
    for (const char* b : {"12345678901", "29876543210", "10000000000", "20000000001", "17052318941"})
        validos << cnsDefinitivo(b);
    int provisorios = 0;
    // Fourteen digits do not fit in 32 bits, hence qint64. The search starts at 7 followed by
    // zeros and goes on until three numbers pass the sum test.
    for (qint64 n = 70000000000000; provisorios < 3; n += 7919) {
        const QString b14 = QString::number(n);
        // The last digit has weight 1, so at most one value fits each base. None fits when the sum
        // would need a 10, and the search then moves to the next base.
        for (int x = 0; x <= 9; ++x) {
            const QString c = b14 + QString::number(x);
            if (cnsProvisorioValido(c)) {
                validos << c;
                ++provisorios;
            }
        }
    }
    bool com001 = false;
    for (const QString& c : validos) {
        EXPECT_EQ(V(docCNS, c), QString()) << c.toStdString();
        EXPECT_EQ(V(docCNS, trocarUltimo(c)), "O número do Cartão Nacional do SUS informado é inválido!")
            << c.toStdString();
        // Positions 11 to 13 hold the filler, which is 001 just when the first computed digit was
        // 10.
        com001 = com001 || c.mid(11, 3) == "001";
    }
    EXPECT_TRUE(com001) << "no definitive card with check value 10 among the samples";
    EXPECT_EQ(V(docCNS, "31234567890123" "4"), "O número do Cartão Nacional do SUS informado é inválido!");
    EXPECT_EQ(V(docCNS, "12345678901"), "O número do Cartão Nacional do SUS deve ter 15 dígitos");
    // A letter is not read as a zero.
    QString comLetra = cnsDefinitivo("10000000000");
    // The replaced character was a 0. If the letter counted as zero, the sum would stay the same
    // and the number would pass.
    comLetra[5] = u'A';
    EXPECT_EQ(V(docCNS, comLetra), "O número do Cartão Nacional do SUS informado é inválido!");
}

TEST(Validador, UfCepEPlaca)
{
    // A state is accepted in lower case as a document but not as the complement of a postal code,
    // where outer spaces are allowed. EX is a valid state code, yet no postal code here matches
    // it. Without a complement the code is checked against no particular state.
    struct {
        TKvValTipoDocto tipo;
        const char* doc;
        const char* comp;
        const char* msg;
    } casos[] = {
        {docUF, "SP", "", ""},
        {docUF, "sp", "", ""},
        {docUF, "EX", "", ""},
        {docUF, "TO", "", ""},
        {docUF, "XX", "", "UF inválido: XX"},
        {docUF, "SP,RJ", "", "UF inválido: SP,RJ"},
        {docUF, "S", "", "UF inválido: S"},
        {docCEP, "01310-100", "", ""},
        {docCEP, "01310-100", "SP", ""},
        {docCEP, "01310-100", " SP ", ""},
        {docCEP, "01310-100", "RJ", "CEP inválido para RJ !"},
        {docCEP, "01310-100", "rj", "UF inválido: rj"},
        {docCEP, "00999-999", "", "CEP inválido !"},
        {docCEP, "76850-000", "RO", ""},
        {docCEP, "76850-000", "GO", "CEP inválido para GO !"},
        {docCEP, "69350-000", "RR", ""},
        {docCEP, "69350-000", "AM", "CEP inválido para AM !"},
        {docCEP, "69500-000", "AM", ""},
        {docCEP, "99999-999", "RS", ""},
        {docCEP, "1310-100", "", "CEP deve ter 8 dígitos. (Apenas números)"},
        {docCEP, "0131O-100", "", "CEP deve ter 8 dígitos. (Apenas números)"},
        {docCEP, "01310-100", "EX", "CEP inválido para EX !"},
        {docPlacaMercosul, "ABC1D23", "", ""},
        {docPlacaMercosul, "abc-1234", "", ""},
        {docPlacaMercosul, "AB1D23", "", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {docPlacaMercosul, "ABC 123", "", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {docPlacaMercosul, "ABÇ1D23", "", "Placa deve ter 7 dígitos. (Somente letras e números)"},
    };
    // fromUtf8 is needed because the table holds accented text as bytes, in the plates as well as
    // in the messages.
    for (const auto& c : casos)
        EXPECT_EQ(V(c.tipo, QString::fromUtf8(c.doc), QString::fromUtf8(c.comp)), QString::fromUtf8(c.msg))
            << c.doc << " / " << c.comp;
    EXPECT_EQ(ValidarUF("MG"), QString());
}

TEST(Validador, Email)
{
    struct {
        const char* email;
        const char* msg;
    } casos[] = {
        {"fulano@empresa.com.br", ""},
        {"f.ulano_x-1@sub.empresa.com", ""},
        {"a@b.com", "e-mail não pode conter menos do que 8 caracteres!"},
        {" fulano@empresa.com", "e-mail inválido!"},
        {"fulano@empresa..com", "e-mail inválido!"},
        {"fulano@@empresa.com", "e-mail inválido!"},
        {"fu@lano@empresa.com", "e-mail inválido!"},
        {"fulano.@empresa.com", "e-mail inválido!"},
        {"fulano@.empresa.com", "e-mail inválido!"},
        {"fu.lano@empresacom", "e-mail inválido!"},
        {"fulanoempresa.com", "e-mail inválido!"},
        {".fulano@empresa.com", "e-mail inválido!"},
        {"fulano@empresa.com.", "e-mail inválido!"},
        {"@fulanoempresa.com", "e-mail inválido!"},
        {"fulano@empresa.com@", "e-mail inválido!"},
        {"joão@empresa.com", "e-mail inválido!"},
        {"JOÃO@EMPRESA.COM", "e-mail inválido!"},
        {"ful ano@empresa.com", "e-mail inválido!"},
        {"fulano+tag@empresa.com", "e-mail inválido!"},
        {"fulano(x)@empresa.com", "e-mail inválido!"},
        {"fulano§@empresa.com", "e-mail inválido!"},
        {"fulano˜@empresa.com", "e-mail inválido!"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(V(docEmail, QString::fromUtf8(c.email)), QString::fromUtf8(c.msg)) << c.email;
        // The same addresses go through the general function and the direct one, so the two entry
        // points cannot drift apart.
        EXPECT_EQ(ValidarEmail(QString::fromUtf8(c.email)), QString::fromUtf8(c.msg)) << c.email;
    }

    // One kind of separator splits the list and each item is checked as typed. A separator at
    // either end therefore leaves an empty item, and a space after it makes the next item invalid.
    // Quotes around an item are accepted.
    struct {
        const char* lista;
        const char* msg;
    } listas[] = {
        {"", "E-Mail não pode ser vazio."},
        {"um@empresa.com;dois@empresa.com", ""},
        {"um@empresa.com,dois@empresa.com", ""},
        {"um@empresa.com|dois@empresa.com", ""},
        {"um@empresa.com; dois@empresa.com", "e-mail inválido!"},
        {"um@empresa.com;", "E-Mail não pode ser vazio."},
        {";um@empresa.com", "E-Mail não pode ser vazio."},
        {"um@empresa.com;abc", "e-mail não pode conter menos do que 8 caracteres!"},
        {"errado;abc", "e-mail não pode conter menos do que 8 caracteres!"},
        {"\"um@empresa.com\";dois@empresa.com", ""},
        // ";" splits first even when "," occurs earlier: the first item has two "@".
        {"um@empresa.com,dois@empresa.com;tres@empresa.com", "e-mail inválido!"},
    };
    for (const auto& l : listas)
        EXPECT_EQ(ValidarEmail(QString::fromUtf8(l.lista)), QString::fromUtf8(l.msg)) << l.lista;
}

// Follows one component through a series of changes. The steps build on each other: flags, text
// and the event list carry over, so moving a block changes what the later ones expect.
TEST(Validador, ComponenteEstadoEEventos)
{
    TKvValidador v;
    EXPECT_EQ(v.TipoDocto(), docCPF);
    EXPECT_EQ(v.IgnorarChar(), "./-");

    v.setDocumento("529.982.247-25");
    // A new text has no result yet, and MsgErro reports that instead of an empty string, which
    // would look like success. DoctoValidado is already stripped of the ignored characters at this
    // point.
    EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
    EXPECT_EQ(v.DoctoValidado(), "52998224725");
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.MsgErro(), QString());
    EXPECT_EQ(v.DigitoCalculado(), "25");
    v.setDocumento("529.982.247-25"); // same text: the result stays
    EXPECT_EQ(v.MsgErro(), QString());
    EXPECT_EQ(v.DigitoCalculado(), "25");
    v.setDocumento("529.982.247-26");
    EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
    // Changing the text discards the digits of the earlier run, so a stale 25 cannot be taken for
    // the result of the new number.
    EXPECT_EQ(v.DigitoCalculado(), QString());

    QStringList eventos;
    v.setOnMsgErro([&](const QString& m) { eventos << m; });
    EXPECT_FALSE(v.Validar());
    // The text is unchanged, yet the next Validar builds its message again with the flag as it is
    // now.
    v.setExibeDigitoCorreto(true);
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "CPF inválido... Dígito calculado: 25");
    // Each failed run fires one event, with the same text that MsgErro holds. Successful runs add
    // nothing.
    EXPECT_EQ(eventos, QStringList({"CPF inválido.", "CPF inválido... Dígito calculado: 25"}));

    v.setRaiseExcept(true);
    try {
        v.Validar();
        ADD_FAILURE() << "no exception";
    } catch (const EKvValidador& e) {
        EXPECT_EQ(e.Mensagem(), "CPF inválido... Dígito calculado: 25");
    }
    // The event also fires when an exception is thrown: two earlier failures plus this one make
    // three.
    EXPECT_EQ(eventos.size(), 3);

    // Empty with PermiteVazio: valid, and no event.
    v.setPermiteVazio(true);
    // Exceptions are still switched on here, so a refusal would end the test with an uncaught
    // exception.
    v.setDocumento("   ");
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(eventos.size(), 3);

    // The kind and the ignored characters are read again at each Validar.
    v.setRaiseExcept(false);
    v.setPermiteVazio(false);
    v.setDocumento("11.222.333/0001-81");
    // Fourteen digits are checked under the CPF rule first. The next step changes just the kind,
    // and the same stored text then passes.
    EXPECT_FALSE(v.Validar());
    v.setTipoDocto(docCNPJ);
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.Formatar(), "11.222.333/0001-81");
    // The hyphen is no longer removed, so 15 characters remain and the length check fails.
    v.setIgnorarChar("./");
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "CNPJ deve ter 14 dígitos. (Apenas números)");
    EXPECT_EQ(v.DoctoValidado(), "112223330001-81");
}

// With the flag on, short text is filled with zeros on the left and long text loses characters on
// the right, before the rule for the kind runs.
TEST(Validador, AjustarTamanhoPreencheOuCorta)
{
    TKvValidador v;
    v.setAjustarTamanho(true);
    // The base starts with two zeros, so dropping two characters with mid(2) loses nothing that
    // the padding cannot restore.
    const QString cpfCompleto = cpf("001910000");
    struct {
        TKvValTipoDocto tipo;
        QString doc;
        QString validado;
    } casos[] = {
        {docCPF, cpfCompleto.mid(2), cpfCompleto},            // leading zeros typed away
        {docCNPJ, "112223330001810", "11222333000181"},       // 15 digits: the first 14 stay
        {docCEP, "1310100", "01310100"},
        {docPIS, pis("0012345678").mid(2), pis("0012345678")},
        {docCAEPF, caepf("000000010001").mid(5), caepf("000000010001")},
        {docRenavam, renavam("0000000001").mid(9), renavam("0000000001")},
    };
    // One validator serves all rows. The kind is set before Validar because the target length
    // depends on it: 11 for a CPF, 8 for a postal code. The RENAVAM row goes furthest, from 19
    // back to eleven digits.
    for (const auto& c : casos) {
        v.setTipoDocto(c.tipo);
        v.setDocumento(c.doc);
        EXPECT_TRUE(v.Validar()) << c.doc.toStdString() << " " << v.MsgErro().toStdString();
        EXPECT_EQ(v.DoctoValidado(), c.validado);
    }
    // Without the flag the short CPF fails.
    EXPECT_EQ(ValidarCPF(cpfCompleto.mid(2)), "CPF deve ter 11 dígitos. (Apenas números)");
    // The postal-code rule stores the state code trimmed.
    v.setTipoDocto(docCEP);
    v.setDocumento("01310100");
    v.setComplemento(" SP ");
    EXPECT_TRUE(v.Validar());
    // Validation writes the trimmed code back into the component, so the caller sees a changed
    // property afterwards.
    EXPECT_EQ(v.Complemento(), "SP");
}

// Multipliers are applied from the rightmost digit and repeat within the range. One object is used
// throughout, so settings stay in force until they are changed or CalculoPadrao runs.
TEST(Validador, CalculadoraDeDigito)
{
    TKvCalcDigito m;
    EXPECT_EQ(m.MultiplicadorInicial(), 2);
    EXPECT_EQ(m.MultiplicadorFinal(), 9);
    EXPECT_EQ(m.FormulaDigito(), frModulo11);

    m.setDocumento("261533"); // 3·2 + 3·3 + 5·4 + 1·5 + 6·6 + 2·7 = 90
    m.Calcular();
    EXPECT_EQ(m.SomaDigitos(), 90);
    EXPECT_EQ(m.ModuloFinal(), 2);
    // 90 leaves 2 when divided by 11, and 11 - 2 = 9.
    EXPECT_EQ(m.DigitoFinal(), 9);

    m.setDocumento("11111111111"); // 2..9 then 2, 3, 4
    m.Calcular();
    // Eight digits use up the multipliers 2 to 9, which add to 44. The remaining three start over
    // with 2, 3 and 4, which add 9.
    EXPECT_EQ(m.SomaDigitos(), 44 + 9);

    m.setMultiplicadorAtual(5); // starts at 5 when inside the range
    m.setDocumento("1111");
    m.Calcular();
    EXPECT_EQ(m.SomaDigitos(), 5 + 6 + 7 + 8);
    m.setMultiplicadorAtual(1); // outside: starts at the first multiplier
    m.Calcular();
    EXPECT_EQ(m.SomaDigitos(), 2 + 3 + 4 + 5);

    m.setMultiplicadorInicial(9); // descending, wrapping back to 9
    m.setMultiplicadorFinal(7);
    m.setMultiplicadorAtual(0);
    m.Calcular();
    EXPECT_EQ(m.SomaDigitos(), 9 + 8 + 7 + 9);

    // Puts the multipliers back to start at 2 and rise. Without it, the range 9 down to 7 would
    // still apply to the sums below.
    m.CalculoPadrao();
    m.setFormulaDigito(frModulo10);
    m.setDocumento("79"); // 9·2 = 18 -> 9, 7·3 = 21 -> 3
    m.Calcular();
    EXPECT_EQ(m.SomaDigitos(), 12);
    // The distance from 12 to the next multiple of ten is 8.
    EXPECT_EQ(m.DigitoFinal(), 8);
    m.setDocumento("0"); // 10 - 0 -> 0
    m.Calcular();
    EXPECT_EQ(m.DigitoFinal(), 0);
    m.setDocumento("5"); // 5·2 = 10 -> 1
    m.Calcular();
    EXPECT_EQ(m.DigitoFinal(), 9);

    m.setFormulaDigito(frModulo10PIS);
    m.setDocumento("1"); // 11 - 2 = 9
    m.Calcular();
    EXPECT_EQ(m.DigitoFinal(), 9);
    m.setDocumento("A"); // non-digit counts 0: 11 - 0 -> 0
    m.Calcular();
    EXPECT_EQ(m.DigitoFinal(), 0);

    // The plain function returns the digit as text and takes the multiplier range directly. This
    // repeats the first case above: sum 90, digit 9.
    EXPECT_EQ(CalcularModulo11("261533", 2, 9), "9");
    EXPECT_EQ(CalcularModulo11("11", 2, 9), "6");   // 2 + 3 = 5 -> 11 - 5
    EXPECT_EQ(CalcularModulo11("0", 2, 9), "0");    // remainder 0
    EXPECT_EQ(CalcularModulo11("6", 2, 9), "0");    // 12 -> remainder 1
    // The wider range keeps the weights rising to 10 over nine digits, as the first CPF digit
    // needs: sum 295, remainder 9, digit 2. A limit of 9 would wrap and give the leftmost digit a
    // weight of 2.
    EXPECT_EQ(CalcularModulo11("529982247", 2, 11), "2");
}

// With the flag on, a refusal ends with the digits that would have been right. The wording and
// punctuation differ by kind, so the table lists each message in full.
TEST(Validador, DigitoCorretoNaMensagem)
{
    TKvValidador v;
    v.setExibeDigitoCorreto(true);
    struct {
        TKvValTipoDocto tipo;
        QString valido;
        int digitos; // how many trailing characters are the check digits
        const char* msg;
    } casos[] = {
        {docCNPJ, cnpj("112223330001"), 2, "CNPJ inválido... Digito calculado: "},
        {docCAEPF, caepf("123456789012"), 2, "CAEPF inválido... Digito calculado: "},
        {docNumCheque, mod11Padrao("123456"), 1, "Número de Cheque inválido... Dígito correto: "},
        {docPIS, pis("1205641254"), 1, "PIS inválido... Dígito calculado: "},
        {docCartaoCredito, "4111111111111111", 1, "Numero do Cartão Inválido... Dígito calculado: "},
        {docSuframa, mod11Padrao("20123456"), 1, "Número SUFRAMA inválido. Dígito calculado: "},
        {docGTIN, "7891000315507", 1, "Código GTIN inválido. Dígito calculado: "},
        {docRenavam, renavam("6398876381"), 1, "RENAVAM inválido... Dígito calculado: "},
    };
    for (const auto& c : casos) {
        v.setTipoDocto(c.tipo);
        // Only the last digit is changed, so the calculation still sees the original base. For
        // kinds with two check digits the message shows the pair, even though one of them was
        // typed correctly.
        v.setDocumento(trocarUltimo(c.valido));
        EXPECT_FALSE(v.Validar());
        // Taken from the valid document, so the expected digits do not come from the validator
        // under test.
        const QString certo = c.valido.right(c.digitos);
        EXPECT_EQ(v.MsgErro(), QString::fromUtf8(c.msg) + certo) << c.valido.toStdString();
        EXPECT_EQ(v.DigitoCalculado(), certo);
    }
}
