// Formatting and mask helpers used on screens, receipts and the DANFE.
#include "services/KvValidador.h"

#include <gtest/gtest.h>

#include <QString>

// The formatters here only shape the text and judge no check digit. CPF, CNPJ, cheque and PIS rows
// show missing digits filled with zeros on the left, so "123" becomes 000.000.001-23.
// FormatarCNPJouCPF differs: input without digits gives an empty text instead of a mask full of
// zeros.
TEST(ValidadorFormatar, Documentos)
{
    // Every formatter in the table shares one signature, so a plain function pointer lets a single
    // loop run them all. A helper with another parameter type, such as FormatarCEPNumerico, has to
    // be checked apart.
    struct {
        QString (*f)(const QString&);
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {FormatarCPF, "52998224725", "529.982.247-25"},
        {FormatarCPF, "529.982.247-25", "529.982.247-25"},
        {FormatarCPF, "123", "000.000.001-23"},
        {FormatarCPF, "", "000.000.000-00"},
        {FormatarCPF, "529982247250", "529.982.247-25"}, // cut to the first 11 digits
        {FormatarCNPJ, "11222333000181", "11.222.333/0001-81"},
        {FormatarCNPJ, "", "00.000.000/0000-00"},
        {FormatarCNPJ, "222333000181", "00.222.333/0001-81"},
        {FormatarCAEPF, "12345678901234", "123.456.789/012-34"},
        {FormatarCNPJouCPF, "", ""},
        {FormatarCNPJouCPF, "abc", ""},
        {FormatarCNPJouCPF, "11.222.333/0001-81", "11.222.333/0001-81"},
        {FormatarCNPJouCPF, "52998224725", "529.982.247-25"},
        {FormatarCNPJouCPF, "123456789012", "123.456.789-01"}, // 12 digits: CPF of the first 11
        {FormatarCheque, "123", "000012-3"},
        {FormatarCheque, " 1234567 ", "123456-7"},
        {FormatarPIS, "12056412547", "12.05641.254.7"},
        {FormatarPIS, "1", "00.00000.000.1"},
        {FormatarCEP, "01310100", "01310-100"},
        {FormatarCEP, "01310-100", "01310-100"},
        {FormatarCEP, "12345", "12345-000"},
        {FormatarCEP, "1234", "01234-000"},
        {FormatarCEP, "1310100", "01310-100"},
        {FormatarCEP, "123456789", "12345-678"},
        {FormatarCEP, "", "00000-000"},
        {FormatarSUFRAMA, " 10000004 ", " 10000004 "},
        {FormatarPlaca, " abc1d23 ", "ABC-1D23"},
        {FormatarPlaca, "AB", "AB-"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.f(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.esperado)) << c.entrada;

    // As a number the CEP has lost its leading zero: 1310100 has seven digits and is filled on the
    // left to 01310100. Five digits are taken as the prefix instead, so 12345 gets the suffix 000
    // and does not become 00012-345.
    EXPECT_EQ(FormatarCEPNumerico(1310100), "01310-100");
    EXPECT_EQ(FormatarCEPNumerico(12345), "12345-000");
    EXPECT_EQ(FormatarCEPNumerico(0), "00000-000");
}

TEST(ValidadorFormatar, Telefones)
{
    // An area code inside the number wins over the argument: "11987654321" with "21" stays (11).
    // The zero in front of 011 is dropped while 0800 keeps its own, a leading 55 on a long number
    // becomes +55, and a number of only zeros gives an empty text even when an area code is
    // passed.
    struct {
        const char* fone;
        const char* ddd;
        const char* esperado;
    } casos[] = {
        {"0800 123 4567", "", "0800-123-4567"},
        {"12345678", "11", "(11)1234-5678"},
        {"987654321", "11", "(11)98765-4321"},
        {"987654321", "", "98765-4321"},
        {"1234567", "", "0123-4567"},
        {"(11) 3333-4444", "", "(11)3333-4444"},
        {"011 3333 4444", "", "(11)3333-4444"},
        {"11987654321", "21", "(11)98765-4321"},
        {"551133334444", "", "+55(11)3333-4444"},
        {"5511987654321", "", "+55(11)98765-4321"},
        {"55011987654321", "", "+55(11)98765-4321"},
        {"000", "11", ""},
        {"", "11", ""},
        {"sem numero", "", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormatarFone(c.fone, c.ddd), QString::fromUtf8(c.esperado)) << c.fone << " / " << c.ddd;
    EXPECT_EQ(FormatarFone("33334444"), "3333-4444");
}

TEST(ValidadorFormatar, Mascaras)
{
    // FormatarMascaraNumerica fills the mask from the right and completes it with zeros.
    // AplicarMascara fills from the left and stops with the input, so "12345" has no dash until a
    // sixth character follows it.
    EXPECT_EQ(FormatarMascaraNumerica("123", "**-**"), "01-23");
    EXPECT_EQ(FormatarMascaraNumerica(" 123456 ", "**-**"), "34-56"); // extra characters on the left drop
    EXPECT_EQ(FormatarMascaraNumerica("", "(**)"), "(00)");
    EXPECT_EQ(AplicarMascara("123", "*****-***"), "123");
    EXPECT_EQ(AplicarMascara("12345", "*****-***"), "12345");
    EXPECT_EQ(AplicarMascara("123456", "*****-***"), "12345-6");
    EXPECT_EQ(AplicarMascara("1234567890", "*****-***"), "12345-678");
    EXPECT_EQ(AplicarMascara("11", "(**)****"), "(11");
    EXPECT_EQ(AplicarMascara("", "(**)"), "");
    EXPECT_EQ(RemoverMascara("01310-100", "*****-***"), "01310100");
    EXPECT_EQ(RemoverMascara("(11)3333", "(**)****"), "113333");
    EXPECT_EQ(RemoverMascara("01310-1009", "*****-***"), "01310100"); // beyond the mask: dropped
    // The sixth character, 4, falls where the mask has its dash. It is kept because it is not that
    // separator, so bare digits pass through unharmed.
    EXPECT_EQ(RemoverMascara("0131041", "*****-***"), "0131041");
}

TEST(ValidadorFormatar, FormatarDoComponentePorTipo)
{
    TKvValidador v;
    struct {
        TKvValTipoDocto tipo;
        const char* doc;
        const char* comp;
        const char* esperado;
    } casos[] = {
        {docCPF, "52998224725", "", "529.982.247-25"},
        {docCNPJ, "11222333000181", "", "11.222.333/0001-81"},
        {docInscEst, "110042490114", "SP", "110.042.490.114"},
        {docInscEst, "isento", "SP", "ISENTO"},
        {docNumCheque, "1234567", "", "123456-7"},
        {docPIS, "12056412547", "", "12.05641.254.7"},
        {docCEP, "01310100", "", "01310-100"},
        {docCAEPF, "12345678901234", "", "123.456.789/012-34"},
        {docPlacaMercosul, "abc1d23", "", "ABC-1D23"},
        {docUF, " sp ", "", "SP"},
        {docGTIN, "7891000315507", "", "7891000315507"},
        {docEmail, " Fulano@Empresa.com ", "", "Fulano@Empresa.com"},
    };
    // One component serves all rows, so the complement is set even when empty; otherwise the SP of
    // an earlier row would remain.
    for (const auto& c : casos) {
        v.setTipoDocto(c.tipo);
        v.setComplemento(c.comp);
        v.setDocumento(c.doc);
        EXPECT_EQ(v.Formatar(), QString::fromUtf8(c.esperado)) << c.doc;
    }
}
