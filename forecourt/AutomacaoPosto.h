#pragma once
// The forecourt equipment registers of the station's company (tanks, pumps,
// nozzles) and the nozzle positions the pump-automation program reads.
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace kv::db {
class Connection;
}

class TAutomacaoPosto {
public:
    enum class Registro { Tanques, Bombas, Bicos };

    TAutomacaoPosto(kv::db::Connection& loja, int empresa);

    // The grid's columns of a register, in order, and its key within the
    // company.
    static QStringList Colunas(Registro r);
    static QString Chave(Registro r);

    // Rows of the company in the grid's columns, by number.
    std::vector<QSqlRecord> Linhas(Registro r) const;
    std::vector<QSqlRecord> Tanques() const;
    std::vector<QSqlRecord> Bombas() const;
    std::vector<QSqlRecord> Bicos() const;

    // Rebuilds the company's BICOSAP rows from its nozzles as they are
    // stored: STATUS empty, price and litres 0. All or nothing; other
    // companies' rows are left alone.
    void AtualizarPosicoes();

    // Posts one grid row of the company: 'chave' empty inserts, otherwise the
    // row with that key is updated. Empty cells are stored as NULL; numeric
    // columns take Brazilian figures. A required column left empty or a
    // figure that is not one is refused (std::runtime_error naming the
    // column) before anything is written.
    void Gravar(Registro r, const QVariant& chave, const QVariantMap& valores);
    void Excluir(Registro r, const QVariant& chave);

private:
    kv::db::Connection& loja_;
    int empresa_;
};
