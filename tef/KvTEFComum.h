#pragma once
// The exchange format shared by every TEF gateway: "NNN-SSS = value" lines,
// their typed values, the sorted line list with its files, and the TEF
// exception family.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kv::tef {

class EKvTEFErro : public std::runtime_error {
public:
    explicit EKvTEFErro(const QString& msg) : std::runtime_error(msg.toStdString()), msg_(msg) {}
    const QString& message() const { return msg_; }

private:
    QString msg_;
};

class EKvTEFArquivo : public EKvTEFErro {
public:
    using EKvTEFErro::EKvTEFErro;
};

// One typed value; the text is the truth, the readers convert on demand.
class TKvInformacao {
public:
    QString AsString() const { return texto_; }
    void setAsString(const QString& s) { texto_ = s; }
    int AsInteger() const;
    void setAsInteger(int v);
    qint64 AsInt64() const;
    void setAsInt64(qint64 v);
    double AsFloat() const;
    void setAsFloat(double v);
    QDate AsDate() const;
    void setAsDate(const QDate& d);
    QTime AsTime() const;
    void setAsTime(const QTime& t);
    QDateTime AsTimeStamp() const; // DDMMHHNNSS, current year
    void setAsTimeStamp(const QDateTime& t);
    QDateTime AsTimeStampSQL() const; // YYYYMMDDHHNNSS
    void setAsTimeStampSQL(const QDateTime& t);
    bool AsBoolean() const { return texto_ == QLatin1String("1"); }
    void setAsBoolean(bool b) { texto_ = b ? QStringLiteral("1") : QStringLiteral("0"); }
    QByteArray AsBinary() const;
    void setAsBinary(const QByteArray& b);

    int FloatDecimalDigits() const { return decimais_; }
    void setFloatDecimalDigits(int d) { decimais_ = d < 0 ? -d : d; }

private:
    QString texto_;
    int decimais_ = 2;
};

class TKvTEFLinha {
public:
    int Identificacao() const { return id_; }
    short Sequencia() const { return seq_; }
    TKvInformacao& Informacao() { return info_; }
    const TKvInformacao& Informacao() const { return info_; }
    QString Linha() const;
    void setLinha(const QString& l);
    QString Chave() const;
    static QString FormatarChave(int identificacao, int sequencia);

private:
    int id_ = 0;
    short seq_ = 0;
    TKvInformacao info_;
    QString linha_;
};

class TKvTEFArquivo {
public:
    const QStringList& Conteudo() const { return conteudo_; }
    int Count() const { return int(conteudo_.size()); }
    void Clear() { conteudo_.clear(); }

    // Adds one raw text line in its sorted place (duplicates are dropped).
    void AdicionarLinha(const QString& linha);
    void GravaInformacao(const QString& chave, const QString& valor);
    void GravaInformacao(const QString& chave, const TKvInformacao& valor);
    void GravaInformacao(int identificacao, int sequencia, const QString& valor);
    void GravaInformacao(int identificacao, int sequencia, const TKvInformacao& valor);

    int AchaLinha(int identificacao, int sequencia) const;
    TKvTEFLinha& LeLinha(int identificacao, int sequencia);
    TKvInformacao& LeInformacao(int identificacao, int sequencia);
    TKvTEFLinha& Linha(int indice);

    void GravarArquivo(const QString& nomeArquivo, bool doFlushToDisk = false) const;
    void LeArquivo(const QString& nomeArquivo);
    // Loads lines from the text of a file (CR LF or LF separated).
    void CarregarTexto(const QString& texto);
    QString Texto() const; // CR LF joined, final CR LF

    void Assign(const TKvTEFArquivo& o) { conteudo_ = o.conteudo_; }

private:
    QStringList conteudo_;
    TKvTEFLinha atual_;
};

// name=value list whose names are decimal codes.
class TKvTEFParametros : public QStringList {
public:
    QString ValueInfo(quint16 info) const;
    void setValueInfo(quint16 info, const QString& valor);
};

// Rounding of money: halves away from zero / to even.
double RoundTo2(double v);
double RoundTo2Even(double v);

} // namespace kv::tef
