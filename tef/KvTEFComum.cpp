/*
 * Converts, sorts and stores the lines that the gateways exchange. A line read from a file goes
 * into a list ordered without regard to case; a lookup by identification and sequence copies it
 * into one current line, which splits key from value, and the value converts its text when asked.
 * On the way out a value becomes text, replaces the line with the same key, and the whole list is
 * saved as CP1252. Lookups share the current line, so a reference taken from one is overwritten by
 * the next.
 */
#include "tef/KvTEFComum.h"

#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/Texto.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace kv::tef {

namespace {

int leInt(const QString& s, bool* ok = nullptr)
{
    bool k = false;
    const int v = s.trimmed().toInt(&k);
    if (ok)
        *ok = k;
    return k ? v : 0;
}

int anoAtual() { return kv::clock().now().date().year(); }

} // namespace

double RoundTo2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// Works on cents: 0.125 gives 12.5, whose whole part 12 is even, so 0.12; 0.135 gives about 13.5,
// whose 13 is odd, so 0.14. Negative halves step down, -0.135 to -0.14.
double RoundTo2Even(double v)
{
    const double x = v * 100.0;
    // nearbyint follows the default rounding mode: ties to even. A tiny
    // tolerance keeps 0.125 (stored as 12.4999...) at its decimal reading.
    double r = std::nearbyint(x);
    if (std::fabs(std::fabs(x - std::trunc(x)) - 0.5) < 1e-7) {
        const double t = std::trunc(x);
        r = (std::fmod(t, 2.0) == 0.0) ? t : t + (x > 0 ? 1 : -1);
    }
    return r / 100.0;
}

// ---- TKvInformacao -----------------------------------------------------

int TKvInformacao::AsInteger() const { return leInt(texto_); }
// Zero is stored as empty text, and GravaInformacao drops a field with an empty value, so a zero
// written this way leaves no line in the list.
void TKvInformacao::setAsInteger(int v) { texto_ = v == 0 ? QString() : QString::number(v); }

qint64 TKvInformacao::AsInt64() const
{
    bool ok = false;
    const qint64 v = texto_.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}
void TKvInformacao::setAsInt64(qint64 v) { texto_ = v == 0 ? QString() : QString::number(v); }

double TKvInformacao::AsFloat() const
{
    QString s = texto_.trimmed();
    // Separators are dropped, not read: the last decimais_ digits are the fraction. With two
    // decimals "1.234,56" and "123456" both give 1234.56, and "12" gives 0.12.
    s.remove(QLatin1Char(',')).remove(QLatin1Char('.'));
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok)
        return 0;
    return v / std::pow(10.0, decimais_);
}

void TKvInformacao::setAsFloat(double v)
{
    if (v == 0) {
        texto_.clear();
        return;
    }
    // Decimal rounding with a small nudge so 0.125 reads as written.
    const double escala = std::pow(10.0, decimais_);
    const double x = v * escala;
    const double r = x >= 0 ? std::floor(x + 0.5 + 1e-9) : -std::floor(-x + 0.5 + 1e-9);
    // The amount is written as scaled digits without a separator, at least three wide: 0.05
    // becomes "005" and 12.34 becomes "1234", which AsFloat reads back with the same decimais_.
    texto_ = QString::number(qint64(r)).rightJustified(3, QLatin1Char('0'));
}

QDate TKvInformacao::AsDate() const
{
    QString d = kv::soDigitos(texto_);
    // DDMMYY takes its century from the clock: in 2024, "150324" becomes "15032024".
    if (d.size() == 6)
        d = d.left(4) + QString::number(anoAtual()).left(2) + d.mid(4);
    if (d.size() < 8)
        return {};
    QDate r(d.mid(4, 4).toInt(), d.mid(2, 2).toInt(), d.left(2).toInt());
    return r.isValid() ? r : QDate();
}
void TKvInformacao::setAsDate(const QDate& d)
{
    texto_ = d.isValid() ? d.toString(QStringLiteral("ddMMyyyy")) : QString();
}

QTime TKvInformacao::AsTime() const
{
    const QString d = kv::soDigitos(texto_);
    if (d.size() < 6)
        return {};
    QTime t(d.left(2).toInt(), d.mid(2, 2).toInt(), d.mid(4, 2).toInt());
    return t.isValid() ? t : QTime();
}
void TKvInformacao::setAsTime(const QTime& t)
{
    // Midnight is stored as empty text, just like an invalid time, and so reads back as a null
    // QTime.
    texto_ = (t.isValid() && t != QTime(0, 0)) ? t.toString(QStringLiteral("HHmmss")) : QString();
}

QDateTime TKvInformacao::AsTimeStamp() const
{
    const QString d = kv::soDigitos(texto_);
    if (d.size() < 10)
        return {};
    // The text has no year, so the clock supplies it at read time; 29 February is valid only when
    // that year is a leap year, otherwise the result is null.
    QDate dt(anoAtual(), d.mid(2, 2).toInt(), d.left(2).toInt());
    QTime t(d.mid(4, 2).toInt(), d.mid(6, 2).toInt(), d.mid(8, 2).toInt());
    if (!dt.isValid() || !t.isValid())
        return {};
    return QDateTime(dt, t);
}
void TKvInformacao::setAsTimeStamp(const QDateTime& t)
{
    texto_ = t.isValid() ? t.toString(QStringLiteral("ddMMHHmmss")) : QString();
}

QDateTime TKvInformacao::AsTimeStampSQL() const
{
    const QString d = kv::soDigitos(texto_);
    if (d.size() < 14)
        return {};
    QDate dt(d.left(4).toInt(), d.mid(4, 2).toInt(), d.mid(6, 2).toInt());
    QTime t(d.mid(8, 2).toInt(), d.mid(10, 2).toInt(), d.mid(12, 2).toInt());
    if (!dt.isValid() || !t.isValid())
        return {};
    return QDateTime(dt, t);
}
void TKvInformacao::setAsTimeStampSQL(const QDateTime& t)
{
    texto_ = t.isValid() ? t.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

QByteArray TKvInformacao::AsBinary() const
{
    const QByteArray in = kv::fromUnicode(texto_, "CP1252");
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        // The marker needs two characters after it: "\x1D" becomes byte 29 and the index jumps
        // past all four characters. A sequence that does not parse as hex is copied as it stands.
        if (in[i] == '\\' && i + 3 < in.size() + 0 && in[i + 1] == 'x') {
            bool ok = false;
            const int b = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok && in.mid(i + 2, 2).size() == 2) {
                out += char(b);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

void TKvInformacao::setAsBinary(const QByteArray& b)
{
    QByteArray out;
    for (unsigned char c : b) {
        if (c < 32 || c > 127)
            out += "\\x" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += char(c);
    }
    texto_ = kv::toUnicode(out, "CP1252");
}

// ---- TKvTEFLinha -------------------------------------------------------

QString TKvTEFLinha::FormatarChave(int identificacao, int sequencia)
{
    QString seq = QString::number(sequencia).rightJustified(3, QLatin1Char('0'));
    if (seq.size() > 3)
        seq = seq.left(3);
    return QString::number(identificacao).rightJustified(3, QLatin1Char('0')) + QLatin1Char('-') + seq;
}

QString TKvTEFLinha::Chave() const { return FormatarChave(id_, seq_); }

QString TKvTEFLinha::Linha() const
{
    if (!linha_.isEmpty())
        return linha_;
    return Chave() + QStringLiteral(" = ") + info_.AsString();
}

void TKvTEFLinha::setLinha(const QString& l)
{
    if (l == linha_ && !l.isEmpty())
        return;
    linha_ = l;
    // The added space lets a line whose trailing blank was lost, such as "004-000 =", still match
    // and give an empty value.
    const int p = (l + QLatin1Char(' ')).indexOf(QStringLiteral(" = "));
    if (p < 0) {
        info_.setAsString(QString());
        id_ = 0;
        seq_ = 0;
        return;
    }
    const QString chave = l.left(p);
    info_.setAsString(l.mid(p + 3));
    int traco = chave.indexOf(QLatin1Char('-'));
    QString idTxt;
    // A hyphen at index 4 or later means an identification wider than three digits, as in
    // "1000-001". Otherwise the first three characters are the identification and the sequence
    // starts at index 4.
    if (traco >= 4) {
        idTxt = chave.left(traco);
    } else {
        idTxt = chave.left(3);
        traco = 3;
    }
    bool ok1 = false, ok2 = false;
    const int id = idTxt.toInt(&ok1);
    const int seq = chave.mid(traco + 1, 3).toInt(&ok2);
    id_ = ok1 ? id : 0;
    seq_ = ok2 ? short(seq) : short(0);
}

// ---- TKvTEFArquivo -----------------------------------------------------

void TKvTEFArquivo::AdicionarLinha(const QString& linha)
{
    auto menor = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    // lower_bound needs the list already sorted by this same comparison. Lines that differ only in
    // case count as equal for the order, and the loop below walks that run to drop just an exact
    // duplicate.
    auto it = std::lower_bound(conteudo_.begin(), conteudo_.end(), linha, menor);
    for (auto j = it; j != conteudo_.end() && j->compare(linha, Qt::CaseInsensitive) == 0; ++j)
        if (*j == linha)
            return;
    conteudo_.insert(it, linha);
}

void TKvTEFArquivo::GravaInformacao(const QString& chave, const QString& valor)
{
    // One field per text line: a line break would plant fields of its own.
    const auto quebra = [](const QString& t) { return t.contains(u'\r') || t.contains(u'\n'); };
    if (quebra(chave) || quebra(valor))
        throw EKvTEFArquivo(QStringLiteral("Quebra de linha no campo %1 do arquivo de troca").arg(chave.simplified()));
    const QString prefixo = chave + QStringLiteral(" = ");
    for (int i = 0; i < conteudo_.size(); ++i) {
        // The old line is removed rather than overwritten because a new value can change its
        // sorted place. With an empty value nothing is added back, which deletes the field.
        if (conteudo_[i].startsWith(prefixo)) {
            conteudo_.removeAt(i);
            break;
        }
    }
    if (!valor.isEmpty())
        AdicionarLinha(prefixo + valor);
}

void TKvTEFArquivo::GravaInformacao(const QString& chave, const TKvInformacao& valor)
{
    GravaInformacao(chave, valor.AsString());
}

void TKvTEFArquivo::GravaInformacao(int identificacao, int sequencia, const QString& valor)
{
    GravaInformacao(TKvTEFLinha::FormatarChave(identificacao, sequencia), valor);
}

void TKvTEFArquivo::GravaInformacao(int identificacao, int sequencia, const TKvInformacao& valor)
{
    GravaInformacao(identificacao, sequencia, valor.AsString());
}

int TKvTEFArquivo::AchaLinha(int identificacao, int sequencia) const
{
    const QString prefixo = TKvTEFLinha::FormatarChave(identificacao, sequencia) + QStringLiteral(" = ");
    for (int i = 0; i < conteudo_.size(); ++i)
        if (conteudo_[i].startsWith(prefixo))
            return i;
    return -1;
}

TKvTEFLinha& TKvTEFArquivo::LeLinha(int identificacao, int sequencia)
{
    const int i = AchaLinha(identificacao, sequencia);
    // The result is a copy in atual_: changes to it do not reach the list, which GravaInformacao
    // updates. A missing field gets a value of one space, so AsInteger and AsFloat give 0 but
    // AsString is not empty.
    atual_.setLinha(i >= 0 ? conteudo_[i]
                           : TKvTEFLinha::FormatarChave(identificacao, sequencia) + QStringLiteral(" =  "));
    return atual_;
}

TKvInformacao& TKvTEFArquivo::LeInformacao(int identificacao, int sequencia)
{
    return LeLinha(identificacao, sequencia).Informacao();
}

TKvTEFLinha& TKvTEFArquivo::Linha(int indice)
{
    atual_.setLinha(conteudo_.at(indice));
    return atual_;
}

QString TKvTEFArquivo::Texto() const
{
    QString t;
    for (const QString& l : conteudo_)
        t += l + QStringLiteral("\r\n");
    return t;
}

void TKvTEFArquivo::GravarArquivo(const QString& nomeArquivo, bool doFlushToDisk) const
{
    QFile f(nomeArquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EKvTEFArquivo(QStringLiteral("Erro ao gravar o arquivo: %1").arg(nomeArquivo));
    const QByteArray dados = kv::fromUnicode(Texto(), "CP1252");
    const bool ok = f.write(dados) == dados.size() && f.flush();
    // flush only hands Qt's buffer to the system; fsync then asks for it to reach the device, so
    // it must come after flush and before close.
    if (ok && doFlushToDisk)
        ::fsync(f.handle());
    f.close();
    if (!ok)
        throw EKvTEFArquivo(QStringLiteral("Erro ao gravar o arquivo: %1").arg(nomeArquivo));
}

void TKvTEFArquivo::CarregarTexto(const QString& texto)
{
    for (QString l : texto.split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (!l.isEmpty())
            AdicionarLinha(l);
    }
}

void TKvTEFArquivo::LeArquivo(const QString& nomeArquivo)
{
    // Cleared before the file is opened, so a failed load leaves an empty list, not the earlier
    // content. CarregarTexto alone adds to what is there.
    Clear();
    QFile f(nomeArquivo);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        throw EKvTEFArquivo(QStringLiteral("Arquivo: %1 não encontrado").arg(nomeArquivo));
    CarregarTexto(kv::toUnicode(f.readAll(), "CP1252"));
}

// ---- TKvTEFParametros --------------------------------------------------

QString TKvTEFParametros::ValueInfo(quint16 info) const
{
    // The equals sign is part of the search so that 1 does not match an entry of 12. A missing
    // entry and one with no value both return empty text.
    const QString nome = QString::number(info) + QLatin1Char('=');
    for (const QString& s : *this)
        if (s.startsWith(nome))
            return s.mid(nome.size());
    return {};
}

void TKvTEFParametros::setValueInfo(quint16 info, const QString& valor)
{
    const QString nome = QString::number(info) + QLatin1Char('=');
    for (int i = 0; i < size(); ++i) {
        if ((*this)[i].startsWith(nome)) {
            (*this)[i] = nome + valor;
            return;
        }
    }
    append(nome + valor);
}

} // namespace kv::tef
