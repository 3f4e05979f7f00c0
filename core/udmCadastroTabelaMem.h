#pragma once
// In-memory table of the data modules: typed columns, a current row, an
// edit buffer and a before-post hook that may refuse the post (the row then
// stays in edit state, as the operator left it).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <stdexcept>

// A refusal raised by a dataset event; the message is for the operator.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& msg) : std::runtime_error(msg.toStdString()), FMessage(msg) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

class TTabelaMem {
public:
    enum TEstado { dsInactive, dsBrowse, dsEdit, dsInsert };
    enum TTipo { ftString, ftInteger, ftFloat, ftCurrency, ftDateTime, ftBoolean };
    struct TCampo {
        TCampo() = default;
        TCampo(const char* n, TTipo t = ftString, int tam = 0, const QString& fmt = {})
            : nome(QString::fromLatin1(n)), tipo(t), tamanho(tam), DisplayFormat(fmt) {}
        TCampo(const QString& n, TTipo t = ftString, int tam = 0, const QString& fmt = {})
            : nome(n), tipo(t), tamanho(tam), DisplayFormat(fmt) {}
        QString nome;
        TTipo tipo = ftString;
        int tamanho = 0;         // text columns; 0 = no limit
        QString DisplayFormat;   // number mask, e.g. "###,###,##0.00"
    };

    explicit TTabelaMem(const QString& nome = {}) : Nome(nome) {}

    QString Nome;
    // Runs before every post with the buffer in place; may change the buffer
    // or raise EDatabaseError to refuse it.
    std::function<void(TTabelaMem&)> BeforePost;

    // Drops rows and columns and creates the given columns (CreateDataSet).
    void CriarCampos(const QVector<TCampo>& campos);
    void Fechar();
    void EsvaziarTabela();
    bool Active() const { return estado_ != dsInactive; }
    TEstado State() const { return estado_; }

    QStringList Campos() const;
    bool TemCampo(const QString& nome) const { return indice(nome) >= 0; }
    const TCampo* Campo(const QString& nome) const;

    int RecordCount() const { return int(linhas_.size()); }
    bool IsEmpty() const { return linhas_.isEmpty(); }
    int RecNo() const { return atual_; }
    void SetRecNo(int i);
    void First() { SetRecNo(0); }
    void Next() { SetRecNo(atual_ + 1); }
    bool Eof() const { return atual_ < 0 || atual_ >= linhas_.size(); }

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // Field of the current row (the buffer while editing). Unknown names raise.
    QVariant Valor(const QString& campo) const;
    void SetValor(const QString& campo, const QVariant& valor);
    QString AsString(const QString& campo) const { return Valor(campo).toString(); }
    double AsFloat(const QString& campo) const { return Valor(campo).toDouble(); }
    int AsInteger(const QString& campo) const { return Valor(campo).toInt(); }
    // The value as shown: numbers through their mask.
    QString Texto(const QString& campo) const;

    // One row and column per member of a JSON object, or one row per object
    // of a JSON array (the columns are the members of all objects). Nested
    // objects and arrays are kept as their JSON text.
    void CarregarJson(const QByteArray& json);

private:
    int indice(const QString& nome) const;
    int indiceOuErro(const QString& nome) const;
    QVariant converter(int campo, const QVariant& v) const;

    QVector<TCampo> campos_;
    QVector<QVariantList> linhas_;
    QVariantList buffer_;
    int atual_ = -1;
    TEstado estado_ = dsInactive;
};
