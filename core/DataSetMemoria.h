#pragma once
// Rows of a query held in memory with typed fields, a current row and a
// row filter: what the search dialog lists and the caller reads back.
#include "platform/Database.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftAutoInc, ftBCD, ftFloat, ftCurrency, ftDate, ftDateTime,
    ftBoolean, ftBlob
};

class TDataSetMemoria;

class TField {
public:
    QString FieldName;
    QString DisplayLabel;  // empty: the field name
    TFieldType DataType = ftString;
    int DisplayWidth = 0;  // characters; 0 = as wide as needed
    QString DisplayFormat; // number mask ("###,###,##0.00") for float fields

    QString DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }

    // Value of the current row.
    QVariant Value() const;
    QString AsString() const { return Value().toString(); }
    int AsInteger() const { return Value().toInt(); }
    double AsFloat() const { return Value().toDouble(); }
    bool IsNull() const { return Value().isNull(); }
    TDataSetMemoria* DataSet() const { return dataSet_; }
    int Indice() const { return indice_; }

    // The value of a row as a date and time (date fields at midnight); an
    // invalid QDateTime when it is none.
    QDateTime DataHora(int linha) const;
    // The value of a row as shown in a grid.
    QString Texto(int linha) const;

private:
    friend class TDataSetMemoria;
    TDataSetMemoria* dataSet_ = nullptr;
    int indice_ = 0;
};

class TDataSetMemoria : public QObject {
    Q_OBJECT
public:
    explicit TDataSetMemoria(QObject* parent = nullptr);
    ~TDataSetMemoria() override;

    // Runs the query and holds its rows; the field types come from the driver
    // and may be set afterwards (e.g. a date kept as text).
    void Abrir(kv::db::Connection& c, const QString& sql, const kv::db::Params& params = {});
    void Fechar();
    bool Active() const { return ativo_; }

    // Filling by hand.
    TField* AddField(const QString& nome, TFieldType tipo);
    void Append(const QVariantList& valores);

    TField* FieldByName(const QString& nome) const; // case-insensitive; nullptr when absent
    int FieldCount() const { return int(campos_.size()); }
    TField* Field(int i) const { return campos_[std::size_t(i)].get(); }

    // Filter over the rows held; the query is never run again.
    using TFiltro = std::function<bool(const TDataSetMemoria&, int linha)>;
    void SetFiltro(TFiltro f);
    void SetFiltered(bool on);
    bool Filtered() const { return filtrado_; }

    // Rows that pass the filter (all when it is off).
    int RecordCount() const { return int(visiveis_.size()); }
    int LinhaVisivel(int i) const { return visiveis_[i]; }
    // The current row as a position among the visible rows (-1 when none).
    int RecNo() const { return atual_; }
    void SetRecNo(int i);
    void First() { SetRecNo(visiveis_.isEmpty() ? -1 : 0); }
    bool Eof() const { return atual_ < 0 || atual_ >= visiveis_.size(); }

    QVariant Valor(int linha, int campo) const;

signals:
    // The visible rows changed (opened, closed, filtered).
    void Alterado();
    void LinhaAtualMudou(int recNo);

private:
    void Refiltrar();

    bool ativo_ = false;
    std::vector<std::unique_ptr<TField>> campos_;
    std::vector<QVariantList> linhas_;
    QVector<int> visiveis_;
    int atual_ = -1;
    bool filtrado_ = false;
    TFiltro filtro_;
};
