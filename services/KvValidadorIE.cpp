// State registrations (IE): one generic engine driven by a parameter set per
// state, and the display masks per state.
#include "services/KvValidador.h"
#include "services/KvValidadorInterno.h"

#include <cstdint>
#include <cstring>

namespace kvvalidador {

namespace {

// Flags that combine in DigitoIE::rotina. With none set, the digit is simply the weighted sum
// modulo the modulus.
enum : std::uint8_t {
    rotA = 1, // adds the tens digit of every product
    rotB = 2, // sum × 10
    rotC = 4, // sum + 5 + 4 × (replacement for 11)
    rotE = 8, // modulus minus remainder
};

// Recipe for one check digit. The position counts from 1, while the weights are indexed from 0.
// Weights left out are 0, so the digit's own place adds nothing to its sum.
struct DigitoIE {
    std::int8_t pos = 0; // 0: no such digit
    std::uint8_t rotina = 0;
    std::int8_t modulo = 11;
    std::int8_t pesos[14] = {}; // weight of each position, from the left
};

// Layout of one registration format. A length of 0 means there is no format, and a y without a
// position means a single check digit. The two replacements stand in for results of 10 and 11,
// which do not fit in one digit.
struct FormaIE {
    std::int8_t tam = 0;
    // Pattern of each position that is not "0-9", "DVX" or "DVY".
    const char* fixos[14] = {};
    DigitoIE x;
    DigitoIE y;
    std::int8_t subst10 = 0;
    std::int8_t subst11 = 0;
};

// For 12345678 the sum is 9+16+21+24+25+24+21+16 = 156. The remainder by 11 is 2, so the digit is
// 11 - 2 = 9.
constexpr DigitoIE kPadrao9{9, rotE, 11, {9, 8, 7, 6, 5, 4, 3, 2}};

// Builds the nine-digit layout shared by many states, where only the first two positions may be
// restricted. Results of 10 and 11 both become 0.
constexpr FormaIE forma9(const char* p1 = nullptr, const char* p2 = nullptr)
{
    FormaIE f;
    f.tam = 9;
    f.fixos[0] = p1;
    f.fixos[1] = p2;
    f.x = kPadrao9;
    return f;
}

constexpr FormaIE kAC9 = forma9("0", "1");
// The weights of the second digit reach position 12, so it depends on the first check digit.
constexpr FormaIE kAC13{13, {"0", "1"},
                        {12, rotE, 11, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}},
                        {13, rotE, 11, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}}};
// Multiplying the sum by 10 modulo 11 gives the same digit as 11 minus the remainder, except that
// a remainder of 0 gives 0 directly instead of 11.
constexpr FormaIE kAL{9, {"2", "4"}, {9, rotB, 11, {9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kAP{9, {"0", "3"}, {9, rotC | rotE, 11, {9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kAM = forma9();
// The digits stand in reverse order: x is the last position and is computed first, then y at
// position 8 uses it with weight 2. The 0 in y's weights skips y's own place. The modulus here is
// a default that regraInscEst replaces.
constexpr FormaIE kBA{9, {},
                      {9, rotE, 11, {8, 7, 6, 5, 4, 3, 2}},
                      {8, rotE, 11, {9, 8, 7, 6, 5, 4, 3, 0, 2}}};
constexpr FormaIE kCE = forma9("0");
constexpr FormaIE kDF{13, {"0", "7,8"},
                      {12, rotE, 11, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}},
                      {13, rotE, 11, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}}};
constexpr FormaIE kES = forma9();
constexpr FormaIE kGO = forma9("1,2");
constexpr FormaIE kMA = forma9("1", "2");
constexpr FormaIE kMT{11, {}, {11, rotE, 11, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kMS = forma9("2", "8");
// The first digit sums the digits of each product: 8 × 2 = 16 adds 16 + 1 = 17, which modulo 10
// equals 1 + 6.
constexpr FormaIE kMG{13, {},
                      {12, rotA | rotE, 10, {1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2}},
                      {13, rotE, 11, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}}};
constexpr FormaIE kPA = forma9("1", "5");
constexpr FormaIE kPB = forma9("1", "6");
constexpr FormaIE kPR{10, {},
                      {9, rotE, 11, {3, 2, 7, 6, 5, 4, 3, 2}},
                      {10, rotE, 11, {4, 3, 2, 7, 6, 5, 4, 3, 2}}};
// A result of 10 becomes 0 but 11 becomes 1, unlike the layouts that turn both into 0.
constexpr FormaIE kPE14{14, {"1", "8", "1-9"},
                        {14, rotE, 11, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 1};
constexpr FormaIE kPE9{9, {},
                       {8, rotE, 11, {8, 7, 6, 5, 4, 3, 2}},
                       {9, rotE, 11, {9, 8, 7, 6, 5, 4, 3, 2}}};
constexpr FormaIE kPI = forma9("1", "9");
constexpr FormaIE kRJ{8, {"1,7,8,9"}, {8, rotE, 11, {2, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kRN9{9, {"2", "0"}, {9, rotB, 11, {9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kRN10{10, {"2", "0"}, {10, rotB, 11, {10, 9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kRS{10, {}, {10, rotE, 11, {2, 9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
// The first three positions have weight 0, so changing them does not change the check digit.
constexpr FormaIE kRO9{9, {"1-9"}, {9, rotE, 11, {0, 0, 0, 6, 5, 4, 3, 2}}, {}, 0, 1};
constexpr FormaIE kRO14{14, {}, {14, rotE, 11, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}}, {}, 0, 1};
// The remainder by 9 is the digit itself and never exceeds 8, so no replacement applies. For
// 24006628 the sum is 154, which gives 1.
constexpr FormaIE kRR{9, {"2", "4"}, {9, 0, 9, {1, 2, 3, 4, 5, 6, 7, 8}}, {}, 0, 0};
constexpr FormaIE kSC = forma9();
constexpr FormaIE kSE = forma9();
// The check digit sits at position 10. The three positions after it must be digits but enter no
// sum.
constexpr FormaIE kSPProdutor{13, {"P"}, {10, 0, 11, {0, 1, 3, 4, 5, 6, 7, 8, 10}}, {}, 0, 0};
constexpr FormaIE kSP{12, {},
                      {9, 0, 11, {1, 3, 4, 5, 6, 7, 8, 10}},
                      {12, 0, 11, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}}};
// Positions 3 and 4 are held to their lists but have weight 0, so they do not affect the check
// digit.
constexpr FormaIE kTO11{11, {"2", "9", "0,9", "1,2,3,9"},
                        {11, rotE, 11, {9, 8, 0, 0, 7, 6, 5, 4, 3, 2}}, {}, 0, 0};
constexpr FormaIE kTO9 = forma9();

// "EX" is accepted as a code although formaDe has no layout for it.
constexpr char16_t kUFs[][3] = {u"AC", u"AL", u"AP", u"AM", u"BA", u"CE", u"DF", u"ES", u"GO", u"MA",
                                 u"MT", u"MS", u"MG", u"PA", u"PB", u"PR", u"PE", u"PI", u"RJ", u"RN",
                                 u"RS", u"RO", u"RR", u"SC", u"SP", u"SE", u"TO", u"EX"};

bool mesmaUF(QStringView uf, const char16_t* sigla)
{
    return uf.size() == 2 && uf[0] == QChar(sigla[0]) && uf[1] == QChar(sigla[1]);
}

// The form of the state for this registration, or null (EX and unknown codes).
const FormaIE* formaDe(QStringView uf, QStringView ie)
{
    if (uf.size() != 2)
        return nullptr;
    const qsizetype n = ie.size();
    // Packs both letters into one key, so "AC" becomes 0x4143. Where a state has two layouts, the
    // length at this moment picks one, and any other length falls to the second: an AC text of 12
    // characters is held to the 13-digit layout.
    switch (uf[0].unicode() << 8 | uf[1].unicode()) {
    case 'A' << 8 | 'C': return n == 9 ? &kAC9 : &kAC13;
    case 'A' << 8 | 'L': return &kAL;
    case 'A' << 8 | 'P': return &kAP;
    case 'A' << 8 | 'M': return &kAM;
    case 'B' << 8 | 'A': return &kBA;
    case 'C' << 8 | 'E': return &kCE;
    case 'D' << 8 | 'F': return &kDF;
    case 'E' << 8 | 'S': return &kES;
    case 'G' << 8 | 'O': return &kGO;
    case 'M' << 8 | 'A': return &kMA;
    case 'M' << 8 | 'T': return &kMT;
    case 'M' << 8 | 'S': return &kMS;
    case 'M' << 8 | 'G': return &kMG;
    case 'P' << 8 | 'A': return &kPA;
    case 'P' << 8 | 'B': return &kPB;
    case 'P' << 8 | 'R': return &kPR;
    case 'P' << 8 | 'E': return n == 14 ? &kPE14 : &kPE9;
    case 'P' << 8 | 'I': return &kPI;
    case 'R' << 8 | 'J': return &kRJ;
    case 'R' << 8 | 'N': return n == 9 ? &kRN9 : &kRN10;
    case 'R' << 8 | 'S': return &kRS;
    case 'R' << 8 | 'O': return n == 9 ? &kRO9 : &kRO14;
    case 'R' << 8 | 'R': return &kRR;
    case 'S' << 8 | 'C': return &kSC;
    case 'S' << 8 | 'P': return (n > 0 && ie[0] == u'P') ? &kSPProdutor : &kSP;
    case 'S' << 8 | 'E': return &kSE;
    case 'T' << 8 | 'O': return n == 11 ? &kTO11 : &kTO9;
    default: return nullptr;
    }
}

// A fixed pattern wins over the check-digit names. The result also goes as it stands into the
// operator's message, so changing a pattern's text changes that message.
const char* padraoDaPosicao(const FormaIE& f, int pos)
{
    if (f.fixos[pos - 1])
        return f.fixos[pos - 1];
    if (pos == f.x.pos)
        return "DVX";
    if (pos == f.y.pos)
        return "DVY";
    return "0-9";
}

bool posicaoConfere(QChar ch, const char* esp)
{
    const std::size_t n = std::strlen(esp);
    // The hyphen test separates the range "0-9" from the list "0,9", which has the same length and
    // the same ends.
    if (n == 3 && (esp[0] == 'D' || (esp[0] == '0' && esp[2] == '9' && esp[1] == '-')))
        return ehDigito(ch); // "0-9", "DVX", "DVY"
    const char16_t u = ch.unicode();
    if (n == 3 && esp[1] == '-')
        return u >= char16_t(esp[0]) && u <= char16_t(esp[2]);
    if (n == 1)
        return u == char16_t(esp[0]);
    for (std::size_t i = 0; i < n; ++i) // list such as "1,7,8,9"
        if (u == char16_t(esp[i]))
            return true;
    return false;
}

// The weights are aligned with the left end, so the text must already have the layout's full
// length.
int calcularDigito(QStringView ie, const DigitoIE& d, int modulo, std::uint8_t rotina, int subst10, int subst11)
{
    int soma = 0;
    for (qsizetype i = 0; i < ie.size() && i < 14; ++i) {
        if (!ehDigito(ie[i]))
            continue;
        const int produto = valorDigito(ie[i]) * d.pesos[i];
        soma += produto;
        if (rotina & rotA)
            soma += produto / 10;
    }
    if (!(rotina & rotA)) {
        // These adjustments change the sum before the remainder is taken. For AP, 03012345 sums to
        // 74; adding 5 gives 79, whose remainder by 11 is 2, so the digit is 9. With a replacement
        // of 1 for 11, the addition is 9 instead of 5.
        if (rotina & rotB)
            soma *= 10;
        else if (rotina & rotC)
            soma += 5 + 4 * subst11;
    }
    int digito = soma % modulo;
    if (rotina & rotE)
        digito = modulo - digito;
    // With rotE, a remainder of 0 gives the modulus itself: 11 for modulus 11, but 10 for modulus
    // 10, so the two cases use different replacements.
    if (digito == 10)
        digito = subst10;
    else if (digito == 11)
        digito = subst11;
    return digito;
}

} // namespace

bool ufValida(QStringView uf)
{
    for (const auto& sigla : kUFs)
        if (mesmaUF(uf, sigla))
            return true;
    return false;
}

// The first failing check sets the message and ends the rule; an untouched message means valid.
// The complement pointer must not be null, and the document may come back padded or cut.
void regraInscEst(Contexto& c)
{
    // Exemption is settled before the state is looked at, so it passes even with no state given.
    if (vista(c.docto) == u"ISENTO") // the cleaned text is trimmed and upper-cased
        return;
    const QString& uf = *c.complemento;
    if (uf.isEmpty()) {
        c.msg = QStringLiteral("Informe a UF no campo Complemento");
        return;
    }
    if (!ufValida(uf)) {
        c.msg = QStringLiteral("UF inválido: ") + uf;
        return;
    }
    {
        const QStringView ie = vista(c.docto);
        // Requiring two characters lets the BA and GO branches read the first two positions. A
        // leading P is let through for any state here; outside the SP producer layout, the
        // position patterns reject it later.
        bool ok = ie.size() >= 2 && (ehDigito(ie[0]) || ie[0] == u'P');
        for (qsizetype i = 1; ok && i < ie.size(); ++i)
            ok = ehDigito(ie[i]);
        if (!ok) {
            c.msg = QStringLiteral("Caracteres inválidos na Inscrição Estadual");
            return;
        }
    }

    QString erroPrefixo; // GO: reported only when nothing later fails
    auto falha = [&](const QString& m) {
        c.msg = QStringLiteral("Insc.Estadual inválida para ") + uf + u' ' + m;
    };

    // This padding happens even without ajustarTamanho and must precede formaDe and the reading of
    // BA's second digit. An eight-digit 12345663 becomes 012345663, and a nine-digit MT number
    // gains two zeros.
    const bool ba = uf == u"BA";
    if (ba && c.docto.size() < 9)
        preencherEsquerda(c.docto, 9, u'0');
    else if (uf == u"MT" && c.docto.size() == 9)
        preencherEsquerda(c.docto, 11, u'0');

    const FormaIE* forma = formaDe(uf, vista(c.docto));
    // Works on a copy because the branches below adjust it per document, while the constants are
    // shared. The original pointer is kept to tell which layout was chosen.
    FormaIE f = forma ? *forma : FormaIE{};
    {
        const QStringView ie = vista(c.docto);
        if (ba) {
            const char16_t seg = ie[1].unicode();
            // The second digit selects the modulus for both check digits. In 012345663 it is 1, so
            // modulus 10 applies: x sums to 77 and gives 3, then y sums to 104 and gives 6.
            const int mod = ((seg >= '0' && seg <= '5') || seg == '8') ? 10 : 11;
            f.x.modulo = std::int8_t(mod);
            f.y.modulo = std::int8_t(mod);
        } else if (forma == &kAP) {
            // Texts of equal length compare in numeric order. Below the first bound the table's
            // defaults stay; inside the range 11 becomes 1, which also raises the added constant;
            // from 030190230 on nothing is added.
            if (ie.compare(u"030170010") >= 0 && ie.compare(u"030190229") <= 0)
                f.subst11 = 1;
            else if (ie.compare(u"030190230") >= 0)
                f.x.rotina = rotE;
        } else if (forma == &kGO) {
            const int prefixo = valorDigito(ie[0]) * 10 + valorDigito(ie[1]);
            const bool numero = ehDigito(ie[0]);
            if (!numero || !(prefixo == 10 || prefixo == 11 || (prefixo >= 20 && prefixo <= 29)))
                erroPrefixo = QStringLiteral("Prefixo IE Inválido 10 ou 11 / 20 a 29");
            // Inside this range a remainder of 1, which yields 10, gives the digit 1 instead of 0.
            if (ie.compare(u"101031050") >= 0 && ie.compare(u"101199979") <= 0)
                f.subst10 = 1;
        }
    }

    if (c.ajustarTamanho && f.tam > 0)
        preencherEsquerda(c.docto, f.tam, u'0');
    else if (c.ajustarTamanho)
        c.docto.clear(); // padding to 0 characters

    // The view is taken again because padding or clearing changes the buffer's length, which an
    // earlier view would not follow.
    const QStringView ie = vista(c.docto);
    // A length of 0 fails here whatever was typed, which is how "EX" ends unless the text is
    // ISENTO.
    if (f.tam <= 0 || ie.size() != f.tam) {
        falha(QStringLiteral("Tamanho inválido: Esperado %1 caracteres, mas foram digitados somente %2 caracteres.")
                  .arg(QString::number(f.tam), QString::number(ie.size())));
        return;
    }
    for (int pos = 1; pos <= f.tam; ++pos) {
        const char* esp = padraoDaPosicao(f, pos);
        if (!posicaoConfere(ie[pos - 1], esp)) {
            falha(QStringLiteral("Dígito %1 deveria ser %2 ")
                      .arg(QString::number(pos), QString::fromLatin1(esp)));
            return;
        }
    }
    // The order matters: y's sum may include x, which has been confirmed by then. The last digit
    // computed stays in the context, also on failure.
    for (const DigitoIE* d : {&f.x, &f.y}) {
        if (d->pos == 0)
            break;
        const int dv = calcularDigito(ie, *d, d->modulo, d->rotina, f.subst10, f.subst11);
        c.setDigito(dv);
        if (valorDigito(ie[d->pos - 1]) != dv) {
            QString m = QStringLiteral("Dígito verificador inválido.");
            if (c.exibeDigitoCorreto)
                m += QStringLiteral(".. Calculado: ") + c.digitoTexto();
            falha(m);
            return;
        }
    }
    if (!erroPrefixo.isEmpty())
        falha(erroPrefixo);
}

} // namespace kvvalidador

// The length only chooses between layouts of the same state; nothing is validated. The state is
// matched without regard to case, but the P of an SP producer must be upper case.
QString MascaraIE(const QString& ie, const QString& uf)
{
    const QString u = uf.toUpper();
    const qsizetype l = ie.size();
    if (u == u"AC")
        return QStringLiteral("**.***.***/***-**");
    if (u == u"AL" || u == u"AP" || u == u"ES" || u == u"MA" || u == u"PI")
        return QStringLiteral("*********");
    if (u == u"AM" || u == u"GO" || u == u"MS" || u == u"SE")
        return QStringLiteral("**.***.***-*");
    if (u == u"BA")
        return QStringLiteral("*******-**");
    if (u == u"CE" || u == u"PB" || u == u"RR")
        return QStringLiteral("********-*");
    if (u == u"DF")
        return QStringLiteral("***********-**");
    if (u == u"MT")
        return QStringLiteral("**********-*");
    if (u == u"MG")
        return QStringLiteral("***.***.***/****");
    if (u == u"PA")
        return QStringLiteral("**-******-*");
    if (u == u"PR")
        return QStringLiteral("***.*****-**");
    if (u == u"PE")
        return l < 10 ? QStringLiteral("*******-**") : QStringLiteral("**.*.***.*******-*");
    if (u == u"RJ")
        return QStringLiteral("**.***.**-*");
    if (u == u"RN")
        return l < 10 ? QStringLiteral("**.***.***-*") : QStringLiteral("**.*.***.***-*");
    if (u == u"RS")
        return QStringLiteral("***/*******");
    if (u == u"RO")
        return l < 14 ? QStringLiteral("***.*****-*") : QStringLiteral("*************-*");
    if (u == u"SC")
        return QStringLiteral("***.***.***");
    if (u == u"SP")
        return (l > 1 && ie.startsWith(u'P')) ? QStringLiteral("*-********.*/***")
                                              : QStringLiteral("***.***.***.***");
    if (u == u"TO")
        return l == 11 ? QStringLiteral("**.**.******-*") : QStringLiteral("**.***.***-*");
    // "EX" and unknown codes get one placeholder per character, so an empty registration yields an
    // empty mask.
    return QString(l, u'*');
}
