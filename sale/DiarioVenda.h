#pragma once
// The journal behind the sale mirror: one file of records appended one at a
// time, each flushed to the disk before the change it holds counts as kept.
// A record is its length, a CRC-32 of its bytes, then the bytes. Reading
// stops at the first record cut short or not matching its CRC, so a stop in
// the middle of a write loses that record and nothing before it.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

class TDiarioVenda {
public:
    explicit TDiarioVenda(QString caminho);
    ~TDiarioVenda();
    TDiarioVenda(const TDiarioVenda&) = delete;
    TDiarioVenda& operator=(const TDiarioVenda&) = delete;

    // The whole records of a journal's bytes, in order; *valido gets the
    // length they take (the rest is a broken tail).
    static std::vector<QByteArray> Registros(const QByteArray& conteudo, qint64* valido = nullptr);
    // The records of the file; a broken tail is cut off so that what is
    // appended next follows the last whole record.
    std::vector<QByteArray> Ler();
    // Appends records in one write and flushes them to the disk; throws
    // when it cannot.
    void Acrescentar(const std::vector<QByteArray>& registros);
    // Empties the journal (flushed); throws when it cannot.
    void Esvaziar();
    QString Caminho() const { return caminho_; }

private:
    void abrir();
    [[noreturn]] void falhar(const QString& oque) const;

    QString caminho_;
    QFile arquivo_;
    bool conferido_ = false; // the tail was checked since this object opened it
};
