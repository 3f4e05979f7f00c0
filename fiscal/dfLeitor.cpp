#include "fiscal/dfLeitor.h"

#include "fiscal/dfExcecoes.h"
#include "fiscal/dfUtil.h"

#include <QFile>
#include <QTime>

#include <limits>

namespace kv {

namespace {

constexpr int kUltimoNivel = 10;

bool ehBranco(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView aparar(QStringView s) { return kv::AparaBrancos(s); }

// Upper case char by char, so positions in the result match the source.
QString maiusculoMesmoTamanho(const QString& s)
{
    QString r(s.size(), Qt::Uninitialized);
    QChar* out = r.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = s.at(i).toUpper();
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
        valor = valor * 10 + (c.unicode() - '0');
    }
    return true;
}

[[noreturn]] void erroConversao(const QString& texto, const char* tipo)
{
    throw EConvertError(QStringLiteral("'%1' não é %2 válida").arg(texto, QString::fromUtf8(tipo)));
}

// Takes 1-based character ranges as the layouts are written.
QStringView parte(QStringView s, int de, int ate)
{
    if (de > s.size())
        return {};
    return s.mid(de - 1, ate - de + 1);
}

int parteNumero(QStringView s, int de, int ate, const QString& original, const char* tipo)
{
    int v = 0;
    if (!numero(parte(s, de, ate), v))
        erroConversao(original, tipo);
    return v;
}

QDate montarData(int a, int m, int d, const QString& original)
{
    const QDate data(a, m, d);
    if (!data.isValid())
        erroConversao(original, "uma data");
    return data;
}

QTime montarHora(int h, int n, int s, const QString& original)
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

QDateTime lerDatHor(const QString& c)
{
    const QStringView v(c);
    int a, m, d, h, n, s = 0;
    auto segundos = [&](int de) {
        int x = 0;
        s = numero(parte(v, de, de + 1), x) ? x : 0;
    };
    if (!c.contains(QLatin1Char('/'))) {
        a = parteNumero(v, 1, 4, c, "uma data");
        m = parteNumero(v, 6, 7, c, "uma data");
        d = parteNumero(v, 9, 10, c, "uma data");
        h = parteNumero(v, 12, 13, c, "uma hora");
        n = parteNumero(v, 15, 16, c, "uma hora");
        segundos(18);
    } else if (c.size() >= 11 && (c.at(10) == QLatin1Char('T') || c.at(10) == QLatin1Char(' '))) {
        d = parteNumero(v, 1, 2, c, "uma data");
        m = parteNumero(v, 4, 5, c, "uma data");
        a = parteNumero(v, 7, 10, c, "uma data");
        h = parteNumero(v, 12, 13, c, "uma hora");
        n = parteNumero(v, 15, 16, c, "uma hora");
        segundos(18);
    } else {
        d = parteNumero(v, 1, 2, c, "uma data");
        m = parteNumero(v, 4, 5, c, "uma data");
        a = parteNumero(v, 7, 10, c, "uma data");
        h = parteNumero(v, 11, 12, c, "uma hora");
        n = parteNumero(v, 14, 15, c, "uma hora");
        segundos(17);
    }
    return dataHora(montarData(a, m, d, c), montarHora(h, n, s, c));
}

double lerDecimal(const QString& c, bool inteiroComCasas, int casas)
{
    if (c.isEmpty())
        return 0;
    QString t = c;
    if (inteiroComCasas) {
        t = t.rightJustified(casas, QLatin1Char('0'));
        t.insert(t.size() - casas, QLatin1Char('.'));
    } else {
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        const qsizetype ultimo = t.lastIndexOf(QLatin1Char('.'));
        if (ultimo >= 0) {
            QString antes = t.left(ultimo);
            antes.remove(QLatin1Char('.'));
            t = antes + t.mid(ultimo);
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

// Digits of the content; a leading minus sign keeps the value negative.
template <class T>
T lerInteiro(const QString& c)
{
    QString d = dfDocumentos::ApenasDigitos(c);
    if (d.isEmpty())
        return 0;
    if (c.startsWith(QLatin1Char('-')))
        d.prepend(QLatin1Char('-'));
    bool ok = false;
    const qlonglong v = d.toLongLong(&ok);
    if (!ok || v < qlonglong(std::numeric_limits<T>::min()) || v > qlonglong(std::numeric_limits<T>::max()))
        return 0;
    return T(v);
}

} // namespace

void TLeitor::setArquivo(const QString& arquivo)
{
    definirNivel(0, arquivo);
}

void TLeitor::setGrupo(const QString& grupo)
{
    FGrupo = grupo;
    FMaiusculoValido = false;
    FMarcasValidas = false;
    FMarcas.clear();
}

void TLeitor::definirNivel(int nivel, const QString& texto)
{
    FNivel[size_t(nivel)] = texto;
    FGeracao[size_t(nivel)] = FProximaGeracao++;
}

bool TLeitor::CarregarArquivo(const QString& caminhoArquivo)
{
    QFile f(caminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EKvFiscalErro(QStringLiteral("Não foi possível abrir o arquivo %1").arg(caminhoArquivo));
    QString texto = QString::fromUtf8(f.readAll());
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
    if (nivel < 1 || nivel > kUltimoNivel + 1)
        throw EKvFiscalErro(QStringLiteral("Nível de leitura fora dos limites (%1)").arg(nivel));
    const QString inicio = TagInicio.trimmed();
    QString fim = TagFim.trimmed();
    if (fim.isEmpty())
        fim = inicio;
    const qsizetype lenFim = fim.size();
    setGrupo(QString());

    const size_t origem = size_t(nivel - 1);
    const QString& texto = FNivel[origem];
    const QStringView T(texto);
    const QString fecha = QLatin1String("</") + fim + QLatin1Char('>');
    const QString fechaNs = QLatin1String("</") + fim + QLatin1Char(':');

    // Skip item-1 groups, resuming from what an earlier call already skipped.
    Salto& salto = FSaltos[origem];
    if (salto.geracao != FGeracao[origem] || salto.tagFim != fim) {
        salto.geracao = FGeracao[origem];
        salto.tagFim = fim;
        salto.inicios.assign(1, 0);
    }
    const size_t pulos = item > 1 ? size_t(item - 1) : 0;
    while (salto.inicios.size() <= pulos) {
        const qsizetype atual = salto.inicios.back();
        const qsizetype a = atual < T.size() ? T.indexOf(fecha, atual) : -1;
        salto.inicios.push_back(a >= 0 ? a + lenFim + 3 : atual + lenFim + 2);
    }
    const qsizetype ini = std::min(salto.inicios[pulos], T.size());

    // The text up to the first closing tag (and one character beyond it).
    qsizetype j = T.indexOf(fecha, ini);
    if (j < 0)
        j = T.indexOf(fechaNs, ini);
    const qsizetype jRel = j >= 0 ? j - ini + 1 : 0;
    const QStringView corte = T.mid(ini, std::min(jRel + lenFim + 3, T.size() - ini));

    qsizetype i = corte.indexOf(QString(QLatin1Char('<') + inicio + QLatin1Char('>')));
    if (i < 0)
        i = corte.indexOf(QString(QLatin1Char('<') + inicio + QLatin1Char(' ')));
    if (i < 0)
        i = corte.indexOf(QString(QLatin1Char('<') + inicio + QLatin1Char(':')));
    if (i < 0)
        return {};

    const QStringView resto = corte.mid(i);
    qsizetype k = pos(fecha, resto);
    if (k == 0)
        k = pos(fechaNs, resto);
    QStringView grupo = resto.left(std::min(k + lenFim + 2, resto.size()));
    while (!grupo.isEmpty() && ehBranco(grupo.back()))
        grupo.chop(1);

    if (nivel > kUltimoNivel)
        throw EKvFiscalErro(QStringLiteral("Nível de leitura fora dos limites (%1)").arg(nivel));
    const QString resultado = grupo.toString();
    definirNivel(nivel, resultado);
    setGrupo(resultado);
    return resultado;
}

const QString& TLeitor::grupoMaiusculo()
{
    if (!FMaiusculoValido) {
        FGrupoMaiusculo = maiusculoMesmoTamanho(FGrupo);
        FMaiusculoValido = true;
    }
    return FGrupoMaiusculo;
}

qsizetype TLeitor::posMarca(QStringView tag)
{
    const QString& G = grupoMaiusculo();
    if (tag.contains(QLatin1Char('<')) || tag.contains(QLatin1Char('>')))
        return pos(QString(QLatin1Char('<') + tag.toString() + QLatin1Char('>')), G);
    if (!FMarcasValidas) {
        // "<x>" stands at p exactly when the text from p+1 to the next '>' is x.
        FMarcas.clear();
        const QStringView v(G);
        qsizetype proximoFecha = -1;
        for (qsizetype p = v.size() - 1; p >= 0; --p) {
            const QChar ch = v.at(p);
            if (ch == QLatin1Char('>')) {
                proximoFecha = p;
            } else if (ch == QLatin1Char('<') && proximoFecha > p) {
                // Scanning backwards, a later insert is an earlier occurrence.
                FMarcas.insert(v.mid(p + 1, proximoFecha - p - 1), p + 1);
            }
        }
        FMarcasValidas = true;
    }
    return FMarcas.value(tag, 0);
}

QString TLeitor::conteudo(const QString& N, const QString& TAGparada)
{
    const QString barraN = QLatin1Char('/') + N;
    const qsizetype i = posMarca(N);
    const QString parada = TAGparada.trimmed();
    qsizetype j;
    qsizetype k;
    if (!parada.isEmpty()) {
        j = posMarca(maiusculoMesmoTamanho(parada));
        if (j == 0)
            j = i;
        k = posMarca(barraN);
    } else {
        j = posMarca(barraN);
        k = j;
    }
    if (j < i)
        return {};
    qsizetype inicio;  // 1-based
    if (i != 0) {
        inicio = i + N.size() + 2;
    } else {
        // An opening tag with attributes: the content starts after the last '>' before j.
        const qsizetype ultimo = QStringView(FGrupo).left(j).lastIndexOf(QLatin1Char('>'));
        inicio = ultimo + 2;
    }
    if (k <= inicio)
        return {};
    return aparar(QStringView(FGrupo).mid(inicio - 1, k - inicio)).toString();
}

QVariant TLeitor::rCampo(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    const QString N = maiusculoMesmoTamanho(TAG.trimmed());
    const QString c = conteudo(N, TAGparada);
    using T = TdfTipoCampo;
    const QStringView v(c);
    switch (Tipo) {
    case T::tcStr:
        return DesfazerEscapeXML(c);
    case T::tcEsp:
        return c;
    case T::tcInt:
        return lerInteiro<int>(c);
    case T::tcInt64:
        return QVariant::fromValue(lerInteiro<qint64>(c));
    case T::tcDe2: return lerDecimal(c, FloatIsIntString, 2);
    case T::tcDe3: return lerDecimal(c, FloatIsIntString, 3);
    case T::tcDe4: return lerDecimal(c, FloatIsIntString, 4);
    case T::tcDe5: return lerDecimal(c, FloatIsIntString, 5);
    case T::tcDe6: return lerDecimal(c, FloatIsIntString, 6);
    case T::tcDe7: return lerDecimal(c, FloatIsIntString, 7);
    case T::tcDe8: return lerDecimal(c, FloatIsIntString, 8);
    case T::tcDe10: return lerDecimal(c, FloatIsIntString, 10);
    case T::tcDat:
        if (c.isEmpty())
            return QDateTime();
        return dataHora(montarData(parteNumero(v, 1, 4, c, "uma data"), parteNumero(v, 6, 7, c, "uma data"),
                                   parteNumero(v, 9, 10, c, "uma data"), c));
    case T::tcDatCFe:
        if (c.isEmpty())
            return QDateTime();
        return dataHora(montarData(parteNumero(v, 1, 4, c, "uma data"), parteNumero(v, 5, 6, c, "uma data"),
                                   parteNumero(v, 7, 8, c, "uma data"), c));
    case T::tcDatVcto:
        if (c.isEmpty())
            return QDateTime();
        return dataHora(montarData(parteNumero(v, 7, 10, c, "uma data"), parteNumero(v, 4, 5, c, "uma data"),
                                   parteNumero(v, 1, 2, c, "uma data"), c));
    case T::tcDatBol:
        if (c.isEmpty())
            return QDateTime();
        return dataHora(montarData(parteNumero(v, 5, 8, c, "uma data"), parteNumero(v, 3, 4, c, "uma data"),
                                   parteNumero(v, 1, 2, c, "uma data"), c));
    case T::tcDatHor:
        if (c.isEmpty())
            return QDateTime();
        return lerDatHor(c);
    case T::tcDatHorCFe:
        if (c.isEmpty())
            return QDateTime();
        return dataHora(montarData(parteNumero(v, 1, 4, c, "uma data"), parteNumero(v, 5, 6, c, "uma data"),
                                   parteNumero(v, 7, 8, c, "uma data"), c),
                        montarHora(parteNumero(v, 9, 10, c, "uma hora"), parteNumero(v, 11, 12, c, "uma hora"),
                                   parteNumero(v, 13, 14, c, "uma hora"), c));
    case T::tcHor:
        if (c.isEmpty())
            return QTime();
        return montarHora(parteNumero(v, 1, 2, c, "uma hora"), parteNumero(v, 4, 5, c, "uma hora"),
                          parteNumero(v, 7, 8, c, "uma hora"), c);
    case T::tcHorCFe:
        if (c.isEmpty())
            return QTime();
        return montarHora(parteNumero(v, 1, 2, c, "uma hora"), parteNumero(v, 3, 4, c, "uma hora"),
                          parteNumero(v, 5, 6, c, "uma hora"), c);
    default:
        break;
    }
    throw EKvFiscalErro(QStringLiteral("Tag <") + N + QString::fromUtf8("> com conteúdo inválido. ") + c);
}

QString TLeitor::rCampoCNPJCPF(const QString& TAGparada)
{
    QString r = rStr(QStringLiteral("CNPJ"), TAGparada);
    if (r.trimmed().isEmpty())
        r = rStr(QStringLiteral("CPF"), TAGparada);
    return r;
}

QString TLeitor::rAtributo(const QString& Atributo, const QString& Tag)
{
    const QString atributo = Atributo.trimmed();
    if (atributo.isEmpty())
        return {};
    const QString tag = Tag.trimmed();
    const QStringView G(FGrupo);
    const qsizetype t = tag.isEmpty() ? 0 : pos(tag, G);

    auto procurar = [&](qsizetype de) -> qsizetype {  // de: 1-based
        if (atributo.endsWith(QLatin1Char('=')))
            return G.indexOf(atributo, de - 1) + 1;
        qsizetype a = G.indexOf(QString(atributo + QLatin1Char('=')), de - 1) + 1;
        if (a == 0)
            a = G.indexOf(QString(atributo + QLatin1Char(' ')), de - 1) + 1;
        return a;
    };
    qsizetype a = procurar(1);
    if (t > 0 && a < t)
        a = procurar(t);
    if (a <= 0)
        return {};

    QStringView r = aparar(G.mid(a - 1 + atributo.size()));
    const qsizetype dupla = r.indexOf(QLatin1Char('"'));
    const qsizetype simples = r.indexOf(QLatin1Char('\''));
    if (dupla < 0 && simples < 0)
        return {};
    const qsizetype q = dupla < 0 ? simples : (simples < 0 ? dupla : std::min(dupla, simples));
    const QChar aspa = r.at(q);
    r = aparar(r.mid(q + 1));
    const qsizetype f = r.indexOf(aspa);
    if (f < 0)
        return {};
    const QStringView valor = r.left(f);
    if (valor.isEmpty())
        return {};
    return DesfazerEscapeXML(valor.toString());
}

QString TLeitor::rStr(const QString& TAG, const QString& TAGparada)
{
    return rCampo(TdfTipoCampo::tcStr, TAG, TAGparada).toString();
}

int TLeitor::rInt(const QString& TAG, const QString& TAGparada)
{
    return rCampo(TdfTipoCampo::tcInt, TAG, TAGparada).toInt();
}

qint64 TLeitor::rInt64(const QString& TAG, const QString& TAGparada)
{
    return rCampo(TdfTipoCampo::tcInt64, TAG, TAGparada).toLongLong();
}

double TLeitor::rDbl(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    return rCampo(Tipo, TAG, TAGparada).toDouble();
}

QDateTime TLeitor::rDataHora(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada)
{
    return rCampo(Tipo, TAG, TAGparada).toDateTime();
}

int TLeitor::PosLast(const QString& SubStr, const QString& s)
{
    if (SubStr.isEmpty())
        return 0;
    return int(s.lastIndexOf(SubStr) + 1);
}

void TLeitor::GroupStore()
{
    FGroup.push_back(FGrupo);
}

void TLeitor::GroupRestore(bool ARemoveLast)
{
    if (FGroup.empty()) {
        setGrupo(Arquivo());
        return;
    }
    setGrupo(FGroup.back());
    if (ARemoveLast)
        FGroup.pop_back();
}

} // namespace kv
