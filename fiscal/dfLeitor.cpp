/*
 * Reads fields out of an XML text without building a tree. construir indexes where each markup
 * name occurs, and tag searches go through that index. setArquivo installs the text as level 0;
 * rExtraiGrupo at level n searches the range held at level n - 1 and records what it finds as
 * level n and as the current group. Field readers such as rStr and rCampo take their text from
 * conteudo, which looks in the current group, so groups are extracted from the outside in.
 * setGrupo can point the field readers at another text, which the level searches do not follow.
 */
#include "fiscal/dfLeitor.h"

#include "fiscal/dfExcecoes.h"
#include "fiscal/dfUtil.h"

#include <QByteArrayView>
#include <QFile>
#include <QTime>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace kv {

namespace {

constexpr int kUltimoNivel = 10;

bool ehBranco(QChar c)
{
    return c.unicode() <= 0x20;
}

// The result is a view into the same characters, so it lives only as long as the text passed in.
QStringView aparar(QStringView s)
{
    // Names and contents seldom have blanks at their ends.
    if (!s.isEmpty() && s.front().unicode() > 0x20 && s.back().unicode() > 0x20)
        return s;
    return kv::AparaBrancos(s);
}

// Upper case of one character, as QChar::toUpper, ASCII first.
inline char16_t maiuscula(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    return QChar(c).toUpper().unicode();
}

// Whether n characters are the same; names are short, where a call to the
// library's comparison costs more than the comparison.
inline bool mesmos(const char16_t* a, const char16_t* b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// A slash does not end a name, so a closing tag is indexed as "/nome" and "<x/>" as "x/". A colon
// does, so "<ns:tag>" is indexed under "ns".
inline bool delimitaNome(char16_t c)
{
    // Letters and digits, the usual name characters, fail the first test.
    return c <= u'>' && (c == u'>' || c == u' ' || c == u':' || c == u'<');
}

// A character folded for hashing: characters equal upper-cased fold alike
// (ASCII letters only differ in the 0x20 bit).
inline quint64 dobrar(char16_t c)
{
    // Folding through upper case keeps the hash in step with the comparison in acharChave: U+0131
    // has the upper case I, so it folds to the same value as a plain i.
    return quint64(c < 0x80 ? c : maiuscula(c)) | 0x20u;
}

// Hash of a markup name of m characters from four of them (first, second,
// middle, last): the names of a document differ there or in length almost
// always, and a lookup then costs the same for a long name as for a short
// one. Names equal upper-cased hash alike.
inline quint32 misturarAmostras(qsizetype m, char16_t a, char16_t b, char16_t c, char16_t d)
{
    quint64 x;
    // The OR of the four is below 0x80 only when each of them is, so one test covers all. For
    // ASCII both branches give the same value.
    if ((a | b | c | d) < 0x80)
        x = (quint64(a) | quint64(b) << 16 | quint64(c) << 32 | quint64(d) << 48) | 0x0020002000200020ull;
    else
        x = dobrar(a) | dobrar(b) << 16 | dobrar(c) << 32 | dobrar(d) << 48;
    x ^= quint64(m) * 0x9E3779B97F4A7C15ull;
    x *= 0xFF51AFD7ED558CCDull;
    return quint32(x ^ (x >> 29));
}

// The hash of nome, or with barra of "/" followed by nome.
inline quint32 hashNome(const char16_t* nome, qsizetype tam, bool barra)
{
    if (!barra) {
        // An empty name has no characters to sample and takes a fixed hash in the branch above; a
        // one-character name uses that character four times.
        if (tam == 0)
            return 0x9E3779B1u;
        return misturarAmostras(tam, nome[0], nome[tam > 1 ? 1 : 0], nome[tam / 2], nome[tam - 1]);
    }
    // The result must equal the hash of the stored name with its slash, or closing tags would not
    // be found. For "emit" m is 5 and the samples are '/', 'e', 'm' and 't', the same as positions
    // 0, 1, 2 and 4 of "/emit".
    const qsizetype m = tam + 1;
    if (tam == 0)
        return misturarAmostras(1, u'/', u'/', u'/', u'/');
    // Position i of the whole name is nome[i - 1].
    return misturarAmostras(m, u'/', nome[0], m / 2 == 0 ? u'/' : nome[m / 2 - 1], nome[tam - 1]);
}

bool temDelimitador(QStringView s)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (delimitaNome(d[i]))
            return true;
    }
    return false;
}

// Upper case char by char, so positions in the result match the source.
QString maiusculoMesmoTamanho(QStringView s)
{
    QString r(s.size(), Qt::Uninitialized);
    QChar* out = r.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = QChar(maiuscula(s.at(i).unicode()));
    return r;
}

// 1-based Pos semantics on a view: 0 when absent.
qsizetype pos(QStringView agulha, QStringView texto)
{
    return texto.indexOf(agulha) + 1;
}

// Digits only, no sign or blank: the parts of a date must be plain numbers.
bool numero(QStringView s, int& valor)
{
    if (s.isEmpty())
        return false;
    valor = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        // The callers pass slices of at most four characters, so the sum cannot overflow.
        valor = valor * 10 + (c.unicode() - '0');
    }
    return true;
}

[[noreturn]] void erroConversao(QStringView texto, const char* tipo)
{
    throw EConvertError(QStringLiteral("'%1' não é %2 válida").arg(texto.toString(), QString::fromUtf8(tipo)));
}

// Takes 1-based character ranges as the layouts are written.
QStringView parte(QStringView s, int de, int ate)
{
    // A range past the end gives an empty view and one that crosses the end a shorter view; numero
    // rejects the empty one, which is how a truncated date is detected.
    if (de > s.size())
        return {};
    return s.mid(de - 1, ate - de + 1);
}

int parteNumero(QStringView s, int de, int ate, const char* tipo)
{
    int v = 0;
    if (!numero(parte(s, de, ate), v))
        erroConversao(s, tipo);
    return v;
}

QDate montarData(int a, int m, int d, QStringView original)
{
    // Qt marks impossible dates such as 31 February as invalid, so digits in the right places are
    // not enough to pass.
    const QDate data(a, m, d);
    if (!data.isValid())
        erroConversao(original, "uma data");
    return data;
}

QTime montarHora(int h, int n, int s, QStringView original)
{
    const QTime hora(h, n, s);
    if (!hora.isValid())
        erroConversao(original, "uma hora");
    return hora;
}

QDateTime dataHora(const QDate& d, const QTime& t = QTime(0, 0))
{
    // The clock time as written in the document; no local-time rule applies.
    return QDateTime(d, t, Qt::UTC);
}

// Chooses among three layouts: "2024-05-07T13:45:10", "07/05/2024 13:45:10" and
// "07/05/202413:45:10". A '/' anywhere means day first; then a 'T' or blank at index 10 tells the
// last two apart. Separators are otherwise not checked, and a zone offset after the seconds is
// ignored.
QDateTime lerDatHor(QStringView v)
{
    int a, m, d, h, n, s = 0;
    auto segundos = [&](int de) {
        int x = 0;
        // Seconds are optional: missing or not numeric they count as 0, whereas a bad hour or
        // minute raises EConvertError.
        s = numero(parte(v, de, de + 1), x) ? x : 0;
    };
    if (!v.contains(QLatin1Char('/'))) {
        a = parteNumero(v, 1, 4, "uma data");
        m = parteNumero(v, 6, 7, "uma data");
        d = parteNumero(v, 9, 10, "uma data");
        h = parteNumero(v, 12, 13, "uma hora");
        n = parteNumero(v, 15, 16, "uma hora");
        segundos(18);
    } else if (v.size() >= 11 && (v.at(10) == QLatin1Char('T') || v.at(10) == QLatin1Char(' '))) {
        d = parteNumero(v, 1, 2, "uma data");
        m = parteNumero(v, 4, 5, "uma data");
        a = parteNumero(v, 7, 10, "uma data");
        h = parteNumero(v, 12, 13, "uma hora");
        n = parteNumero(v, 15, 16, "uma hora");
        segundos(18);
    } else {
        d = parteNumero(v, 1, 2, "uma data");
        m = parteNumero(v, 4, 5, "uma data");
        a = parteNumero(v, 7, 10, "uma data");
        h = parteNumero(v, 11, 12, "uma hora");
        n = parteNumero(v, 14, 15, "uma hora");
        segundos(17);
    }
    return dataHora(montarData(a, m, d, v), montarHora(h, n, s, v));
}

double lerDecimal(QStringView c, bool inteiroComCasas, int casas)
{
    if (c.isEmpty())
        return 0;
    bool ok = false;
    if (inteiroComCasas) {
        // The content carries its decimals without a separator. With casas 2, "1234" becomes
        // "12.34", and "5" is first padded to "05" and then read as ".05".
        QString t = c.toString().rightJustified(casas, QLatin1Char('0'));
        t.insert(t.size() - casas, QLatin1Char('.'));
        const double v = t.toDouble(&ok);
        return ok ? v : 0;
    }
    while (!c.isEmpty() && c.front().isSpace())
        c = c.mid(1);
    while (!c.isEmpty() && c.back().isSpace())
        c.chop(1);
    // "." and "," both separate decimals; only the last separator counts.
    qsizetype ultimo = -1;
    for (qsizetype i = 0; i < c.size(); ++i) {
        const char16_t ch = c.at(i).unicode();
        // The loop below narrows each character to char, so anything outside ASCII is turned away
        // here and the value reads as 0.
        if (ch >= 0x80)
            return 0;
        if (ch == u'.' || ch == u',')
            ultimo = i;
    }
    QVarLengthArray<char, 64> buf;
    for (qsizetype i = 0; i < c.size(); ++i) {
        const char ch = char(c.at(i).unicode());
        if (ch == '.' || ch == ',') {
            // Earlier separators are dropped as thousands marks and the last becomes the point:
            // "1.234,56" gives 1234.56, while "1.234" gives 1.234.
            if (i == ultimo)
                buf.append('.');
            continue;
        }
        buf.append(ch);
    }
    const double v = QByteArrayView(buf.constData(), buf.size()).toDouble(&ok);
    return ok ? v : 0;
}

// Digits of the content; a leading minus sign keeps the value negative.
template <class T>
T lerInteiro(QStringView c)
{
    // Only a minus in the very first position counts. Other characters that are not digits are
    // skipped, so "12.50" reads as 1250.
    const bool negativo = c.startsWith(QLatin1Char('-'));
    // The negative side of a two's complement range is one larger, so the magnitude limit is too;
    // this lets the smallest qint64 be read.
    const quint64 limite = negativo ? quint64(std::numeric_limits<qint64>::max()) + 1
                                    : quint64(std::numeric_limits<qint64>::max());
    quint64 v = 0;
    bool algum = false;
    for (QChar ch : c) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            continue;
        const unsigned d = ch.unicode() - '0';
        // The test is made before multiplying, so v itself never overflows: v * 10 + d fits
        // exactly when v is at most (limite - d) / 10.
        if (v > (limite - d) / 10)
            return 0;  // does not fit
        v = v * 10 + d;
        algum = true;
    }
    if (!algum)
        return 0;
    // Negating in unsigned arithmetic avoids signed overflow when the magnitude is 2 to the 63rd.
    const qint64 r = negativo ? qint64(0 - v) : qint64(v);
    // A value that fits 64 bits but not T also reads as 0: "2147483648" gives 0 for int.
    if (r < qint64(std::numeric_limits<T>::min()) || r > qint64(std::numeric_limits<T>::max()))
        return 0;
    return T(r);
}

} // namespace

// ---- TIndiceMarcas ----

void TIndiceMarcas::construir(QStringView texto)
{
    // The number is unique across all indexes and threads, which lets the per-thread memory in
    // resolver tell whether a remembered key belongs to this index. Counting starts at 1, so 0
    // stands for no index.
    static std::atomic<quint64> geracoes{0};
    FGeracao = ++geracoes;
    // Only a view is kept, and the names are stored as positions in it, so the text must stay in
    // place and unchanged while the index is in use.
    FTexto = texto;
    FChaves.clear();
    FPosicoes.clear();
    // A document has a few hundred names at most: the table starts small
    // and grows when needed. The markups' list only lives while the index
    // is built: one per thread, kept between documents, so that reading
    // document after document does not ask the system for fresh pages.
    FTabela.assign(256, -1);
    thread_local std::vector<qsizetype> marcaPos;
    thread_local std::vector<qint32> marcaChave;
    marcaPos.clear();
    marcaChave.clear();

    const char16_t* d = reinterpret_cast<const char16_t*>(texto.utf16());
    const qsizetype n = texto.size();
    qsizetype p = ProximoCaractere(texto, u'<');
    while (p >= 0) {
        qsizetype q = p + 1;
        while (q < n && !delimitaNome(d[q]))
            ++q;
        const quint32 h = hashNome(d + p + 1, q - p - 1, false);
        const QStringView nome = texto.mid(p + 1, q - p - 1);
        qsizetype k = acharChave(h, nome, false);
        if (k < 0) {
            // Keeps the table at most half full: the 129th name doubles 256 slots to 512.
            // acharChave stops only at a match or an empty slot, so a full table would make it
            // loop forever. The size must stay a power of two for the masks.
            if ((FChaves.size() + 1) * 2 > FTabela.size()) {
                FTabela.assign(FTabela.size() * 2, -1);
                for (size_t c = 0; c < FChaves.size(); ++c) {
                    size_t slot = FChaves[c].hash & (FTabela.size() - 1);
                    while (FTabela[slot] >= 0)
                        slot = (slot + 1) & (FTabela.size() - 1);
                    FTabela[slot] = qint32(c);
                }
            }
            // The slot is computed after a possible growth because the mask depends on the table
            // size.
            size_t slot = h & (FTabela.size() - 1);
            while (FTabela[slot] >= 0)
                slot = (slot + 1) & (FTabela.size() - 1);
            k = qsizetype(FChaves.size());
            FTabela[slot] = qint32(k);
            // The name is recorded as the place of its first occurrence; later ones that differ
            // only in letter case share this entry.
            FChaves.push_back({h, p + 1, q - p - 1, 0, 0, -1});
        }
        ++FChaves[size_t(k)].conta;
        marcaPos.push_back(p);
        marcaChave.push_back(qint32(k));
        // The search resumes on the delimiter itself, which may be the '<' of the next markup.
        p = q < n ? ProximoCaractere(texto, u'<', q) : -1;
    }

    // Positions grouped by name, each group in text order.
    qsizetype inicio = 0;
    // A counting sort: counts 2, 1, 3 give starts 0, 2, 3 and a total of 6. conta goes back to
    // zero to serve as the write cursor below, and ends at the count again.
    for (Chave& c : FChaves) {
        c.inicio = inicio;
        inicio += c.conta;
        c.conta = 0;
    }
    FPosicoes.resize(size_t(inicio));
    for (size_t m = 0; m < marcaPos.size(); ++m) {
        Chave& c = FChaves[size_t(marcaChave[m])];
        FPosicoes[size_t(c.inicio + c.conta++)] = marcaPos[m];
    }
    // The lists live as long as their thread, so beyond about a million entries the memory is
    // given back.
    if (marcaPos.capacity() > (size_t(1) << 20)) {
        // An unusually large text: its list is not kept.
        marcaPos = {};
        marcaChave = {};
    }

    // Each name knows its closing name, so a field costs one lookup.
    FFechamentoSemAbertura = false;
    // Runs after all names are in the table, since a lookup may refer to any of them. A closing
    // name without its opening sets the flag that stops fechamentoDe and conteudo from taking a
    // missing opening as proof that no closing exists.
    for (size_t c = 0; c < FChaves.size(); ++c) {
        const QStringView nome = FTexto.mid(FChaves[c].pos, FChaves[c].tam);
        if (nome.isEmpty() || nome.front() != QLatin1Char('/'))
            continue;
        const qsizetype aberta = chave(nome.mid(1), false);
        if (aberta >= 0)
            FChaves[size_t(aberta)].fecha = qsizetype(c);
        else
            FFechamentoSemAbertura = true;
    }
}

// Looks up nome, or "/" plus nome when barra is set, without building the joined string. hash must
// come from hashNome with the same arguments. Returns the entry number, or -1 for a name the text
// lacks.
qsizetype TIndiceMarcas::acharChave(quint32 hash, QStringView nome, bool barra) const
{
    if (FTabela.empty())
        return -1;
    const qsizetype tam = nome.size() + (barra ? 1 : 0);
    const char16_t* agulha = reinterpret_cast<const char16_t*>(nome.utf16());
    const size_t mascara = FTabela.size() - 1;
    size_t slot = hash & mascara;
    for (;;) {
        const qint32 k = FTabela[slot];
        if (k < 0)
            return -1;
        const Chave& c = FChaves[size_t(k)];
        // Hash and length are compared first, so the text is read only for a likely match.
        if (c.hash == hash && c.tam == tam) {
            const char16_t* existente = reinterpret_cast<const char16_t*>(FTexto.utf16()) + c.pos;
            bool igual = true;
            if (barra) {
                igual = *existente == u'/';
                ++existente;
            }
            // The same spelling first; upper case only where they differ.
            if (igual && !mesmos(agulha, existente, nome.size())) {
                for (qsizetype j = 0; igual && j < nome.size(); ++j)
                    igual = existente[j] == agulha[j] || maiuscula(existente[j]) == maiuscula(agulha[j]);
            }
            if (igual)
                return k;
        }
        slot = (slot + 1) & mascara;
    }
}

qsizetype TIndiceMarcas::chave(QStringView nome, bool barra) const
{
    return acharChave(hashNome(reinterpret_cast<const char16_t*>(nome.utf16()), nome.size(), barra), nome, barra);
}

// Gives a half-open range of text positions in ascending order; a negative k gives an empty one.
// The pointers hold until the index is built again.
std::pair<const qsizetype*, const qsizetype*> TIndiceMarcas::posicoes(qsizetype k) const
{
    if (k < 0)
        return {nullptr, nullptr};
    const Chave& c = FChaves[size_t(k)];
    const qsizetype* base = FPosicoes.data() + c.inicio;
    return {base, base + c.conta};
}

// Finds the first occurrence of entry k at or after a, or the end of its range; k must be a valid
// entry. The search starts from where the last one ended, as readers mostly move forward. With
// positions 10, 40, 90 and a = 50 from the start, two steps reach 90. The hint is written although
// the method is const, so threads must not share an index without a lock.
const qsizetype* TIndiceMarcas::primeiraApos(qsizetype k, qsizetype a) const
{
    const Chave& c = FChaves[size_t(k)];
    const qsizetype* ini = FPosicoes.data() + c.inicio;
    const qsizetype* fim = ini + c.conta;
    const qsizetype* it = ini + std::min(c.dica, c.conta);
    if (it == fim || *it >= a) {
        // The hint is already far enough; when the position before it also qualifies, the answer
        // lies further back.
        if (it != ini && *(it - 1) >= a)
            it = std::lower_bound(ini, it, a);
    } else {
        // A step or two forward, then a search of the rest.
        for (int passo = 0; it != fim && *it < a; ++passo, ++it) {
            if (passo == 2) {
                it = std::lower_bound(it, fim, a);
                break;
            }
        }
    }
    c.dica = it - ini;
    return it;
}

// ---- TLeitor ----

void TLeitor::Texto::indexar()
{
    // The index refers to texto by position, so whoever replaces texto must clear indexado, as
    // setArquivo and setGrupo do.
    indice.construir(texto);
    indexado = true;
}

namespace {

// Names resolved lately, by where the caller's text of the name lives: the
// readers ask for the same few hundred literal names item after item, and
// a hit costs a comparison of the name instead of a hash and a lookup. The
// name is compared whole, so a text that reuses an address is no hit.
struct Lembrado {
    const QChar* dados = nullptr;
    quint64 geracao = 0;
    qsizetype chave = -1;
    // No name has length -1, so an entry not yet filled is never taken for a hit.
    qint32 tam = -1;
    bool barra = false;
    // Set for a name that contains a delimiter, which the index cannot hold and buscarMarca must
    // search for as text.
    bool plano = false;
    char16_t nome[22] = {};
};
// Must be a power of two, because vagaLembrado masks with kLembrados - 1.
constexpr size_t kLembrados = 1024;
// Must not exceed the size of Lembrado::nome, into which names up to this length are copied.
constexpr qsizetype kNomeLembrado = 22;

size_t vagaLembrado(const QChar* dados, qsizetype tam, bool barra)
{
    // The lowest address bit is dropped, as two-byte characters leave it constant. The slash
    // changes the slot, so the opening and closing lookups of one literal do not evict each other.
    const auto p = reinterpret_cast<quintptr>(dados);
    return size_t((p >> 1) ^ (p >> 11) ^ quintptr(tam) ^ (barra ? 0x155 : 0)) & (kLembrados - 1);
}

} // namespace

// Turns a name into its index entry once, so that repeated searches need no further lookup. The
// result keeps a view of nome, which must outlive it. Names the text lacks are remembered too, and
// a newcomer simply overwrites the slot.
TLeitor::Nome TLeitor::resolver(Texto& base, QStringView nome, bool barra)
{
    const TIndiceMarcas& marcas = base.marcas();
    thread_local std::unique_ptr<Lembrado[]> lembrados;
    Lembrado* l = nullptr;
    if (nome.size() <= kNomeLembrado) {
        if (!lembrados)
            lembrados = std::make_unique<Lembrado[]>(kLembrados);
        l = &lembrados[vagaLembrado(nome.data(), nome.size(), barra)];
        if (l->dados == nome.data() && l->tam == nome.size() && l->barra == barra &&
            l->geracao == marcas.geracao() &&
            mesmos(l->nome, reinterpret_cast<const char16_t*>(nome.utf16()), nome.size()))
            return {nome, barra, l->plano, l->chave};
    }
    // The index's names hold no delimiter, so a name it has holds none: only
    // a name it lacks is checked for one.
    const qsizetype chave = marcas.chave(nome, barra);
    const bool plano = chave < 0 && temDelimitador(nome);
    if (l) {
        l->dados = nome.data();
        l->tam = qint32(nome.size());
        l->barra = barra;
        l->geracao = marcas.geracao();
        l->chave = chave;
        l->plano = plano;
        std::copy(nome.utf16(), nome.utf16() + nome.size(), l->nome);
    }
    return {nome, barra, plano, chave};
}

// Takes the closing name from the link made in construir. If the opening name is absent and every
// closing name has its opening, the closing name is absent too; otherwise a full lookup decides.
TLeitor::Nome TLeitor::fechamentoDe(Texto& base, const Nome& aberta)
{
    if (!aberta.plano && !aberta.barra) {
        const TIndiceMarcas& m = base.marcas();
        if (aberta.chave >= 0)
            return {aberta.nome, true, false, m.fechamento(aberta.chave)};
        if (!m.fechamentoSemAbertura())
            return {aberta.nome, true, false, -1};
    }
    return resolver(base, aberta.nome, true);
}

// Finds '<', an optional '/', the name and termo lying wholly within a to b, and returns the
// position of the '<' in the whole text, or -1. exato demands the same letter case.
qsizetype TLeitor::buscarMarca(Texto& base, qsizetype a, qsizetype b, const Nome& n, QChar termo, bool exato)
{
    const QStringView nome = n.nome;
    const bool barra = n.barra;
    const qsizetype tam = nome.size() + (barra ? 1 : 0) + 2;
    if (b - a < tam)
        return -1;
    const QStringView texto(base.texto);
    if (n.plano) {
        // Names the index does not hold: a plain search.
        QString agulha;
        agulha.reserve(tam);
        agulha.append(QLatin1Char('<'));
        if (barra)
            agulha.append(QLatin1Char('/'));
        agulha.append(exato ? nome.toString() : maiusculoMesmoTamanho(nome));
        agulha.append(termo);
        const QStringView faixa = texto.mid(a, b - a);
        if (exato) {
            const qsizetype p = faixa.indexOf(agulha);
            return p < 0 ? -1 : a + p;
        }
        for (qsizetype p = 0; p + tam <= faixa.size(); ++p) {
            qsizetype i = 0;
            while (i < tam && maiuscula(faixa.at(p + i).unicode()) == agulha.at(i).unicode())
                ++i;
            if (i == tam)
                return a + p;
        }
        return -1;
    }
    if (n.chave < 0)
        return -1;
    const TIndiceMarcas& marcas = base.marcas();
    const qsizetype* fim = marcas.posicoes(n.chave).second;
    const qsizetype desloc = 1 + (barra ? 1 : 0);
    const char16_t* d = reinterpret_cast<const char16_t*>(texto.utf16());
    const char16_t* agulha = reinterpret_cast<const char16_t*>(nome.utf16());
    const char16_t fecho = termo.unicode();
    for (const qsizetype* it = marcas.primeiraApos(n.chave, a); it != fim; ++it) {
        const qsizetype p = *it;
        // Positions ascend, so once one markup does not fit before b no later one will.
        if (p + tam > b)
            break;
        // The entry fixes only the name; the character after it tells "<emit>" from "<emit " or
        // "<emit:".
        if (d[p + tam - 1] != fecho)
            continue;
        // The index joins spellings that differ in case, so an exact search has to compare the
        // characters again.
        if (exato && !mesmos(agulha, d + p + desloc, nome.size()))
            continue;
        return p;
    }
    return -1;
}

void TLeitor::setArquivo(const QString& arquivo)
{
    FArquivo.texto = arquivo;
    FArquivo.indexado = false;
    definirNivel(0, {0, arquivo.size()});
    for (size_t n = 1; n < FNivel.size(); ++n) {
        // Earlier groups were parts of the text that is gone.
        FNivel[n] = {};
        // A new generation makes rExtraiGrupo discard the item positions it remembered for the old
        // range.
        FGeracao[n] = FProximaGeracao++;
    }
    // A group that was part of the old text becomes empty; one given through setGrupo has its own
    // text and stays.
    if (!FGrupoOutro)
        definirGrupo(false, {});
}

// Narrows level 0 to a part of the text without copying or indexing it again. Out-of-range limits
// are clamped, and groups already extracted at deeper levels keep their ranges.
void TLeitor::LimitarArquivo(qsizetype inicio, qsizetype fim)
{
    const qsizetype n = FArquivo.texto.size();
    inicio = std::clamp<qsizetype>(inicio, 0, n);
    fim = std::clamp<qsizetype>(fim, inicio, n);
    definirNivel(0, {inicio, fim});
}

// Finds the literal marca lying wholly between de and ate and returns its position in the whole
// text, or -1. When it starts with '<' its name must be complete: "<de" does not find "<det>".
qsizetype TLeitor::ProximaMarca(QStringView marca, qsizetype de, qsizetype ate)
{
    const QStringView texto(FArquivo.texto);
    de = std::max<qsizetype>(de, 0);
    ate = std::min(ate, texto.size());
    if (marca.isEmpty() || ate - de < marca.size())
        return -1;
    qsizetype fimNome = 1;
    while (fimNome < marca.size() && !delimitaNome(marca.at(fimNome).unicode()))
        ++fimNome;
    if (marca.front() != QLatin1Char('<')) {
        const qsizetype p = texto.mid(de, ate - de).indexOf(marca);
        return p < 0 ? -1 : de + p;
    }
    const TIndiceMarcas& m = FArquivo.marcas();
    const qsizetype chave = m.chave(marca.mid(1, fimNome - 1), false);
    if (chave < 0)
        return -1;
    const qsizetype* fim = m.posicoes(chave).second;
    for (const qsizetype* it = m.primeiraApos(chave, de); it != fim && *it + marca.size() <= ate; ++it) {
        if (texto.mid(*it, marca.size()) == marca)
            return *it;
    }
    return -1;
}

// Cuts the group's text out only when first asked for after a change; the readers work on
// grupoView and do not need the copy. A group spanning the whole base shares its string, which
// lets setGrupo recognise it.
const QString& TLeitor::Grupo() const
{
    if (!FGrupoTextoValido) {
        const Texto& base = FGrupoOutro ? FOutro : FArquivo;
        FGrupoTexto = (FGrupo.ini == 0 && FGrupo.fim == base.texto.size())
                          ? base.texto
                          : base.texto.mid(FGrupo.ini, FGrupo.fim - FGrupo.ini);
        FGrupoTextoValido = true;
    }
    return FGrupoTexto;
}

void TLeitor::setGrupo(const QString& grupo)
{
    // The same characters in memory mean the group is the whole document, so its index is reused
    // instead of building a second one.
    if (grupo.constData() == FArquivo.texto.constData() && grupo.size() == FArquivo.texto.size()) {
        definirGrupo(false, {0, grupo.size()});
        return;
    }
    FOutro.texto = grupo;
    FOutro.indexado = false;
    definirGrupo(true, {0, grupo.size()});
}

void TLeitor::definirGrupo(bool outro, Faixa faixa)
{
    FGrupoOutro = outro;
    FGrupo = faixa;
    FGrupoTextoValido = false;
}

QStringView TLeitor::grupoView() const
{
    const Texto& base = FGrupoOutro ? FOutro : FArquivo;
    return QStringView(base.texto).mid(FGrupo.ini, FGrupo.fim - FGrupo.ini);
}

// Every call takes a new generation, even for an equal range, so nothing remembered about the
// level survives.
void TLeitor::definirNivel(int nivel, Faixa faixa)
{
    FNivel[size_t(nivel)] = faixa;
    FGeracao[size_t(nivel)] = FProximaGeracao++;
}

bool TLeitor::CarregarArquivo(const QString& caminhoArquivo)
{
    QFile f(caminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EKvFiscalErro(QStringLiteral("Não foi possível abrir o arquivo %1").arg(caminhoArquivo));
    QString texto = QString::fromUtf8(f.readAll());
    // All line breaks are first brought to a single '\n' and then written as "\r\n", with one
    // final break dropped: "a\nb\r\n" becomes "a\r\nb". The pair must go first, or its '\r' would
    // turn into a second break.
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (texto.endsWith(QLatin1Char('\n')))
        texto.chop(1);
    texto.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    setArquivo(texto);
    return true;
}

QString TLeitor::rExtrai(int nivel, const QString& TagInicio, const QString& TagFim, int item)
{
    if (!rExtraiGrupo(nivel, TagInicio, TagFim, item))
        return {};
    return Grupo();
}

// Finds the item-th group inside the range of level nivel - 1, matching letter case. On failure
// the current group is empty but the range of nivel keeps its earlier value, so check the result
// before extracting at nivel + 1.
bool TLeitor::rExtraiGrupo(int nivel, QStringView TagInicio, QStringView TagFim, int item)
{
    // One level beyond the last is let through so that an absent group there just gives false; the
    // error comes only when a group is found.
    if (nivel < 1 || nivel > kUltimoNivel + 1)
        throw EKvFiscalErro(QStringLiteral("Nível de leitura fora dos limites (%1)").arg(nivel));
    const QStringView inicio = aparar(TagInicio);
    QStringView fim = aparar(TagFim);
    if (fim.isEmpty())
        fim = inicio;
    // Cleared before any search, so fields read after a failure come back empty instead of from
    // the previous group.
    definirGrupo(false, {});
    // A blank tag name names no group.
    if (inicio.isEmpty())
        return false;
    const qsizetype lenFim = fim.size();

    const size_t origem = size_t(nivel - 1);
    const Faixa pai = FNivel[origem];
    const qsizetype A = pai.ini;
    const qsizetype B = pai.fim;
    const Nome nomeInicio = resolver(FArquivo, inicio, false);
    // A name no markup of the text has: no group.
    if (!nomeInicio.plano && nomeInicio.chave < 0)
        return false;
    const Nome nomeFim = fim == inicio ? fechamentoDe(FArquivo, nomeInicio) : resolver(FArquivo, fim, true);
    auto fechamento = [&](qsizetype de, qsizetype ate) {
        qsizetype j = buscarMarca(FArquivo, de, ate, nomeFim, QLatin1Char('>'), true);
        if (j < 0)
            j = buscarMarca(FArquivo, de, ate, nomeFim, QLatin1Char(':'), true);
        return j;
    };

    // Skip item-1 groups, resuming from what an earlier call already skipped.
    Salto& salto = FSaltos[origem];
    if (salto.inicios.empty() || salto.geracao != FGeracao[origem] || salto.tagFim != fim) {
        salto.geracao = FGeracao[origem];
        if (salto.tagFim != fim)
            salto.tagFim = fim.toString();
        salto.inicios.assign(1, 0);
    }
    const size_t pulos = item > 1 ? size_t(item - 1) : 0;
    while (salto.inicios.size() <= pulos) {
        const qsizetype atual = salto.inicios.back();
        const qsizetype a = atual < B - A ? buscarMarca(FArquivo, A + atual, B, nomeFim, QLatin1Char('>'), true) : -1;
        // In "<det>x</det><det>y</det>" the first closing is at offset 6, so item 2 starts at 6 +
        // 3 + 3 = 12. With no closing left an entry is still added, which ends the loop.
        salto.inicios.push_back(a >= 0 ? a - A + lenFim + 3 : atual + lenFim + 2);
    }
    const qsizetype ini = A + std::min(salto.inicios[pulos], B - A);

    // The text up to the first closing tag (and one character beyond it).
    const qsizetype j = fechamento(ini, B);
    const qsizetype jRel = j >= 0 ? j - ini + 1 : 0;
    const qsizetype corteFim = ini + std::min(jRel + lenFim + 3, B - ini);

    // The plain form is tried over the whole stretch before the forms with attributes or a colon,
    // so it wins even when it stands later.
    qsizetype i = buscarMarca(FArquivo, ini, corteFim, nomeInicio, QLatin1Char('>'), true);
    if (i < 0)
        i = buscarMarca(FArquivo, ini, corteFim, nomeInicio, QLatin1Char(' '), true);
    if (i < 0)
        i = buscarMarca(FArquivo, ini, corteFim, nomeInicio, QLatin1Char(':'), true);
    if (i < 0)
        return false;

    const qsizetype k = fechamento(i, corteFim);
    const qsizetype kRel = k >= 0 ? k - i + 1 : 0;
    // Ends just past the closing tag: in "<det>x</det>" kRel is 7 and 7 + 3 + 2 = 12, the full
    // length.
    qsizetype gFim = i + std::min(kRel + lenFim + 2, corteFim - i);
    const QStringView texto(FArquivo.texto);
    while (gFim > i && ehBranco(texto.at(gFim - 1)))
        --gFim;
    if (gFim == i)
        return false;

    if (nivel > kUltimoNivel)
        throw EKvFiscalErro(QStringLiteral("Nível de leitura fora dos limites (%1)").arg(nivel));
    definirNivel(nivel, {i, gFim});
    definirGrupo(false, {i, gFim});
    return true;
}

// Returns the trimmed content of the first TAG in the current group as a view, empty when absent.
// Unlike rExtraiGrupo it ignores letter case. With TAGparada, a TAG that first opens after that
// tag counts as absent, which keeps a field of a later section from being read as this one's.
QStringView TLeitor::conteudo(QStringView TAG, QStringView TAGparada)
{
    Texto& base = baseGrupo();
    const qsizetype a = FGrupo.ini;
    const qsizetype b = FGrupo.fim;
    const QStringView N = aparar(TAG);
    // 1-based position in the group, 0 when absent.
    auto marca = [&](const Nome& nome) -> qsizetype {
        const qsizetype p = buscarMarca(base, a, b, nome, QLatin1Char('>'), false);
        return p < 0 ? 0 : p - a + 1;
    };
    const Nome aberta = resolver(base, N, false);
    const QStringView parada = aparar(TAGparada);
    // Most fields a group may hold are absent from the whole document: with
    // no markup of that name, opening or closing, there is no content.
    if (parada.isEmpty() && !aberta.plano && aberta.chave < 0 && !base.marcas().fechamentoSemAbertura())
        return {};
    const qsizetype i = marca(aberta);
    qsizetype j;
    qsizetype k;
    if (!parada.isEmpty()) {
        j = marca(resolver(base, parada, false));
        if (j == 0)
            j = i;
        k = marca(fechamentoDe(base, aberta));
    } else {
        j = marca(fechamentoDe(base, aberta));
        k = j;
    }
    // Without a stop tag this covers a closing tag that is missing or stands before the opening;
    // with one, a stop tag ahead of the field.
    if (j < i)
        return {};
    const QStringView G = grupoView();
    qsizetype inicio;  // 1-based
    if (i != 0) {
        // Just past "<nome>": with i = 1 and a three-letter name the content starts at 6.
        inicio = i + N.size() + 2;
    } else {
        // An opening tag with attributes: the content starts after the last '>' before j.
        const qsizetype ultimo = j > 0 ? G.left(j).lastIndexOf(QLatin1Char('>')) : -1;
        // ultimo counts from 0 and inicio from 1, hence the 2. In "<v a="1">7</v>" the last '>' is
        // at index 8, so the content starts at position 10. With no closing tag either, inicio is
        // 1 and k is 0, which gives empty.
        inicio = ultimo + 2;
    }
    if (k <= inicio)
        return {};
    return aparar(G.mid(inicio - 1, k - inicio));
}

namespace {

[[noreturn]] void tipoNaoLido(QStringView TAG, QStringView c)
{
    throw EKvFiscalErro(QStringLiteral("Tag <") + maiusculoMesmoTamanho(aparar(TAG)) +
                        QString::fromUtf8("> com conteúdo inválido. ") + c.toString());
}

// Each type has a fixed layout, cut by position: tcDat "2024-05-07", tcDatCFe "20240507",
// tcDatVcto "07/05/2024", tcDatBol "07052024", tcDatHorCFe "20240507134510". Empty content gives
// an invalid QDateTime, while malformed content raises EConvertError.
QDateTime lerData(TdfTipoCampo Tipo, QStringView v)
{
    using T = TdfTipoCampo;
    if (v.isEmpty())
        return QDateTime();
    switch (Tipo) {
    case T::tcDat:
        return dataHora(montarData(parteNumero(v, 1, 4, "uma data"), parteNumero(v, 6, 7, "uma data"),
                                   parteNumero(v, 9, 10, "uma data"), v));
    case T::tcDatCFe:
        return dataHora(montarData(parteNumero(v, 1, 4, "uma data"), parteNumero(v, 5, 6, "uma data"),
                                   parteNumero(v, 7, 8, "uma data"), v));
    case T::tcDatVcto:
        return dataHora(montarData(parteNumero(v, 7, 10, "uma data"), parteNumero(v, 4, 5, "uma data"),
                                   parteNumero(v, 1, 2, "uma data"), v));
    case T::tcDatBol:
        return dataHora(montarData(parteNumero(v, 5, 8, "uma data"), parteNumero(v, 3, 4, "uma data"),
                                   parteNumero(v, 1, 2, "uma data"), v));
    case T::tcDatHor:
        return lerDatHor(v);
    case T::tcDatHorCFe:
        return dataHora(montarData(parteNumero(v, 1, 4, "uma data"), parteNumero(v, 5, 6, "uma data"),
                                   parteNumero(v, 7, 8, "uma data"), v),
                        montarHora(parteNumero(v, 9, 10, "uma hora"), parteNumero(v, 11, 12, "uma hora"),
                                   parteNumero(v, 13, 14, "uma hora"), v));
    default:
        return QDateTime();
    }
}

// Must name the same types as the switch in lerData: a type listed only here would read as an
// invalid date without any error.
bool ehData(TdfTipoCampo t)
{
    using T = TdfTipoCampo;
    return t == T::tcDat || t == T::tcDatCFe || t == T::tcDatVcto || t == T::tcDatBol || t == T::tcDatHor ||
           t == T::tcDatHorCFe;
}

// 0 also means that the type is not a decimal one, which is how rCampo and rDbl test it.
int casasDecimais(TdfTipoCampo t)
{
    using T = TdfTipoCampo;
    switch (t) {
    case T::tcDe2: return 2;
    case T::tcDe3: return 3;
    case T::tcDe4: return 4;
    case T::tcDe5: return 5;
    case T::tcDe6: return 6;
    case T::tcDe7: return 7;
    case T::tcDe8: return 8;
    case T::tcDe10: return 10;
    default: return 0;
    }
}

} // namespace

// Absent content is no error: it gives an empty string, 0, or an invalid date or time, depending
// on the type. A type that no branch handles raises EKvFiscalErro whatever the content.
QVariant TLeitor::rCampo(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    const QStringView c = conteudo(TAG, TAGparada);
    using T = TdfTipoCampo;
    switch (Tipo) {
    case T::tcStr:
        return DesfazerEscapeXML(c);
    // Returned as written, with XML escapes left in place, unlike tcStr.
    case T::tcEsp:
        return c.toString();
    case T::tcInt:
        return lerInteiro<int>(c);
    case T::tcInt64:
        return QVariant::fromValue(lerInteiro<qint64>(c));
    case T::tcHor:
        if (c.isEmpty())
            return QTime();
        return montarHora(parteNumero(c, 1, 2, "uma hora"), parteNumero(c, 4, 5, "uma hora"),
                          parteNumero(c, 7, 8, "uma hora"), c);
    case T::tcHorCFe:
        if (c.isEmpty())
            return QTime();
        return montarHora(parteNumero(c, 1, 2, "uma hora"), parteNumero(c, 3, 4, "uma hora"),
                          parteNumero(c, 5, 6, "uma hora"), c);
    default:
        break;
    }
    if (const int casas = casasDecimais(Tipo))
        return lerDecimal(c, FloatIsIntString, casas);
    if (ehData(Tipo))
        return lerData(Tipo, c);
    tipoNaoLido(TAG, c);
}

// CPF is looked up only when CNPJ is absent or blank.
QString TLeitor::rCampoCNPJCPF(const QString& TAGparada)
{
    QString r = rStr(QStringLiteral("CNPJ"), TAGparada);
    if (r.trimmed().isEmpty())
        r = rStr(QStringLiteral("CPF"), TAGparada);
    return r;
}

// Searches the text of the current group directly, without the index and with exact letter case.
// Tag only sets where the search starts; if it is not found, the first occurrence in the group is
// used. An absent attribute or an empty value gives an empty string.
QString TLeitor::rAtributo(const QString& Atributo, const QString& Tag)
{
    const QStringView atributo = aparar(Atributo);
    if (atributo.isEmpty())
        return {};
    const QStringView tag = aparar(Tag);
    const QStringView G = grupoView();
    const qsizetype t = tag.isEmpty() ? 0 : pos(tag, G);

    const bool comIgual = atributo.endsWith(QLatin1Char('='));
    const QString comSinal = comIgual ? QString() : atributo.toString() + QLatin1Char('=');
    const QString comBranco = comIgual ? QString() : atributo.toString() + QLatin1Char(' ');
    auto procurar = [&](qsizetype de) -> qsizetype {  // de: 1-based
        if (comIgual)
            return G.indexOf(atributo, de - 1) + 1;
        // "nome=" is preferred; "nome " covers a blank before the equals sign and is tried only
        // when the first form is nowhere ahead.
        qsizetype a = G.indexOf(comSinal, de - 1) + 1;
        if (a == 0)
            a = G.indexOf(comBranco, de - 1) + 1;
        return a;
    };
    qsizetype a = procurar(1);
    // An attribute found before the tag, or not at all, is looked for again from the tag onwards.
    if (t > 0 && a < t)
        a = procurar(t);
    if (a <= 0)
        return {};

    QStringView r = aparar(G.mid(a - 1 + atributo.size()));
    const qsizetype dupla = r.indexOf(QLatin1Char('"'));
    const qsizetype simples = r.indexOf(QLatin1Char('\''));
    if (dupla < 0 && simples < 0)
        return {};
    // Whichever quote comes first opens the value and only the same kind closes it, so 'a"b' keeps
    // its inner quote.
    const qsizetype q = dupla < 0 ? simples : (simples < 0 ? dupla : std::min(dupla, simples));
    const QChar aspa = r.at(q);
    r = aparar(r.mid(q + 1));
    const qsizetype f = r.indexOf(aspa);
    if (f < 0)
        return {};
    const QStringView valor = r.left(f);
    if (valor.isEmpty())
        return {};
    return DesfazerEscapeXML(valor);
}

QString TLeitor::rStr(const QString& TAG, const QString& TAGparada)
{
    return DesfazerEscapeXML(conteudo(TAG, TAGparada));
}

int TLeitor::rInt(const QString& TAG, const QString& TAGparada)
{
    return lerInteiro<int>(conteudo(TAG, TAGparada));
}

qint64 TLeitor::rInt64(const QString& TAG, const QString& TAGparada)
{
    return lerInteiro<qint64>(conteudo(TAG, TAGparada));
}

double TLeitor::rDbl(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    // Decimal types skip the QVariant; the rest go through rCampo, so an integer field can be read
    // as a double too.
    if (const int casas = casasDecimais(Tipo))
        return lerDecimal(conteudo(TAG, TAGparada), FloatIsIntString, casas);
    return rCampo(Tipo, TAG, TAGparada).toDouble();
}

QDateTime TLeitor::rDataHora(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    if (ehData(Tipo))
        return lerData(Tipo, conteudo(TAG, TAGparada));
    return rCampo(Tipo, TAG, TAGparada).toDateTime();
}

// Positions count from 1, so lastIndexOf's -1 for an absent text becomes 0.
int TLeitor::PosLast(const QString& SubStr, const QString& s)
{
    if (SubStr.isEmpty())
        return 0;
    return int(s.lastIndexOf(SubStr) + 1);
}

// Saves the text of the group, not its range, so it remains valid after setArquivo loads another
// document.
void TLeitor::GroupStore()
{
    FGroup.push_back(Grupo());
}

void TLeitor::GroupRestore(bool ARemoveLast)
{
    // With nothing stored, the whole document becomes the group.
    if (FGroup.empty()) {
        setGrupo(Arquivo());
        return;
    }
    // Only the group that the field readers use is restored; the level ranges stay as they are. A
    // group that was part of the document returns as a separate text with its own index.
    setGrupo(FGroup.back());
    // Passing false keeps the entry, so the same group can be restored again.
    if (ARemoveLast)
        FGroup.pop_back();
}

} // namespace kv
