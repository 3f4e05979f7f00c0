#pragma once
// The in-memory datasets of the sale in progress: typed fields, rows kept in
// the order of an index, a current row, the insert/edit/post cycle with its
// events, and the dataset's own local file.
//
// File format (only this program reads it back), all through QDataStream
// (Qt 6.0 encoding, big endian):
//   magic "KVCDS" (5 bytes), quint32 version (1),
//   QByteArray payload, quint32 CRC-32 of the payload;
//   payload = QString dataset name, qint32 field count, per field QString
//   name, qint32 type, qint32 size; qint32 row count, per row one QVariant per
//   field in field order (null where the field is empty).
// A file is written whole to "<name>.tmp" beside it, flushed to disk and then
// renamed over the old one, so a stop at any moment leaves either the old or
// the new content; a torn or foreign file is refused on reading.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <stdexcept>

namespace kv::venda {

enum class TipoCampo { Integer = 1, Float = 2, Currency = 3, String = 4, Date = 5, DateTime = 6 };

struct DefCampo {
    QString nome;
    TipoCampo tipo = TipoCampo::String;
    int tamanho = 0; // String: at most this many characters (20 when 0)
};

class EDataSetVenda : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kv::venda

class TDataSetVenda : public QObject {
    Q_OBJECT
public:
    using TipoCampo = kv::venda::TipoCampo;
    using DefCampo = kv::venda::DefCampo;
    using Evento = std::function<void(TDataSetVenda&)>;

    TDataSetVenda(const QString& nome, QVector<DefCampo> campos, QObject* parent = nullptr);

    // Rows are kept sorted by these fields (stable); empty: insertion order.
    void SetIndexFieldNames(const QString& campos); // "STB;Aliquota"

    int FieldCount() const { return int(campos_.size()); }
    const DefCampo& Field(int i) const { return campos_[i]; }
    // Position of a field (case-insensitive); throws for an unknown name.
    int FieldIndex(const QString& nome) const;
    bool HasField(const QString& nome) const;

    int RecordCount() const { return int(linhas_.size()); }
    bool IsEmpty() const { return linhas_.isEmpty(); }
    // Current row (-1 when none) and navigation.
    int RecNo() const { return atual_; }
    void First() { atual_ = linhas_.isEmpty() ? -1 : 0; }
    void Last() { atual_ = int(linhas_.size()) - 1; }
    void Next() { if (atual_ < linhas_.size()) ++atual_; }
    bool Eof() const { return atual_ < 0 || atual_ >= linhas_.size(); }
    void SetRecNo(int i) { atual_ = i; }

    // Value of the current row, or of the row being edited.
    QVariant Valor(const QString& campo) const;
    QVariant Valor(int linha, const QString& campo) const;
    QString AsString(const QString& campo) const { return Valor(campo).toString(); }
    int AsInteger(const QString& campo) const { return Valor(campo).toInt(); }
    double AsFloat(const QString& campo) const { return Valor(campo).toDouble(); }

    // Insert/edit cycle: Append (new row, AfterInsert) or Edit (current row),
    // SetValor, then Post (BeforePost, stored, AfterPost) or Cancel.
    enum Estado { dsBrowse, dsInsert, dsEdit };
    Estado State() const { return estado_; }
    void Append();
    void Edit();
    void SetValor(const QString& campo, const QVariant& v);
    void Post();
    void Cancel();
    // Removes the current row.
    void Delete();
    void EmptyDataSet();

    Evento AfterInsert;
    Evento BeforePost;
    Evento AfterPost;

    // The local file (see the format above). Both throw EDataSetVenda.
    void SaveToFile(const QString& arquivo) const;
    void LoadFromFile(const QString& arquivo);

    // Called once in the middle of every file write, with the temporary file
    // and the bytes written so far (fault-injection point for the crash tests).
    static std::function<void(const QString& temporario, qint64 gravados)> GanchoGravacao;

private:
    QVariant Converter(int campo, const QVariant& v) const;
    void Ordenar();
    int Comparar(const QVariantList& a, const QVariantList& b) const;

    QString nome_;
    QVector<DefCampo> campos_;
    QVector<int> indice_;
    QVector<QVariantList> linhas_;
    QVariantList buffer_;
    Estado estado_ = dsBrowse;
    int atual_ = -1;
};
