/*
 * Validates and formats Brazilian documents, card numbers, product codes, postal codes, plates and
 * e-mail addresses. TKvValidador::Validar and the plain ValidarDocumento both fill a Contexto and
 * hand it to executar, which cleans the text with limpar and then runs the one rule chosen by
 * kind. A rule reports failure by writing c.msg, so an empty msg is the verdict "valid". Rules
 * that use the calculator in c.modulo must set its weights and formula first, because it keeps its
 * settings from one call to the next. The formatting functions stand apart: they rearrange
 * characters and do not validate.
 */
#include "services/KvValidador.h"
#include "services/KvValidadorInterno.h"

#include <array>

using namespace kvvalidador;

// ---------------------------------------------------------------------------
// Check-digit calculator

void TKvCalcDigito::CalculoPadrao()
{
    // Weights run from 2 to 9. fsMultAtu = 0 lies outside that range, which makes CalcularSobre
    // start at fsMultIni.
    fsMultIni = 2;
    fsMultFim = 9;
    fsMultAtu = 0;
    fsFormulaDigito = frModulo11;
}

void TKvCalcDigito::Calcular()
{
    CalcularSobre(fsDocto);
}

// Walks the digits from right to left, giving each the next weight and returning to the first
// weight after the last. With weights 2 to 9, "123" gives 3*2 + 2*3 + 1*4 = 16; 16 % 11 is 5, so
// modulo 11 yields 11 - 5 = 6.
void TKvCalcDigito::CalcularSobre(QStringView digitos)
{
    fsSomaDigitos = 0;
    fsDigitoFinal = 0;
    fsModuloFinal = 0;

    // fsMultAtu is honoured only when it lies inside an ascending range; otherwise, and for every
    // descending range, the first weight is fsMultIni.
    int mult = (fsMultIni <= fsMultAtu && fsMultAtu <= fsMultFim) ? fsMultAtu : fsMultIni;
    const bool sobe = fsMultIni <= fsMultFim;
    int soma = 0;
    for (qsizetype i = digitos.size() - 1; i >= 0; --i) {
        const QChar ch = digitos[i];
        // A character that is not a digit adds nothing but still uses up a weight, so the digits
        // to its left keep their positions.
        const int valor = ehDigito(ch) ? valorDigito(ch) : 0;
        int produto = valor * mult;
        if (fsFormulaDigito == frModulo10 && produto > 9) {
            // sum of the first two decimal digits of the product
            while (produto >= 100)
                produto /= 10;
            // A product of 18 counts as 1 + 8 = 9. Products from 100 up, possible only with
            // weights above 11, lose their last digit first: 108 becomes 10 and counts as 1.
            produto = produto / 10 + produto % 10;
        }
        soma += produto;
        if (sobe) {
            if (++mult > fsMultFim)
                mult = fsMultIni;
        } else {
            if (--mult < fsMultFim)
                mult = fsMultIni;
        }
    }
    fsSomaDigitos = soma;

    switch (fsFormulaDigito) {
    case frModulo11:
        fsModuloFinal = soma % 11;
        // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become
        // 0.
        fsDigitoFinal = fsModuloFinal <= 1 ? 0 : 11 - fsModuloFinal;
        break;
    // Divides by 11 despite the name, and the products are not reduced as they are for frModulo10.
    case frModulo10PIS:
        fsModuloFinal = soma % 11;
        fsDigitoFinal = 11 - fsModuloFinal;
        if (fsDigitoFinal > 9)
            fsDigitoFinal = 0;
        break;
    case frModulo10:
        fsModuloFinal = soma % 10;
        // Remainder 0 gives 10, which the next test turns into 0.
        fsDigitoFinal = 10 - fsModuloFinal;
        if (fsDigitoFinal > 9)
            fsDigitoFinal = 0;
        break;
    }
}

// ---------------------------------------------------------------------------
// Rules by kind

namespace {

// Supplies the subject of the "não pode ser vazio" message. The switch has no default, so a new
// kind needs its own case here or its message starts without a name.
QString rotulo(TKvValTipoDocto tipo)
{
    switch (tipo) {
    case docCPF: return QStringLiteral("CPF");
    case docCNPJ: return QStringLiteral("CNPJ");
    case docUF: return QStringLiteral("UF");
    case docInscEst: return QStringLiteral("Inscrição Estadual");
    case docNumCheque: return QStringLiteral("Número de Cheque");
    case docPIS: return QStringLiteral("PIS");
    case docCEP: return QStringLiteral("CEP");
    case docCartaoCredito: return QStringLiteral("Número de Cartão");
    case docSuframa: return QStringLiteral("SUFRAMA");
    case docGTIN: return QStringLiteral("GTIN");
    case docRenavam: return QStringLiteral("Renavam");
    case docEmail: return QStringLiteral("E-Mail");
    case docCNH: return QStringLiteral("Carteira Nacional de Habilitação");
    case docPrefixoGTIN: return QStringLiteral("Prefixo do Código GTIN");
    case docCAEPF: return QStringLiteral("CAEPF");
    case docPlacaMercosul: return QStringLiteral("Placa");
    case docCNS: return QStringLiteral("Número Cartão Nacional do SUS");
    }
    return {};
}

// Covers the space and all control characters below it, but not wider Unicode blanks such as the
// no-break space.
inline bool ehBranco(QChar c) { return c.unicode() <= ' '; }

// Returns a view into the caller's characters without copying, so the source text must outlive the
// result.
QStringView aparar(QStringView s)
{
    qsizetype ini = 0, fim = s.size();
    while (ini < fim && ehBranco(s[ini]))
        ++ini;
    while (fim > ini && ehBranco(s[fim - 1]))
        --fim;
    return s.mid(ini, fim - ini);
}

inline QChar maiuscula(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') ? QChar(char16_t(u - 32)) : c;
    return c.toUpper();
}

// Prepares the text for the rules. An e-mail is only trimmed, since its case and punctuation
// matter. Other kinds lose the ignored characters and go to upper case; the ignore list is
// compared before that, so listing "a" does not drop "A".
void limpar(QStringView doc, QStringView ignorar, bool email, Buf& out)
{
    out.clear();
    if (email) {
        const QStringView t = aparar(doc);
        out.append(t.data(), t.size());
        return;
    }
    for (QChar c : doc) {
        bool ignora = false;
        for (QChar i : ignorar)
            if (i == c) {
                ignora = true;
                break;
            }
        if (!ignora)
            out.append(maiuscula(c));
    }
    // Trimming comes after the removal because dropping an ignored character can expose blanks:
    // with "-" ignored, "- 123" first becomes " 123" and then "123". Blanks in the middle stay.
    qsizetype ini = 0, fim = out.size();
    while (ini < fim && ehBranco(out[ini]))
        ++ini;
    while (fim > ini && ehBranco(out[fim - 1]))
        --fim;
    // Shifts the text left within the same buffer. Copying forwards is correct because each target
    // lies before its source.
    if (ini > 0)
        for (qsizetype i = ini; i < fim; ++i)
            out[i - ini] = out[i];
    out.resize(fim - ini);
}

// An empty view gives true without touching s[0].
bool todosIguais(QStringView s)
{
    for (QChar c : s)
        if (c != s[0])
            return false;
    return true;
}

inline QChar charDigito(int d) { return QChar(char16_t(u'0' + d)); }

// Appends the expected digits only when the caller asked for them. The rule must have stored them
// in c before calling.
QString comDigito(QString base, const Contexto& c, QStringView prefixo)
{
    if (c.exibeDigitoCorreto) {
        base += prefixo;
        base += c.digitoTexto();
    }
    return base;
}

// Modulo standard over a view.
int moduloPadrao(TKvCalcDigito& m, QStringView digitos)
{
    // The reset matters because the calculator is shared: regraCPF or regraCNS may have left other
    // weights in it.
    m.CalculoPadrao();
    m.CalcularSobre(digitos);
    return m.DigitoFinal();
}

// The second digit is calculated over the nine base digits plus the calculated first digit, not
// the typed one, so the pair shown to the user is consistent even when both were mistyped. For
// 111444777 the first sum is 162, remainder 8, digit 3; the second is 204, remainder 6, digit 5,
// giving 35.
void regraCPF(Contexto& c)
{
    if (c.ajustarTamanho)
        preencherEsquerda(c.docto, 11, u'0');
    // The view is taken after the padding, which changes the buffer it looks at.
    const QStringView d = vista(c.docto);
    if (d.size() != 11 || !ehNumero(d)) {
        c.msg = QStringLiteral("CPF deve ter 11 dígitos. (Apenas números)");
        return;
    }
    // Needed because repeated digits satisfy the arithmetic: eleven 1s give sums of 54 and 65,
    // both with remainder 10, hence digits 1 and 1.
    if (todosIguais(d)) {
        c.msg = QStringLiteral("CPF inválido !");
        return;
    }
    TKvCalcDigito& m = *c.modulo;
    m.setMultiplicadorInicial(2);
    // The second pass has ten digits and needs ten distinct weights, 2 to 11; with the standard
    // limit of 9 the weights would restart too early.
    m.setMultiplicadorFinal(11);
    m.setFormulaDigito(frModulo11);
    m.CalcularSobre(d.first(9));
    const int d1 = m.DigitoFinal();
    std::array<QChar, 10> base;
    for (int i = 0; i < 9; ++i)
        base[i] = d[i];
    base[9] = charDigito(d1);
    m.CalcularSobre(QStringView(base.data(), 10));
    const int d2 = m.DigitoFinal();
    c.digito[0] = char16_t(u'0' + d1);
    c.digito[1] = char16_t(u'0' + d2);
    c.nDigito = 2;
    if (valorDigito(d[9]) != d1 || valorDigito(d[10]) != d2)
        c.msg = comDigito(QStringLiteral("CPF inválido."), c, u".. Dígito calculado: ");
}

// CNPJ and CAEPF share the two standard digits over the first twelve.
bool doisDigitos14(Contexto& c, const QString& msgTamanho, const QString& msgZeros, int& d1, int& d2)
{
    if (c.ajustarTamanho)
        preencherEsquerda(c.docto, 14, u'0');
    const QStringView d = vista(c.docto);
    if (d.size() != 14 || !ehNumero(d)) {
        c.msg = msgTamanho;
        return false;
    }
    // Fourteen zeros would pass the check, as a sum of 0 yields 0 for both digits.
    if (d == u"00000000000000") {
        c.msg = msgZeros;
        return false;
    }
    // Twelve digits exceed the eight standard weights, so from the right they weigh 2 to 9 and
    // then 2 to 5. For 112223330001 the sum is 102, remainder 3, digit 8; with that 8 appended the
    // next sum is 120, remainder 10, digit 1.
    d1 = moduloPadrao(*c.modulo, d.first(12));
    std::array<QChar, 13> base;
    for (int i = 0; i < 12; ++i)
        base[i] = d[i];
    base[12] = charDigito(d1);
    d2 = moduloPadrao(*c.modulo, QStringView(base.data(), 13));
    return true;
}

void regraCNPJ(Contexto& c)
{
    int d1 = 0, d2 = 0;
    // On false the helper has already written the message, and no calculated digits are stored.
    if (!doisDigitos14(c, QStringLiteral("CNPJ deve ter 14 dígitos. (Apenas números)"),
                       QStringLiteral("CNPJ inválido."), d1, d2))
        return;
    c.digito[0] = char16_t(u'0' + d1);
    c.digito[1] = char16_t(u'0' + d2);
    c.nDigito = 2;
    const QStringView d = vista(c.docto);
    if (valorDigito(d[12]) != d1 || valorDigito(d[13]) != d2)
        c.msg = comDigito(QStringLiteral("CNPJ inválido."), c, u".. Digito calculado: ");
}

void regraCAEPF(Contexto& c)
{
    int d1 = 0, d2 = 0;
    if (!doisDigitos14(c, QStringLiteral("CAEPF deve ter 14 dígitos. (Apenas números)"),
                       QStringLiteral("CAEPF inválido."), d1, d2))
        return;
    // CAEPF takes the two digits as one number and adds 12, keeping only the last two places: 81
    // becomes 93, while 95 becomes 107 and then 07.
    int n = d1 * 10 + d2 + 12;
    if (n >= 100)
        n -= 100;
    c.digito[0] = char16_t(u'0' + n / 10);
    c.digito[1] = char16_t(u'0' + n % 10);
    c.nDigito = 2;
    const QStringView d = vista(c.docto);
    if (d[12] != QChar(c.digito[0]) || d[13] != QChar(c.digito[1]))
        c.msg = comDigito(QStringLiteral("CAEPF inválido."), c, u".. Digito calculado: ");
}

// The text arrives in upper case from limpar, so "sp" is looked up as "SP".
void regraUF(Contexto& c)
{
    if (!ufValida(vista(c.docto)))
        c.msg = QStringLiteral("UF inválido: ") + vista(c.docto).toString();
}

// The last digit checks all the others with the standard modulo 11.
void regraCheque(Contexto& c)
{
    const QStringView d = vista(c.docto);
    if (!ehNumero(d)) {
        c.msg = QStringLiteral("Digite apenas os números do Cheque");
        return;
    }
    // Relies on executar having turned away empty text; otherwise there would be no last digit to
    // split off. The number may have any length.
    const int dv = moduloPadrao(*c.modulo, d.first(d.size() - 1));
    c.setDigito(dv);
    if (valorDigito(d.back()) != dv)
        c.msg = comDigito(QStringLiteral("Número de Cheque inválido."), c, u".. Dígito correto: ");
}

// Ten digits are weighed 2 to 9 from the right, then 2 and 3 for the two leftmost.
void regraPIS(Contexto& c)
{
    if (c.ajustarTamanho)
        preencherEsquerda(c.docto, 11, u'0');
    const QStringView d = vista(c.docto);
    if (d.size() != 11 || !ehNumero(d)) {
        c.msg = QStringLiteral("PIS deve ter 11 dígitos. (Apenas números)");
        return;
    }
    TKvCalcDigito& m = *c.modulo;
    m.CalculoPadrao();
    m.setFormulaDigito(frModulo10PIS);
    m.CalcularSobre(d.first(10));
    const int dv = m.DigitoFinal();
    c.setDigito(dv);
    if (valorDigito(d[10]) != dv)
        c.msg = comDigito(QStringLiteral("PIS inválido."), c, u".. Dígito calculado: ");
}

// Both ends are inclusive and must be eight-digit strings, since regraCEP compares them as text.
struct FaixaCEP {
    const char16_t* ini;
    const char16_t* fim;
    const char16_t* uf;
};

// A state may own several ranges, as AM, DF and GO do, and the rows are not strictly sorted, so a
// search must not stop at the first row of a state or at the first larger start.
constexpr FaixaCEP kFaixasCEP[] = {
    {u"01000000", u"19999999", u"SP"}, {u"20000000", u"28999999", u"RJ"},
    {u"29000000", u"29999999", u"ES"}, {u"30000000", u"39999999", u"MG"},
    {u"40000000", u"48999999", u"BA"}, {u"49000000", u"49999999", u"SE"},
    {u"50000000", u"56999999", u"PE"}, {u"57000000", u"57999999", u"AL"},
    {u"58000000", u"58999999", u"PB"}, {u"59000000", u"59999999", u"RN"},
    {u"60000000", u"63999999", u"CE"}, {u"64000000", u"64999999", u"PI"},
    {u"65000000", u"65999999", u"MA"}, {u"66000000", u"68899999", u"PA"},
    {u"68900000", u"68999999", u"AP"}, {u"69000000", u"69299999", u"AM"},
    {u"69300000", u"69399999", u"RR"}, {u"69400000", u"69899999", u"AM"},
    {u"69900000", u"69999999", u"AC"}, {u"70000000", u"72799999", u"DF"},
    {u"72800000", u"72999999", u"GO"}, {u"73000000", u"73699999", u"DF"},
    {u"73700000", u"76799999", u"GO"}, {u"77000000", u"77999999", u"TO"},
    {u"78000000", u"78899999", u"MT"}, {u"76800000", u"76999999", u"RO"},
    {u"79000000", u"79999999", u"MS"}, {u"80000000", u"87999999", u"PR"},
    {u"88000000", u"89999999", u"SC"}, {u"90000000", u"99999999", u"RS"},
};

// The state in c.complemento is optional. Without it the code must fall in some range; with it, in
// a range of that state: 01310100 passes alone or with "SP" but fails with "RJ".
void regraCEP(Contexto& c)
{
    if (c.ajustarTamanho) // the cleaned text is already trimmed
        preencherEsquerda(c.docto, 8, u'0');
    const QStringView d = vista(c.docto);
    if (d.size() != 8 || !ehNumero(d)) {
        c.msg = QStringLiteral("CEP deve ter 8 dígitos. (Apenas números)");
        return;
    }
    // This is a reference to the string behind the context, so trimming it lasts: Validar changes
    // fsComplemento, whereas ValidarDocumento passes a copy of its own.
    QString& uf = *c.complemento;
    const QStringView ufAparada = aparar(uf);
    if (ufAparada.size() != uf.size())
        uf = ufAparada.toString();
    if (!uf.isEmpty() && !ufValida(uf)) {
        c.msg = QStringLiteral("UF inválido: ") + uf;
        return;
    }
    for (const FaixaCEP& f : kFaixasCEP) {
        if (!uf.isEmpty() && uf != QStringView(f.uf))
            continue;
        // Comparing as text gives the numeric order because both sides are exactly eight digits
        // long.
        if (d.compare(QStringView(f.ini)) >= 0 && d.compare(QStringView(f.fim)) <= 0)
            return;
    }
    if (uf.isEmpty())
        c.msg = QStringLiteral("CEP inválido !");
    else
        c.msg = QStringLiteral("CEP inválido para ") + uf + QStringLiteral(" !");
}

// Luhn. The doubling is counted from the check digit so that cards of every
// length (15-digit ones included) get the right digit.
void regraCartao(Contexto& c)
{
    const QStringView d = vista(c.docto);
    if (!ehNumero(d)) {
        c.msg = QStringLiteral("Cartão deve ter apenas Números");
        return;
    }
    const qsizetype n = d.size() - 1;
    int soma = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The digit beside the check digit is always doubled, then every second one going left,
        // whatever the length.
        const int mult = ((n - 1 - i) % 2 == 0) ? 2 : 1;
        const int p = valorDigito(d[i]) * mult;
        // Adds the decimal digits of the product, so a doubled 8 counts as 1 + 6 = 7. For
        // 7992739871 the total is 67 and the check digit 3.
        soma += p / 10 + p % 10;
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
    const int dv = (10 - soma % 10) % 10;
    c.setDigito(dv);
    if (valorDigito(d.back()) != dv)
        c.msg = comDigito(QStringLiteral("Numero do Cartão Inválido."), c, u".. Dígito calculado: ");
}

// The ninth digit checks the first eight with the standard modulo 11; the length test guarantees
// that it exists.
void regraSuframa(Contexto& c)
{
    const QStringView d = vista(c.docto);
    if (d.size() <= 8 || !ehNumero(d)) {
        c.msg = QStringLiteral("Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)");
        return;
    }
    const int dv = moduloPadrao(*c.modulo, d.first(8));
    c.setDigito(dv);
    if (valorDigito(d[8]) != dv)
        c.msg = comDigito(QStringLiteral("Número SUFRAMA inválido."), c, u" Dígito calculado: ");
}

// Weights alternate 3 and 1 from the right, so one loop serves all GTIN lengths. For 400638133393
// the sum is 89 and the digit 1.
int digitoGTIN(QStringView semDigito)
{
    // Left-filled to 13: the digit next to the check digit always weighs 3.
    const qsizetype n = semDigito.size();
    int soma = 0;
    for (int pos = 13; pos >= 1; --pos) {
        // Position 13 maps to the last digit given, and positions go down together with the index.
        // A negative index means a shorter code has run out; the zeros of a fill would add
        // nothing.
        const qsizetype i = n - (14 - pos);
        if (i < 0)
            break;
        const int v = valorDigito(semDigito[i]);
        soma += (pos % 2 == 1) ? v * 3 : v;
    }
    return (10 - soma % 10) % 10;
}

// Besides setting the message it returns the verdict, so that regraPrefixoGTIN can stop before
// reading a prefix from a bad code.
bool regraGTIN(Contexto& c)
{
    const QStringView d = vista(c.docto);
    if (!ehNumero(d)) {
        c.msg = QStringLiteral("Código GTIN inválido, o código GTIN deve conter somente números.");
        return false;
    }
    const qsizetype n = d.size();
    if (n != 8 && n != 12 && n != 13 && n != 14) {
        c.msg = QStringLiteral("Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.");
        return false;
    }
    const int dv = digitoGTIN(d.first(n - 1));
    c.setDigito(dv);
    if (valorDigito(d.back()) != dv) {
        c.msg = comDigito(QStringLiteral("Código GTIN inválido."), c, u" Dígito calculado: ");
        return false;
    }
    return true;
}

// GS1 prefixes handed out to numbering organisations (inclusive ranges).
struct FaixaPrefixo {
    short ini, fim;
};
constexpr FaixaPrefixo kPrefixosGS1[] = {
    {0, 139},   {200, 380}, {383, 383}, {385, 385}, {387, 387}, {389, 389}, {400, 440},
    {450, 471}, {474, 509}, {520, 521}, {528, 531}, {535, 535}, {539, 549}, {560, 560},
    {569, 579}, {590, 590}, {594, 594}, {599, 601}, {603, 604}, {608, 609}, {611, 611},
    {613, 613}, {615, 616}, {618, 629}, {640, 649}, {690, 709}, {729, 746}, {750, 750},
    {754, 755}, {759, 771}, {773, 773}, {775, 775}, {777, 780}, {784, 784}, {786, 786},
    {789, 790}, {800, 850}, {858, 860}, {865, 865}, {867, 880}, {884, 885}, {888, 888},
    {890, 890}, {893, 893}, {896, 896}, {899, 919}, {930, 951}, {955, 955}, {958, 958},
    {960, 969}, {977, 984}, {990, 999},
};

// Expands the ranges into a lookup by prefix, evaluated at compile time. The 1000 entries match
// the three-digit prefixes 000 to 999; a range beyond 999 would fail to compile.
struct TabelaPrefixos {
    std::array<bool, 1000> valido{};
    constexpr TabelaPrefixos()
    {
        for (const FaixaPrefixo& f : kPrefixosGS1)
            for (int p = f.ini; p <= f.fim; ++p)
                valido[p] = true;
    }
};
constexpr TabelaPrefixos kTabelaPrefixos;

void regraPrefixoGTIN(Contexto& c)
{
    if (!regraGTIN(c))
        return;
    // Works on a separate buffer so that padding to 14 does not alter c.docto, which Validar
    // publishes afterwards.
    Buf b;
    const QStringView t = aparar(vista(c.docto));
    b.append(t.data(), t.size());
    preencherEsquerda(b, 14, u'0');
    const QStringView d = vista(b);
    // Six leading zeros after padding mark a GTIN-8, whose prefix starts at index 6: 78912342
    // becomes 00000078912342 and gives 789. For longer codes the prefix follows the first digit:
    // 7891234567895 becomes 07891234567895 and also gives 789.
    const bool seisZeros = d.first(6) == u"000000";
    const QStringView p = seisZeros ? d.mid(6, 3) : d.mid(1, 3);
    const int prefixo = ehNumero(p) ? valorDigito(p[0]) * 100 + valorDigito(p[1]) * 10 + valorDigito(p[2]) : 0;
    if (!kTabelaPrefixos.valido[prefixo])
        c.msg = QStringLiteral("Prefixo \"%1\" do GTIN \"%2\" informado inválido")
                    .arg(QString::number(prefixo), c.documento.toString());
}

void regraRenavam(Contexto& c)
{
    if (c.ajustarTamanho)
        preencherEsquerda(c.docto, 11, u'0');
    const QStringView d = vista(c.docto);
    if (d.size() != 11 || !ehNumero(d)) {
        c.msg = QStringLiteral("RENAVAM deve ter 11 dígitos. (Apenas números)");
        return;
    }
    // These are the standard weights 2 to 9 counted from the right, then 2 and 3, written out from
    // left to right.
    static constexpr int pesos[10] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int soma = 0;
    for (int i = 0; i < 10; ++i)
        soma += valorDigito(d[i]) * pesos[i];
    // Multiplying by 10 before taking the remainder equals 11 minus the remainder of the sum: for
    // 16, 160 % 11 is 6, just as 11 - 5 is. A result of 10 becomes 0.
    int dv = (soma * 10) % 11;
    if (dv == 10)
        dv = 0;
    c.setDigito(dv);
    if (valorDigito(d[10]) != dv)
        c.msg = comDigito(QStringLiteral("RENAVAM inválido."), c, u".. Dígito calculado: ");
}

// Weighs the first nine digits twice, from 9 down to 1 for the first digit and from 1 up to 9 for
// the second. Unlike most numeric rules, it neither pads the text nor stores the calculated
// digits.
void regraCNH(Contexto& c)
{
    const QStringView d = vista(c.docto);
    if (d.size() != 11 || !ehNumero(d)) {
        c.msg = QStringLiteral("C.N.H. deve ter 11 dígitos. (Apenas números)");
        return;
    }
    if (todosIguais(d)) {
        c.msg = QStringLiteral("C.N.H. não deve conter números repetidos !");
        return;
    }
    int s1 = 0, s2 = 0;
    for (int pos = 1; pos <= 9; ++pos) {
        const int v = valorDigito(d[pos - 1]);
        s1 += v * (10 - pos);
        s2 += v * pos;
    }
    const int r1 = s1 % 11;
    // A first remainder of 10 makes the first digit 0 and also lowers the second by 2. The result
    // may go negative and wraps by 11: 0 - 2 becomes 9, and 1 - 2 becomes 10, which then turns
    // into 0.
    const int correcao = r1 == 10 ? -2 : 0;
    const int d1 = r1 > 9 ? 0 : r1;
    int d2 = s2 % 11 + correcao;
    if (d2 < 0)
        d2 += 11;
    if (d2 > 9)
        d2 = 0;
    if (valorDigito(d[9]) != d1 || valorDigito(d[10]) != d2)
        c.msg = QStringLiteral("C.N.H. Inválida !!");
}

// Checks only the length and that the characters are ASCII letters or digits. The order of letters
// and digits is not examined, so "1234567" passes.
void regraPlaca(Contexto& c)
{
    const QStringView d = vista(c.docto);
    bool ok = d.size() == 7;
    for (QChar ch : d) {
        const char16_t u = ch.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            ok = false;
    }
    if (!ok)
        c.msg = QStringLiteral("Placa deve ter 7 dígitos. (Somente letras e números)");
}

void regraCNS(Contexto& c)
{
    if (c.ajustarTamanho)
        preencherEsquerda(c.docto, 15, u'0');
    const QStringView d = vista(c.docto);
    if (d.size() != 15) {
        c.msg = QStringLiteral("O número do Cartão Nacional do SUS deve ter 15 dígitos");
        return;
    }
    const QString invalido = QStringLiteral("O número do Cartão Nacional do SUS informado é inválido!");
    // A card number is digits only; a letter must not slip through as a 0.
    if (!ehNumero(d)) {
        c.msg = invalido;
        return;
    }
    TKvCalcDigito& m = *c.modulo;
    const char16_t primeiro = d[0].unicode();
    // Numbers starting with 1 or 2 are built from eleven base digits, a three-digit filler and a
    // check digit. Weights 5 to 15 from the right cover the eleven digits exactly once.
    if (primeiro == '1' || primeiro == '2') {
        m.CalculoPadrao();
        m.setMultiplicadorInicial(5);
        m.setMultiplicadorFinal(15);
        m.CalcularSobre(d.first(11));
        const int soma = m.SomaDigitos();
        const int r = soma % 11;
        bool ok;
        // Remainder 1 would need a check digit of 10. The filler becomes "001" instead, whose 1
        // has weight 2 and adds 2 to the sum; the remainder is then 3 and the check digit 8.
        if (r == 1) {
            const int dv = 11 - ((soma + 2) % 11);
            ok = d.mid(11, 3) == u"001" && valorDigito(d[14]) == dv;
        } else {
            const int dv = r == 0 ? 0 : 11 - r;
            ok = d.mid(11, 3) == u"000" && valorDigito(d[14]) == dv;
        }
        if (!ok)
            c.msg = invalido;
    } else if (primeiro == '7' || primeiro == '8' || primeiro == '9') {
        // Here there is no separate check digit: all fifteen digits, weighted 15 down to 1 from
        // the left, must add up to a multiple of 11.
        m.CalculoPadrao();
        m.setMultiplicadorInicial(1);
        m.setMultiplicadorFinal(15);
        m.CalcularSobre(d);
        if (m.SomaDigitos() % 11 != 0)
            c.msg = invalido;
    } else {
        c.msg = invalido;
    }
}

bool emailCaractereProibido(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 128) {
        static constexpr char ascii[] = " *;:\\|#$%&!()][{}<>+";
        // The test against 0 skips the terminator of the literal, which is part of the array.
        for (char a : ascii)
            if (a != 0 && u == char16_t(a))
                return true;
        return false;
    }
    static constexpr char16_t outros[] = u"àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ§˜ˆ´ªº¹²³";
    for (char16_t p : outros)
        if (p != 0 && u == p)
            return true;
    return false;
}

// Gathers everything in one pass and decides at the end. It needs exactly one "@", a dot somewhere
// after it, no two dots in a row and no forbidden character. As the raw text is read, a leading
// blank makes the address invalid.
void regraEmail(Contexto& c)
{
    const QStringView e = c.documento; // as typed, not trimmed
    const qsizetype n = e.size();
    if (n < 8) {
        c.msg = QStringLiteral("e-mail não pode conter menos do que 8 caracteres!");
        return;
    }
    qsizetype arroba = -1;
    int arrobas = 0;
    bool ponto = false, pontoDepois = false, pontoDuplo = false, proibido = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = e[i];
        if (ch == u'@') {
            ++arrobas;
            arroba = i;
        } else if (ch == u'.') {
            ponto = true;
            pontoDepois = pontoDepois || arroba >= 0;
            pontoDuplo = pontoDuplo || (i > 0 && e[i - 1] == u'.');
        } else if (emailCaractereProibido(ch)) {
            proibido = true;
        }
    }
    bool ok = arrobas == 1 && ponto && pontoDepois && !pontoDuplo && !proibido;
    // The order of these tests matters. Once there is one "@" and it is neither first nor last,
    // the neighbours read on the next line are sure to exist.
    ok = ok && e.front() != u'.' && e.front() != u'@' && e.back() != u'.' && e.back() != u'@';
    ok = ok && e[arroba - 1] != u'.' && e[arroba + 1] != u'.';
    if (!ok)
        c.msg = QStringLiteral("e-mail inválido!");
}

// Validar steps 1 to 3 on an already prepared context; true when valid.
bool executar(Contexto& c, TKvValTipoDocto tipo, QStringView ignorar, bool permiteVazio)
{
    c.msg.clear();
    c.nDigito = 0;
    limpar(c.documento, ignorar, tipo == docEmail, c.docto);
    // Emptiness is judged after cleaning, so a text made only of ignored characters, such as
    // "./-", counts as empty too.
    if (c.docto.isEmpty()) {
        if (permiteVazio)
            return true;
        c.msg = rotulo(tipo) + QStringLiteral(" não pode ser vazio.");
        return false;
    }
    switch (tipo) {
    case docCPF: regraCPF(c); break;
    case docCNPJ: regraCNPJ(c); break;
    case docUF: regraUF(c); break;
    case docInscEst: regraInscEst(c); break;
    case docNumCheque: regraCheque(c); break;
    case docPIS: regraPIS(c); break;
    case docCEP: regraCEP(c); break;
    case docCartaoCredito: regraCartao(c); break;
    case docSuframa: regraSuframa(c); break;
    case docGTIN: regraGTIN(c); break;
    case docRenavam: regraRenavam(c); break;
    case docEmail: regraEmail(c); break;
    case docCNH: regraCNH(c); break;
    case docPrefixoGTIN: regraPrefixoGTIN(c); break;
    case docCAEPF: regraCAEPF(c); break;
    case docPlacaMercosul: regraPlaca(c); break;
    case docCNS: regraCNS(c); break;
    }
    return c.msg.isEmpty();
}

QString somenteNumeros(QStringView s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (ehDigito(c))
            r.append(c);
    return r;
}

// The result always has exactly n characters: shorter text is filled, longer text keeps its first
// n and loses the end.
QString preencherEsquerda(const QString& s, qsizetype n, QChar c)
{
    if (s.size() >= n)
        return s.left(n);
    return QString(n - s.size(), c) + s;
}

QString preencherDireita(const QString& s, qsizetype n, QChar c)
{
    if (s.size() >= n)
        return s.left(n);
    return s + QString(n - s.size(), c);
}

// Keeps the last character, so "000" becomes "0" rather than an empty string; empty input stays
// empty.
QString removerZerosEsquerda(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() - 1 && s[i] == u'0')
        ++i;
    return s.mid(i);
}

QString letrasENumeros(QStringView s)
{
    QString r;
    r.reserve(s.size());
    for (QChar ch : s) {
        const char16_t u = ch.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            r.append(ch);
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Component

TKvValidador::TKvValidador(QObject* AOwner)
    : QObject(AOwner), fsModulo(new TKvCalcDigito)
{
}

// fsModulo is a plain pointer allocated by the constructor and owned here.
TKvValidador::~TKvValidador()
{
    delete fsModulo;
}

// A new value discards the previous outcome: the message says that Validar has not run and the
// calculated digit is cleared. Setting the same value again keeps the last result.
void TKvValidador::setDocumento(const QString& v)
{
    if (v == fsDocumento)
        return;
    fsDocumento = v;
    fsMsgErro = QStringLiteral("Função Validar não foi chamada");
    fsDigitoCalculado.clear();
    Buf b;
    limpar(fsDocumento, fsIgnorarChar, fsTipoDocto == docEmail, b);
    fsDocto = vista(b).toString();
}

bool TKvValidador::Validar()
{
    // The context only borrows from the component, holding a view of the document and pointers to
    // the complement and calculator, so it must not outlive this call.
    Contexto c;
    c.documento = fsDocumento;
    c.complemento = &fsComplemento;
    c.ajustarTamanho = fsAjustarTamanho;
    c.exibeDigitoCorreto = fsExibeDigitoCorreto;
    c.modulo = fsModulo;
    const bool ok = executar(c, fsTipoDocto, fsIgnorarChar, fsPermiteVazio);
    // The results are stored before the handler runs or the exception is thrown, so both find the
    // component up to date. With both enabled, the handler runs first.
    fsDocto = vista(c.docto).toString();
    fsMsgErro = c.msg;
    fsDigitoCalculado = c.digitoTexto();
    if (ok)
        return true;
    if (fsOnMsgErro)
        fsOnMsgErro(fsMsgErro);
    if (fsRaiseExcept)
        throw EKvValidador(fsMsgErro);
    return false;
}

// Starts again from the typed document rather than fsDocto, so it works without a prior Validar.
// Kinds without a mask return the cleaned text.
QString TKvValidador::Formatar() const
{
    Buf b;
    limpar(fsDocumento, fsIgnorarChar, fsTipoDocto == docEmail, b);
    const QString d = vista(b).toString();
    switch (fsTipoDocto) {
    case docCPF: return FormatarCPF(d);
    case docCNPJ: return FormatarCNPJ(d);
    case docInscEst: return FormatarIE(d, fsComplemento);
    case docNumCheque: return FormatarCheque(d);
    case docPIS: return FormatarPIS(d);
    case docCEP: return FormatarCEP(d);
    case docSuframa: return FormatarSUFRAMA(d);
    case docCAEPF: return FormatarCAEPF(d);
    case docPlacaMercosul: return FormatarPlaca(d);
    default: return d;
    }
}

// ---------------------------------------------------------------------------
// Plain validation functions: same rules, no component to build.

QString ValidarDocumento(TKvValTipoDocto tipo, const QString& documento, const QString& complemento)
{
    TKvCalcDigito modulo;
    // A copy, because regraCEP may trim the complement in place and the caller's string is const.
    QString comp = complemento;
    Contexto c;
    c.documento = documento;
    c.complemento = &comp;
    c.modulo = &modulo;
    // Dots, slashes and hyphens are ignored and empty text is an error. An empty return value
    // means the document is valid.
    if (executar(c, tipo, u"./-", false))
        return {};
    return c.msg;
}

QString ValidarCPF(const QString& documento) { return ValidarDocumento(docCPF, documento); }
QString ValidarCNPJ(const QString& documento) { return ValidarDocumento(docCNPJ, documento); }
QString ValidarIE(const QString& ie, const QString& uf) { return ValidarDocumento(docInscEst, ie, uf); }
QString ValidarGTIN(const QString& gtin) { return ValidarDocumento(docGTIN, gtin); }
QString ValidarPrefixoGTIN(const QString& gtin) { return ValidarDocumento(docPrefixoGTIN, gtin); }
QString ValidarUF(const QString& uf) { return ValidarDocumento(docUF, uf); }

// Counts digits only, so punctuation does not affect the choice: "111.444.777-35" has 11 and is
// checked as a CPF, while 12 or more go to the CNPJ rule.
QString ValidarCNPJouCPF(const QString& documento)
{
    int digitos = 0;
    for (QChar c : documento)
        if (ehDigito(c))
            ++digitos;
    return digitos > 11 ? ValidarCNPJ(documento) : ValidarCPF(documento);
}

QString ValidarEmail(const QString& email)
{
    // A space here means that no separator was found.
    QChar delimitador = u' ';
    for (QChar d : {QChar(u';'), QChar(u','), QChar(u'|')})
        if (email.contains(d)) {
            delimitador = d;
            break;
        }
    if (delimitador == u' ')
        return ValidarDocumento(docEmail, email);

    // Strict splitting: only the delimiter splits; a double-quoted part may
    // hold the delimiter ("" inside quotes stands for one quote).
    const qsizetype n = email.size();
    qsizetype i = 0;
    auto validarItem = [](const QString& item) { return ValidarDocumento(docEmail, item); };
    while (i < n) {
        QString item;
        if (email[i] == u'"') {
            ++i;
            while (i < n) {
                if (email[i] == u'"') {
                    // A doubled quote adds one quote to the item and reading goes on; a single one
                    // closes the quoted part.
                    if (i + 1 < n && email[i + 1] == u'"') {
                        item.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(email[i++]);
            }
        } else {
            const qsizetype ini = i;
            while (i < n && email[i] != delimitador)
                ++i;
            item = email.mid(ini, i - ini);
        }
        // Two separators in a row produce an empty item, which fails here as empty.
        const QString msg = validarItem(item);
        if (!msg.isEmpty())
            return msg;
        if (i < n && email[i] == delimitador) {
            ++i;
            if (i == n) // a trailing delimiter leaves one empty address
                return validarItem(QString());
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Formatting

QString FormatarMascaraNumerica(const QString& valor, const QString& mascara)
{
    // Fills the mask from right to left, so a short value gets zeros on the left and a long one
    // loses its leading characters: "123" in "**-**" becomes "01-23". The result always has the
    // length of the mask.
    const QStringView v = aparar(valor);
    QString r(mascara.size(), Qt::Uninitialized);
    qsizetype iv = v.size() - 1;
    for (qsizetype im = mascara.size() - 1; im >= 0; --im) {
        if (mascara[im] == u'*')
            r[im] = iv >= 0 ? v[iv--] : QChar(u'0');
        else
            r[im] = mascara[im];
    }
    return r;
}

// Fills from left to right and stops when the value ends, without padding: "123" in "**-**"
// becomes "12-3", and "12" stays "12" with no trailing hyphen.
QString AplicarMascara(const QString& valor, const QString& mascara)
{
    const QStringView v = aparar(valor);
    QString r;
    r.reserve(mascara.size());
    qsizetype iv = 0;
    for (qsizetype im = 0; im < mascara.size() && iv < v.size(); ++im) {
        if (mascara[im] == u'*')
            r.append(v[iv++]);
        else
            r.append(mascara[im]);
    }
    return r;
}

// Drops a character only where it equals the mask's literal at the same position, so "12-34" and
// the bare "1234" both give "1234" with "**-**". Text beyond the mask is cut off.
QString RemoverMascara(const QString& valor, const QString& mascara)
{
    const QStringView v = aparar(valor);
    QString r;
    const qsizetype n = qMin(v.size(), mascara.size());
    r.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (mascara[i] == u'*' || v[i] != mascara[i])
            r.append(v[i]);
    return r;
}

// Punctuation is removed before padding so that only digits count towards the eleven: "1234"
// becomes "000.000.012-34".
QString FormatarCPF(const QString& cpf)
{
    return FormatarMascaraNumerica(preencherEsquerda(somenteNumeros(cpf), 11, u'0'),
                                   QStringLiteral("***.***.***-**"));
}

QString FormatarCNPJ(const QString& cnpj)
{
    return FormatarMascaraNumerica(preencherEsquerda(somenteNumeros(cnpj), 14, u'0'),
                                   QStringLiteral("**.***.***/****-**"));
}

QString FormatarCAEPF(const QString& caepf)
{
    return FormatarMascaraNumerica(preencherEsquerda(somenteNumeros(caepf), 14, u'0'),
                                   QStringLiteral("***.***.***/***-**"));
}

QString FormatarCNPJouCPF(const QString& documento)
{
    const QString d = somenteNumeros(documento);
    // Without this test, text with no digits would come out as a CPF full of zeros.
    if (d.isEmpty())
        return {};
    return d.size() == 14 ? FormatarCNPJ(d) : FormatarCPF(d);
}

QString FormatarIE(const QString& ie, const QString& uf)
{
    // The word for an exempt registration has no number to mask, so it is returned exactly as
    // typed, whatever its case or surrounding blanks.
    if (aparar(ie).toString().toUpper() == u"ISENTO")
        return ie;
    const QString ln = letrasENumeros(ie);
    // The mask is chosen by the registration's own characters, so an IE that
    // already carries its punctuation formats the same as the bare one.
    return FormatarMascaraNumerica(ln, MascaraIE(ln, uf));
}

// The seventh character is the check digit: "12345" is padded to "0012345" and becomes "001234-5".
QString FormatarCheque(const QString& cheque)
{
    const QString s = preencherEsquerda(aparar(cheque).toString(), 7, u'0');
    return s.left(6) + u'-' + s.mid(6, 1);
}

QString FormatarPIS(const QString& pis)
{
    const QString s = preencherEsquerda(aparar(pis).toString(), 11, u'0');
    return s.left(2) + u'.' + s.mid(2, 5) + u'.' + s.mid(7, 3) + u'.' + s.mid(10, 1);
}

// Up to five digits are taken as the front part of the code and completed with zeros on the right:
// "1310" becomes "01310-000". Six or seven are taken as a full code that lost its leading zeros:
// "1310100" becomes "01310-100".
QString FormatarCEP(const QString& cep)
{
    QString s = somenteNumeros(cep);
    if (s.size() < 5)
        s = preencherEsquerda(s, 5, u'0');
    if (s.size() == 5)
        s = preencherDireita(s, 8, u'0');
    else
        s = preencherEsquerda(s, 8, u'0');
    return s.left(5) + u'-' + s.mid(5, 3);
}

// An int cannot hold leading zeros; the padding in FormatarCEP puts them back.
QString FormatarCEPNumerico(int cep)
{
    return FormatarCEP(QString::number(cep));
}

QString FormatarSUFRAMA(const QString& suframa)
{
    return suframa;
}

QString FormatarPlaca(const QString& placa)
{
    const QString s = aparar(placa).toString().toUpper();
    return s.left(3) + u'-' + s.mid(3, 4);
}

QString FormatarFone(const QString& fone, const QString& ddd)
{
    QString n = somenteNumeros(fone);
    // Remembered before the zeros are stripped, because the mask for 0800-style numbers depends on
    // it.
    const bool comecaZero = n.startsWith(u'0');
    n = removerZerosEsquerda(n);
    if (n.isEmpty() || n == u"0")
        return {};
    qsizetype conta = n.size();
    // Up to nine digits means that the area code is absent. conta rises by 2, so a non-empty ddd
    // must have at least two characters.
    if (conta <= 9 && !ddd.isEmpty()) {
        n = ddd.left(2) + n;
        conta += 2;
    }
    // Removes a zero dialled between the two-digit country code and the area code: "5501199998888"
    // becomes "551199998888", shown as "+55(11)9999-8888".
    if (conta > 12) {
        n = n.left(2) + removerZerosEsquerda(n.mid(2));
        conta = n.size();
    }
    // The mask follows the digit count. "08001234567" has lost its zero and counts ten; its mask
    // has eleven places, and the fill restores the zero as "0800-123-4567". Counts below nine use
    // the plain eight-place mask, padded with zeros.
    QString mascara;
    if (conta == 9)
        mascara = QStringLiteral("*****-****");
    else if (conta == 10)
        mascara = (comecaZero && n.mid(1, 2) == u"00") ? QStringLiteral("****-***-****")
                                                        : QStringLiteral("(**)****-****");
    else if (conta == 11)
        mascara = QStringLiteral("(**)*****-****");
    else if (conta == 12)
        mascara = QStringLiteral("+**(**)****-****");
    else if (conta >= 13)
        mascara = QStringLiteral("+**(**)*****-****");
    else
        mascara = QStringLiteral("****-****");
    return FormatarMascaraNumerica(n, mascara);
}

// Uses a calculator of its own, so no component's settings are touched. "123" with weights 2 to 9
// returns "6".
QString CalcularModulo11(const QString& documento, int multiplicadorInicial, int multiplicadorFinal)
{
    TKvCalcDigito m;
    m.setDocumento(documento);
    m.setMultiplicadorInicial(multiplicadorInicial);
    m.setMultiplicadorFinal(multiplicadorFinal);
    m.setFormulaDigito(frModulo11);
    m.Calcular();
    return QString::number(m.DigitoFinal());
}
