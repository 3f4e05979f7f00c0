#pragma once
// The forecourt equipment registers of the station's company (tanks, pumps,
// nozzles) and the nozzle positions the pump-automation program reads.
#include <QSqlRecord>
#include <QString>
#include <vector>

namespace kv::db {
class Connection;
}

class TAutomacaoPosto {
public:
    TAutomacaoPosto(kv::db::Connection& loja, int empresa);

    // Rows of the company, by number.
    std::vector<QSqlRecord> Tanques() const;
    std::vector<QSqlRecord> Bombas() const;
    std::vector<QSqlRecord> Bicos() const;

    // Rebuilds the company's BICOSAP rows from its nozzles as they are
    // stored: STATUS empty, price and litres 0. All or nothing; other
    // companies' rows are left alone.
    void AtualizarPosicoes();

private:
    kv::db::Connection& loja_;
    int empresa_;
};
