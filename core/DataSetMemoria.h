#pragma once
// Rows of a query held in memory with typed fields, a current row and a
// row filter: what the search dialog lists and the caller reads back.
// The rows live in a kv::DataSet (typed columns); an append tests only the
// new row against the filter and is announced as one insert.
#include "platform/DataSet.h"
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
    // The rows a store reads into the dataset underneath (e.g. a lookup list).
    void Abrir(const std::function<void(kv::DataSet&)>& ler);
    // For long lists shown in a dialog: the first rows now, the rest read on
    // a connection of its own and added when the event loop next runs (or at
    // once when the filter changes). The connection must outlive the load.
    void AbrirLista(kv::db::Connection& c, const QString& sql, const kv::db::Params& params = {},
                    int primeiras = 200);
    bool Carregando() const { return dados_.loading(); }
    void Fechar();
    bool Active() const { return ativo_; }

    // Filling by hand.
    TField* AddField(const QString& nome, TFieldType tipo);
    // Values in field order; one that does not fit its field's type throws
    // kv::DataSetError and adds nothing.
    void Append(const QVariantList& valores);

    TField* FieldByName(const QString& nome) const; // case-insensitive; nullptr when absent
    int FieldCount() const { return int(campos_.size()); }
    TField* Field(int i) const { return campos_[std::size_t(i)].get(); }

    // Filter over the rows held; the query is never run again.
    using TFiltro = std::function<bool(const TDataSetMemoria&, int linha)>;
    void SetFiltro(TFiltro f);
    // Like SetFiltro when the new filter keeps no row the one in force drops
    // (the operator typed more of the same value): only the rows shown now
    // are tested again.
    void EstreitarFiltro(TFiltro f);
    void SetFiltered(bool on);
    bool Filtered() const { return filtrado_; }

    // Rows that pass the filter (all when it is off).
    int RecordCount() const { return dados_.recordCount(); }
    int LinhaVisivel(int i) const { return dados_.rowOf(i); }
    // The current row as a position among the visible rows (-1 when none).
    int RecNo() const { return atual_; }
    void SetRecNo(int i);
    void First() { SetRecNo(RecordCount() == 0 ? -1 : 0); }
    bool Eof() const { return atual_ < 0 || atual_ >= RecordCount(); }

    QVariant Valor(int linha, int campo) const;
    // The text of a text column without a copy (nullptr when null or not
    // text): for filters that scan many rows.
    const QString* ValorTexto(int linha, int campo) const { return dados_.rowString(linha, campo); }

    // The rows underneath, for grid models (their row signals).
    const kv::DataSet& Dados() const { return dados_; }

signals:
    // The visible rows changed as a whole (opened, closed, filtered).
    void Alterado();
    void LinhaAtualMudou(int recNo);

private:
    void Refiltrar(bool ligar);
    void CamposDosDados();
    void AjustarEstrutura();

    kv::DataSet dados_;
    bool ativo_ = false;
    std::vector<std::unique_ptr<TField>> campos_;
    int atual_ = -1;
    bool filtrado_ = false;
    TFiltro filtro_;
    bool estruturaPendente_ = false; // fields added by hand not yet in dados_
};
