#pragma once
// Credit notes (NOTA_CREDITO) with a balance left, as the credit tender lists them.
#include <QSqlRecord>
#include <vector>

namespace kv::db { class Connection; }

class TNotaCreditoStore {
public:
    explicit TNotaCreditoStore(kv::db::Connection& loja) : loja_(loja) {}
    kv::db::Connection& Loja() const { return loja_; }

    // ID, ID_CLIENTE, DATA, HORA, ID_PEDIDO, TIPOa_PEDIDO, COO, SALDO of the
    // notes whose SALDO is above 0, by ID: all of them, the note numbered
    // 'id', or a customer's.
    std::vector<QSqlRecord> ComSaldo();
    std::vector<QSqlRecord> ComSaldoPorNumero(int id);
    std::vector<QSqlRecord> ComSaldoDoCliente(int idCliente);

private:
    std::vector<QSqlRecord> Ler(const QString& filtro, const QVariant& valor);
    kv::db::Connection& loja_;
};
